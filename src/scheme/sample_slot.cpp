#include "scheme/sample_slot.h"

#include "audio/level_connector.h"
#include "playback/row_variation.h"
#include "playback/scheme_session.h"
#include "ui/hints.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/level_meter.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The end icons: bitmap 0 for the "Often" end (the sample loops), bitmap 1
// for the "Seldom" end (it never fires on its own).
QPixmap EndBitmap(int index)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 255, 0), 1.5));
    if (index == 0) {
        painter.drawEllipse(QRectF(1.5, 2.5, 6.5, 7));
        painter.drawEllipse(QRectF(8, 2.5, 6.5, 7));
    } else {
        painter.drawLine(QPointF(2, 6), QPointF(14, 6));
    }
    return pixmap;
}

// Hands the wheel to the scroll area that holds the rows, whose scroll bar
// takes it.
void WheelToRows(QWidget* control, QWheelEvent* event)
{
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            QCoreApplication::sendEvent(area->viewport(), event);
            return;
        }
    event->ignore();
}

QString Decibels(double decibels)
{
    return QStringLiteral("%1 dB").arg(decibels > 0 ? QStringLiteral("+") + QString::number(decibels, 'f', 1)
                                                    : QString::number(decibels, 'f', 1));
}

} // namespace

TGainSlider::TGainSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(static_cast<int>(MinGain), static_cast<int>(MaxGain));
    setPageStep(6);
    setValue(0);
    setFocusPolicy(Qt::StrongFocus); // never taken by the wheel
    // The level written while dragging goes with the thumb's release.
    connect(this, &QAbstractSlider::sliderReleased, this, qOverload<>(&QWidget::update));
}

void TGainSlider::ShowGain(double decibels, const QString& sample)
{
    // Shown again with every period the row displays: names change, and
    // screen readers hear of it, only when there is something new.
    if (decibels == m_shownGain && sample == m_shownSample && !toolTip().isEmpty())
        return;
    m_shownGain = decibels;
    m_shownSample = sample;
    {
        QSignalBlocker quiet(this);
        setValue(static_cast<int>(std::lround(decibels)));
    }
    const QString level = Decibels(decibels);
    SetHint(this, QStringLiteral("Level %1|The sample's own level, on top of its distance: drag or use the arrow "
                                 "keys, -60 to +12 dB.")
                      .arg(level));
    setAccessibleName(sample.isEmpty() ? QString() : QStringLiteral("%1 level").arg(sample));
    setAccessibleDescription(level);
}

void TGainSlider::wheelEvent(QWheelEvent* event)
{
    WheelToRows(this, event);
}

QString TimingCaption(const TRowVariation& variation)
{
    switch (variation.Timing) {
    case TRowTiming::Between:
        return QStringLiteral("%1-%2 s").arg(variation.GapMin, 0, 'g', 4).arg(variation.GapMax, 0, 'g', 4);
    case TRowTiming::OnAverage:
        // The rate it really plays, where its shortest gap holds it lower.
        return QStringLiteral("%1/min").arg(PlayedPerMinute(variation), 0, 'g', 4);
    case TRowTiming::Loop:
        break;
    }
    return {};
}

TFreqSlider::TFreqSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setProperty("randomize", false);
    setFocusPolicy(Qt::StrongFocus); // never taken by the wheel
    // A key or page step that leaves the position as it was changes no
    // value: at the end it is a move all the same. (Taking hold of the
    // thumb is no move; dragging it on is, in mouseMoveEvent.)
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != SliderNoAction && action != SliderMove && sliderPosition() == value() && value() == maximum())
            emit MovedAtEnd();
    });
}

void TFreqSlider::wheelEvent(QWheelEvent* event)
{
    WheelToRows(this, event);
}

void TFreqSlider::mouseMoveEvent(QMouseEvent* event)
{
    const int before = sliderPosition();
    QSlider::mouseMoveEvent(event);
    if (isSliderDown() && before == maximum() && sliderPosition() == before)
        emit MovedAtEnd();
}

void TFreqSlider::SetRandomize(bool randomize)
{
    m_randomize = randomize;
    // The rows' style sheet draws the border space from the property.
    setProperty("randomize", randomize);
    style()->unpolish(this);
    style()->polish(this);
}

const char* SampleRowsStyleSheet()
{
    // Properties, not a sheet per control: a scheme of many rows opens
    // without parsing a sheet for each of them.
    return R"(
TFreqSlider { border: 2px solid black; background: black; }
TFreqSlider[randomize="true"] { border-color: #ffff00; }
TFreqSlider::groove:horizontal { height: 1px; background: #3f9f3f; }
TFreqSlider::handle:horizontal { width: 8px; margin: -7px 0; background: lime; }
TGainSlider { background: black; }
TGainSlider::groove:horizontal { height: 1px; background: #3f9f3f; }
TGainSlider::handle:horizontal { width: 5px; margin: -5px 0; background: lime; }
QLabel#TimingLabel { background: black; color: lime; border: 1px solid #3f9f3f; }
QLabel#NameLabel { background: black; color: lime; }
QLabel#NameLabel[selected="true"] { background: palette(highlight); color: palette(highlighted-text); }
QLabel#NameLabel[muted="true"] { color: red; }
)";
}

void ShowNameState(QLabel* label, bool selected, bool muted)
{
    if (label->property("selected").toBool() == selected && label->property("muted").toBool() == muted)
        return;
    label->setProperty("selected", selected);
    label->setProperty("muted", muted);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

void TFreqSlider::SetProgressWidth(int pixels)
{
    pixels = std::clamp(pixels, 0, width());
    if (pixels == m_progress)
        return;
    m_progress = pixels;
    update();
}

void TFreqSlider::SetHintText(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    setAccessibleDescription(hint);
    update();
}

QString NewRowHint()
{
    return QStringLiteral("Slide towards Often to hear it");
}

void TFreqSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    if (!m_hint.isEmpty()) {
        // Right of the thumb, on black so that the track does not cross it.
        const QRect room = rect().adjusted(height() + 4, 2, -4, -2);
        const QString shown = fontMetrics().elidedText(m_hint, Qt::ElideRight, room.width());
        QRect text = fontMetrics().boundingRect(room, Qt::AlignRight | Qt::AlignVCenter, shown);
        painter.fillRect(text.adjusted(-3, 0, 1, 0), Qt::black);
        painter.setPen(QColor(0, 200, 0));
        painter.drawText(room, Qt::AlignRight | Qt::AlignVCenter, shown);
    }
    // The rows' own sheet leaves no room for the window's ring: it is drawn.
    PaintFocusRing(painter, *this);
    if (m_progress > 0)
        painter.fillRect(QRect(0, height() - 3, m_progress, 3), Qt::blue);
}

void TGainSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    if (isSliderDown()) {
        // The level on the half away from the thumb, on black over the track.
        const QString level = Decibels(sliderPosition());
        const bool thumbRight = sliderPosition() > (minimum() + maximum()) / 2;
        const QRect half = thumbRight ? QRect(0, 0, width() / 2, height()) : QRect(width() / 2, 0, width() / 2, height());
        const int align = (thumbRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        painter.fillRect(fontMetrics().boundingRect(half, align, level).adjusted(-2, 0, 2, 0), Qt::black);
        painter.setPen(QColor(0, 255, 0));
        painter.drawText(half, align, level);
    }
    PaintFocusRing(painter, *this);
}

TSampleSlot::TSampleSlot() = default;

TSampleSlot::~TSampleSlot()
{
    LevelConnector.reset();
    delete NameLabel;
    delete FreqSlider;
    delete TimingLabel;
    delete GainSlider;
    delete LevelMeter;
    delete PeriodDisplay;
    delete EndIcon;
}

std::unique_ptr<TSampleSlot> BuildSampleSlot(QWidget* rows, IClock& clock)
{
    auto slot = std::make_unique<TSampleSlot>();

    slot->FreqSlider = new TFreqSlider(rows);
    slot->FreqSlider->setObjectName("FreqSlider");
    SetHint(slot->FreqSlider,
            QStringLiteral("Frequency slider|Set slider to the desired frequency, right click for additional options."));
    slot->FreqSlider->setProperty("helpContext", 140);
    slot->FreqSlider->setContextMenuPolicy(Qt::CustomContextMenu);

    slot->TimingLabel = new QLabel(rows);
    slot->TimingLabel->setObjectName("TimingLabel");
    slot->TimingLabel->setAlignment(Qt::AlignCenter);
    slot->TimingLabel->hide();
    SetHint(slot->TimingLabel,
            QStringLiteral("Timing|The sample fires on its own clock: choose Variation... to change how often."));

    slot->GainSlider = new TGainSlider(rows);
    slot->GainSlider->setObjectName("GainSlider");
    slot->GainSlider->setProperty("helpContext", 170);
    slot->GainSlider->setContextMenuPolicy(Qt::CustomContextMenu);
    slot->GainSlider->ShowGain(0, {});

    slot->NameLabel = new QLabel(rows);
    slot->NameLabel->setObjectName("NameLabel");
    slot->NameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slot->NameLabel->setProperty("selected", false);
    slot->NameLabel->setProperty("muted", false);
    slot->NameLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    SetHint(slot->NameLabel,
            QStringLiteral("Sample|Click to select the sound sample. Right click for additional options. Double-click "
                           "to edit name."));

    slot->LevelMeter = new TMMLevel(rows);
    slot->LevelMeter->setObjectName("LevelMeter");
    slot->LevelMeter->SetBitLength(16);
    SetHint(slot->LevelMeter, QStringLiteral("Sound Level|Graphical representation of a samples sound level."));

    slot->EndIcon = new QLabel(rows);
    slot->EndIcon->setObjectName("EndIcon");
    slot->EndIcon->lower(); // behind every other control of the row

    slot->PeriodDisplay = new TLedNumber(rows);
    slot->PeriodDisplay->setObjectName("PeriodDisplay");
    slot->PeriodDisplay->SetDigits(4);
    slot->PeriodDisplay->SetMax(9999);
    // Four digits fit the gap between the slider and the level meter.
    slot->PeriodDisplay->SetDigitWidth(5);
    slot->PeriodDisplay->SetDigitHeight(12);
    SetHint(slot->PeriodDisplay,
            QStringLiteral("Frequency|Adjust the slider to change the frequency. Right click for additional options"));

    slot->LevelConnector = std::make_unique<TMMDSChannelConnector>(clock);
    slot->LevelConnector->SetLevel2(slot->LevelMeter);
    slot->LevelConnector->SetAutoTrigger(true);
    return slot;
}

void BindSampleSlot(TSampleSlot& slot, TSchemeRow& row, const QString& name)
{
    slot.Row = &row;
    slot.FreqSlider->SetHintText(QString()); // a spare slot may have shown a new row
    slot.FreqSlider->setAccessibleName(name);
    slot.NameLabel->setProperty("caption", name);
    ShowNameState(slot.NameLabel, false, false);
    slot.LevelConnector->SetChannel(&row.Channel());
    slot.LevelConnector->SetEnabled(true);
    if (slot.EndIcon->property("bitmap").isValid()) {
        // A row shown before in this slot leaves no end icon behind.
        slot.EndIcon->clear();
        slot.EndIcon->setProperty("bitmap", QVariant());
        slot.EndIcon->setProperty("endless", false);
    }
    ShowSampleSlot(slot);
    // The caption is elided to the label's width once it is placed.
    slot.NameLabel->setText(name);
}

void UnbindSampleSlot(TSampleSlot& slot)
{
    slot.LevelConnector->SetEnabled(false);
    slot.LevelConnector->ClearChannel();
    slot.LevelMeter->SetValue(0);
    slot.Row = nullptr;
    slot.Takes = 1;
    slot.Endless = false;
    slot.FreqSlider->setAccessibleName(QString());
    slot.GainSlider->ShowGain(0, {});
}

TRowMetrics RowMetrics(const QFontMetrics& metrics)
{
    TRowMetrics rows;
    rows.Height = std::max(rows.Height, metrics.height() + 6);
    rows.NameWidth = std::max({rows.NameWidth, metrics.horizontalAdvance(QStringLiteral("Distant Thunder")) + 8,
                               metrics.averageCharWidth() * 16});
    return rows;
}

namespace {

// The end mark over the period's place; "∞ endless", wider than the period,
// starts there and the level meter gives way to it.
void FitEndMark(TSampleSlot& slot)
{
    if (!slot.LevelMeter->property("homeLeft").isValid())
        return; // not placed yet: the placing fits it
    const QRect period = slot.PeriodDisplay->geometry();
    const bool endless = slot.EndIcon->property("endless").toBool();
    const int left = endless ? period.left() : period.left() + (period.width() - slot.EndIcon->width()) / 2;
    slot.EndIcon->move(left, period.center().y() - slot.EndIcon->height() / 2);
    QRect meter = slot.LevelMeter->geometry();
    const int home = slot.LevelMeter->property("homeLeft").toInt();
    meter.setLeft(endless ? std::max(home, slot.EndIcon->geometry().right() + 3) : home);
    slot.LevelMeter->setGeometry(meter);
}

} // namespace

void PlaceSampleSlot(TSampleSlot& slot, int index, int width, const TRowMetrics& rows)
{
    const int top = rows.Height * index + 5;
    const int left = rows.SliderLeft();
    const int freqWidth = std::max(0, width - left - 105 - GainSliderWidth - 4);
    slot.FreqSlider->setGeometry(left, top, freqWidth, rows.Height);
    slot.TimingLabel->setGeometry(left, top + 2, freqWidth, rows.Height - 4);
    slot.GainSlider->setGeometry(width - 105 - GainSliderWidth - 2, top, GainSliderWidth, rows.Height);
    slot.NameLabel->setGeometry(2, top, rows.NameWidth, rows.Height);
    // A row of several takes says how many beside its name, which gives way.
    const QString caption = slot.NameLabel->property("caption").toString();
    const QString takes = slot.Takes > 1 ? QStringLiteral(" \u00d7%1").arg(slot.Takes) : QString();
    const QFontMetrics metrics = slot.NameLabel->fontMetrics();
    slot.NameLabel->setText(
        metrics.elidedText(caption, Qt::ElideRight, rows.NameWidth - metrics.horizontalAdvance(takes)) + takes);
    slot.NameLabel->setToolTip(caption + takes);
    const QSize period = slot.PeriodDisplay->sizeHint();
    // The meter starts clear of the period's digits, however wide the font
    // makes them, and ends where it always did.
    const int meterLeft = std::max(width - 74, width - 105 + period.width() + 2);
    slot.LevelMeter->setGeometry(meterLeft, top, width - 14 - meterLeft, rows.Height);
    slot.LevelMeter->setProperty("homeLeft", meterLeft);
    slot.PeriodDisplay->setGeometry(width - 105, top + (rows.Height - period.height()) / 2, period.width(),
                                    period.height());
    FitEndMark(slot);
    for (QWidget* control : {static_cast<QWidget*>(slot.FreqSlider), static_cast<QWidget*>(slot.NameLabel),
                             static_cast<QWidget*>(slot.PeriodDisplay), static_cast<QWidget*>(slot.GainSlider)})
        control->setProperty("tag", index);
}

void ShowSampleSlot(TSampleSlot& slot)
{
    const TPlaybackRow& record = slot.Row->Record();
    slot.FreqSlider->SetProgressWidth(0); // showing the row again erases the bar
    {
        QSignalBlocker quiet(slot.FreqSlider);
        slot.FreqSlider->setValue(record.SliderPosition);
    }
    if (slot.FreqSlider->Randomize() != record.Randomize)
        slot.FreqSlider->SetRandomize(record.Randomize);
    slot.GainSlider->ShowGain(record.Variation.Gain, slot.NameLabel->property("caption").toString());
    // A row on its own clock shows its mode where the slider was: the
    // slider and the loop's period say nothing of when it fires.
    const QString timing = TimingCaption(record.Variation);
    slot.TimingLabel->setText(timing);
    slot.FreqSlider->setEnabled(timing.isEmpty());
    slot.FreqSlider->setVisible(timing.isEmpty());
    slot.TimingLabel->setVisible(!timing.isEmpty());
    slot.EndIcon->setVisible(timing.isEmpty());
    slot.PeriodDisplay->SetValue(record.PeriodDisplay);
    slot.PeriodDisplay->setVisible(record.PeriodVisible && timing.isEmpty());
    const QVariant shown = slot.EndIcon->property("bitmap");
    const int bitmap = record.EndIcon == TEndIcon::Keep ? shown.toInt() : record.EndIcon == TEndIcon::Often ? 0 : 1;
    if (record.EndIcon == TEndIcon::Keep && !shown.isValid())
        return;
    // An endless bed says so where a loop shows its mark.
    const bool endless = bitmap == 0 && slot.Endless;
    if (shown.isValid() && shown.toInt() == bitmap && slot.EndIcon->property("endless").toBool() == endless)
        return;
    if (endless)
        slot.EndIcon->setText(QStringLiteral("\u221e endless"));
    else
        slot.EndIcon->setPixmap(EndBitmap(bitmap));
    slot.EndIcon->setProperty("bitmap", bitmap);
    slot.EndIcon->setProperty("endless", endless);
    slot.EndIcon->adjustSize();
    FitEndMark(slot);
}
