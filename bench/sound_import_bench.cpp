// links: ambitone_exchange
//
// Importing sound files into the catalogue against libsndfile's bare decode
// of the same files, measured in the same run: a FLAC and an Ogg Vorbis
// file of three minutes of stereo noise and tones at 44.1 kHz, made with sox
// at the start. The import decodes, writes the WAV image into the row's
// blob and commits; the bare decode reads every frame as floats into one
// reused buffer. The same sound imported as a WAV, which goes into the
// store as it is, shows what the store's own writing costs. Each import's
// row is deleted, untimed, before the next.
//
// Then the peak memory of importing 60 minutes of mono FLAC against 1
// minute, each in a child process of its own into a new store: the decode
// is streamed into the blob, so the two peaks should be alike.
#include "exchange/sound_import.h"
#include "store/library_tables.h"

#include "bench_args.h"
#include "fastest_run.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Dir;
std::unique_ptr<TLibraryTables> Tables;

bool Sox(const std::string& arguments)
{
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

void Import(benchmark::State& state, const fs::path& file)
{
    for (auto _ : state) {
        const TImportedSound sound = ImportSoundFile(*Tables, file);
        state.PauseTiming();
        if (sound.SoundNo == 0) {
            state.SkipWithError("nothing imported");
            break;
        }
        Tables->tblSounds->GotoBookmark(TBookmark{sound.SoundNo});
        Tables->tblSounds->Delete();
        state.ResumeTiming();
    }
}

void Decode(benchmark::State& state, const fs::path& file)
{
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
        if (!sound) {
            state.SkipWithError("cannot open");
            break;
        }
        std::vector<float> buffer(size_t{65536} * info.channels);
        sf_count_t frames = 0;
        for (sf_count_t got; (got = sf_readf_float(sound, buffer.data(), 65536)) > 0;)
            frames += got;
        sf_close(sound);
        benchmark::DoNotOptimize(frames);
    }
}

// The peak resident memory (KiB) of this process's own image.
long OwnPeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int ImportInChild(const std::string& file, const std::string& dataDir)
{
    try {
        fs::create_directories(dataDir);
        {
            TLibraryTables tables;
            tables.Open(dataDir);
            ImportSoundFile(tables, file);
        }
        std::ofstream(fs::path(dataDir) / "peak_kib") << OwnPeakKiB() << "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sound_import_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Peak resident memory (KiB) of a child process importing `file` into a new
// store; -1 on failure. The store goes afterwards.
long ImportPeakKiB(const std::string& file, const fs::path& dataDir)
{
    std::string self = fs::read_symlink("/proc/self/exe").string(), flag = "--import-child", path = file,
                dir = dataDir.string();
    char* args[] = {self.data(), flag.data(), path.data(), dir.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    long peak = -1;
    std::ifstream(dataDir / "peak_kib") >> peak;
    std::error_code ignored;
    fs::remove_all(dataDir, ignored);
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--import-child")
        return ImportInChild(argv[2], argv[3]);
    Dir = fs::temp_directory_path() / ("sound_import_bench_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    const fs::path wav = Dir / "scene.wav", flac = Dir / "scene.flac", ogg = Dir / "scene.ogg";
    const std::string scene =
        "-r 44100 -b 16 -c 2 " + wav.string() + " synth 180 pinknoise sine 220-880 tremolo 0.3 40 gain -8";
    if (!Sox("-n " + scene) || !Sox(wav.string() + " " + flac.string()) || !Sox(wav.string() + " " + ogg.string())) {
        std::fprintf(stderr, "sound_import_bench: sox could not make the test files\n");
        return 1;
    }
    Tables = std::make_unique<TLibraryTables>();
    Tables->Open(Dir / "store");
    if (!InitializeInterleaved(argc, argv))
        return 1;
    KeepFastest(benchmark::RegisterBenchmark("import/flac", [&](benchmark::State& s) { Import(s, flac); }), 0.3, 5);
    KeepFastest(benchmark::RegisterBenchmark("decode/flac", [&](benchmark::State& s) { Decode(s, flac); }), 0.3, 5);
    KeepFastest(benchmark::RegisterBenchmark("import/ogg", [&](benchmark::State& s) { Import(s, ogg); }), 0.3, 5);
    KeepFastest(benchmark::RegisterBenchmark("decode/ogg", [&](benchmark::State& s) { Decode(s, ogg); }), 0.3, 5);
    KeepFastest(benchmark::RegisterBenchmark("import/wav", [&](benchmark::State& s) { Import(s, wav); }), 0.3, 5);
    TFastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Tables.reset();

    // One minute of noise, then silence to the length: FLAC keeps silence in
    // next to nothing, so the long file costs little disk.
    const fs::path shortFlac = Dir / "minute.flac", longFlac = Dir / "hour.flac";
    const bool made = Sox("-n -r 44100 -b 16 -c 1 " + shortFlac.string() + " synth 60 pinknoise gain -20") &&
                      Sox("-n -r 44100 -b 16 -c 1 " + longFlac.string() + " synth 60 pinknoise gain -20 pad 0 3540");
    const long shortPeak = made ? ImportPeakKiB(shortFlac.string(), Dir / "peak-minute") : -1;
    const long longPeak = made ? ImportPeakKiB(longFlac.string(), Dir / "peak-hour") : -1;
    std::error_code ignored;
    fs::remove_all(Dir, ignored);

    const double flacImport = reporter.Time("import/flac"), flacDecode = reporter.Time("decode/flac"),
                 oggImport = reporter.Time("import/ogg"), oggDecode = reporter.Time("decode/ogg"),
                 wavImport = reporter.Time("import/wav");
    std::printf("\nsound files: 180 s of 44.1 kHz stereo\n");
    std::printf("flac_import_ms=%.3f flac_decode_ms=%.3f ogg_import_ms=%.3f ogg_decode_ms=%.3f "
                "wav_import_ms=%.3f\n",
                flacImport, flacDecode, oggImport, oggDecode, wavImport);
    if (flacDecode > 0)
        std::printf("flac_import_vs_decode_ratio=%.2f (target <= 1.3)\n", flacImport / flacDecode);
    if (oggDecode > 0)
        std::printf("ogg_import_vs_decode_ratio=%.2f (target <= 1.3)\n", oggImport / oggDecode);
    if (flacDecode > 0 && oggDecode > 0)
        std::printf(
            "flac_import_vs_decode_plus_wav_import_ratio=%.2f ogg_import_vs_decode_plus_wav_import_ratio=%.2f\n",
            flacImport / (flacDecode + wavImport), oggImport / (oggDecode + wavImport));
    std::printf("import_peak_1min_kib=%ld import_peak_60min_kib=%ld\n", shortPeak, longPeak);
    if (shortPeak > 0 && longPeak > 0)
        std::printf("import_peak_60min_vs_1min_ratio=%.2f (target <= 1.5)\n",
                    static_cast<double>(longPeak) / static_cast<double>(shortPeak));
    return reporter.Failed || shortPeak < 0 || longPeak < 0 ? 1 : 0;
}
