// links: ambitone_playback ambitone_render
//
// `ambitone-tool render-scheme` on a scheme of 16 rows: two looping rows and
// fourteen firing every 3 to 24 s, most of them moving (circles and passes at
// every speed), some in repeat bursts or randomized, over 1 to 4 s samples
// at 44100 and 22050 Hz, so that most rows sound at once. Each run renders
// two loops of 60 s through the loopback device, store reads and WAV
// writing (through libsndfile) included, exactly as the subcommand does.
//
// The reference is the audio time itself: the render must take at most 2% of
// it in wall time (50 times real time). The same scheme in the Cave, its
// reverb on every row, must render at 300 times real time or more.
#include "render/scheme_render.h"

#include "bench_scheme.h"
#include "store/database.h"
#include "store/table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 16;
constexpr int kLoopSeconds = 60;
constexpr double kAudioSeconds = 2 * kLoopSeconds;
constexpr double kTarget = 50;
constexpr double kRoomTarget = 300;

std::filesystem::path g_dir;

void RenderSchemeOf16Rows(benchmark::State& state, std::optional<TRoom> room)
{
    TSchemeRenderOptions options;
    options.Room = room;
    options.DataDir = g_dir;
    options.Title = "Bench";
    options.Out = g_dir / "out.wav";
    options.Seconds = kAudioSeconds;
    TSchemeRenderResult result;
    for (auto _ : state)
        result = RenderScheme(options);
    // A silent or empty render would be fast for the wrong reason.
    if (result.Rows != kRows || result.Fires == 0 || result.Peak == 0)
        state.SkipWithError("the scheme did not sound");
    state.counters["fires"] = result.Fires;
}

class TRealTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.aggregate_name == "min")
                Seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3; // ms
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string pattern = (std::filesystem::temp_directory_path() / "scheme-render-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "scheme_render_bench: no temporary directory\n");
        return 1;
    }
    g_dir = pattern;
    MakeBenchScheme(g_dir, "Bench", kRows, kLoopSeconds);
    const struct {
        const char* Name;
        std::optional<TRoom> Room;
        double Target;
    } runs[] = {{"render-scheme-16-rows-120s", std::nullopt, kTarget},
                {"render-scheme-16-rows-120s-cave", TRoom::Cave, kRoomTarget}};
    for (const auto& run : runs) {
        auto* b = benchmark::RegisterBenchmark(run.Name, RenderSchemeOf16Rows, run.Room);
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    TRealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nreference: %.0f s of audio (%d rows, 44100 Hz stereo, 16-bit)\n", kAudioSeconds, kRows);
    for (const auto& run : runs) {
        const auto measured = reporter.Seconds.find(run.Name);
        if (measured != reporter.Seconds.end() && measured->second > 0)
            std::printf("%s: %.3f s wall = %.2f%% of the audio time, %.1fx real time (target >= %.0fx)\n", run.Name,
                        measured->second, 100 * measured->second / kAudioSeconds, kAudioSeconds / measured->second,
                        run.Target);
    }
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return 0;
}
