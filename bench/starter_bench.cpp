// links: ambitone_exchange
//
// The first start against the second, in CPU time, measured in the same run:
// the first opens the record store in a new directory (making the database
// and its tables) and adds the starter content (the kit synthesised, its
// sounds, categories and ambitones written in one transaction); the second
// opens the store that the first left. The kit's synthesis alone is timed
// too, to show where the difference goes.
#include "exchange/starter_content.h"
#include "kit/starter_kit.h"
#include "store/library_tables.h"

#include "bench_args.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::filesystem::path Root;
std::filesystem::path Started; // a store that has had its first start

void FirstStart(benchmark::State& state)
{
    int run = 0;
    for (auto _ : state) {
        const std::filesystem::path dir = Root / (std::string("first") + std::to_string(run++));
        {
            TLibraryTables tables;
            tables.Open(dir);
            benchmark::DoNotOptimize(AddStarterContent(tables));
            tables.Close();
        }
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
}

void SecondStart(benchmark::State& state)
{
    for (auto _ : state) {
        TLibraryTables tables;
        tables.Open(Started);
        benchmark::DoNotOptimize(tables.tblSchemes->RecordCount());
        tables.Close();
    }
}

void KitSynthesis(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeStarterKit());
}

// Keeps each benchmark's least disturbed repetition, in CPU seconds.
class TCpuReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.error_occurred)
                Failed = true;
            if (run.aggregate_name == "min")
                Seconds[run.run_name.function_name] = run.GetAdjustedCPUTime() / 1000;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Of(const std::string& name) const
    {
        auto found = Seconds.find(name);
        return found == Seconds.end() ? 0 : found->second;
    }
    std::map<std::string, double> Seconds;
    bool Failed = false;
};

int Run(int argc, char** argv)
{
    if (!InitializeInterleaved(argc, argv))
        return 1;
    auto setUp = [](benchmark::internal::Benchmark* b, int repetitions) {
        b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1)->Repetitions(repetitions);
        b->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    };
    setUp(benchmark::RegisterBenchmark("start/first", FirstStart), 5);
    setUp(benchmark::RegisterBenchmark("start/second", SecondStart), 15);
    setUp(benchmark::RegisterBenchmark("start/kit-synthesis", KitSynthesis), 5);
    TCpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double first = reporter.Of("start/first"), second = reporter.Of("start/second");
    if (first > 0 && second > 0) {
        std::printf("\nfirst start - second start = %.3f s CPU (target <= 2 s); kit synthesis %.3f s of it\n",
                    first - second, reporter.Of("start/kit-synthesis"));
        std::printf("ratio first start / second start = %.1f\n", first / second);
    }
    return reporter.Failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ambitone_starter_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    Root = pattern;
    Started = Root / "started";
    int status = 1;
    try {
        TLibraryTables tables;
        tables.Open(Started);
        AddStarterContent(tables);
        tables.Close();
        status = Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "starter_bench: %s\n", e.what());
    }
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
    return status;
}
