// links: ambitone_playback ambitone_render
//
// A 600 s render of eight looping rows of four takes each (10 s of mono noise
// at 44.1 kHz a take) played as endless beds (stretches of 8 to 20 s
// crossfaded over 2 s), against the same rows looping their takes plainly.
// Both render through the loopback device with store reads, without writing
// a file, so that what is measured is the beds' reading and crossfading
// beside the mix.
//
// Targets: the endless rows within 1.3 times the plain loops' time, and at
// least 500 times real time.
#include "bench_noise.h"
#include "fastest_run.h"
#include "playback/row_takes_store.h"
#include "render/scheme_render.h"
#include "store/database.h"
#include "store/table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The targets are only printed beside the figures; the exit status comes from the reporter alone.
constexpr int kRows = 8, kTakes = 4, kRate = 44100;
constexpr double kTakeSeconds = 10, kAudioSeconds = 600;
constexpr double kRealTimeTarget = 500, kRatioTarget = 1.3;

// Both schemes get the same 32 noise seeds (row i, take t seeds i × 4 + t), so the Loop and
// Endless schemes differ only in the Endless setting.
void AddScheme(TDatabase& db, const std::string& name, bool endless)
{
    TTable schemes(db, "Schemes"), sounds(db, "SoundCatalog"), data(db, "SchemeData");
    schemes.Open();
    sounds.Open();
    data.Open();
    schemes.Append();
    schemes.FieldByName("Name").SetAsString(name);
    schemes.FieldByName("LoopPeriod").SetAsInteger(60);
    schemes.Post();
    const int schemeNo = schemes.FieldByName("RecordNo").AsInteger();
    for (int i = 0; i < kRows; ++i) {
        std::vector<TRowTake> takes;
        for (int t = 0; t < kTakes; ++t) {
            const std::string image =
                WaveImage(Noise(static_cast<int>(kTakeSeconds * kRate), static_cast<uint32_t>(i * kTakes + t)), kRate);
            sounds.Append();
            sounds.FieldByName("Name").SetAsString(name + " " + std::to_string(i) + "." + std::to_string(t));
            sounds.FieldByName("Category").SetAsInteger(-1);
            sounds.WriteBlob("Sound", std::vector<uint8_t>(image.begin(), image.end()));
            sounds.Post();
            takes.push_back({sounds.FieldByName("RecordNo").AsInteger(), 1});
        }
        data.Append();
        data.FieldByName("SchemeNo").SetAsInteger(schemeNo);
        // The row's own sound is its first take, which the plain loop plays.
        data.FieldByName("SoundNo").SetAsInteger(takes[0].SoundNo);
        data.FieldByName("Freq").SetAsInteger(100); // looping
        // The rows sit evenly on a circle of radius 4 in the XZ plane; row 2 is at 90 degrees, (0,
        // 4).
        const double angle = 2 * M_PI * i / kRows;
        data.FieldByName("CoordX").SetAsFloat(4 * std::cos(angle));
        data.FieldByName("CoordZ").SetAsFloat(4 * std::sin(angle));
        TRowTakeSettings settings;
        settings.Endless = endless;
        WriteRowTakeSettings(data, settings);
        data.Post();
        WriteRowTakes(data, takes);
    }
}

std::filesystem::path g_dir;

void Render(benchmark::State& state, const char* title)
{
    TSchemeRenderOptions options;
    options.DataDir = g_dir;
    options.Title = title;
    options.Seconds = kAudioSeconds;
    // Counts segment starts over the call's single iteration and is reported as a counter.
    int segments = 0;
    options.OnSegment = [&](int64_t, int, const TSegmentStart&) { ++segments; };
    TSchemeRenderResult result;
    for (auto _ : state)
        result = RenderScheme(options);
    // Checks the last render: every row must have sounded and the peak must be non-zero.
    if (result.Rows != kRows || result.Peak == 0)
        state.SkipWithError("the scheme did not sound");
    state.counters["crossfades"] = segments;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // mkdtemp overwrites the XXXXXX in place, so the string then names the created directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "endless-render-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "endless_render_bench: no temporary directory\n");
        return 1;
    }
    g_dir = pattern;
    {
        TDatabase db;
        db.SetDirectory(g_dir);
        CreateTables(db);
        AddScheme(db, "Loop", false);
        AddScheme(db, "Endless", true);
    }
    for (const char* name : {"Loop", "Endless"}) {
        auto* b = benchmark::RegisterBenchmark((std::string("render-600s-") + name).c_str(),
                                               [name](benchmark::State& state) { Render(state, name); });
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    TFastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each case's fastest repetition divided by 1e3, turning the millisecond unit set above into
    // seconds.
    const double loop = reporter.Time("render-600s-Loop") / 1e3, endless = reporter.Time("render-600s-Endless") / 1e3;
    // Printed only when both cases have a time. The real-time factor is 600 s over the wall time,
    // so the 500x target means at most 1.2 s.
    if (loop > 0 && endless > 0)
        std::printf("\n600 s of audio, %d rows of %d takes, 44100 Hz stereo, no file written\n"
                    "plain loops:  %.3f s wall, %.0fx real time\n"
                    "endless beds: %.3f s wall, %.0fx real time (target >= %.0fx), %.2fx the loops' time "
                    "(target <= %.1fx)\n",
                    kRows, kTakes, loop, kAudioSeconds / loop, endless, kAudioSeconds / endless, kRealTimeTarget,
                    endless / loop, kRatioTarget);
    // Removes the temporary directory along with every blob stored in it.
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return reporter.Failed ? 1 : 0;
}
