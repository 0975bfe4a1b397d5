#pragma once
// The scheme scheduler: a loop of whole seconds in which each row fires when
// its period has passed and its channel is silent, repeats in bursts after
// natural ends, is re-timed at random after each firing, and moves along its
// pattern while it sounds. It keeps the transport values the window shows
// (loop position, play time, gauge) and tells of every change.
//
// A row timed Between or OnAverage (its Variation) fires instead on a clock
// of its own, to the millisecond: from Play, and from each firing's start,
// a gap is drawn (uniform in [GapMin, GapMax], or GapMin plus an
// exponential wait of mean 60 / PerMinute - GapMin, so that the row fires
// PerMinute times a minute where GapMin allows it: PlayedPerMinute), and
// when it has passed the row fires, or, if its sound still plays, fires as
// soon as it ends.
//
// Each firing of any row draws, from the scheduler's generator and only for
// the settings a row has, in this order: its take (a row of several takes,
// TTakePicker), its level (uniform in
// [Gain - VolumeSpread, Gain] dB), its pitch (uniform within +-PitchSpread
// semitones), its turn about the listener's vertical axis (uniform within
// +-ScatterAngle / 2 degrees) and its change of distance (uniform within
// +-ScatterDistance, never closer than the channel's minimum distance);
// then, as before, a randomized loop row's new slider, and last a timed row's
// next gap. A loop row without spreads thus draws what it always drew. The
// take picked is the row's channel's (SelectTake) until its next firing: a
// burst's repeats replay it. A loop at "Often" picks its take as it starts.
//
// Contract: user-interface thread only; every timer runs on the given clock
// (each timed row's one-shot wait, the scheduler's second, PlayTimer, and the
// 100 ms motion tick,
// PatternTime, which runs from construction until the first Stop or scheme
// change and afterwards only while playing). Errors of a channel raised in a
// tick leave that tick where they happen and propagate to whoever runs the
// clock; the timer keeps running.

#include "playback/playback_row.h"
#include "playback/random_source.h"
#include "playback/take_picker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class IClock;

enum class TPlaybackEvent { Fire, Repeat, End };

// What a firing drew: the level in dB, the pitch in semitones (as the
// channel plays it, should the platform not take the whole draw) and the
// place the sound starts from.
struct TFiringDraw {
    double Gain = 0;
    double Pitch = 0;
    TPlaybackPosition Position;
    int32_t Take = 0; // the SoundNo of the take it played; 0 for a row that knows none
};

class TScheduler {
public:
    static constexpr int PlayInterval = 1000;
    static constexpr int PatternInterval = 100;

    explicit TScheduler(IClock& clock, TRandomSource& random = ProcessRandom());
    ~TScheduler();
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    // The rows in their panel order; not owned. Replaced whole when a scheme
    // is loaded or a row is added or removed.
    // While playing, a timed row that is new starts its clock.
    void SetRows(std::vector<TPlaybackRow*> rows);
    const std::vector<TPlaybackRow*>& Rows() const { return m_rows; }

    // L, in seconds: the display holds 0..999.
    int LoopLength() const { return m_loopLength; }
    void SetLoopLength(int seconds);

    // Transport values.
    int LoopPosition() const { return m_loopPosition; }
    int LoopCount() const { return m_loopCount; }      // the 3-digit display
    int PlayTime() const { return m_playTime; }        // the display holds at 99999
    int GaugePercent() const { return m_gauge; }       // 0..100; 0 for a loop of 0
    bool Playing() const { return m_playTimer != 0; }  // PlayTimer enabled
    bool PlayButtonDown() const { return m_buttonDown; }
    bool MotionRunning() const { return m_patternTimer != 0; }

    // PlaySchemeExecute. Every row is placed and every continuous one
    // started even when one of them raises; the first error is raised after.
    void Play();
    void Stop();                               // StopSchemeExecute
    void Tick();                               // PlayTimerTimer
    void MotionTimerTick();                    // PatternTimeTimer
    // The end of a play of row `row`'s channel; only a play that ran out
    // (ranOut) leads to the repeat logic.
    void ChannelEndPlay(int row, bool ranOut);
    // tag 1 increases the loop by 60 seconds, tag 2 decreases it.
    void ChangeLoopLength(int tag);
    void PlayRow(int row);                     // PlaySchemeSampleExecute
    // Another scheme was selected: both timers off, the button up, every
    // display 0, L from the scheme.
    void SchemeSelected(int loopLength);
    // The open scheme's row was read again (the Schemes cursor moved): L
    // from it, the loop position and every display 0; the timers and the
    // Play button stay as they are.
    void ResetLoop(int loopLength);
    // The user moved row `row`'s slider while playing (not the scheduler's
    // own moves): the period follows, 100 loops and plays, below 100 stops.
    void SliderMovedWhilePlaying(int row);
    // Row `row`'s Variation changed: while playing, its clock starts again
    // from now in its new timing (a loop row goes back to its slider).
    void VariationChanged(int row);
    // Row `row`'s take settings changed: a loop that plays starts again
    // when what it plays changed (an endless bed or its stretches).
    void TakeSettingsChanged(int row);
    // What row `row`'s last firing drew; its home and level 0 before any.
    TFiringDraw LastDraw(int row) const;

    // Told after every change of the transport values or of the timers.
    std::function<void()> OnTransportChanged;
    // A row's slider or period display changed (randomize, loop length,
    // Stop): its view repaints, which erases any progress bar.
    std::function<void(int row)> OnRowChanged;
    // Each tick, for a row whose channel is not looping: the progress bar
    // covers elapsed / period of the slider (the view clamps it; period may
    // be 0 only with a loop below 50).
    std::function<void(int row, int elapsed, int period)> OnRowProgress;
    // Firings, replays and burst ends, with the seconds played.
    std::function<void(int row, TPlaybackEvent event)> OnEvent;
    // After every motion tick (the location graph may repaint).
    std::function<void()> OnMotionTick;

private:
    void StartPlayTimer();
    void StopTimers();
    void Changed();
    void Fire(int index, TPlaybackRow& row);
    // A row at "Often": looping at its own level from its start.
    void StartLoop(TPlaybackRow& row);
    // Where a timed row's own clock stands.
    struct TRowClock {
        int Timer = 0;        // its one-shot timer, 0 when none runs
        bool Pending = false; // due while its sound still played
        int SilentTicks = 0;  // seconds a pending row has been silent unreported
        bool Scattered = false; // Drawn.Position is where motion starts from
        bool HasDrawn = false;
        TFiringDraw Drawn;
        TTakePicker Takes;
        // What the loop that plays was started with.
        bool Looped = false;
        TRowTakeSettings LoopSettings;
    };
    void ArmRowClock(TPlaybackRow& row);
    void StopRowClock(TRowClock& clock);
    void RowClockDue(TPlaybackRow* row);
    void FirePending(TPlaybackRow& row);
    int IndexOf(const TPlaybackRow* row) const;
    TFiringDraw DrawFiring(TPlaybackRow& row, const TRowVariation& variation, bool& scattered);
    // Picks the take the row plays next and gives it to its channel; its SoundNo.
    int32_t PickTake(TPlaybackRow& row, TRowClock& clock);

    IClock& m_clock;
    TRandomSource& m_random;
    std::vector<TPlaybackRow*> m_rows;
    int m_loopLength = 60;
    int m_loopPosition = 0;
    int m_loopCount = 0; // what LoopCount shows: LoopPosition before the wrap
    int m_playTime = 0;
    int m_gauge = 0;
    bool m_buttonDown = false;
    int m_playTimer = 0;    // timer id, 0 when disabled
    int m_patternTimer = 0; // timer id, 0 when disabled
    std::map<const TPlaybackRow*, TRowClock> m_rowClocks;
};
