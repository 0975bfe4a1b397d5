/*
 * Runs the "Import Sound" dialog. The constructor creates the audition channel on the given mixer
 * and hands the shared controls to a folder-file chooser that builds the browsing panes. It then
 * adds the loudness box, the transport buttons and the volume slider, and wires the signals.
 * Choosing a list item loads a WAV into the channel; any other item stops playback. Play and Stop
 * drive the channel, the slider sets the channel's 3D distance, and OK gathers the selected paths
 * before accepting. Every handler body runs through the chooser's Run. FileListClick sets
 * m_currentPlays, a list change clears it, and Play and UpdateActions read it.
 */
#include "catalog/frm_sound_dialog.h"

#include "ui/accessible.h"
#include "ui/error_guard.h"
#include "ui/folder_file_chooser.h"
#include "ui/hints.h"
#include "ui/panel_style.h"
#include "ui/widgets/focus_ring.h"
#include "ui/prompts.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "catalog/catalog_node.h"
#include "exchange/sound_import.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace {

// The client size the chooser fits the dialog to at the end of construction.
constexpr int kClientWidth = 415;
constexpr int kClientHeight = 312;

// FileListClick switches Play's hint to kNoPlayHint when the current item is not a WAV file.
constexpr const char* kPlayHint = "Play|Play the selected file.";
constexpr const char* kNoPlayHint =
    "Only WAV files can be heard before they are imported|Import this file to hear it from the library.";

bool IsWaveFileName(const QString& name)
{
    // Only the name is checked, in any case: "BELL.WAV" counts, and the file's contents are not
    // examined.
    return name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}

} // namespace

TfrmSoundDialog::TfrmSoundDialog(QWidget* parent, TMMDSWaveMixer* mixer, IPrompts& prompts)
    : QDialog(parent), m_prompts(prompts)
{
    setObjectName("frmSoundDialog");
    setWindowTitle(QStringLiteral("Import Sound"));

    SampleChannel = std::make_unique<TMMDSMixChannel>(mixer);
    ApplyChannelSettings(*SampleChannel, 1.0);
    // When playback ends, Play is released and the actions are refreshed; the destructor removes
    // this callback.
    SampleChannel->SetOnPlayEnd([this](TMMDSMixChannel&, TMMDSPlayEnd) { SampleChannelPlayEnd(); });

    m_chooser = new TFolderFileChooser(
        this, prompts,
        {QStringLiteral("Sound files"), [](const QString& name) { return IsImportableSoundFile(name.toStdString()); },
         CatalogIcon(2), true, "sounds"});
    // Share must come before BuildTransport and ConnectSignals, because both dereference FileList,
    // OkButton and the other shared controls.
    m_chooser->Share(DriveComboBox1, Directory, FileList, OkButton, CancelButton);
    BuildTransport();
    ConnectSignals();
    m_chooser->FitTo(QSize(kClientWidth, kClientHeight));

    // The slider's value was set before it was connected, so this call places the sound for the
    // starting value of 100, at the listener.
    VolumeTrack(Volume->value());
    // At start there is no current item, so Play, Stop and OK all begin disabled.
    UpdateActions();
    NameControls(this);
}

TfrmSoundDialog::~TfrmSoundDialog()
{
    // The dying channel reports nothing, but nothing should reach a
    // half-destroyed dialog either way.
    if (SampleChannel)
        SampleChannel->SetOnPlayEnd({});
    // Resetting here ends the channel while the dialog's widgets still exist, before the members
    // and child widgets are torn down.
    SampleChannel.reset();
}

// ---- building ---------------------------------------------------------------

void TfrmSoundDialog::BuildTransport()
{
    chkEvenLoudness = new QCheckBox(QStringLiteral("&Even out loudness"), this);
    chkEvenLoudness->setObjectName("chkEvenLoudness");
    chkEvenLoudness->setAccessibleName(QStringLiteral("Even out loudness"));
    // The hint states the target level; the dialog applies nothing itself and only shows the box.
    SetHint(chkEvenLoudness, QStringLiteral("The same loudness for every sound imported|Scales each imported sound "
                                            "to -23 LUFS, never so far that it clips."));
    // Index 0 puts the box leftmost in the chooser's button row.
    m_chooser->ButtonRow->insertWidget(0, chkEvenLoudness);

    // AddTransport fills PlaySound, StopSound and their buttons, then returns the bar that the
    // volume label and slider join.
    QHBoxLayout* bar = m_chooser->AddTransport(PlaySound, "PlaySound", QString::fromLatin1(kPlayHint), StopSound,
                                               "StopSound", QStringLiteral("Stop|Stop playing."), PlayButton,
                                               StopButton);
    QWidget* pane = FileList->parentWidget();
    Volume = new TRingedSlider(pane);
    Volume->setObjectName("Volume");
    Volume->setRange(0, 100);
    Volume->setValue(100);
    // With VolumeTrack's mapping, a page step of 10 moves the sound one unit of distance.
    Volume->setPageStep(10);
    SetHint(Volume, QStringLiteral("Volume|Move the sound nearer or farther."));
    bar->addSpacing(6);
    bar->addWidget(new QLabel(QStringLiteral("Volume"), pane));
    bar->addWidget(Volume, 1);
}

void TfrmSoundDialog::ConnectSignals()
{
    // What plays belongs to the list that goes.
    connect(m_chooser, &TFolderFileChooser::ListChanging, this, [this] {
        if (PlaySound->isChecked()) {
            SampleChannel->Stop();
            PlaySound->setChecked(false);
        }
        m_currentPlays = false;
    });
    connect(m_chooser, &TFolderFileChooser::Changed, this, [this] { UpdateActions(); });
    // This fires for keyboard moves as well as clicks, so the channel always follows the current
    // item.
    connect(FileList, &QListWidget::currentItemChanged, this, [this] { FileListClick(); });
    // The click before a double-click already made the item current and loaded it, so Play finds
    // it ready.
    connect(FileList, &QListWidget::itemDoubleClicked, this, [this] { PlaySoundExecute(); });
    connect(PlaySound, &QAction::triggered, this, [this] { PlaySoundExecute(); });
    connect(StopSound, &QAction::triggered, this, [this] { StopSoundExecute(); });
    connect(Volume, &QSlider::valueChanged, this, [this](int position) { VolumeTrack(position); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmSoundDialog::CurrentDirectory() const
{
    return m_chooser->CurrentDirectory();
}

void TfrmSoundDialog::SetCurrentDirectory(const QString& path)
{
    m_chooser->SetCurrentDirectory(path);
}

// ---- handlers ---------------------------------------------------------------

void TfrmSoundDialog::FileListClick()
{
    m_chooser->Run([this] {
        const QListWidgetItem* item = FileList->currentItem();
        m_currentPlays = item && IsWaveFileName(item->text());
        // With no current item the normal Play hint stays.
        SetHint(PlaySound, QString::fromLatin1(item && !m_currentPlays ? kNoPlayHint : kPlayHint));
        if (!m_currentPlays) {
            // Another file chosen ends what was heard, as a WAV's loading does.
            SampleChannel->Stop();
            PlaySound->setChecked(false);
            return;
        }
        // A rejected file leaves the channel with what it held.
        SampleChannel->Wave().SetFileName(m_chooser->PathOf(item).toStdString());
    });
}

void TfrmSoundDialog::PlaySoundExecute()
{
    m_chooser->Run([this] {
        // The button went down with the click; it stays down only when
        // something plays.
        PlaySound->setChecked(false);
        // Nothing plays for a file that is not a WAV, when there is no mixer, or when the loaded
        // wave holds no data.
        if (!m_currentPlays || !SampleChannel->Mixer() || SampleChannel->Wave().DataSize() == 0)
            return;
        SampleChannel->Play();
        PlaySound->setChecked(true);
    });
}

void TfrmSoundDialog::StopSoundExecute()
{
    m_chooser->Run([this] {
        SampleChannel->Stop();
        PlaySound->setChecked(false);
    });
}

void TfrmSoundDialog::SampleChannelPlayEnd()
{
    PlaySound->setChecked(false);
    UpdateActions();
}

void TfrmSoundDialog::VolumeTrack(int position)
{
    m_chooser->Run([&] {
        // Nearer is louder: 100 puts the sound at the listener, 0 ten
        // units in front of it.
        SampleChannel->Sound3D().Position().SetZ(10.0L - static_cast<long double>(position) / 100.0L * 10.0L);
    });
}

void TfrmSoundDialog::OkButtonClick()
{
    m_chooser->Run([this] {
        QList<QListWidgetItem*> selected = FileList->selectedItems();
        if (selected.isEmpty())
            return;
        // Selection order is the order of the clicks; the import goes in
        // the list's order.
        std::sort(selected.begin(), selected.end(),
                  [this](QListWidgetItem* a, QListWidgetItem* b) { return FileList->row(a) < FileList->row(b); });
        for (const QListWidgetItem* item : selected)
            SelectedFiles << m_chooser->PathOf(item);
        accept();
    });
}

void TfrmSoundDialog::UpdateActions()
{
    const bool hasCurrent = FileList->currentItem() != nullptr;
    // Play needs a current WAV file and a channel with a mixer.
    PlaySound->setEnabled(hasCurrent && m_currentPlays && SampleChannel && SampleChannel->Mixer());
    // Stop is offered only while Play is held down, that is, while something plays.
    StopSound->setEnabled(hasCurrent && PlaySound->isChecked());
    OkButton->setEnabled(!FileList->selectedItems().isEmpty());
}
