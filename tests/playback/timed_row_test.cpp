// Rows on their own clock and what each firing draws: the timing modes'
// statistics over long virtual runs, a due firing waiting for the sound to
// end, the drawn level, pitch and place within their ranges, and the level
// as heard on the real mixer.
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "base/clock.h"
#include "base/error.h"
#include "playback/mix_channel_adapter.h"
#include "playback/scheduler.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <sstream>
#include <vector>

namespace {

// A channel whose sound lasts DurationMs; it records what each play was
// given.
class TDrawChannel : public IPlaybackChannel {
public:
    explicit TDrawChannel(TVirtualClock& clock) : m_clock(clock) {}
    void Play() override
    {
        if (Refusals > 0) {
            --Refusals;
            throw EAmbitoneError("3D sound not available");
        }
        m_playing = true;
        m_startedAt = m_clock.Now();
        Plays.push_back({m_volume, m_pitch, m_position});
    }
    void Stop() override { m_playing = false; }
    bool IsPlaying() override { return m_playing && m_clock.Now() < m_startedAt + DurationMs; }
    bool Looping() override { return false; }
    void SetLooping(bool) override {}
    TPlaybackPosition Position() override { return m_position; }
    void SetPositionX(long double x) override { m_position.X = x; }
    void SetPositionY(long double y) override { m_position.Y = y; }
    void SetPositionZ(long double z) override { m_position.Z = z; }
    void SetVolume(int32_t volume) override { m_volume = volume; }
    void SetPitch(double semitones) override { m_pitch = semitones; }
    double Pitch() override { return m_pitch; }

    struct TPlay {
        int32_t Volume;
        double Pitch;
        TPlaybackPosition Position;
    };
    std::vector<TPlay> Plays;
    int64_t DurationMs = 100;
    int Refusals = 0; // plays that raise, from the next one on

private:
    TVirtualClock& m_clock;
    bool m_playing = false;
    int64_t m_startedAt = 0;
    int32_t m_volume = 0;
    double m_pitch = 0;
    TPlaybackPosition m_position;
};

class TimedRow : public testing::Test {
protected:
    TimedRow()
    {
        row.Channel = &channel;
        scheduler.SchemeSelected(60);
        scheduler.SetRows({&row});
        scheduler.OnEvent = [this](int, TPlaybackEvent event) {
            if (event == TPlaybackEvent::Fire)
                fires.push_back(clock.Now() - playedAt);
        };
    }

    // Plays for ms in 10 ms steps, telling the scheduler of each natural end
    // as the mixer's owner does.
    void Run(int64_t ms)
    {
        if (!scheduler.Playing()) {
            playedAt = clock.Now();
            scheduler.Play();
        }
        for (int64_t t = 0; t < ms; t += 10) {
            const bool wasPlaying = channel.IsPlaying();
            clock.Advance(10);
            if (wasPlaying && !channel.IsPlaying()) {
                channel.Stop();
                scheduler.ChannelEndPlay(0, true);
            }
        }
    }

    std::vector<double> Gaps() const // seconds from Play to the first firing, then between firings
    {
        std::vector<double> gaps;
        int64_t last = 0;
        for (int64_t at : fires) {
            gaps.push_back((at - last) / 1000.0);
            last = at;
        }
        return gaps;
    }

    TVirtualClock clock{(9 * 3600 + 41 * 60) * 1000LL + 27};
    TRandomSource random;
    TScheduler scheduler{clock, random};
    TDrawChannel channel{clock};
    TPlaybackRow row;
    int64_t playedAt = 0;
    std::vector<int64_t> fires;
};

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double Deviation(const std::vector<double>& values)
{
    const double mean = Mean(values);
    double sum = 0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / values.size());
}

struct TTimingCase {
    TRowTiming Timing;
    double GapMin, GapMax, PerMinute;
    double Low, High;    // every gap, the first included, lies here
    double Mean, StdDev; // what the gaps show over the run (within 10%)
    double Heard;        // firings a minute counted over the run (within 3%)
};

class TimedRowTiming : public TimedRow, public testing::WithParamInterface<TTimingCase> {};

TEST_P(TimedRowTiming, GapsFollowTheirDistributionToTheMillisecond)
{
    const TTimingCase c = GetParam();
    row.Variation.Timing = c.Timing;
    row.Variation.GapMin = c.GapMin;
    row.Variation.GapMax = c.GapMax;
    row.Variation.PerMinute = c.PerMinute;
    Run(4 * 3600 * 1000);
    const std::vector<double> gaps = Gaps();
    ASSERT_GT(gaps.size(), 1000u);
    const auto [shortest, longest] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_GE(*shortest, c.Low);
    EXPECT_LE(*longest, c.High);
    // Spread across the range, not bunched at one end.
    EXPECT_LT(*shortest, c.Low + 0.2);
    if (std::isfinite(c.High)) {
        EXPECT_GT(*longest, c.High - 0.2);
    }
    EXPECT_NEAR(Mean(gaps), c.Mean, c.Mean * 0.1);
    EXPECT_NEAR(Deviation(gaps), c.StdDev, c.StdDev * 0.1);
    EXPECT_NEAR(fires.size() / 240.0, c.Heard, c.Heard * 0.03) << "firings a minute";
    EXPECT_NEAR(PlayedPerMinute(row.Variation), c.Heard, c.Heard * 0.03) << "as the row shows it";
    // Not on the one-second tick: the firings fall on any millisecond.
    if (c.StdDev > 0) {
        EXPECT_GT(std::count_if(fires.begin(), fires.end(), [](int64_t ms) { return ms % 1000 != 0; }), 100);
    }
}

// "On average" fires PerMinute times a minute whatever the shortest gap,
// unless gaps that long leave room for fewer: 6 a minute at least 12 s
// apart can only be 5, evenly.
INSTANTIATE_TEST_SUITE_P(Modes, TimedRowTiming,
                         testing::Values(TTimingCase{TRowTiming::Between, 3, 7, 0, 3, 7, 5, 4 / std::sqrt(12.0), 12},
                                         TTimingCase{TRowTiming::OnAverage, 0.1, 0, 12, 0.1, INFINITY, 5.0, 4.9, 12},
                                         TTimingCase{TRowTiming::OnAverage, 8, 0, 6, 8, INFINITY, 10, 2, 6},
                                         TTimingCase{TRowTiming::OnAverage, 0.1, 0, 300, 0.1, INFINITY, 0.2, 0.1, 300},
                                         TTimingCase{TRowTiming::OnAverage, 12, 0, 6, 12, 12, 12, 0, 5}));

TEST_F(TimedRow, ARowWhosePlayRaisedFiresAgain)
{
    row.Variation = {.Timing = TRowTiming::Between, .GapMin = 1, .GapMax = 1};
    channel.Refusals = 2;
    playedAt = clock.Now();
    scheduler.Play();
    int raised = 0;
    for (int64_t t = 0; t < 5000; t += 10) {
        try {
            clock.Advance(10);
        } catch (const EAmbitoneError&) {
            ++raised;
        }
    }
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(channel.Plays.size(), 3u) << "the firings at 3, 4 and 5 s sound";
}

TEST_F(TimedRow, ADueRowFiresWhenItsSoundAndBurstEnd)
{
    row.Variation.Timing = TRowTiming::Between;
    row.Variation.GapMin = row.Variation.GapMax = 1;
    channel.DurationMs = 2500;
    row.RepeatMethod = 1; // normal: two plays a burst
    row.RepeatCount = 2;
    Run(30000);
    const std::vector<double> gaps = Gaps();
    ASSERT_GE(gaps.size(), 5u);
    EXPECT_DOUBLE_EQ(gaps[0], 1.0);
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_NEAR(gaps[i], 5.0, 0.011) << "the burst's second play ends, and the row fires at once";
}

TEST_F(TimedRow, ANewTimingWhilePlayingTakesOverFromTheSlider)
{
    row.SliderPosition = 50; // every 30 s of the 60 s loop
    UpdatePeriodDisplay(row, 60);
    Run(31000);
    ASSERT_EQ(fires, std::vector<int64_t>{30000});
    row.Variation = {.Timing = TRowTiming::Between, .GapMin = 0.25, .GapMax = 0.25};
    scheduler.VariationChanged(0);
    Run(1000);
    EXPECT_EQ(fires, (std::vector<int64_t>{30000, 31250, 31500, 31750, 32000}));
    row.Variation = {};
    scheduler.VariationChanged(0);
    Run(29990);
    EXPECT_EQ(fires.size(), 5u) << "back on the slider, which counts from the change";
    Run(20);
    EXPECT_EQ(fires.size(), 6u);
}

TEST_F(TimedRow, EachFiringDrawsLevelPitchAndPlaceWithinTheirRanges)
{
    row.Variation = {.Gain = -6,
                     .Timing = TRowTiming::Between,
                     .GapMin = 0.5,
                     .GapMax = 0.5,
                     .VolumeSpread = 6,
                     .PitchSpread = 2,
                     .ScatterAngle = 90,
                     .ScatterDistance = 1};
    row.CoordX = 0, row.CoordY = 1, row.CoordZ = 4; // 4 ahead, 1 up: turned about the vertical axis
    channel.DurationMs = 400;                       // the motion tick runs while it sounds
    Run(300 * 1000 + 250);                          // ends while the last firing sounds
    ASSERT_GT(channel.Plays.size(), 500u);
    std::vector<double> volumes, pitches, angles, distances;
    for (const TDrawChannel::TPlay& play : channel.Plays) {
        volumes.push_back(play.Volume);
        pitches.push_back(play.Pitch);
        const TPlaybackPosition& p = play.Position;
        EXPECT_NEAR(double(p.Y) * 4 / std::hypot(double(p.X), double(p.Z)), 1, 0.3) << "scaled, never tilted";
        angles.push_back(std::atan2(double(p.X), double(p.Z)) * 180 / std::numbers::pi);
        distances.push_back(std::sqrt(double(p.X * p.X + p.Y * p.Y + p.Z * p.Z)));
    }
    struct TRange {
        const char* What;
        std::vector<double>& Values;
        double Low, High;
    };
    const double home = std::sqrt(17.0);
    for (const TRange& r : {TRange{"volume", volumes, -1200, -600}, TRange{"pitch", pitches, -2, 2},
                            TRange{"angle", angles, -45, 45}, TRange{"distance", distances, home - 1, home + 1}}) {
        const auto [low, high] = std::minmax_element(r.Values.begin(), r.Values.end());
        const double slack = (r.High - r.Low) * 0.05;
        EXPECT_GE(*low, r.Low - 1e-3) << r.What;
        EXPECT_LE(*high, r.High + 1e-3) << r.What;
        EXPECT_LT(*low, r.Low + slack) << r.What;
        EXPECT_GT(*high, r.High - slack) << r.What;
    }
    // The last firing is what the scheduler reports, and the motion tick
    // holds the row at that place rather than at home.
    const TFiringDraw last = scheduler.LastDraw(0);
    EXPECT_EQ(std::lround(last.Gain * 100), channel.Plays.back().Volume);
    EXPECT_EQ(last.Pitch, channel.Plays.back().Pitch);
    EXPECT_EQ(channel.Position().X, last.Position.X);
    EXPECT_EQ(channel.Position().Z, last.Position.Z);
}

TEST_F(TimedRow, AScatteredSourceComesNoCloserThanTheMinimumDistance)
{
    row.Variation = {.Timing = TRowTiming::Between, .GapMin = 0.2, .GapMax = 0.2, .ScatterDistance = 5};
    row.CoordZ = 1.5;
    Run(60 * 1000);
    ASSERT_GT(channel.Plays.size(), 100u);
    double nearest = 1e9;
    for (const TDrawChannel::TPlay& play : channel.Plays)
        nearest = std::min(nearest, double(play.Position.Z));
    EXPECT_DOUBLE_EQ(nearest, 1.0);
}

// The mixer's RMS over ms of rendered stereo.
double Rms(ILoopbackRenderer& renderer, TVirtualClock& clock, int ms)
{
    double sum = 0;
    size_t count = 0;
    std::vector<int16_t> block(441 * 2);
    for (int done = 0; done < ms; done += 10) {
        renderer.Render(block.data(), 441);
        for (int16_t sample : block)
            sum += double(sample) * sample;
        count += block.size();
        clock.Advance(10);
    }
    return std::sqrt(sum / count);
}

TEST(TimedRowMixer, ARowsGainIsHeardOnTopOfDistance)
{
    struct TCase {
        double Gain;
        bool Loop = false; // at "Often", looping from Play, rather than fired on its own clock
        double Rms = 0;
    };
    TCase cases[] = {{0}, {-12}, {12}, {0, true}, {-12, true}};
    for (TCase& c : cases) {
        TVirtualClock clock;
        TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
        TMMDSWaveMixer mixer(*loopback.Backend, clock);
        ApplyMainMixerSettings(mixer);
        TMMDSMixChannel channel(&mixer);
        ApplyChannelSettings(channel, 1);
        std::istringstream image(ToneWaveString(22050, 440, 22050, 6000)); // 1 s
        channel.Wave().LoadFromStream(image);
        TMixChannelAdapter adapter(channel);
        TPlaybackRow row;
        row.CoordZ = 3;
        row.Variation = {.Gain = c.Gain, .Timing = TRowTiming::Between, .GapMin = 2, .GapMax = 2};
        if (c.Loop) {
            row.Variation.Timing = TRowTiming::Loop;
            row.SliderPosition = 100;
        }
        row.Channel = &adapter;
        TScheduler scheduler(clock);
        scheduler.SchemeSelected(60);
        scheduler.SetRows({&row});
        scheduler.Play();
        Rms(*loopback.Renderer, clock, 2100); // the firing at 2 s
        c.Rms = Rms(*loopback.Renderer, clock, 800);
        ASSERT_GT(c.Rms, 50) << c.Gain;
    }
    EXPECT_NEAR(20 * std::log10(cases[1].Rms / cases[0].Rms), -12, 0.3);
    EXPECT_NEAR(20 * std::log10(cases[2].Rms / cases[0].Rms), 12, 0.3);
    EXPECT_NEAR(20 * std::log10(cases[4].Rms / cases[3].Rms), -12, 0.3) << "a loop keeps its level";
}

} // namespace
