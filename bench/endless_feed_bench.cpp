// links: ambitone_playback
//
// 600 s pulled from 8 endless beds of 4 takes each (stretches of 8 to 20 s,
// 2 s crossfades), against the same takes each looped plainly by 8 feeds,
// pulled in the pieces a streaming channel asks for. Only the feeds: no
// mixer, no file. A third case has one take in four at 48 kHz, resampled.
//
// Figures: the endless beds' time against the plain loops', and their
// real-time factor (600 s of sound for all 8 beds over the time taken).
#include "fastest_run.h"
#include "playback/endless_feed.h"
#include "playback/random_source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Eight feeds per case. Every endless bed gets all four takes, while plain feed i loops take i %
// 4, so each take is looped by two plain feeds.
constexpr int kBeds = 8, kTakes = 4;
constexpr double kAudioSeconds = 600;
constexpr size_t kPiece = 4096; // frames a streaming channel refills at a time

// Serves a whole interleaved sample vector from memory. Frames() divides the sample count by the
// channel count, so 2N stereo samples are N frames. Read expects first + frames to stay within
// Frames().
class TMemorySource : public ISampleSource {
public:
    TMemorySource(std::vector<int16_t> samples, TFeedFormat format) : m_samples(std::move(samples)), m_format(format) {}
    TFeedFormat Format() const override { return m_format; }
    int64_t Frames() const override { return static_cast<int64_t>(m_samples.size()) / m_format.Channels; }
    void Read(int64_t first, int16_t* out, size_t frames) override
    {
        // Frame offsets become sample offsets by multiplying by the channel count, for both the
        // start and the length.
        std::copy_n(m_samples.begin() + first * m_format.Channels, frames * m_format.Channels, out);
    }

private:
    std::vector<int16_t> m_samples;
    TFeedFormat m_format;
};

// A sample looped end to end, as a plain looping row plays it.
class TLoopFeed : public ISampleFeed {
public:
    explicit TLoopFeed(std::shared_ptr<ISampleSource> source) : m_source(std::move(source)) {}
    TFeedFormat Format() const override { return m_source->Format(); }
    void Restart() override { m_position = 0; }
    // The feed loops whatever is asked, so the flag is ignored.
    void SetLooping(bool) override {}
    // Each pass copies up to the source's end, then wraps the position by modulo. For example,
    // with a 100-frame source at position 90 and 25 frames asked, it copies 10, wraps to 0, copies
    // 15 and ends at 15. It always returns the full count asked.
    size_t Read(int16_t* out, size_t frames) override
    {
        const int channels = Format().Channels;
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min<size_t>(frames - done, m_source->Frames() - m_position);
            m_source->Read(m_position, out + done * channels, n);
            m_position = (m_position + static_cast<int64_t>(n)) % m_source->Frames();
            done += n;
        }
        return frames;
    }

private:
    std::shared_ptr<ISampleSource> m_source;
    int64_t m_position = 0;
};

// Stereo rain-like noise, 15 to 24 s long; the last take at `lastRate`.
std::vector<TEndlessTake> MakeTakes(int lastRate)
{
    std::vector<TEndlessTake> takes;
    // The fixed seed makes every call draw the same noise. The first three takes of the two sets
    // are identical, and only the last take's rate and sample count differ.
    std::mt19937 generator(42);
    for (int i = 0; i < kTakes; ++i) {
        const TFeedFormat format{i == kTakes - 1 ? lastRate : 44100, 2};
        // Takes run 15, 18, 21 and 24 s, times the rate and two channels. Take 0 is 15 × 44100 × 2
        // = 1,323,000 samples.
        std::vector<int16_t> samples(static_cast<size_t>((15 + 3 * i) * format.Rate) * 2);
        double low = 0;
        for (int16_t& s : samples) {
            // The white noise lies in [-0.5, 0.5) and low is a one-pole low-pass of it. The sum
            // peaks below 12000 × 0.5 + 30000 × 0.5 = 21000, so it fits 16 bits.
            const double white = double(generator()) / 4294967296.0 - 0.5;
            low += 0.05 * (white - low);
            s = static_cast<int16_t>(std::lround(12000 * white + 30000 * low));
        }
        takes.push_back({std::make_shared<TMemorySource>(std::move(samples), format), 100 + i});
    }
    return takes;
}

// Filled in main before any benchmark runs: all 44100 Hz, and one take in four at 48000 Hz.
std::vector<TEndlessTake> g_takes, g_mixedRates;

size_t Pull(std::vector<std::unique_ptr<ISampleFeed>>& feeds)
{
    // One stereo piece that every feed overwrites in turn; only the pulling is measured, not the
    // sound.
    std::vector<int16_t> buffer(kPiece * 2);
    // 600 × 44100 = 26,460,000 frames, pulled in 6460 pieces; the last piece is the 3,936 frames
    // left after 6459 full ones.
    const auto frames = static_cast<size_t>(kAudioSeconds * 44100);
    size_t pulled = 0;
    // The feeds take turns for each piece, as channels refilled one after another.
    for (size_t done = 0; done < frames; done += kPiece)
        for (auto& feed : feeds)
            pulled += feed->Read(buffer.data(), std::min(kPiece, frames - done));
    benchmark::DoNotOptimize(buffer.data());
    // The total over all feeds. For the plain loops this is 8 × 26,460,000 = 211,680,000, since
    // TLoopFeed never returns short.
    return pulled;
}

void Plain(benchmark::State& state)
{
    size_t pulled = 0;
    for (auto _ : state) {
        // The feeds are built inside the timed loop, so each run starts every feed from frame 0
        // and counts its setup.
        std::vector<std::unique_ptr<ISampleFeed>> feeds;
        for (int i = 0; i < kBeds; ++i)
            feeds.push_back(std::make_unique<TLoopFeed>(g_takes[i % kTakes].Source));
        pulled = Pull(feeds);
    }
    state.counters["frames"] = double(pulled);
}

void Endless(benchmark::State& state, const std::vector<TEndlessTake>& takes)
{
    TRowTakeSettings settings;
    settings.Endless = true;
    TRandomSource random;
    // Set on each call, so every repetition draws from the same starting state.
    random.SetState(7);
    size_t pulled = 0, segments = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ISampleFeed>> feeds;
        for (int i = 0; i < kBeds; ++i)
            feeds.push_back(
                std::make_unique<TEndlessFeed>(takes, settings, random, [&](const TSegmentStart&) { ++segments; }));
        pulled = Pull(feeds);
    }
    // A run with no segment start would time a bed that never left its first stretch, so it
    // reports an error instead of a time.
    if (segments == 0)
        state.SkipWithError("no crossfade");
    state.counters["frames"] = double(pulled);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_takes = MakeTakes(44100);
    g_mixedRates = MakeTakes(48000);
    const std::pair<const char*, std::function<void(benchmark::State&)>> cases[] = {
        {"feeds-600s-Plain", Plain},
        {"feeds-600s-Endless", [](benchmark::State& state) { Endless(state, g_takes); }},
        {"feeds-600s-EndlessResampled", [](benchmark::State& state) { Endless(state, g_mixedRates); }},
    };
    for (const auto& [name, run] : cases) {
        auto* b = benchmark::RegisterBenchmark(name, run);
        // One run per repetition, timed on the wall clock, three repetitions, with only the
        // aggregates shown.
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true);
        // The fastest repetition, which both reporters below read by the aggregate name "min".
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    // The processor time too: on a busy machine the wall time says more
    // about the machine than about the feeds.
    struct TReporter : TFastestRunReporter {
        // Keeps each case's "min" processor time in seconds (the unit is milliseconds) before the
        // base reporter handles the runs.
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.aggregate_name == "min")
                    Cpu[run.run_name.function_name] = run.GetAdjustedCPUTime() / 1e3;
            TFastestRunReporter::ReportRuns(runs);
        }
        std::map<std::string, double> Cpu;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.Time("feeds-600s-Plain") / 1e3, endless = reporter.Time("feeds-600s-Endless") / 1e3;
    const double resampled = reporter.Time("feeds-600s-EndlessResampled") / 1e3;
    // A case that was skipped or missing leaves 0 and suppresses the summary. The real-time factor
    // is 600 s over the time, so 0.5 s gives 1200x.
    if (plain > 0 && endless > 0 && resampled > 0)
        std::printf("\n600 s of %d beds, %d takes each, 44100 Hz stereo, pulled %zu frames at a time\n"
                    "plain loops:  %.3f s, %.0fx real time\n"
                    "endless beds: %.3f s, %.0fx real time, %.2fx the plain loops' time\n"
                    "  one take in four at 48 kHz: %.3f s, %.0fx real time, %.2fx the plain loops' time\n",
                    kBeds, kTakes, kPiece, plain, kAudioSeconds / plain, endless, kAudioSeconds / endless,
                    endless / plain, resampled, kAudioSeconds / resampled, resampled / plain);
    // operator[] inserts 0 for a missing name, which suppresses the line below.
    const double plainCpu = reporter.Cpu["feeds-600s-Plain"], endlessCpu = reporter.Cpu["feeds-600s-Endless"];
    const double resampledCpu = reporter.Cpu["feeds-600s-EndlessResampled"];
    if (plainCpu > 0 && endlessCpu > 0 && resampledCpu > 0)
        std::printf("processor time: plain %.3f s, endless %.3f s (%.0fx real time, %.2fx), resampled %.3f s "
                    "(%.0fx real time, %.2fx)\n",
                    plainCpu, endlessCpu, kAudioSeconds / endlessCpu, endlessCpu / plainCpu, resampledCpu,
                    kAudioSeconds / resampledCpu, resampledCpu / plainCpu);
    benchmark::Shutdown();
    return reporter.Failed ? 1 : 0;
}
