// links: ambitone_playback ambitone_render ambitone_window_test_support Qt6::Widgets
//
// Memory over long runs, where a leak or a list that only grows would show:
//
// - `render-scheme` of a 16-row scheme for ten hours, its resident memory
//   read after the first hour and at the end (target: within 5%), with the
//   file written as FLAC, as a night's recording would be;
// - the main window playing a scheme of 32 rows for ten minutes on the
//   virtual clock, its device mixed every 10 ms as a sound card would, its
//   resident memory read after the first minute and at the end (target: no
//   growth beyond 1%).
//
// The reference of each is the same run's own earlier reading.
#include "app/command_map.h"
#include "audio/backends/sound_backend.h"
#include "base/clock.h"
#include "render/scheme_render.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"

#include "bench_scheme.h"
#include "window_bench.h"

#include <QAction>
#include <QCoreApplication>
#include <QListWidget>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr double kRenderHours = 10;
constexpr int kWindowRows = 32;
constexpr int64_t kWindowMs = 10 * 60 * 1000;

// The process's resident memory, in KiB, once the allocator has handed
// back what it holds free: what is left is what the run still uses.
long ResidentKiB()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double Growth(long later, long earlier)
{
    return earlier > 0 ? 100.0 * double(later - earlier) / double(earlier) : 0;
}

int LongRender(const std::filesystem::path& dir)
{
    MakeBenchScheme(dir, "Bench", 16, 60);
    TSchemeRenderOptions options;
    options.DataDir = dir;
    options.Title = "Bench";
    options.Out = dir / "ten-hours.flac";
    options.Seconds = kRenderHours * 3600;
    // Both read while the render still holds its session, device and file.
    long afterHour = 0, atEnd = 0;
    options.OnProgress = [&](double done) {
        if (!afterHour && done >= 1 / kRenderHours)
            afterHour = ResidentKiB();
        if (done >= 1)
            atEnd = ResidentKiB();
    };
    const auto start = std::chrono::steady_clock::now();
    const TSchemeRenderResult result = RenderScheme(options);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.Peak == 0 || result.Fires == 0) {
        std::fprintf(stderr, "long_run_bench: the render did not sound\n");
        return 1;
    }
    std::printf("render-scheme, 16 rows, %.0f h to FLAC in %.1f s wall: resident %ld KiB after 1 h, %ld KiB after "
                "%.0f h, %+.2f%% (target within 5%%)\n",
                kRenderHours, wall, afterHour, atEnd, kRenderHours, Growth(atEnd, afterHour));
    std::filesystem::remove(options.Out);
    return 0;
}

int LongWindow(int argc, char** argv)
{
    TVirtualClock clock;
    ILoopbackRenderer* device = nullptr;
    return RunWindowBenchmark(
        "long_run_bench", argc, argv,
        [](const std::filesystem::path& data) {
            MakeBenchScheme(data, "Thirty-two", kWindowRows, 60);
            return true;
        },
        [&](TfrmMain& form) {
            QListWidget* titles = form.SchemeListPanel().SchemeList;
            titles->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
            form.Commands().Action("PlayScheme")->trigger();
            if (!device || form.SchemePanel().RowCount() != kWindowRows ||
                !form.Commands().Action("PlayScheme")->isChecked()) {
                std::fprintf(stderr, "long_run_bench: the window's scheme did not play\n");
                return 1;
            }
            std::vector<int16_t> block(2 * 441);
            long afterMinute = 0;
            int peak = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int64_t ms = 0; ms < kWindowMs; ms += 10) {
                device->Render(block.data(), 441);
                for (int16_t s : block)
                    peak = std::max(peak, std::abs(int(s)));
                clock.Advance(10);
                if (ms % 100 == 0)
                    QCoreApplication::processEvents();
                if (ms == 60000)
                    afterMinute = ResidentKiB();
            }
            QCoreApplication::processEvents();
            const long atEnd = ResidentKiB();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (peak == 0) {
                std::fprintf(stderr, "long_run_bench: the window played silence\n");
                return 1;
            }
            std::printf("the window playing %d rows for 10 min (virtual clock, %.1f s wall): resident %ld KiB after "
                        "1 min, %ld KiB after 10 min, %+.2f%% (target: no growth, within 1%%)\n",
                        kWindowRows, wall, afterMinute, atEnd, Growth(atEnd, afterMinute));
            return 0;
        },
        [&](TMainWindowEnvironment& environment) {
            environment.Clock = &clock;
            environment.StarterContent = false;
            environment.PublishPlayer = false;
            environment.SoundBackend = [&device] {
                TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
                device = loopback.Renderer;
                return std::move(loopback.Backend);
            };
        });
}

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "long-run-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "long_run_bench: no temporary directory\n");
        return 1;
    }
    const int rendered = LongRender(pattern);
    std::filesystem::remove_all(pattern);
    const int played = LongWindow(argc, argv);
    return rendered || played;
}
