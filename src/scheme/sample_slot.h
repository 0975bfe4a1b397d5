#pragma once
// One row of the open scheme as the window shows it: the name label, the
// frequency slider (or, for a row on its own clock, the mode in its place),
// the row's gain slider, the level meter, the period display with the end icon
// behind it, and the level connector that feeds the meter from the row's
// channel. The row's settings live in the session's record; these controls
// show them, and the slider and the randomize border write them.

#include "store/table.h"

#include <QSlider>

#include <memory>

class IClock;
class QFontMetrics;
class QLabel;
class QWidget;
class TLedNumber;
class TMMDSChannelConnector;
class TMMLevel;
class TSchemeRow;

// The frequency slider, 0 ("Seldom") to 100 ("Often"), whose border space
// turns yellow while the row is randomized. Only a drag or a key moves it:
// the wheel over it scrolls the rows that hold it.
class TFreqSlider : public QSlider {
    Q_OBJECT

public:
    explicit TFreqSlider(QWidget* parent = nullptr);
    bool Randomize() const { return m_randomize; }
    void SetRandomize(bool randomize);
    // The blue bar of the row's timer progress along the slider's bottom,
    // in pixels; 0 draws none. It stays until the slider shows its row again.
    int ProgressWidth() const { return m_progress; }
    void SetProgressWidth(int pixels);
    // A hint written along the track, clear of the thumb at the "Seldom"
    // end (a new row's "Slide towards Often to hear it"); empty for none.
    QString HintText() const { return m_hint; }
    void SetHintText(const QString& hint);

signals:
    // The user moved the slider at its "Often" end and it stays there: a
    // key towards the end, or the thumb dragged on beyond it. Moves that
    // change the position come as valueChanged.
    void MovedAtEnd();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_randomize = false;
    int m_progress = 0;
    QString m_hint;
};

// The row's own level, -60 to +12 dB in whole decibels, 0 by default. Like
// the frequency slider, only a drag or a key moves it.
class TGainSlider : public QSlider {
    Q_OBJECT

public:
    explicit TGainSlider(QWidget* parent = nullptr);
    // Shows `decibels` and names it for the tooltip and screen readers;
    // `sample` is the row's name. While the thumb is dragged the slider
    // writes the level it stands at beside it.
    void ShowGain(double decibels, const QString& sample);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_shownGain = 0;
    QString m_shownSample;
};

// "3-7 s" or "12/min": what a row on its own clock shows instead of its
// frequency slider; empty for a row on the loop.
QString TimingCaption(const struct TRowVariation& variation);

struct TSampleSlot {
    TSampleSlot();
    // The controls go with the slot; the connector first, so that nothing
    // feeds a meter on its way out.
    ~TSampleSlot();
    TSampleSlot(const TSampleSlot&) = delete;
    TSampleSlot& operator=(const TSampleSlot&) = delete;

    QLabel* NameLabel = nullptr;
    TFreqSlider* FreqSlider = nullptr;
    QLabel* TimingLabel = nullptr; // in the slider's place for a row on its own clock
    TGainSlider* GainSlider = nullptr;
    TSchemeRow* Row = nullptr; // the session's row: its channel and record
    std::unique_ptr<TMMDSChannelConnector> LevelConnector;
    TMMLevel* LevelMeter = nullptr;
    TLedNumber* PeriodDisplay = nullptr;
    QLabel* EndIcon = nullptr;
    int Takes = 1;        // shown beside the name when more than one
    bool Endless = false; // "∞ endless" in place of the loop mark
};

// What a row placed at "Seldom" shows until its slider first moves.
QString NewRowHint();
// Makes the controls of a row on `rows` (the Frequency page's container),
// showing no row until BindSampleSlot; tags are set by PlaceSampleSlot.
std::unique_ptr<TSampleSlot> BuildSampleSlot(QWidget* rows, IClock& clock);
// Makes the controls show the session's row, captioned with the sample's
// name, and feeds the level meter from the row's channel. A slot may show
// one row after another.
void BindSampleSlot(TSampleSlot& slot, TSchemeRow& row, const QString& name);
// Lets go of the row: the meter falls idle and the controls lose their
// names, so that nothing finds an idle slot by the sample's name.
void UnbindSampleSlot(TSampleSlot& slot);
// The rows' measures in the window's font: the seed's 20-pixel rows and
// 95-pixel names at the least, more where the font needs it, so that a
// typical name ("Distant Thunder") shows whole and nothing is clipped.
struct TRowMetrics {
    int Height = 20;
    int NameWidth = 95;
    int SliderLeft() const { return NameWidth + 5; }
};
TRowMetrics RowMetrics(const QFontMetrics& metrics);
// Puts row `index`'s controls in place on a container `width` pixels wide
// and tags them with the index. A name too long for its place is elided,
// its whole text in the tooltip.
void PlaceSampleSlot(TSampleSlot& slot, int index, int width, const TRowMetrics& rows);
// Shows the record's slider position, randomize flag, period and end icon.
void ShowSampleSlot(TSampleSlot& slot);
// The look of the rows, set once on the containers that hold them.
const char* SampleRowsStyleSheet();
// Shows a row's name as selected and as muted (red).
void ShowNameState(QLabel* label, bool selected, bool muted);
// The width of a row's gain slider: wide enough to set a level to the
// decibel by mouse.
constexpr int GainSliderWidth = 120;
