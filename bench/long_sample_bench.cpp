// links: ambitone_playback ambitone_render
//
// A sample of any length costs what a short one does: an ambitone of one
// looping row of a 60-minute 44.1 kHz stereo sample rendered for ten
// minutes, against the same row of a 1-minute sample (looped ten times).
// Each render runs in a process of its own, so that each one's peak
// resident memory is its own: targets within 1.5x the 1-minute one's peak
// and within 1.3x its processor time. The whole hour is rendered too, for
// the cost of reading far into a long blob.
#include "render/scheme_render.h"
#include "store/database.h"
#include "store/table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

void Le(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A stereo 16-bit tone of `seconds`, written into its blob a piece at a time.
int AddLongSound(TTable& sounds, const std::string& name, uint32_t seconds)
{
    const uint32_t frames = kRate * seconds;
    std::vector<uint8_t> head = {'R', 'I', 'F', 'F'};
    Le(head, 36 + frames * 4, 4);
    for (char c : std::string("WAVEfmt "))
        head.push_back(static_cast<uint8_t>(c));
    for (const auto& [value, bytes] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {kRate, 4}, {kRate * 4, 4}, {4u, 2}, {16u, 2}})
        Le(head, value, bytes);
    for (char c : std::string("data"))
        head.push_back(static_cast<uint8_t>(c));
    Le(head, frames * 4, 4);
    sounds.Append();
    sounds.FieldByName("Name").SetAsString(name);
    sounds.FieldByName("Category").SetAsInteger(-1);
    sounds.WriteZeroBlob("Sound", int64_t(head.size()) + int64_t(frames) * 4);
    sounds.Post();
    TBlobWriter writer = sounds.OpenBlobWriter("Sound");
    writer.Write(head.data(), head.size());
    std::vector<uint8_t> piece;
    for (uint32_t at = 0; at < frames;) {
        piece.clear();
        for (uint32_t i = 0; i < 65536 && at < frames; ++i, ++at) {
            const auto s = static_cast<uint16_t>(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330.0 * at / kRate)));
            Le(piece, s, 2);
            Le(piece, s, 2);
        }
        writer.Write(piece.data(), piece.size());
    }
    return sounds.FieldByName("RecordNo").AsInteger();
}

void AddScheme(TDatabase& db, const std::string& title, int soundNo)
{
    TTable schemes(db, "Schemes"), data(db, "SchemeData");
    schemes.Open();
    data.Open();
    schemes.Append();
    schemes.FieldByName("Name").SetAsString(title);
    schemes.FieldByName("LoopPeriod").SetAsInteger(60);
    schemes.Post();
    data.Append();
    data.FieldByName("SchemeNo").SetAsInteger(schemes.FieldByName("RecordNo").AsInteger());
    data.FieldByName("SoundNo").SetAsInteger(soundNo);
    data.FieldByName("Freq").SetAsInteger(100); // looping from the start
    data.FieldByName("CoordZ").SetAsFloat(2);
    data.Post();
}

struct TCost {
    double CpuSeconds = 0;
    long PeakKiB = 0;
    bool Sounded = false;
};

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Renders the scheme for `seconds` in a child process and measures it there.
TCost Render(const std::filesystem::path& dir, const std::string& title, double seconds)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak from here on
        TCost cost;
        try {
            TSchemeRenderOptions options;
            options.DataDir = dir;
            options.Title = title;
            options.Out = dir / (title + ".wav");
            options.Seconds = seconds;
            const double start = CpuSeconds();
            const TSchemeRenderResult result = RenderScheme(options);
            cost.CpuSeconds = CpuSeconds() - start;
            cost.PeakKiB = PeakResidentKiB();
            cost.Sounded = result.Peak > 1000;
            std::filesystem::remove(options.Out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "long_sample_bench: %s\n", e.what());
        }
        (void)!write(pipeEnds[1], &cost, sizeof cost);
        _exit(0);
    }
    close(pipeEnds[1]);
    TCost cost;
    if (read(pipeEnds[0], &cost, sizeof cost) != sizeof cost)
        cost = {};
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return cost;
}

} // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "long-sample-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "long_sample_bench: no temporary directory\n");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    {
        TDatabase db;
        db.SetDirectory(dir);
        CreateTables(db);
        TTable sounds(db, "SoundCatalog");
        sounds.Open();
        AddScheme(db, "Minute", AddLongSound(sounds, "one minute", 60));
        AddScheme(db, "Hour", AddLongSound(sounds, "sixty minutes", 3600));
    }
    const TCost minute = Render(dir, "Minute", 600);
    const TCost hour = Render(dir, "Hour", 600);
    const TCost wholeHour = Render(dir, "Hour", 3600);
    std::filesystem::remove_all(dir);
    if (!minute.Sounded || !hour.Sounded || !wholeHour.Sounded) {
        std::fprintf(stderr, "long_sample_bench: a render did not sound\n");
        return 1;
    }
    std::printf("10 min of a looping row of a 1-minute 44.1 kHz stereo sample: %.2f s processor, peak %ld KiB\n",
                minute.CpuSeconds, minute.PeakKiB);
    std::printf("10 min of a looping row of a 60-minute one: %.2f s processor (%.2fx, target within 1.3x), peak %ld "
                "KiB (%.2fx, target within 1.5x)\n",
                hour.CpuSeconds, hour.CpuSeconds / minute.CpuSeconds, hour.PeakKiB,
                double(hour.PeakKiB) / double(minute.PeakKiB));
    std::printf("the whole 60 minutes: %.2f s processor (%.2fx the 1-minute row's per ten minutes), peak %ld KiB "
                "(%.2fx)\n",
                wholeHour.CpuSeconds, wholeHour.CpuSeconds / 6 / minute.CpuSeconds, wholeHour.PeakKiB,
                double(wholeHour.PeakKiB) / double(minute.PeakKiB));
    return 0;
}
