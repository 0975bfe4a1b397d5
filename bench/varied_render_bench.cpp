// links: ambitone_playback ambitone_render
//
// A 600 s render of a scheme of four rows whose firings are timed and drawn
// (two at gaps between 2 and 6 s, two about 12 times a minute, with level,
// pitch and place spread on every firing), against the same four rows on the
// loop frequency with nothing spread. Both render through the loopback device
// with store reads, without writing a file, so that what is measured is the
// scheduler, the draws and the mix.
//
// Targets: the varied scheme within 1.2 times the loop scheme's time, and at
// least 500 times real time.
#include "fastest_run.h"
#include "playback/row_variation_store.h"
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

constexpr int kRows = 4;
constexpr double kAudioSeconds = 600;
constexpr double kRealTimeTarget = 500, kRatioTarget = 1.2;

void Le(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A mono 16-bit 22050 Hz WAV image of a falling chirp, 1 to 2 s long.
std::vector<uint8_t> SoundImage(int index)
{
    const uint32_t rate = 22050, frames = rate * static_cast<uint32_t>(1 + index % 2);
    std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
    Le(image, 36 + frames * 2, 4);
    for (char c : std::string("WAVEfmt "))
        image.push_back(static_cast<uint8_t>(c));
    Le(image, 16, 4);
    Le(image, 1, 2); // PCM
    Le(image, 1, 2); // mono
    Le(image, rate, 4);
    Le(image, rate * 2, 4);
    Le(image, 2, 2);
    Le(image, 16, 2);
    for (char c : std::string("data"))
        image.push_back(static_cast<uint8_t>(c));
    Le(image, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double tone = 8000 * std::sin(2 * M_PI * (1200 + 300 * index - 400 * t) * t);
        Le(image, static_cast<uint16_t>(static_cast<int16_t>(tone)), 2);
    }
    return image;
}

void AddScheme(TDatabase& db, const std::string& name, bool varied)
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
        sounds.Append();
        sounds.FieldByName("Name").SetAsString(name + " " + std::to_string(i));
        sounds.FieldByName("Category").SetAsInteger(-1);
        sounds.WriteBlob("Sound", SoundImage(i));
        sounds.Post();
        data.Append();
        data.FieldByName("SchemeNo").SetAsInteger(schemeNo);
        data.FieldByName("SoundNo").SetAsInteger(sounds.FieldByName("RecordNo").AsInteger());
        data.FieldByName("Freq").SetAsInteger(93 - 2 * i); // every 4 to 8 s on the loop
        data.FieldByName("Pattern").SetAsInteger(i % 4);
        data.FieldByName("PatternSpeed").SetAsInteger(2);
        const double angle = 2 * M_PI * i / kRows;
        data.FieldByName("CoordX").SetAsFloat(4 * std::cos(angle));
        data.FieldByName("CoordY").SetAsFloat(0.5);
        data.FieldByName("CoordZ").SetAsFloat(4 * std::sin(angle));
        TRowVariation variation;
        if (varied) {
            variation = {.Gain = -3,
                         .Timing = i < 2 ? TRowTiming::Between : TRowTiming::OnAverage,
                         .GapMin = 2,
                         .GapMax = 6,
                         .PerMinute = 12,
                         .VolumeSpread = 6,
                         .PitchSpread = 2,
                         .ScatterAngle = 90,
                         .ScatterDistance = 1.5};
        }
        WriteRowVariation(data, variation);
        data.Post();
    }
}

std::filesystem::path g_dir;

void Render(benchmark::State& state, const char* title)
{
    TSchemeRenderOptions options;
    options.DataDir = g_dir;
    options.Title = title;
    options.Seconds = kAudioSeconds;
    TSchemeRenderResult result;
    for (auto _ : state)
        result = RenderScheme(options);
    if (result.Rows != kRows || result.Fires == 0 || result.Peak == 0)
        state.SkipWithError("the scheme did not sound");
    state.counters["fires"] = result.Fires;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string pattern = (std::filesystem::temp_directory_path() / "varied-render-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "varied_render_bench: no temporary directory\n");
        return 1;
    }
    g_dir = pattern;
    {
        TDatabase db;
        db.SetDirectory(g_dir);
        CreateTables(db);
        AddScheme(db, "Loop", false);
        AddScheme(db, "Varied", true);
    }
    for (const char* name : {"Loop", "Varied"}) {
        auto* b = benchmark::RegisterBenchmark((std::string("render-600s-") + name).c_str(),
                                               [name](benchmark::State& state) { Render(state, name); });
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    TFastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double loop = reporter.Time("render-600s-Loop") / 1e3, varied = reporter.Time("render-600s-Varied") / 1e3;
    if (loop > 0 && varied > 0)
        std::printf("\n600 s of audio, %d rows, 44100 Hz stereo, no file written\n"
                    "loop frequency: %.3f s wall, %.0fx real time\n"
                    "varied:         %.3f s wall, %.0fx real time (target >= %.0fx), %.2fx the loop's time "
                    "(target <= %.1fx)\n",
                    kRows, loop, kAudioSeconds / loop, varied, kAudioSeconds / varied, kRealTimeTarget, varied / loop,
                    kRatioTarget);
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return reporter.Failed ? 1 : 0;
}
