#include "music_page/frm_music_dialog.h"

#include "music/music_chain.h"
#include "ui/accessible.h"
#include "ui/error_guard.h"
#include "ui/folder_file_chooser.h"
#include "ui/hints.h"
#include "ui/panel_style.h"
#include "ui/widgets/focus_ring.h"
#include "ui/prompts.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

constexpr int kClientWidth = 415;
constexpr int kClientHeight = 340;
constexpr uint32_t kBufferSize = 4096;

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TfrmMusicDialog::TfrmMusicDialog(QWidget* parent, IClock& clock, IPrompts& prompts, TWaveOutDevice device)
    : QDialog(parent), m_chain(std::make_unique<TMusicChain>(clock, device, kBufferSize)), m_prompts(prompts)
{
    setObjectName("frmMusicDialog");
    setProperty("helpContext", 200); // F1: the music topic, as on the page it is opened from
    setWindowTitle(QStringLiteral("Music Browser"));

    HiTimer = new QTimer(this);
    HiTimer->setObjectName("HiTimer");
    HiTimer->setInterval(500);

    m_chooser = new TFolderFileChooser(
        this, prompts,
        {QStringLiteral("MP3 files"),
         [](const QString& name) { return name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive); }, QIcon(),
         false, "music"});
    m_chooser->Share(DriveComboBox1, Directory, FileList, OkButton, CancelButton);
    BuildTransport();
    ConnectSignals();
    m_chooser->FitTo(QSize(kClientWidth, kClientHeight));

    // FormCreate: the slider starts where the gain stage is (unity).
    {
        QSignalBlocker quiet(VolumeSlider);
        VolumeSlider->setValue(m_chain->Volume.Volume());
    }
    UpdateActions();
    NameControls(this);
}

TfrmMusicDialog::~TfrmMusicDialog() = default;

// ---- building ---------------------------------------------------------------

void TfrmMusicDialog::BuildTransport()
{
    QHBoxLayout* transport =
        m_chooser->AddTransport(PlaySong, "PlaySong", QStringLiteral("Play|Listen to the selected file."), StopSong,
                                "StopSong", QStringLiteral("Stop|Stop listening."), PlayButton, StopButton);
    QWidget* pane = FileList->parentWidget();
    Slider = new TRingedSlider(pane);
    Slider->setObjectName("Slider");
    Slider->setAccessibleName(QStringLiteral("Position"));
    Slider->setRange(0, 100);
    SetHint(Slider, QStringLiteral("Position|Drag to move playback to another point of the song."));
    transport->addSpacing(6);
    transport->addWidget(Slider, 1);

    VolumeSlider = new TRingedSlider(pane);
    VolumeSlider->setObjectName("VolumeSlider");
    VolumeSlider->setRange(0, 16384);
    VolumeSlider->setSingleStep(256);
    VolumeSlider->setPageStep(2048);
    SetHint(VolumeSlider, QStringLiteral("Volume"));
    auto* volume = new QHBoxLayout;
    volume->setSpacing(3);
    volume->addWidget(new QLabel(QStringLiteral("Volume"), pane));
    volume->addWidget(VolumeSlider, 1);
    m_chooser->FileLayout->addLayout(volume);
}

void TfrmMusicDialog::ConnectSignals()
{
    // What plays belongs to the list that goes; Play waits for a new choice.
    connect(m_chooser, &TFolderFileChooser::ListChanging, this, [this] {
        if (m_chain->Playing())
            m_chain->Stop();
        PlaySong->setChecked(false);
        m_validFile = false;
    });
    connect(m_chooser, &TFolderFileChooser::Changed, this, [this] { UpdateActions(); });
    connect(FileList, &QListWidget::currentItemChanged, this, [this] { FileListClick(); });
    // A click on the file already chosen changes nothing the list reports,
    // yet it stops the preview and checks the file again as any click does.
    FileList->viewport()->installEventFilter(this);
    connect(FileList, &QListWidget::itemClicked, this, [this] {
        if (std::exchange(m_clickOnCurrent, false))
            FileListClick();
    });
    connect(FileList, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click plays as the button does, so the button goes down.
        if (!m_validFile)
            return;
        PlaySong->setChecked(true);
        PlaySongExecute();
    });
    connect(PlaySong, &QAction::triggered, this, [this] { PlaySongExecute(); });
    connect(StopSong, &QAction::triggered, this, [this] { StopSongExecute(); });
    connect(VolumeSlider, &QSlider::valueChanged, this, [this](int position) { VolumeSliderTrack(position); });
    // A drag seeks when let go; keys and clicks beside the thumb at once.
    connect(Slider, &QSlider::sliderReleased, this, [this] { SliderTrackEnd(); });
    connect(Slider, &QSlider::valueChanged, this, [this] {
        if (!Slider->isSliderDown())
            SliderTrackEnd();
    });
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmMusicDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FileList->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QListWidgetItem* pressed = FileList->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        m_clickOnCurrent = pressed && pressed == FileList->currentItem();
    }
    return QDialog::eventFilter(watched, event);
}

// ---- directories ------------------------------------------------------------

QString TfrmMusicDialog::CurrentDirectory() const
{
    return m_chooser->CurrentDirectory();
}

void TfrmMusicDialog::SetCurrentDirectory(const QString& path)
{
    m_chooser->SetCurrentDirectory(path);
}

QString TfrmMusicDialog::SelectedFile() const
{
    return m_chooser->PathOf(FileList->currentItem());
}

// ---- handlers ---------------------------------------------------------------

void TfrmMusicDialog::FileListClick()
{
    m_chooser->Run([this] {
        m_chain->Stop();
        PlaySong->setChecked(false);
        const QString path = SelectedFile();
        if (path.isEmpty())
            return;
        m_validFile = TMMMPEGFile::IsMpegFile(LocalPath(path));
        if (!m_validFile) {
            // The chain keeps the song it had; Play stays off until a good one.
            m_prompts.ShowMessage(QStringLiteral("Invalid MP3 file!"));
            return;
        }
        // The new format closes the device: the next play opens it afresh.
        m_chain->Source.SetFileName(LocalPath(path));
        QSignalBlocker quiet(Slider);
        Slider->setMaximum(m_chain->Source.Frames());
        Slider->setValue(0);
    });
}

void TfrmMusicDialog::PlaySongExecute()
{
    m_chooser->Run([this] {
        if (m_validFile)
            m_chain->Output.Start();
    });
}

void TfrmMusicDialog::StopSongExecute()
{
    m_chooser->Run([this] {
        m_chain->Stop();
        PlaySong->setChecked(false);
    });
}

void TfrmMusicDialog::VolumeSliderTrack(int position)
{
    m_chooser->Run([&] { m_chain->Volume.SetVolume(std::clamp(position, 0, static_cast<int>(TMMVolume::UnityGain))); });
}

void TfrmMusicDialog::SliderTrackEnd()
{
    m_chooser->Run([this] {
        TMMWaveOut& output = m_chain->Output;
        if (!output.Opened())
            return;
        const int32_t frame = Slider->value();
        if (!output.Playing()) {
            // A stopped output starts from the resume frame anyway; holding
            // it paused here would keep the next play silent.
            m_chain->Source.SetPosition(frame);
            return;
        }
        output.Pause();
        m_chain->Source.SetPosition(frame);
        output.ResetBuffers();
        output.Restart();
    });
}

void TfrmMusicDialog::PlaySongUpdate()
{
    PlaySong->setEnabled(m_validFile);
}

void TfrmMusicDialog::StopSongUpdate()
{
    // A song that ends by itself leaves the button down: Stop stays on.
    StopSong->setEnabled(PlaySong->isChecked());
}

void TfrmMusicDialog::UpdateActions()
{
    PlaySongUpdate();
    StopSongUpdate();
}
