// What a room costs the live mix: 32 looping channels of the main window's
// mixer (2 s of mono 44.1 kHz noise each, spread around the listener at 2 to
// 10 units) on the OpenAL Soft loopback device, rendered to 16-bit stereo in
// 10 ms steps with the mixer's timers advanced alongside, once in the Cave
// and once dry. The dry mix, measured in the same run, is the reference: the
// Cave may take at most 1.5 times its time.
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "base/clock.h"
#include "bench_args.h"
#include "fastest_run.h"

#include "bench_noise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kRows = 32;
constexpr int kAudioSeconds = 20;
constexpr int kStepFrames = kRate / 100; // 10 ms
constexpr double kRatioTarget = 1.5;

void LiveMix(benchmark::State& state, TRoom room)
{
    TLoopbackBackend loopback = CreateOpenAlLoopbackBackend(kRate, 2);
    TVirtualClock clock;
    auto mixer = std::make_unique<TMMDSWaveMixer>(*loopback.Backend, clock);
    ApplyMainMixerSettings(*mixer);
    mixer->SetRoom(room);
    std::vector<std::unique_ptr<TMMDSMixChannel>> rows;
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_unique<TMMDSMixChannel>(mixer.get());
        ApplyChannelSettings(*row, 1);
        std::istringstream image(WaveImage(Noise(2 * kRate, static_cast<uint32_t>(i)), kRate));
        row->Wave().LoadFromStream(image);
        row->SetLooping(true);
        const double radius = 2 + 8.0 * i / (kRows - 1);
        const double angle = 2 * std::numbers::pi * i / kRows;
        row->Sound3D().Position().Assign(radius * std::sin(angle), 0.5 * std::cos(3 * angle), radius * std::cos(angle));
        row->Play();
        rows.push_back(std::move(row));
    }
    std::vector<int16_t> out(2 * kStepFrames);
    for (auto _ : state) {
        for (int step = 0; step < kAudioSeconds * 100; ++step) {
            loopback.Renderer->Render(out.data(), kStepFrames);
            clock.Advance(10);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    // A silent, stopped or dry mix would be fast for the wrong reason.
    const bool playing = std::all_of(rows.begin(), rows.end(), [](auto& row) { return row->IsPlaying(); });
    if (!playing || std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }))
        state.SkipWithError("the rows stopped");
    if (!mixer->RoomUnavailable().empty())
        state.SkipWithError("the device has no reverb");
    rows.clear();
    mixer.reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (!InitializeInterleaved(argc, argv))
        return 1;
    for (const TRoom room : {TRoom::None, TRoom::Cave}) {
        auto* b = benchmark::RegisterBenchmark((std::string("live-32-rows-") + RoomName(room)).c_str(),
                                               [room](benchmark::State& state) { LiveMix(state, room); });
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    TFastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double dry = reporter.Time("live-32-rows-None") / 1e3, cave = reporter.Time("live-32-rows-Cave") / 1e3;
    if (dry > 0 && cave > 0)
        std::printf("\n%d s of audio, %d looping 3D rows, 44100 Hz stereo in 10 ms steps\n"
                    "dry:     %.3f s wall, %.0fx real time\n"
                    "in Cave: %.3f s wall, %.0fx real time, %.2fx the dry time (target <= %.1fx)\n",
                    kAudioSeconds, kRows, dry, kAudioSeconds / dry, cave, kAudioSeconds / cave, cave / dry,
                    kRatioTarget);
    benchmark::Shutdown();
    return reporter.Failed ? 1 : 0;
}
