// The store killed with SIGKILL at random moments: a package import, a sound
// import and the window's write-back, each run once to the end to time it
// and then Runs times killed after a delay drawn over that time (for the
// package import, over the time it writes the store, so that kills land
// inside its transaction rather than while it reads the package). After
// every kill the store passes its integrity check and holds each addition
// whole or not at all. The seed is printed; AMBITONE_CRASH_SEED repeats a run.
#include "crash/store_probe.h"
#include "exchange/package_exchange.h"
#include "store/library_tables.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int Runs = 20;

// A process this test started: stdout into a pipe, stderr into a file.
// Only it is ever signalled, and only while it has not been reaped.
class TChild {
public:
    TChild(const std::vector<std::string>& argv, const fs::path& errFile)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~TChild()
    {
        Kill();
        if (m_out >= 0)
            close(m_out);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    bool Started() const { return m_pid > 0; }

    // Reads stdout until a line `line` comes; false at its end or after 30 s.
    bool WaitForLine(const std::string& line)
    {
        const auto until = TClock::now() + std::chrono::seconds(30);
        std::string text;
        while (TClock::now() < until) {
            if (text.find(line + "\n") != std::string::npos)
                return true;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            text.append(buffer, size_t(n));
        }
        return false;
    }

    // SIGKILL, unless the child has ended already; true when it was killed.
    bool Kill()
    {
        if (m_pid <= 0 || m_reaped)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_reaped = true;
        m_status = status;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Bytes the child has written so far (to any file), or -1 once it is gone.
    int64_t Written() const
    {
        std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
        std::string key;
        int64_t value = 0;
        while (io >> key >> value)
            if (key == "wchar:")
                return value;
        return -1;
    }

    // Waits until the child has written `bytes` bytes; false when it ends first.
    bool WaitForWrites(int64_t bytes)
    {
        for (;;) {
            if (m_pid <= 0 || m_reaped)
                return false;
            const int64_t written = Written();
            if (written >= bytes)
                return true;
            int status = 0;
            if (written < 0 || waitpid(m_pid, &status, WNOHANG) != 0) {
                m_reaped = true;
                m_status = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Waits for the end; the exit status, -1 when a signal ended it.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        if (!m_reaped) {
            waitpid(m_pid, &m_status, 0);
            m_reaped = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    bool m_reaped = false;
    int m_status = 0;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t Number(const std::string& text)
{
    return text.empty() ? 0 : std::stoll(text);
}

class TKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "ambitone_crash_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        DataDir = Dir / "data";
        TLibraryTables tables;
        tables.Open(DataDir);
        DbFile = tables.Database.FilePath();
        const char* seed = std::getenv("AMBITONE_CRASH_SEED");
        Seed = seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : std::random_device{}();
        std::printf("[ seed     ] AMBITONE_CRASH_SEED=%u\n", Seed);
        RecordProperty("seed", std::to_string(Seed));
        Random.seed(Seed);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    // A scheme package of `rows` rows, each its own tone of `frames` frames.
    fs::path WritePackage(const std::string& title, int rows, int frames)
    {
        Images.clear();
        std::vector<TSchemePackageEntry> entries(size_t(rows), TSchemePackageEntry{});
        for (int i = 0; i < rows; ++i) {
            Images.push_back(ToneWave(frames, 200 + i));
            entries[size_t(i)].SampleName = "tone" + std::to_string(i);
            entries[size_t(i)].Image = Images.back();
        }
        const fs::path path = Dir / (title + ".amx");
        WriteSchemePackageFile(path.string(), {title, rows, 10}, entries);
        return path;
    }

    std::vector<std::string> Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), AMBITONE_TOOL_PATH);
        return args;
    }

    int64_t LastSoundNo() { return Number(QueryStore(DbFile, "SELECT max(RecordNo) FROM soundcatalog").at(0).at(0)); }

    // Runs the command to its end, timing it from its "Ready" line when it
    // says one, or from its `writes`th written byte, then Runs times again
    // killed after a random part of that time; `check` judges the store
    // after each run against the store before it.
    void KillRuns(const std::vector<std::string>& argv, const std::string& ready,
                  const std::function<void(const TStoreProbe& before, const TStoreProbe& after, bool killed)>& check,
                  int64_t writes = 0)
    {
        const fs::path err = Dir / "stderr.txt";
        const auto begun = [&](TChild& child) {
            return (ready.empty() || child.WaitForLine(ready)) && (writes == 0 || child.WaitForWrites(writes));
        };
        TClock::duration full{};
        {
            const TStoreProbe before = ProbeStore(DbFile);
            TChild child(argv, err);
            EXPECT_TRUE(child.Started());
            EXPECT_TRUE(begun(child)) << ReadText(err);
            const auto start = TClock::now();
            EXPECT_EQ(child.Wait(), 0) << ReadText(err);
            full = TClock::now() - start;
            check(before, ProbeStore(DbFile), false);
        }
        std::uniform_int_distribution<int64_t> delay(
            0, std::chrono::duration_cast<std::chrono::microseconds>(full).count());
        int killedRuns = 0;
        for (int run = 0; run < Runs && !HasFatalFailure(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(Seed));
            const TStoreProbe before = ProbeStore(DbFile);
            TChild child(argv, err);
            EXPECT_TRUE(child.Started());
            if (!begun(child)) {
                ADD_FAILURE() << ReadText(err);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay(Random)));
            const bool killed = child.Kill();
            killedRuns += killed;
            const TStoreProbe after = ProbeStore(DbFile);
            EXPECT_EQ(after.Integrity, "ok");
            check(before, after, killed);
        }
        std::printf("[ kills    ] %d of %d runs killed, the rest ended first; a whole run takes %.3f s\n", killedRuns,
                    Runs, std::chrono::duration<double>(full).count());
    }

    fs::path Dir, DataDir, DbFile;
    std::vector<TBytes> Images;
    uint32_t Seed = 0;
    std::mt19937 Random;
};

TEST_F(TKillTest, PackageImportIsWholeOrAbsent)
{
    // Half-second samples: 6.6 MB, more than the store's page cache holds, so
    // the import writes its transaction out before it commits.
    constexpr int rows = 300;
    const fs::path package = WritePackage("Many", rows, 11025);
    int absent = 0;
    KillRuns(Tool({"import-scheme", DataDir.string(), package.string()}), "",
             [&](const TStoreProbe& before, const TStoreProbe& after, bool killed) {
                 const int64_t added = after.Counts.at("schemes") - before.Counts.at("schemes");
                 ASSERT_TRUE(added == 0 || added == 1) << added;
                 EXPECT_EQ(after.Counts.at("schemedata") - before.Counts.at("schemedata"), added * rows);
                 EXPECT_EQ(after.Counts.at("soundcatalog") - before.Counts.at("soundcatalog"), added * rows);
                 EXPECT_TRUE(killed || added == 1);
                 if (added == 0) {
                     ++absent;
                     EXPECT_EQ(after, before);
                     return;
                 }
                 // The new samples are the package's images, every byte of them.
                 const auto sounds = QueryStore(DbFile, "SELECT Sound FROM soundcatalog ORDER BY RecordNo DESC LIMIT " +
                                                            std::to_string(rows));
                 for (int i = 0; i < rows; ++i) {
                     const TBytes& image = Images[size_t(rows - 1 - i)];
                     ASSERT_TRUE(sounds.at(size_t(i)).at(0) == std::string(image.begin(), image.end()))
                         << "sample " << rows - 1 - i << " differs from its image";
                 }
             },
             int64_t{256} << 10);
    // Every kill came after the import had written 256 kB of its transaction:
    // one that left no trace was rolled back mid-transaction.
    std::printf("[ kills    ] %d runs killed mid-transaction left no trace of the import\n", absent);
    EXPECT_GT(absent, 0) << "no kill landed inside the import's transaction";
}

TEST_F(TKillTest, SoundImportKeepsEachFileWholeOrAbsent)
{
    constexpr int files = 4;
    std::vector<std::string> args = {"import-sound", DataDir.string()};
    std::vector<std::string> contents;
    for (int i = 0; i < files; ++i) {
        const TBytes wave = ToneWave(1'000'000, 300 + 50 * i);
        contents.emplace_back(wave.begin(), wave.end());
        args.push_back((Dir / ("sound" + std::to_string(i) + ".wav")).string());
        std::ofstream(args.back(), std::ios::binary) << contents.back();
    }
    int64_t seen = 0; // the last SoundCatalog row before the run
    KillRuns(Tool(args), "", [&](const TStoreProbe&, const TStoreProbe&, bool killed) {
        // The files go in one by one, in order: the first few, each whole.
        const auto rows = QueryStore(DbFile, "SELECT Name, Sound FROM soundcatalog WHERE RecordNo > " +
                                                 std::to_string(seen) + " ORDER BY RecordNo");
        ASSERT_LE(rows.size(), size_t(files));
        EXPECT_TRUE(killed || rows.size() == size_t(files));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].at(0), "sound" + std::to_string(i) + ".wav");
            EXPECT_TRUE(rows[i].at(1) == contents[i]) << "sound" << i << ".wav stored with " << rows[i].at(1).size()
                                                      << " bytes of its " << contents[i].size() << ", or changed";
        }
        seen = LastSoundNo();
    });
}

TEST_F(TKillTest, WriteBackLeavesEveryRowOldOrEveryRowNew)
{
    constexpr int rows = 60;
    const fs::path package = WritePackage("Crash", rows, 2205);
    TChild import(Tool({"import-scheme", DataDir.string(), package.string()}), Dir / "import.txt");
    ASSERT_EQ(import.Wait(), 0) << ReadText(Dir / "import.txt");
    constexpr int writeBacks = 300;
    const std::vector<std::string> driver = {fs::read_symlink("/proc/self/exe").string(), "--write-back",
                                             DataDir.string(), "Crash", std::to_string(writeBacks)};
    KillRuns(driver, "Ready", [&](const TStoreProbe& before, const TStoreProbe& after, bool killed) {
        const auto x = QueryStore(DbFile, "SELECT DISTINCT CoordX FROM schemedata");
        ASSERT_EQ(x.size(), 1u) << "rows of different write-backs";
        const int64_t n = int64_t(std::stod(x[0][0]));
        EXPECT_TRUE(killed || n == writeBacks) << n;
        EXPECT_EQ(QueryStore(DbFile, "SELECT LoopPeriod FROM schemes").at(0).at(0), std::to_string(10 + n))
            << "the loop length of another write-back than the rows'";
        EXPECT_EQ(after.Counts, before.Counts);
    });
}

} // namespace
