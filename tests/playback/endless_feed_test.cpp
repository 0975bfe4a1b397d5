// The endless bed as the listener gets it: frames pulled from the feed over
// takes held in memory, measured for repetition, clicks, level and phase.
#include "playback/endless_feed.h"

#include "base/error.h"
#include "playback/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// The output rate in every test, and the default format of a take.
constexpr int Rate = 44100;

// Serves interleaved 16-bit samples from memory. A frame is one sample per channel, so `Frames` is
// the sample count divided by the channel count.
class TMemorySource : public ISampleSource {
public:
    TMemorySource(std::vector<int16_t> samples, TFeedFormat format) : m_samples(std::move(samples)), m_format(format) {}
    TFeedFormat Format() const override { return m_format; }
    int64_t Frames() const override { return static_cast<int64_t>(m_samples.size()) / m_format.Channels; }
    void Read(int64_t first, int16_t* out, size_t frames) override
    {
        // A failed ASSERT returns from Read before copying, so a read outside the take fails the
        // test without overrunning the vector.
        ASSERT_GE(first, 0);
        ASSERT_LE(first + static_cast<int64_t>(frames), Frames());
        std::copy_n(m_samples.begin() + first * m_format.Channels, frames * m_format.Channels, out);
    }

private:
    std::vector<int16_t> m_samples;
    TFeedFormat m_format;
};

// The wave is evaluated at t = i / rate, rounded and clamped to the 16-bit range. The length
// rounds seconds × rate to whole samples.
std::vector<int16_t> Samples(double seconds, int rate, const std::function<double(double)>& wave)
{
    std::vector<int16_t> samples(static_cast<size_t>(std::llround(seconds * rate)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::clamp(std::lround(wave(double(i) / rate)), -32768L, 32767L));
    return samples;
}

// Gaussian noise of standard deviation 4000, through two one-pole low-passes
// at `cutoff` Hz (0 for none), made the same on every machine.
std::vector<int16_t> Noise(double seconds, double cutoff, uint32_t seed)
{
    // std::mt19937 is fully specified by the standard, so a seed gives the same sequence on every
    // platform.
    std::mt19937 generator(seed);
    std::vector<double> v(static_cast<size_t>(seconds * Rate));
    // The coefficient of a one-pole low-pass at `cutoff`. An alpha of 1 makes each pole follow its
    // input exactly.
    const double alpha = cutoff > 0 ? 1 - std::exp(-2 * std::numbers::pi * cutoff / Rate) : 1;
    double y = 0, z = 0, power = 0;
    for (double& s : v) {
        double x = 0;
        // The sum of six uniforms on [-0.5, 0.5) is close to Gaussian, with variance 6/12.
        for (int k = 0; k < 6; ++k)
            x += generator() / 4294967296.0 - 0.5;
        y += alpha * (x - y);
        z += alpha * (y - z);
        s = cutoff > 0 ? z : x;
        power += y * y;
    }
    // Scales the noise so its RMS, measured over `y`, is 4000.
    const double scale = 4000 / std::sqrt(power / double(v.size()));
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v[i] * scale), -32768L, 32767L));
    return out;
}

// A mains hum: 50 Hz with harmonics, a whole number of periods long, as a
// well-made loop of it is.
double Hum(double t)
{
    // At 44100 Hz one 50 Hz period is 882 frames, and 10 s is exactly 500 periods. A loop of it
    // therefore joins without a break.
    const double w = 2 * std::numbers::pi * 50 * t;
    return 6000 * std::sin(w) + 3000 * std::sin(2 * w + 0.4) + 1500 * std::sin(3 * w + 1.1) + 700 * std::sin(5 * w);
}

TEndlessTake Take(std::vector<int16_t> samples, int32_t soundNo, TFeedFormat format = {Rate, 1})
{
    // The take owns its source through a shared pointer. By default it is mono at `Rate`.
    return {std::make_shared<TMemorySource>(std::move(samples), format), soundNo};
}

struct TRun {
    std::vector<int16_t> Frames;
    std::vector<TSegmentStart> Segments;
};

TRun Play(std::vector<TEndlessTake> takes, const TRowTakeSettings& settings, double seconds, uint32_t seed = 1234)
{
    TRandomSource random;
    random.SetState(seed);
    TRun run;
    // Every segment start the feed reports is recorded in order, crossfaded or not.
    TEndlessFeed feed(std::move(takes), settings, random, [&](const TSegmentStart& s) { run.Segments.push_back(s); });
    const int channels = feed.Format().Channels;
    run.Frames.resize(static_cast<size_t>(seconds * feed.Format().Rate) * channels);
    // Pulled in uneven pieces, as a channel refills its buffers.
    for (size_t done = 0, piece = 1; done < run.Frames.size(); piece = piece * 7 % 4093 + 1) {
        // The last piece is clipped to the frames still wanted.
        const size_t frames = std::min(piece, (run.Frames.size() - done) / channels);
        // While looping, every Read must deliver all the frames asked for.
        EXPECT_EQ(feed.Read(run.Frames.data() + done, frames), frames);
        done += frames * channels;
    }
    return run;
}

// The defaults give stretches of 8 to 20 s joined by 2 s crossfades.
TRowTakeSettings Endless(double segmentMin = 8, double segmentMax = 20, double crossFade = 2)
{
    TRowTakeSettings s;
    s.Endless = true;
    s.SegmentMin = segmentMin;
    s.SegmentMax = segmentMax;
    s.CrossFade = crossFade;
    return s;
}

// Normalised correlation without removing the mean: 1 for identical windows, near 0 for unrelated
// noise.
double Correlation(const int16_t* x, const int16_t* y, size_t n)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i)
        xy += double(x[i]) * y[i], xx += double(x[i]) * x[i], yy += double(y[i]) * y[i];
    return xy / std::sqrt(xx * yy);
}

double Rms(const int16_t* x, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(n));
}

// The largest jump between neighbouring samples. A click shows up as a jump bigger than the
// material ever makes.
int MaxStep(const std::vector<int16_t>& x)
{
    int step = 0;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

TEST(EndlessFeedTest, ABedOfOneTakeNeverRecursClicksOrChangesLevel)
{
    const struct {
        const char* Name;
        std::vector<int16_t> Take;
        bool Uncorrelated;  // successive windows of its bed must not correlate
        bool Smooth;        // a click would step further than the material does
        double LevelWindow; // seconds of short-term RMS
    } cases[] = {
        {"white noise", Noise(10, 0, 7), true, false, 0.5},
        {"rumble", Noise(10, 300, 8), true, true, 2},
        {"hum", Samples(10, Rate, Hum), false, true, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // 120 s of bed from one 10 s take.
        const TRun run = Play({Take(c.Take, 5)}, Endless(), 120);
        const std::vector<int16_t>& out = run.Frames;
        // With stretches of at most 20 s, 120 s needs at least six new starts after the first.
        ASSERT_GE(run.Segments.size(), 7u);
        // Each crossfade lands at least a crossfade away from where the
        // sample plays on, either way round.
        for (size_t i = 1; i < run.Segments.size(); ++i) {
            const TSegmentStart &was = run.Segments[i - 1], &now = run.Segments[i];
            // Where the previous segment would have reached in the take by now, wrapped into the
            // take's 10 s. For example, an offset of 7 s plus 12 s gives 9 s.
            const double playing = std::fmod(was.Offset + double(now.Frame - was.Frame) / Rate, 10);
            const double apart = std::abs(now.Offset - playing);
            // Distance around the loop, so 9.5 s and 0.5 s are 1 s apart. It must be at least the
            // 2 s crossfade, less a little rounding.
            EXPECT_GE(std::min(apart, 10 - apart), 2 - 1e-3) << now.Frame;
        }
        // A plain loop's 10 s windows are the same; the bed's are not.
        const size_t window = 10 * Rate;
        std::vector<int16_t> loop;
        for (int i = 0; i < 3; ++i)
            loop.insert(loop.end(), c.Take.begin(), c.Take.end());
        // The measure itself must see repetition: two successive windows of a plain loop correlate
        // almost perfectly.
        EXPECT_GT(Correlation(loop.data(), loop.data() + window, window), 0.99);
        if (c.Uncorrelated) {
            // Each 10 s window of the bed is compared with the next, and none may correlate in
            // either sign.
            for (size_t at = 0; at + 2 * window <= out.size(); at += window)
                EXPECT_LT(std::abs(Correlation(&out[at], &out[at + window], window)), 0.3) << at / Rate << " s";
        }
        // No step larger than the material's own.
        if (c.Smooth) {
            // A 10% margin over the take's own largest step.
            EXPECT_LE(MaxStep(out), MaxStep(c.Take) * 1.1);
        }
        // Short-term level within 1 dB of the material's.
        const double level = Rms(c.Take.data(), c.Take.size());
        const size_t n = static_cast<size_t>(c.LevelWindow * Rate);
        double low = 0, high = 0;
        for (size_t at = 0; at + n <= out.size(); at += n) {
            const double db = 20 * std::log10(Rms(&out[at], n) / level);
            low = std::min(low, db), high = std::max(high, db);
        }
        EXPECT_GT(low, -1);
        EXPECT_LT(high, 1);
    }
}

TEST(EndlessFeedTest, AHumGoesOnInPhaseAcrossEachCrossfade)
{
    const TRun run = Play({Take(Samples(10, Rate, Hum), 5)}, Endless(), 120);
    // The period after each crossfade is the one before it again, a whole
    // number of periods later: the hum went on as if it had never jumped.
    const int64_t period = Rate / 50, across = (2 * Rate / period + 2) * period;
    int crossFades = 0;
    for (const TSegmentStart& s : run.Segments) {
        // Only crossfades count, and only those leaving a full `across` before the end of the run.
        if (!s.CrossFade || s.Frame + across > int64_t(run.Frames.size()))
            continue;
        ++crossFades;
        const int16_t* before = &run.Frames[s.Frame - period];
        EXPECT_GT(Correlation(before, before + across, period), 0.99) << s.Frame;
    }
    EXPECT_GE(crossFades, 5);
}

TEST(EndlessFeedTest, TheSameGeneratorStateGivesTheSameFrames)
{
    // Each run gets freshly built takes, because the feed takes the vector. Both builds use the
    // same seeds.
    auto takes = [] { return std::vector<TEndlessTake>{Take(Noise(6, 0, 1), 1), Take(Noise(9, 0, 2), 2)}; };
    const TRun first = Play(takes(), Endless(2, 5, 1), 30, 99);
    EXPECT_EQ(first.Frames, Play(takes(), Endless(2, 5, 1), 30, 99).Frames);
    EXPECT_EQ(first.Segments, Play(takes(), Endless(2, 5, 1), 30, 99).Segments);
    // A different seed must change the output.
    EXPECT_NE(first.Frames, Play(takes(), Endless(2, 5, 1), 30, 100).Frames);
}

TEST(EndlessFeedTest, TheCrossfadeIsHeldToHalfTheShortestStretchAndTake)
{
    const struct {
        // `Used` is the crossfade the feed is expected to apply. Case two: 30 s is held to half
        // the 8 s shortest stretch, giving 4. Case three: held to half the 3 s take, giving 1.5.
        double CrossFade, SegmentMin, SegmentMax, HighSeconds, LowSeconds, Used;
    } cases[] = {
        {2, 8, 20, 20, 20, 2},
        {30, 8, 12, 20, 20, 4},
        {30, 20, 25, 3, 30, 1.5}, // and a stretch of the short take is held to its length less a crossfade
        {0.05, 2, 3, 5, 5, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CrossFade);
        // Two steady levels: the crossfade is where the output lies between them.
        const int16_t high = 8000, low = 4000;
        std::vector<TEndlessTake> takes = {Take(Samples(c.HighSeconds, Rate, [&](double) { return high; }), 1),
                                           Take(Samples(c.LowSeconds, Rate, [&](double) { return low; }), 2)};
        const TRun run = Play(std::move(takes), Endless(c.SegmentMin, c.SegmentMax, c.CrossFade), 6 * c.SegmentMax);
        const std::vector<int16_t>& out = run.Frames;
        ASSERT_GE(run.Segments.size(), 4u);
        // The first start has no fade before it and the last has no next start, so both are
        // skipped.
        for (size_t i = 1; i + 1 < run.Segments.size(); ++i) {
            const TSegmentStart &s = run.Segments[i], &next = run.Segments[i + 1];
            // A start must fall on a steady level, not inside a fade.
            ASSERT_TRUE(out[s.Frame] == high || out[s.Frame] == low) << s.Frame;
            const auto fade =
                std::count_if(&out[s.Frame], &out[next.Frame], [&](int16_t v) { return v != high && v != low; });
            // The tolerance is 1% plus two frames of rounding.
            EXPECT_NEAR(double(fade) / Rate, c.Used, c.Used * 0.01 + 2.0 / Rate);
            const double take = s.SoundNo == 1 ? c.HighSeconds : c.LowSeconds;
            const double stretch = double(next.Frame - s.Frame) / Rate;
            // The stretch must fit the take less the fade. For the 3 s take with a 1.5 s fade this
            // means between 0.75 × 1.5 = 1.125 s and 1.5 s.
            EXPECT_GE(stretch, std::min(c.SegmentMin, 0.75 * (take - c.Used)) - 1e-4);
            EXPECT_LE(stretch, std::min(c.SegmentMax, take - c.Used) + 1e-4);
        }
    }
}

TEST(EndlessFeedTest, TakesAreLandedInByTheirWeights)
{
    std::vector<TEndlessTake> takes;
    for (int i = 0; i < 3; ++i) {
        takes.push_back(Take(Noise(5, 0, i), i));
        // The three weights are 1, 0 and 3.
        takes.back().Weight = i == 1 ? 0 : i == 2 ? 3 : 1;
    }
    const TRun run = Play(std::move(takes), Endless(2, 3, 0.5), 600);
    int landed[3] = {};
    for (const TSegmentStart& s : run.Segments)
        ++landed[s.SoundNo];
    EXPECT_EQ(landed[1], 0) << "a take weighing nothing";
    // Never the same take twice running, so the other two alternate.
    EXPECT_NEAR(landed[0], landed[2], 1);
    // 600 s of 2 to 3 s stretches gives about 240 starts, so the two alternating takes each land
    // well over 100 times.
    EXPECT_GE(landed[0], 100);
}

// Zero crossings upward a second, over frames [from, to) of one channel.
double Frequency(const std::vector<int16_t>& frames, int channels, int64_t from, int64_t to)
{
    int rising = 0;
    for (int64_t i = from + 1; i < to; ++i)
        rising += frames[(i - 1) * channels] < 0 && frames[i * channels] >= 0;
    return rising * double(Rate) / double(to - from);
}

TEST(EndlessFeedTest, TakesOfAnotherRateOrChannelCountPlayAtTheirOwnPitchInTheFirstTakesFormat)
{
    std::vector<int16_t> stereo;
    for (int16_t s : Samples(7, Rate, [](double t) { return 8000 * std::sin(2 * std::numbers::pi * 500 * t); }))
        stereo.insert(stereo.end(), {s, s});
    const auto mono = Samples(6, 22050, [](double t) { return 8000 * std::sin(2 * std::numbers::pi * 1000 * t); });
    // The first take is stereo at 44100 Hz, so the output is too. The mono 22050 Hz take must be
    // resampled and spread over both channels.
    const TRun run = Play({Take(stereo, 1, {Rate, 2}), Take(mono, 2, {22050, 1})}, Endless(3, 4, 0.5), 40);
    const std::vector<int16_t>& out = run.Frames;
    int seen[3] = {};
    for (size_t i = 0; i + 1 < run.Segments.size(); ++i) {
        const TSegmentStart& s = run.Segments[i];
        // The stretch after its crossfade, up to the next.
        const int64_t from = s.Frame + Rate, to = run.Segments[i + 1].Frame;
        SCOPED_TRACE(s.SoundNo);
        // A pitch of 1000 Hz, not 2000 or 500, shows the 22050 Hz take was resampled rather than
        // read at the output rate.
        EXPECT_NEAR(Frequency(out, 2, from, to), s.SoundNo == 1 ? 500 : 1000, 5);
        // A sine of amplitude 8000 has an RMS of 8000/√2, about 5657.
        EXPECT_NEAR(Rms(&out[from * 2], size_t(to - from) * 2), 8000 / std::sqrt(2.0), 150);
        for (int64_t f = from; f < to; ++f)
            ASSERT_EQ(out[2 * f], out[2 * f + 1]);
        ++seen[s.SoundNo];
    }
    EXPECT_GE(seen[1], 2);
    EXPECT_GE(seen[2], 2);
}

TEST(EndlessFeedTest, NotLoopingItFadesOutWhereItsStretchEndsAndRestartBeginsAfresh)
{
    TRandomSource random;
    random.SetState(5);
    std::vector<TSegmentStart> segments;
    TEndlessFeed feed({Take(Noise(10, 0, 3), 4)}, Endless(2, 3, 1), random,
                      [&](const TSegmentStart& s) { segments.push_back(s); });
    std::vector<int16_t> out(10 * Rate);
    // Without looping, the feed plays one 2 to 3 s stretch and a 1 s fade, so 3 to 4 s in all.
    feed.SetLooping(false);
    const size_t played = feed.Read(out.data(), out.size());
    EXPECT_GE(played, size_t(3 * Rate));
    EXPECT_LE(played, size_t(4 * Rate));
    EXPECT_LT(std::abs(out[played - 1]), 200) << "faded, not cut";
    // Once played out, further reads deliver nothing.
    EXPECT_EQ(feed.Read(out.data(), 100), 0u);
    ASSERT_EQ(segments.size(), 1u);
    feed.SetLooping(true);
    // After Restart the frame count begins again at 0. The first new start has no crossfade and
    // lands at a fresh offset.
    feed.Restart();
    EXPECT_EQ(feed.Read(out.data(), out.size()), out.size());
    ASSERT_GE(segments.size(), 4u);
    EXPECT_FALSE(segments[1].CrossFade);
    EXPECT_EQ(segments[1].Frame, 0);
    EXPECT_NE(segments[1].Offset, segments[0].Offset);
}

// A take whose blob goes away while it plays.
class TFailingSource : public TMemorySource {
public:
    using TMemorySource::TMemorySource;
    // The first three reads succeed; every later one throws, as when a sample vanishes mid-play.
    void Read(int64_t first, int16_t* out, size_t frames) override
    {
        if (++m_reads > 3)
            throw EAmbitoneError("The sample is gone.");
        TMemorySource::Read(first, out, frames);
    }

private:
    int m_reads = 0;
};

TEST(EndlessFeedTest, ATakeThatCannotBeReadStopsThePullWithItsError)
{
    // At 22050 Hz the failing take is read through the resampler instead of straight.
    for (int rate : {Rate, 22050}) { // read straight, and from inside the resampler
        SCOPED_TRACE(rate);
        TRandomSource random;
        TEndlessFeed feed(
            {Take(std::vector<int16_t>(10 * Rate, 100), 1),
             {std::make_shared<TFailingSource>(std::vector<int16_t>(10 * rate, 100), TFeedFormat{rate, 1}), 2}},
            Endless(), random);
        std::vector<int16_t> out(2 * Rate);
        // Twenty pulls of 2 s each are 40 s, enough to reach the failing take. Its error must come
        // out of Read.
        EXPECT_THROW(
            {
                for (int i = 0; i < 20; ++i)
                    feed.Read(out.data(), out.size());
            },
            EAmbitoneError);
    }
}

TEST(EndlessFeedTest, ACrossfadeIsPrintedAsTheRenderPrintsItsFirings)
{
    const struct {
        int64_t Ms;
        int Row;
        TSegmentStart Segment;
        const char* Line;
    } cases[] = {
        {12345, 2, {0, 17, 3.25, true}, "t=12.345 row=2 event=segment take=17 offset=3.250"},
        {7, 0, {0, 3, 0.0004, true}, "t=0.007 row=0 event=segment take=3 offset=0.000"},
        {3600000, 11, {0, 9, 59.9996, true}, "t=3600.000 row=11 event=segment take=9 offset=60.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentEventLine(c.Ms, c.Row, c.Segment), c.Line);
}

} // namespace
