#pragma once
// The "Variation" pop-up of a scheme row: the row's own level, when it fires
// (on the loop, between two gaps, or so many times a minute at random), and
// how far each firing's level, pitch and place may stray. Every change goes
// to the row's record at once, so that a playing row follows it.

#include "playback/row_variation.h"
#include "scheme/row_dialogs.h"

#include <functional>

class QDoubleSpinBox;
class QLabel;

class TfrmVariation : public TRowPopup {
    Q_OBJECT

public:
    // `changed` runs after each change has reached the record, with the
    // settings as they were before it.
    TfrmVariation(QWidget* owner, TPlaybackRow& record, std::function<void(const TRowVariation&)> changed);
    QButtonGroup* TimingGroup = nullptr; // ids: TRowTiming
    QDoubleSpinBox* Gain = nullptr;
    QDoubleSpinBox* GapMin = nullptr;
    QDoubleSpinBox* GapMax = nullptr;
    QDoubleSpinBox* PerMinute = nullptr;
    QDoubleSpinBox* VolumeSpread = nullptr;
    QDoubleSpinBox* PitchSpread = nullptr;
    QDoubleSpinBox* ScatterAngle = nullptr;
    QDoubleSpinBox* ScatterDistance = nullptr;
    QLabel* RateNote = nullptr; // shown while GapMin holds the rate below PerMinute

private:
    // The record as the fields show it, kept in range, then the fields as
    // the record holds it.
    void Apply();
    void ShowRecord();

    TPlaybackRow& m_record;
    std::function<void(const TRowVariation&)> m_changed;
    bool m_showing = false;
};
