// The scheme scheduler on a virtual clock: periods and firing, transport
// values, the repeat methods' bursts, randomized waits, loop length changes,
// errors from a channel, and the two timers' lives.
#include "playback/scheduler.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A channel whose sample lasts DurationMs of the virtual clock; the test
// reports its ends to the scheduler itself, as the mixer's owner would.
class TFakeChannel : public IPlaybackChannel {
public:
    // Holds a reference to the test's virtual clock, so the clock must outlive the channel;
    // IsPlaying reads it on every call.
    explicit TFakeChannel(TVirtualClock& clock) : m_clock(clock) {}

    // PlayCalls counts every attempt before the throw and Plays only the starts that succeed, so a
    // test can tell rows that were tried from rows that really sound.
    void Play() override
    {
        ++PlayCalls;
        if (ThrowOnPlay)
            throw std::runtime_error("the sound device could not be opened");
        ++Plays;
        m_playing = true;
        m_startedAt = m_clock.Now();
    }
    // Leaves the looping flag untouched, so a test that finds Looping() false after the
    // scheduler's Stop shows the scheduler cleared it through SetLooping.
    void Stop() override
    {
        ++Stops;
        m_playing = false;
    }
    // A looping play sounds until stopped; any other play counts as running until DurationMs after
    // its start. For example, started at 30000 ms with 500, it is silent from 30500 even without
    // Finish. DurationMs is read at call time, so changing it shortens a play already running.
    bool IsPlaying() override { return m_playing && (m_looping || m_clock.Now() < m_startedAt + DurationMs); }
    bool Looping() override { return m_looping; }
    void SetLooping(bool looping) override { m_looping = looping; }
    TPlaybackPosition Position() override { return {X, Y, Z}; }
    // Each setter appends its letter before storing, so "XYZ" proves all three components were
    // written, once each, in that order.
    void SetPositionX(long double x) override { Write('X', X, x); }
    void SetPositionY(long double y) override { Write('Y', Y, y); }
    void SetPositionZ(long double z) override { Write('Z', Z, z); }

    // Ends the current play whatever its DurationMs, for tests that report the end to the
    // scheduler themselves.
    void Finish() { m_playing = false; } // the sample ran out

    int64_t DurationMs = 500;
    bool ThrowOnPlay = false;
    int PlayCalls = 0, Plays = 0, Stops = 0;
    // Values arrive as long double and are narrowed here, so tests compare them with float
    // literals such as 1.1f.
    float X = 0, Y = 0, Z = 0; // the platform holds single precision
    std::string Writes;        // the components written, in order

private:
    void Write(char name, float& component, long double value)
    {
        Writes += name;
        component = static_cast<float>(value);
    }

    TVirtualClock& m_clock;
    bool m_playing = false, m_looping = false;
    int64_t m_startedAt = 0;
};

class SchedulerTest : public testing::Test {
protected:
    SchedulerTest()
    {
        // Records every event; a firing also records the clock reading in whole seconds, rounded
        // down by the integer division.
        scheduler.OnEvent = [this](int row, TPlaybackEvent event) {
            events.push_back({row, event});
            if (event == TPlaybackEvent::Fire)
                fires.push_back(clock.Now() / 1000);
        };
    }

    // Each row gets its own fake channel, so rows[i] and channels[i] share an index. The deques
    // keep earlier references valid across emplace_back. The scheduler is handed the whole list
    // again each time. PeriodDisplay uses the loop length current at this call, so tests set the
    // length first.
    TPlaybackRow& AddRow(int slider, int32_t method = 0, uint16_t count = 0)
    {
        TFakeChannel& channel = channels.emplace_back(clock);
        TPlaybackRow& row = rows.emplace_back();
        row.SliderPosition = slider;
        row.RepeatMethod = method;
        row.RepeatCount = count;
        row.RepeatTarget = FreshRepeatTarget(method, count);
        row.Channel = &channel;
        UpdatePeriodDisplay(row, scheduler.LoopLength());
        std::vector<TPlaybackRow*> list;
        for (TPlaybackRow& each : rows)
            list.push_back(&each);
        scheduler.SetRows(list);
        return row;
    }

    // The scheduler's timers run inside Advance, which is why an exception thrown from a tick
    // comes out of this call.
    void Seconds(int n) { clock.Advance(1000LL * n); }

    // After a firing: lets each play run out until the burst ends; the
    // number of plays, or -1 when it does not end within 1000.
    int SoundBurst(int index)
    {
        // The firing counts as play 1. Each pass ends the play and reports a natural end, which
        // starts the next repeat, until the row's End event appears. A normal row with count 3
        // returns 3.
        for (int plays = 1; plays <= 1000; ++plays) {
            channels[index].Finish();
            scheduler.ChannelEndPlay(index, true);
            // Only the latest event is checked, so an End reported for another row would not stop
            // the loop.
            if (events.back() == std::pair{index, TPlaybackEvent::End})
                return plays;
        }
        return -1;
    }

    TVirtualClock clock{(7 * 3600 + 12 * 60) * 1000LL + 345};
    TRandomSource random;
    // Declared after clock and random because it is constructed from both.
    TScheduler scheduler{clock, random};
    std::deque<TFakeChannel> channels;
    std::deque<TPlaybackRow> rows;
    std::vector<std::pair<int, TPlaybackEvent>> events;
    std::vector<int64_t> fires; // the second of each firing
};

struct TPeriodCase {
    int Slider;
    std::vector<int64_t> Fires; // within the first 95 seconds
    bool Loops;
};

class SchedulerPeriodTest : public SchedulerTest, public testing::WithParamInterface<TPeriodCase> {};

// On the default loop of 60, slider 50 gives a period of 30 and fires at 30, 60 and 90. Slider 99
// gives 0.6 s, which rounds to 1, so it fires every second. Slider 100 loops from Play and never
// fires. Slider 0 never fires.
TEST_P(SchedulerPeriodTest, ARowFiresWhenItsPeriodHasPassed)
{
    const TPeriodCase& c = GetParam();
    AddRow(c.Slider);
    scheduler.Play();
    Seconds(95);
    if (c.Slider == 99) {
        std::vector<int64_t> everySecond;
        for (int64_t s = 1; s <= 95; ++s)
            everySecond.push_back(s);
        EXPECT_EQ(fires, everySecond);
    } else {
        EXPECT_EQ(fires, c.Fires);
    }
    EXPECT_EQ(channels[0].Looping(), c.Loops);
    // Without a repeat method each firing is one play; a looping row is started once and never
    // fires.
    EXPECT_EQ(channels[0].Plays, c.Loops ? 1 : static_cast<int>(fires.size()));
}

INSTANTIATE_TEST_SUITE_P(LoopOf60, SchedulerPeriodTest,
                         testing::Values(TPeriodCase{50, {30, 60, 90}, false}, TPeriodCase{99, {}, false},
                                         TPeriodCase{100, {}, true}, TPeriodCase{0, {}, false}));

// Over a loop of 60, LoopCount reads 1..60 and then 1 again. The gauge rounds position/length:
// 1/60 = 1.67% gives 2, and 3/60 gives exactly 5.
TEST_F(SchedulerTest, LoopCountGaugeAndPlayTime)
{
    scheduler.Play();
    std::vector<int> counts, gauges;
    for (int s = 0; s < 61; ++s) {
        Seconds(1);
        counts.push_back(scheduler.LoopCount());
        gauges.push_back(scheduler.GaugePercent());
    }
    EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(counts[59], 60);
    EXPECT_EQ(counts[60], 1);
    EXPECT_EQ(std::vector<int>(gauges.begin(), gauges.begin() + 3), (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(gauges[59], 100);
    EXPECT_EQ(gauges[60], 2);
    EXPECT_EQ(scheduler.PlayTime(), 61);
    EXPECT_EQ(scheduler.LoopPosition(), 1);

    // 61 + 100000 ticks would pass 99999, so PlayTime stops there.
    for (int s = 0; s < 100000; ++s)
        scheduler.Tick();
    EXPECT_EQ(scheduler.PlayTime(), 99999);
}

// On a loop of 120, 3 s is 2.5%, which becomes 2, and 9 s is 7.5%, which becomes 8; the other
// seconds round normally, e.g. 7 s is 5.83%, which becomes 6.
TEST_F(SchedulerTest, TheGaugeRoundsExactHalvesToEven)
{
    scheduler.SchemeSelected(120);
    scheduler.Play();
    std::vector<int> gauges;
    for (int s = 0; s < 9; ++s) {
        Seconds(1);
        gauges.push_back(scheduler.GaugePercent());
    }
    // 2.5 and 7.5 per cent fall on halves.
    EXPECT_EQ(gauges, (std::vector<int>{1, 2, 2, 3, 4, 5, 6, 7, 8}));
}

// Fires at 30 and plays until 75.5 s. At 60 the period is due but the row is still sounding, so it
// waits; 76 is the first tick that finds it silent.
TEST_F(SchedulerTest, ASampleLongerThanItsPeriodFiresOnTheFirstTickAfterItEnds)
{
    AddRow(50);
    channels[0].DurationMs = 45500;
    scheduler.Play();
    Seconds(80);
    EXPECT_EQ(fires, (std::vector<int64_t>{30, 76}));
}

// Stop zeroes the loop position but leaves Elapsed at 20, so 10 more seconds reach the period of
// 30 while the loop reads 10.
TEST_F(SchedulerTest, FiringDependsOnTheRowsOwnCountOnly)
{
    // Elapsed survives Stop and Play and is independent of the loop position;
    // nothing else of the channel (a muted channel looks like any other here).
    TPlaybackRow& row = AddRow(50);
    scheduler.Play();
    Seconds(20);
    scheduler.Stop();
    EXPECT_EQ(row.Elapsed, 20);
    scheduler.Play();
    Seconds(10);
    EXPECT_EQ(fires, (std::vector<int64_t>{30}));
    EXPECT_EQ(scheduler.LoopPosition(), 10);
}

struct TBurstCase {
    const char* Name;
    int32_t Method;
    uint16_t Count;
    std::vector<int> Bursts;
};

class SchedulerBurstTest : public SchedulerTest, public testing::WithParamInterface<TBurstCase> {};

// Slider 99 fires every second; each burst is run to its End, after which RepeatsDone is back to
// 0.
TEST_P(SchedulerBurstTest, BurstsFromAFreshRow)
{
    const TBurstCase& c = GetParam();
    AddRow(99, c.Method, c.Count);
    scheduler.Play();
    std::vector<int> bursts;
    for (size_t i = 0; i < c.Bursts.size(); ++i) {
        Seconds(1);
        ASSERT_EQ(events.back(), (std::pair{0, TPlaybackEvent::Fire}));
        bursts.push_back(SoundBurst(0));
    }
    EXPECT_EQ(bursts, c.Bursts);
    EXPECT_EQ(rows[0].RepeatsDone, 0);
}

// The generator's names become test names, so each Name must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Methods, SchedulerBurstTest,
                         testing::Values(TBurstCase{"Normal", 1, 3, {3, 3, 3}},
                                         TBurstCase{"Increment", 2, 3, {1, 2, 3, 1, 2, 3}},
                                         TBurstCase{"Decrement", 3, 3, {2, 1, 3, 2, 1, 3}},
                                         TBurstCase{"NormalOnce", 1, 1, {1, 1}},
                                         TBurstCase{"NoRepeat", 0, 3, {1, 1}},
                                         TBurstCase{"UnknownMethod", 5, 3, {1, 1}}),
                         [](const testing::TestParamInfo<TBurstCase>& p) { return std::string(p.param.Name); });

// RepeatTarget is read after the firing and before the burst; a burst of target + 1 plays means
// targets 0..2 for a count of 3.
TEST_F(SchedulerTest, RandomizedBurstsAreTheDrawnTargetPlusOne)
{
    AddRow(99, 4, 3);
    scheduler.Play();
    std::set<int> sizes;
    for (int i = 0; i < 40; ++i) {
        Seconds(1);
        const int target = rows[0].RepeatTarget;
        const int burst = SoundBurst(0);
        EXPECT_EQ(burst, target + 1);
        sizes.insert(burst);
    }
    EXPECT_EQ(sizes, (std::set<int>{1, 2, 3}));
}

struct TEndlessCase {
    int32_t Method;
    uint16_t Count;
};

class SchedulerEndlessBurstTest : public SchedulerTest, public testing::WithParamInterface<TEndlessCase> {};

// The scheduler is never started; only natural end reports drive the repeats.
TEST_P(SchedulerEndlessBurstTest, NeverEndsByItselfAcrossTheCountersWrap)
{
    AddRow(99, GetParam().Method, GetParam().Count); // normal with 0, decrement built with 1 (target 0)
    scheduler.PlayRow(0);
    for (int i = 0; i < 70000; ++i) {
        channels[0].Finish();
        scheduler.ChannelEndPlay(0, true);
    }
    EXPECT_EQ(channels[0].Plays, 70001);
    // Cast to uint16_t, the expected value is 70000 - 65536 = 4464, the counter having wrapped
    // once without the burst ending.
    EXPECT_EQ(rows[0].RepeatsDone, static_cast<uint16_t>(70000));
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](auto& e) { return e.second == TPlaybackEvent::End; }));
}

INSTANTIATE_TEST_SUITE_P(TargetsNeverMet, SchedulerEndlessBurstTest,
                         testing::Values(TEndlessCase{1, 0}, TEndlessCase{3, 1}));

// One replay has happened when Stop comes, so RepeatsDone is 1. The stop's own report, flagged not
// natural, must not replay. After Play and the next firing, the burst continues from 1 and needs 2
// more plays to reach 3.
TEST_F(SchedulerTest, StopDuringABurstSilencesItAndKeepsTheCount)
{
    AddRow(99, 1, 3);
    scheduler.Play();
    Seconds(1);
    channels[0].Finish();
    scheduler.ChannelEndPlay(0, true); // first replay
    scheduler.Stop();
    scheduler.ChannelEndPlay(0, false); // the report of that stop
    EXPECT_FALSE(channels[0].IsPlaying());
    EXPECT_EQ(channels[0].Plays, 2);
    EXPECT_EQ(rows[0].RepeatsDone, 1);

    scheduler.Play();
    Seconds(1);
    EXPECT_EQ(SoundBurst(0), 2); // the count goes on from 1
}

// An increment row with target 1 is started directly. A stop report, an index of -1 and an index
// past the last row all leave it alone. A natural end still repeats without Play: 2 plays, after
// which the target grows to 2.
TEST_F(SchedulerTest, AStoppedEndChangesNothingWhileANaturalOneRepeatsEvenWhenStopped)
{
    TPlaybackRow& row = AddRow(50, 2, 3);
    row.RepeatTarget = 1;
    scheduler.PlayRow(0);
    EXPECT_EQ(row.Elapsed, 0);
    scheduler.ChannelEndPlay(0, false);
    scheduler.ChannelEndPlay(-1, true);
    scheduler.ChannelEndPlay(1, true);
    EXPECT_EQ(channels[0].Plays, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(row.RepeatsDone, 0);

    EXPECT_EQ(SoundBurst(0), 2);
    EXPECT_EQ(row.RepeatTarget, 2);
}

// Each firing moves the slider to 100 - e with e in 1..29, and the next wait is that slider's
// period on a loop of 60. For example, e = 5 gives 0.6 × 5 = 3 s. PeriodDisplay keeps the
// unrandomized 30.
TEST_F(SchedulerTest, RandomizedWaitsKeepThePeriodDisplay)
{
    TPlaybackRow& row = AddRow(50);
    row.Randomize = true;
    scheduler.Play();
    Seconds(30);
    ASSERT_EQ(fires, (std::vector<int64_t>{30}));
    std::set<int> sliders;
    for (int i = 0; i < 30; ++i) {
        const int e = 100 - row.SliderPosition;
        ASSERT_GE(e, 1);
        ASSERT_LE(e, 29);
        sliders.insert(row.SliderPosition);
        const size_t count = fires.size();
        // 0.6 × e never lands on a half for whole e, so this matches plain rounding; the range
        // 1..29 gives waits of 1 to 17 s.
        const int64_t wait = RoundHalfEven(0.6L * e);
        Seconds(static_cast<int>(wait));
        ASSERT_EQ(fires.size(), count + 1) << "e = " << e;
        ASSERT_EQ(fires.back(), fires[count - 1] + wait) << "e = " << e;
        EXPECT_EQ(row.PeriodDisplay, 30);
    }
    EXPECT_GT(sliders.size(), 5u);
}

// A period of 1 s leaves Randomize nothing shorter to choose, and the slider stays at 99.
TEST_F(SchedulerTest, RandomizeWithAPeriodOfOneKeepsTheSlider)
{
    TPlaybackRow& row = AddRow(99);
    row.Randomize = true;
    scheduler.Play();
    Seconds(5);
    EXPECT_EQ(fires.size(), 5u);
    EXPECT_EQ(row.SliderPosition, 99);
    EXPECT_EQ(row.PeriodDisplay, 1);
}

// Tag 1 lengthens the loop by 60 and tag 2 shortens it by 60, within 60..999. Each period keeps
// its fraction: 480/960 on 999 is 499.5, which becomes 500, and 500/999 on 939 is 469.5, which
// becomes 470, both halves to even.
struct TLengthCase {
    int Before;
    int Tag;
    int After;
    int Slider;
    int PeriodBefore;
    int PeriodAfter;
};

class SchedulerLoopLengthTest : public SchedulerTest, public testing::WithParamInterface<TLengthCase> {};

// Only PeriodDisplay is rescaled; the slider keeps its position.
TEST_P(SchedulerLoopLengthTest, ChangeKeepsEachRowsFractionOfTheLoop)
{
    const TLengthCase& c = GetParam();
    scheduler.SetLoopLength(c.Before);
    TPlaybackRow& row = AddRow(c.Slider);
    ASSERT_EQ(row.PeriodDisplay, c.PeriodBefore);
    scheduler.ChangeLoopLength(c.Tag);
    EXPECT_EQ(scheduler.LoopLength(), c.After);
    EXPECT_EQ(row.PeriodDisplay, c.PeriodAfter);
    EXPECT_EQ(row.SliderPosition, c.Slider);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SchedulerLoopLengthTest,
    testing::Values(TLengthCase{960, 1, 999, 50, 480, 500}, TLengthCase{999, 2, 939, 50, 500, 470},
                    TLengthCase{99, 2, 60, 50, 50, 50}, // below 60: the periods stay as they were
                    TLengthCase{60, 2, 60, 50, 30, 30}, TLengthCase{60, 1, 120, 50, 30, 60},
                    TLengthCase{0, 1, 60, 50, 0, 30})); // a loop of 0 had no fraction: from the slider

// The new display comes from the old display's fraction, 30/60 of 120 = 60, not from slider 80,
// and the row is reported as changed.
TEST_F(SchedulerTest, ALoopLengthChangeKeepsARandomizedSlider)
{
    TPlaybackRow& row = AddRow(50);
    row.SliderPosition = 80; // moved by Randomize; the display still says 30
    std::vector<int> changed;
    scheduler.OnRowChanged = [&](int index) { changed.push_back(index); };
    scheduler.ChangeLoopLength(1);
    EXPECT_EQ(row.PeriodDisplay, 60);
    EXPECT_EQ(row.SliderPosition, 80);
    EXPECT_EQ(changed, std::vector<int>{0});
}

// 98/60 of 120 would be 196, past the loop's end, so the period becomes the whole loop and is
// hidden.
TEST_F(SchedulerTest, APeriodLongerThanTheLoopRescalesToTheWholeLoop)
{
    scheduler.SetLoopLength(99);
    TPlaybackRow& row = AddRow(1); // D = 98
    scheduler.ChangeLoopLength(2); // 60, D left at 98
    scheduler.ChangeLoopLength(1); // the slider holds no position above the loop's end
    EXPECT_EQ(scheduler.LoopLength(), 120);
    EXPECT_EQ(row.PeriodDisplay, 120);
    EXPECT_FALSE(row.PeriodVisible);
}

// Each of the seven calls must notify at least once; the last one, SchemeSelected(180), leaves 180
// as the length shown.
TEST_F(SchedulerTest, EveryTransportChangeIsTold)
{
    int told = 0;
    int shownLength = -1;
    scheduler.OnTransportChanged = [&] {
        ++told;
        shownLength = scheduler.LoopLength();
    };
    const std::vector<std::function<void()>> changes = {
        [&] { scheduler.Play(); },           [&] { scheduler.Tick(); },
        [&] { scheduler.ChangeLoopLength(1); }, [&] { scheduler.ChangeLoopLength(2); },
        [&] { scheduler.Stop(); },           [&] { scheduler.SetLoopLength(30); },
        [&] { scheduler.SchemeSelected(180); }};
    for (size_t i = 0; i < changes.size(); ++i) {
        const int before = told;
        changes[i]();
        EXPECT_GT(told, before) << "change " << i;
    }
    EXPECT_EQ(shownLength, 180);
}

// Zeroes the counters and the gauge without stopping the transport or its two timers; a length of
// 5000 is held to 999.
TEST_F(SchedulerTest, ResettingTheLoopKeepsTheTimersAndTheButton)
{
    scheduler.Play();
    for (int i = 0; i < 17; ++i)
        scheduler.Tick();
    ASSERT_EQ(scheduler.LoopPosition(), 17);
    scheduler.ResetLoop(240);
    EXPECT_EQ(scheduler.LoopLength(), 240);
    EXPECT_EQ(scheduler.LoopPosition(), 0);
    EXPECT_EQ(scheduler.LoopCount(), 0);
    EXPECT_EQ(scheduler.PlayTime(), 0);
    EXPECT_EQ(scheduler.GaugePercent(), 0);
    EXPECT_TRUE(scheduler.Playing());
    EXPECT_TRUE(scheduler.PlayButtonDown());
    EXPECT_TRUE(scheduler.MotionRunning());
    scheduler.ResetLoop(5000);
    EXPECT_EQ(scheduler.LoopLength(), 999); // what the display holds
}

// Three silent rows (slider 0) are switched to a period of 1 after 59 s. On the next tick row 0
// fires, row 1 throws from Play and keeps its Elapsed, and row 2 is never reached. The loop
// position has reached 60, but the wrap to 0 that comes later in that tick is skipped.
TEST_F(SchedulerTest, AnErrorInATickLeavesTheRestOfItUndone)
{
    for (int i = 0; i < 3; ++i)
        AddRow(0);
    scheduler.Play();
    Seconds(59);
    for (TPlaybackRow& row : rows) {
        row.SliderPosition = 99;
        row.Elapsed = 0;
        UpdatePeriodDisplay(row, 60);
    }
    channels[1].ThrowOnPlay = true;
    EXPECT_THROW(Seconds(1), std::runtime_error);
    EXPECT_EQ(channels[0].Plays, 1);
    EXPECT_EQ(rows[0].Elapsed, 0);
    EXPECT_EQ(rows[1].Elapsed, 1); // not reset: tried again next tick
    EXPECT_EQ(rows[2].Elapsed, 0); // not reached
    EXPECT_EQ(channels[2].PlayCalls, 0);
    EXPECT_EQ(scheduler.LoopPosition(), 60); // no wrap
    EXPECT_TRUE(scheduler.Playing());
    EXPECT_EQ(clock.TimerCount(), 2u);

    // With the error gone, the next tick fires rows 1 and 2 and completes the wrap.
    channels[1].ThrowOnPlay = false;
    Seconds(1);
    EXPECT_EQ(channels[1].Plays, 1);
    EXPECT_EQ(channels[2].Plays, 1);
    EXPECT_EQ(scheduler.LoopPosition(), 0);
}

// Play writes X, Y and Z to every row's channel but starts only the slider-100 row, set to
// looping; the slider-50 row waits for its period.
TEST_F(SchedulerTest, PlayPlacesEveryRowAndStartsTheContinuousOnes)
{
    TPlaybackRow& first = AddRow(100);
    first.CoordX = 1.1f, first.CoordY = 2.2f, first.CoordZ = -3.3f;
    AddRow(50);
    scheduler.Play();
    EXPECT_EQ(channels[0].Writes, "XYZ");
    EXPECT_EQ(channels[0].X, 1.1f);
    EXPECT_EQ(channels[0].Z, -3.3f);
    EXPECT_TRUE(channels[0].Looping());
    EXPECT_EQ(channels[0].Plays, 1);
    EXPECT_EQ(channels[1].Writes, "XYZ");
    EXPECT_EQ(channels[1].Plays, 0);

    // A second Play writes nothing and starts nothing, and leaves the timer count at 2.
    scheduler.Play(); // already playing: only the button
    EXPECT_TRUE(scheduler.PlayButtonDown());
    EXPECT_EQ(channels[0].Writes, "XYZ");
    EXPECT_EQ(channels[0].Plays, 1);
    EXPECT_EQ(clock.TimerCount(), 2u);
}

// Two rows that cannot start keep none of the others silent; the first
// failure is told once, after every row has had its turn.
TEST_F(SchedulerTest, AnErrorStartingOneRowStartsEveryOtherAndIsToldOnce)
{
    // Rows 0 and 2 throw; rows 1 and 3 still sound, and the transport counts as playing.
    for (int i = 0; i < 4; ++i)
        AddRow(100);
    channels[0].ThrowOnPlay = channels[2].ThrowOnPlay = true;
    int raised = 0;
    try {
        scheduler.Play();
    } catch (const std::runtime_error&) {
        ++raised;
    }
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(scheduler.Playing());
    for (size_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(channels[i].Writes, "XYZ") << "row " << i;
        EXPECT_EQ(channels[i].PlayCalls, 1) << "row " << i;
    }
    EXPECT_EQ(channels[1].Plays + channels[3].Plays, 2);
}

// Stop lifts the button, removes both timers, and silences every channel and its looping. Each row
// is reported as changed, in order, and the loop position, LoopCount, PlayTime and gauge all read
// zero. The rows keep their own state: the looping row's Elapsed of 31, and the other row's 1 (it
// fired at 30), slider and repeat count.
TEST_F(SchedulerTest, StopSilencesAndClearsTheTransportOnly)
{
    TPlaybackRow& looping = AddRow(100);
    TPlaybackRow& other = AddRow(50, 1, 3);
    scheduler.Play();
    Seconds(31);
    other.SliderPosition = 77;
    other.RepeatsDone = 2;
    std::vector<int> changed;
    scheduler.OnRowChanged = [&](int index) { changed.push_back(index); };
    scheduler.Stop();
    EXPECT_FALSE(scheduler.PlayButtonDown());
    EXPECT_FALSE(scheduler.Playing());
    EXPECT_FALSE(scheduler.MotionRunning());
    EXPECT_EQ(clock.TimerCount(), 0u);
    for (TFakeChannel& channel : channels) {
        EXPECT_FALSE(channel.IsPlaying());
        EXPECT_FALSE(channel.Looping());
    }
    EXPECT_EQ(changed, (std::vector<int>{0, 1}));
    EXPECT_EQ(scheduler.LoopPosition() + scheduler.LoopCount() + scheduler.PlayTime() + scheduler.GaugePercent(), 0);
    EXPECT_EQ(looping.Elapsed, 31);
    EXPECT_EQ(other.Elapsed, 1);
    EXPECT_EQ(other.SliderPosition, 77);
    EXPECT_EQ(other.RepeatsDone, 2);
}

// The motion tick runs 10 times a second from construction. After a Stop, even PlayRow(-1) leaves
// it off; Play restarts it. SchemeSelected(1200) stops it again, holds the length to 999, lifts
// the button and zeroes PlayTime. The count of 1 inside the block is the second scheduler's own
// motion timer, removed when it is destroyed.
TEST_F(SchedulerTest, TheMotionTickRunsFromStartUpUntilTheFirstStopThenOnlyWhilePlaying)
{
    int motionTicks = 0;
    scheduler.OnMotionTick = [&] { ++motionTicks; };
    EXPECT_TRUE(scheduler.MotionRunning());
    Seconds(1);
    EXPECT_EQ(motionTicks, 10);
    scheduler.Play();
    scheduler.Stop();
    scheduler.PlayRow(-1);
    Seconds(1);
    EXPECT_EQ(motionTicks, 10);
    scheduler.Play();
    Seconds(1);
    EXPECT_EQ(motionTicks, 20);
    scheduler.SchemeSelected(1200);
    Seconds(1);
    EXPECT_EQ(motionTicks, 20);
    EXPECT_EQ(scheduler.LoopLength(), 999);
    EXPECT_FALSE(scheduler.PlayButtonDown());
    EXPECT_EQ(scheduler.PlayTime(), 0);
    {
        TScheduler another(clock, random);
        EXPECT_EQ(clock.TimerCount(), 1u);
    }
    EXPECT_EQ(clock.TimerCount(), 0u);
}

// On a loop of 0 the position and gauge stay at 0 and nothing fires, even with Randomize on, while
// PlayTime still counts. Progress arrives once per tick for the non-looping row only.
TEST_F(SchedulerTest, ALoopOfZeroShowsNoGaugeAndFiresNothing)
{
    scheduler.SetLoopLength(0);
    TPlaybackRow& row = AddRow(50);
    row.Randomize = true;
    AddRow(100);
    std::vector<int> periods;
    scheduler.OnRowProgress = [&](int, int, int period) { periods.push_back(period); };
    scheduler.Play();
    Seconds(5);
    EXPECT_EQ(scheduler.GaugePercent(), 0);
    EXPECT_EQ(scheduler.LoopPosition(), 0);
    EXPECT_EQ(scheduler.PlayTime(), 5);
    EXPECT_TRUE(fires.empty());
    EXPECT_EQ(periods, std::vector<int>(5, 0)); // the looping row has no bar
    EXPECT_TRUE(channels[1].IsPlaying());
}

// On a loop of 10, slider 50 gives a period of 5. Randomize then picks periods of 0. With 2.5 s
// plays, each play started at 5, 8 and 11 is still running at the next two ticks, so firings come
// every 3 s. Once plays last 100 ms, the row fires on every tick.
TEST_F(SchedulerTest, AZeroPeriodInAShortLoopFiresOncePerTickWhenSilent)
{
    scheduler.SetLoopLength(10);
    TPlaybackRow& row = AddRow(50); // D = 5
    row.Randomize = true;
    channels[0].DurationMs = 2500;
    scheduler.Play();
    Seconds(5);
    ASSERT_EQ(fires, std::vector<int64_t>{5});
    ASSERT_EQ(PeriodFromSlider(row.SliderPosition, 10), 0); // 100 - e, e in 1..4
    Seconds(9);
    EXPECT_EQ(fires, (std::vector<int64_t>{5, 8, 11, 14}));
    channels[0].DurationMs = 100;
    Seconds(3);
    EXPECT_EQ(fires, (std::vector<int64_t>{5, 8, 11, 14, 15, 16, 17}));
}

// While stopped, the call does nothing. While playing, slider 100 loops the channel and resets
// Elapsed, and each of the two calls plays it, giving 2 plays. Back at 75, the loop stops, the
// period becomes 15 and Elapsed resets, so the next firing comes at 7 + 3 + 15 = 25 s.
TEST_F(SchedulerTest, ASliderMovedWhilePlayingFollowsItsNewPosition)
{
    TPlaybackRow& row = AddRow(50);
    row.SliderPosition = 100;
    scheduler.SliderMovedWhilePlaying(0); // stopped: not the scheduler's business
    EXPECT_EQ(channels[0].Plays, 0);
    row.SliderPosition = 50;

    scheduler.Play();
    Seconds(7);
    row.SliderPosition = 100;
    scheduler.SliderMovedWhilePlaying(0);
    scheduler.SliderMovedWhilePlaying(0);
    EXPECT_TRUE(channels[0].Looping());
    EXPECT_EQ(channels[0].Plays, 2);
    EXPECT_EQ(row.EndIcon, TEndIcon::Often);
    EXPECT_EQ(row.Elapsed, 0);

    Seconds(3);
    row.SliderPosition = 75;
    scheduler.SliderMovedWhilePlaying(0);
    EXPECT_FALSE(channels[0].Looping());
    EXPECT_FALSE(channels[0].IsPlaying());
    EXPECT_EQ(row.PeriodDisplay, 15);
    EXPECT_EQ(row.Elapsed, 0);
    Seconds(15);
    EXPECT_EQ(fires, std::vector<int64_t>{25});
}

} // namespace
