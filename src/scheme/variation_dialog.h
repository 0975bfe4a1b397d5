#pragma once
// The "Variation" pop-up of a scheme row: the row's own level, when it fires
// (on the loop, between two gaps, or so many times a minute at random), and
// how far each firing's level, pitch and place may stray. Every change goes
// to the row's record at once, so that a playing row follows it.
//
// For a looping row it also makes the loop an endless bed (random stretches
// of its takes, crossfaded), with the range of a stretch's length and the
// crossfade; those settings go straight to the row's stored settings.

#include "playback/row_takes.h"
#include "playback/row_variation.h"
#include "scheme/row_dialogs.h"

#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;

// Where the pop-up reads and writes a row's endless-bed settings.
struct TEndlessSettingsStore {
    std::function<TRowTakeSettings()> Read;
    std::function<void(const TRowTakeSettings&)> Write;
};

class TfrmVariation : public TRowPopup {
    Q_OBJECT

public:
    // `changed` runs after each change has reached the record, with the
    // settings as they were before it.
    // Without an `endless` store the endless controls stay disabled.
    TfrmVariation(QWidget* owner, TPlaybackRow& record, std::function<void(const TRowVariation&)> changed,
                  TEndlessSettingsStore endless = {});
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
    QCheckBox* Endless = nullptr;
    QDoubleSpinBox* SegmentMin = nullptr;
    QDoubleSpinBox* SegmentMax = nullptr;
    QDoubleSpinBox* CrossFade = nullptr;
    QLabel* CrossFadeNote = nullptr; // shown while the crossfade is held to half the shortest stretch

private:
    // The record as the fields show it, kept in range, then the fields as
    // the record holds it.
    void Apply();
    void ShowRecord();
    // The endless settings as the controls show them, stored, then shown.
    void ApplyEndless();
    void AddEndlessControls(QFormLayout* form);
    // The row loops: on the loop, at "Often".
    bool Loops() const;

    TPlaybackRow& m_record;
    std::function<void(const TRowVariation&)> m_changed;
    TEndlessSettingsStore m_endless;
    TRowTakeSettings m_takeSettings;
    bool m_showing = false;
};
