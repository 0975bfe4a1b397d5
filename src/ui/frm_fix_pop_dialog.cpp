/*
 * Cuts a sample's stored WAV image to a chosen number of leading bytes, lets the user hear the cut
 * alone or looped on a repair channel, and accepts only a cut that still plays. Both public
 * constructors lead into one that takes a size and a reader callback, so an image held in memory
 * and a stored blob share every path. FormShow runs on each show: it resets the slider to the full
 * size, sets TrimmedSize, and hooks the channel's play-end. The slider commits TrimmedSize on
 * release or on key moves, while ShowCut updates the length label and waveform during a drag.
 * FormClose, reached from done and from the destructor, silences the channel once.
 */
#include "ui/frm_fix_pop_dialog.h"

#include "audio/ds_channel.h"
#include "audio/mixer_errors.h"
#include "audio/riff_reader.h"
#include "audio/sample_source.h"
#include "audio/waveform.h"
#include "ui/error_guard.h"
#include "ui/panel_style.h"
#include "ui/prompts.h"
#include "ui/widgets/focus_ring.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace {

// The stored sample's envelope in lime on black, the part the cut removes
// dimmed behind a line at the cut.
class TWaveformView : public QWidget {
public:
    // Holds a reference to the dialog and reads its slider and reader at paint time. As a child
    // widget it is destroyed with the dialog.
    TWaveformView(const TfrmFixPopDialog& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog)
    {
        setObjectName("Waveform");
        setAccessibleName(QStringLiteral("Waveform"));
        setMinimumHeight(80);
    }
    // The x of the cut for `kept` bytes of the stored image; the data
    // chunk spans the width.
    int CutX() const
    {
        const uint64_t stored = m_dialog.StoredSize;
        const uint64_t kept = static_cast<uint64_t>(m_dialog.Slider->value());
        // No cut to draw: a slider at 0, a value at or past the stored size, or an unread header
        // (zero data bytes) places the cut at the right edge, so nothing is dimmed.
        if (kept == 0 || kept >= stored || m_dataBytes == 0)
            return width();
        // Maps the data chunk across the width. With offset 44, 1000 data bytes, a width of 200
        // and 544 kept, into is 500 and the cut is at x 100. A cut inside the header gives a
        // negative value, which is clamped to 0.
        const double into = static_cast<double>(kept) - m_dataOffset;
        return std::clamp(static_cast<int>(into / m_dataBytes * width()), 0, width());
    }
    void SetImage(uint32_t dataOffset, uint32_t dataBytes)
    {
        // One peak per pixel column at the current width, so a resize must recompute them.
        m_peaks = Peaks();
        m_dataOffset = dataOffset;
        m_dataBytes = dataBytes;
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (m_dialog.StoredSize > 0)
            m_peaks = Peaks();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const int middle = height() / 2, cut = CutX();
        // Columns past the peaks are left black; when the image cannot be read there are no peaks
        // at all.
        for (int x = 0; x < static_cast<int>(m_peaks.size()) && x < width(); ++x) {
            const TWaveformPeak& peak = m_peaks[static_cast<size_t>(x)];
            painter.setPen(x < cut ? QColor(0, 255, 0) : QColor(0, 90, 0));
            // y = middle − value × middle: with a height of 80, a High of 0.5 draws up to y 20,
            // and a High of 1 reaches the top.
            painter.drawLine(x, middle - static_cast<int>(peak.High * middle), x,
                             middle - static_cast<int>(peak.Low * middle));
        }
        if (cut < width()) {
            // A translucent black layer over the part the cut removes, with a white line at the
            // cut.
            painter.fillRect(QRect(cut, 0, width() - cut, height()), QColor(0, 0, 0, 110));
            painter.setPen(Qt::white);
            painter.drawLine(cut, 0, cut, height());
        }
    }

private:
    // None when the stored image cannot be read.
    std::vector<TWaveformPeak> Peaks() const
    {
        try {
            // At least one column, so a view of zero width still asks for a valid count.
            return WaveformPeaks(m_dialog.StoredSize, m_dialog.StoredReader(), std::max(width(), 1));
        } catch (const std::exception&) {
            return {};
        }
    }

    const TfrmFixPopDialog& m_dialog;
    std::vector<TWaveformPeak> m_peaks;
    uint32_t m_dataOffset = 0, m_dataBytes = 0;
};

QToolButton* ToolButton(QWidget* parent, QAction* action, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setDefaultAction(action);
    return button;
}

} // namespace

TfrmFixPopDialog::TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts,
                                   std::vector<uint8_t> storedImage)
    : TfrmFixPopDialog(parent, channel, prompts, std::make_shared<const std::vector<uint8_t>>(std::move(storedImage)))
{
}

TfrmFixPopDialog::TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts,
                                   std::shared_ptr<const std::vector<uint8_t>> image)
    : TfrmFixPopDialog(parent, channel, prompts, image->size(), [image](uint64_t offset, uint8_t* out, size_t size) {
          std::memcpy(out, image->data() + offset, size);
      })
{
}

TfrmFixPopDialog::TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts, uint64_t storedSize,
                                   TImageReader read)
    : QDialog(parent), StoredSize(storedSize), m_read(std::move(read)), m_channel(channel), m_prompts(prompts)
{
    setObjectName("frmFixPopDialog");
    setWindowTitle(QStringLiteral("Fix Ending Pop"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_StyledBackground, true);
    // The whole look, buttons and slider included, shown with or without the window.
    setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    Waveform = new TWaveformView(*this, this);
    column->addWidget(Waveform, 1);

    auto* sliderRow = new QHBoxLayout;
    Slider = new TRingedSlider(this);
    Slider->setObjectName("Slider");
    Slider->setAccessibleName(QStringLiteral("Bytes kept"));
    sliderRow->addWidget(Slider, 1);
    lblKept = new QLabel(this);
    lblKept->setObjectName("lblKept");
    // Wide enough for the longer text "no sound" plus 4 pixels, and never narrower than 52.
    lblKept->setMinimumWidth(std::max(52, lblKept->fontMetrics().horizontalAdvance(QStringLiteral("no sound")) + 4));
    lblKept->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliderRow->addWidget(lblKept);
    column->addLayout(sliderRow);

    PlaySample = new QAction(QStringLiteral("Play"), this);
    PlaySample->setObjectName("PlaySample");
    PlaySample->setCheckable(true);
    LoopSample = new QAction(QStringLiteral("Loop"), this);
    LoopSample->setObjectName("LoopSample");
    StopPlayback = new QAction(TransportIcon(false), QStringLiteral("StopPlayback"), this);
    StopPlayback->setObjectName("StopPlayback");
    auto* bar = new QHBoxLayout;
    PlayButton = ToolButton(this, PlaySample, "PlayButton");
    LoopButton = ToolButton(this, LoopSample, "LoopButton");
    StopButton = ToolButton(this, StopPlayback, "StopButton");
    StopButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    StopButton->setAccessibleName(QStringLiteral("StopPlayback"));
    for (QToolButton* button : {PlayButton, LoopButton, StopButton})
        bar->addWidget(button);
    bar->addStretch(1);
    UpdateButton = new QPushButton(QStringLiteral("Update"), this);
    UpdateButton->setObjectName("UpdateButton");
    UpdateButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName("CancelButton");
    bar->addWidget(UpdateButton);
    bar->addWidget(CancelButton);
    column->addLayout(bar);

    // Play is a toggle: pressing it plays, and its press shows the sound.
    connect(PlaySample, &QAction::triggered, this, [this](bool checked) {
        // Clicking a checked Play unchecks it through triggered; it is checked again at once.
        if (!checked) {
            PlaySample->setChecked(true); // released only by Stop or the end
            return;
        }
        Guarded(&m_prompts, [this] { PlaySampleExecute(); });
    });
    connect(LoopSample, &QAction::triggered, this, [this] { Guarded(&m_prompts, [this] { LoopSampleExecute(); }); });
    connect(StopPlayback, &QAction::triggered, this,
            [this] { Guarded(&m_prompts, [this] { StopPlaybackExecute(); }); });
    // Every change of Play's checked state, whether from a click, Stop or the end of play,
    // re-evaluates Stop.
    connect(PlaySample, &QAction::toggled, this, [this] { StopPlaybackUpdate(); });
    connect(UpdateButton, &QPushButton::clicked, this, [this] { UpdateClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // A drag takes effect when let go; the keys take effect at once.
    connect(Slider, &QSlider::sliderReleased, this, [this] { SliderTrackEnd(); });
    connect(Slider, &QSlider::valueChanged, this, [this] {
        // Not held down means a key or page click moved the slider, which commits at once. During
        // a drag only the display follows.
        if (!Slider->isSliderDown())
            SliderTrackEnd();
        else
            ShowCut();
    });
    // At construction Play is unchecked, so Stop starts disabled.
    StopPlaybackUpdate();
    // The classic size, grown with the font so that no caption is cut.
    setFixedSize(QSize(308, 61 + 84).expandedTo(sizeHint()));
    if (parent)
        move(parent->window()->geometry().center() - rect().center());
}

TfrmFixPopDialog::~TfrmFixPopDialog()
{
    // Covers a dialog destroyed without done; m_closed keeps the cleanup from running twice.
    FormClose();
}

void TfrmFixPopDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmFixPopDialog::FormShow()
{
    // Cleared on each show so that a dialog shown again is cleaned up again when it closes.
    m_closed = false;
    if (m_channel) {
        m_channel->SetOnPlayEnd([this](TMMDSMixChannel&, TMMDSPlayEnd) { SampleChannelPlayEnd(); });
    }
    // The slider takes int, so a stored size above INT32_MAX is clamped: a 3 GB image gives a
    // maximum of 2147483647.
    const int size = static_cast<int>(std::min<uint64_t>(StoredSize, INT32_MAX));
    {
        // Blocked so that setting the value does not commit through SliderTrackEnd before
        // TrimmedSize is reset below.
        QSignalBlocker quiet(Slider);
        Slider->setRange(0, size);
        Slider->setValue(size);
    }
    TrimmedSize = StoredSize;
    std::optional<TWaveInfo> info;
    try {
        // A header that cannot be read leaves info empty; the view then gets zero data bytes and
        // draws no cut.
        info = ReadWaveInfo(StoredSize, m_read);
    } catch (const std::exception&) {
    }
    static_cast<TWaveformView*>(Waveform)->SetImage(info ? info->DataOffset : 0, info ? info->DataBytes : 0);
    ShowCut();
}

void TfrmFixPopDialog::SliderTrackEnd()
{
    const uint64_t kept = static_cast<uint64_t>(Slider->value());
    // With 5000 bytes stored, a slider at 3000 keeps 3000, while a slider at 0 or at 5000 keeps
    // all 5000.
    TrimmedSize = kept == 0 || kept >= StoredSize ? StoredSize : kept;
    ShowCut();
}

void TfrmFixPopDialog::ShowCut()
{
    const uint64_t kept =
        Slider->isSliderDown() && Slider->value() > 0 ? static_cast<uint64_t>(Slider->value()) : TrimmedSize;
    const double seconds = PlayableSecondsOf(std::min(kept, StoredSize));
    // -1 shows "no sound"; otherwise two decimals, so 1.5 seconds reads "1.50 s".
    lblKept->setText(seconds < 0 ? QStringLiteral("no sound") : QStringLiteral("%1 s").arg(seconds, 0, 'f', 2));
    Waveform->update();
}

double TfrmFixPopDialog::PlayableSecondsOf(uint64_t kept) const
{
    try {
        return PlayableSeconds(kept, m_read);
    } catch (const std::exception&) {
        return -1;
    }
}

std::vector<uint8_t> TfrmFixPopDialog::TrimmedImage() const
{
    // Reads the candidate's first TrimmedSize bytes into a new buffer; an empty cut skips the
    // reader.
    std::vector<uint8_t> image(static_cast<size_t>(TrimmedSize));
    if (!image.empty())
        m_read(0, image.data(), image.size());
    return image;
}

std::shared_ptr<ISampleFeed> TfrmFixPopDialog::CutFeed() const
{
    std::optional<TWaveInfo> info = ReadWaveInfo(TrimmedSize, m_read);
    if (!info)
        return nullptr;
    try {
        const uint64_t dataOffset = info->DataOffset;
        auto source = std::make_shared<TDecodedSampleSource>(
            *info, [read = m_read, dataOffset](uint64_t offset, uint8_t* out, size_t size) {
                read(dataOffset + offset, out, size);
            });
        // At or below the threshold nullptr is returned, so Audition loads the cut whole.
        if (source->PcmBytes() <= StreamThreshold())
            return nullptr;
        return std::make_shared<TSourceFeed>(source);
    } catch (const EMMDSWaveMixError&) {
        return nullptr; // a layout only a whole load takes
    }
}

void TfrmFixPopDialog::Audition(bool looping)
{
    if (!m_channel)
        return;
    // Stopped before the source is swapped, so no old and new data play together.
    m_channel->Stop();
    // A long sample is heard up to the cut from the stored image in pieces,
    // not copied into the channel whole.
    if (std::shared_ptr<ISampleFeed> feed = CutFeed()) {
        // With a feed, the loaded wave is cleared so the feed alone plays; with a whole load, any
        // earlier feed is dropped first.
        m_channel->Wave().ClearWave();
        m_channel->SetFeed(std::move(feed));
    } else {
        m_channel->SetFeed(nullptr);
        m_channel->Wave().LoadFromBytes(TrimmedImage());
    }
    m_channel->SetLooping(looping);
    m_channel->Play();
    // Checked for a loop too, so Stop is enabled either way.
    PlaySample->setChecked(true);
}

void TfrmFixPopDialog::PlaySampleExecute()
{
    try {
        Audition(false);
    } catch (...) {
        // Play is unchecked when the audition fails, and the error is rethrown for Guarded to
        // show.
        PlaySample->setChecked(false);
        throw;
    }
}

void TfrmFixPopDialog::LoopSampleExecute()
{
    try {
        Audition(true);
    } catch (...) {
        PlaySample->setChecked(false);
        throw;
    }
}

void TfrmFixPopDialog::StopPlaybackExecute()
{
    if (m_channel)
        m_channel->Stop();
    PlaySample->setChecked(false);
}

void TfrmFixPopDialog::StopPlaybackUpdate()
{
    StopPlayback->setEnabled(PlaySample->isChecked());
}

void TfrmFixPopDialog::SampleChannelPlayEnd()
{
    PlaySample->setChecked(false);
}

void TfrmFixPopDialog::UpdateClick()
{
    // Nothing unplayable is ever stored.
    if (PlayableSecondsOf(TrimmedSize) <= 0) {
        // Reached for a cut that plays zero seconds and for one whose bytes do not load (-1).
        m_prompts.ShowWarning(QStringLiteral("This cut leaves no sound to keep. Move the slider further to the right, "
                                             "or choose Cancel."));
        return;
    }
    accept();
}

void TfrmFixPopDialog::done(int result)
{
    FormClose();
    // done covers Update, Cancel, Escape and the close button; the channel is silenced before the
    // base class closes.
    QDialog::done(result);
}

void TfrmFixPopDialog::FormClose()
{
    // Only once per showing; without a channel there is nothing to silence.
    if (m_closed || !m_channel)
        return;
    m_closed = true;
    // The channel stays with the mixer for the next repair; it only falls
    // silent and lets go of the image.
    try {
        // The handler is removed first, so no play-end reaches this dialog once it has closed. Any
        // failure in these steps is swallowed, so closing, even from the destructor, never throws.
        m_channel->SetOnPlayEnd({});
        m_channel->Stop();
        m_channel->SetFeed(nullptr);
        m_channel->Wave().ClearWave();
    } catch (...) {
    }
}
