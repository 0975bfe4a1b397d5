// Files written for the user survive a power cut: each one's bytes reach the
// disk before it takes the chosen name, and the folder's record of the new
// name after. Seen in the system calls themselves: fsync and rename are
// taken over here, logged while a writer runs, and passed on.
#include "audio/wave_export.h"
#include "exchange/package_exchange.h"
#include "package/category_package.h"
#include "render/sound_file_writer.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Only calls made while a writer runs are logged; TearDown clears the flag so a failed assertion
// cannot leave logging on.
bool g_logging = false;
// Entries read "fsync <path>" or "rename <from> <to>", in the order the calls were made.
std::vector<std::string> g_calls;

// Resolves a descriptor through its /proc/self/fd link; "?" when that fails, so such an fsync
// matches no expected entry.
std::string PathOf(int fd)
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? "?" : path.string();
}

} // namespace

// Defined in the program, this fsync is found before the C library's; RTLD_NEXT fetches the
// library's own on the first call and keeps it.
extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_logging)
        g_calls.push_back("fsync " + PathOf(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (g_logging)
        g_calls.push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace {

class TPowerCutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent runs apart; canonical resolves links so paths match the
        // resolved ones /proc reports.
        m_dir = fs::canonical(fs::temp_directory_path()) / ("ambitone-power-cut-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        g_logging = false;
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST_F(TPowerCutTest, EveryExportIsOnDiskBeforeItTakesItsNameAndItsFolderAfter)
{
    const TBytes tone = ToneWave(4410);
    const struct {
        const char* Name;
        const char* File;
        std::function<void(const fs::path&)> Write;
    } writers[] = {
        {"scheme package", "scheme.amx",
         [&](const fs::path& p) {
             std::vector<TSchemePackageEntry> entries(1);
             entries[0].SampleName = "tone";
             entries[0].Image = tone;
             WriteSchemePackageFile(p.string(), {"Night", 1, 60}, entries);
         }},
        {"category package", "category.amc",
         [&](const fs::path& p) {
             TCategoryPackageWriter writer(p.string());
             writer.WriteNodeTotal(1);
             writer.WriteNode("Birds", 1, true);
             writer.WriteNode("tone", 0, false, tone);
             writer.Close();
         }},
        {"Render to File", "render.flac",
         [](const fs::path& p) {
             const std::vector<int16_t> frames(2 * 4410, 1000);
             TSoundFileWriter writer(p, 2, 44100, 4410);
             writer.Write(frames.data(), 4410);
             writer.Commit();
         }},
        {"Export Sample", "sample.wav", [&](const fs::path& p) { WriteWaveExport(p, tone); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.Name);
        const fs::path target = m_dir / w.File;
        // Each writer starts from an empty log, so the search below sees only its own calls.
        g_calls.clear();
        g_logging = true;
        w.Write(target);
        g_logging = false;
        ASSERT_TRUE(fs::is_regular_file(target));
        // The rename that put the file in place, and the file it renamed.
        const auto renamed = std::find_if(g_calls.begin(), g_calls.end(), [&](const std::string& call) {
            return call.rfind("rename ", 0) == 0 && call.size() > target.string().size() &&
                   call.compare(call.size() - target.string().size(), std::string::npos, target.string()) == 0;
        });
        ASSERT_NE(renamed, g_calls.end()) << ::testing::PrintToString(g_calls);
        // The source path: "rename " is 7 characters, and 8 also drops the space before the
        // target, so "rename /d/x.tmp /d/a.wav" gives "/d/x.tmp".
        const std::string temporary = renamed->substr(7, renamed->size() - 8 - target.string().size());
        // Searched only up to the rename: the temporary file must be synced before it takes its
        // name.
        EXPECT_NE(std::find(g_calls.begin(), renamed, "fsync " + temporary), renamed)
            << "the file's bytes synced before the rename: " << ::testing::PrintToString(g_calls);
        // Searched from the rename onward: the folder must be synced after it.
        EXPECT_NE(std::find(renamed, g_calls.end(), "fsync " + m_dir.string()), g_calls.end())
            << "the folder synced after the rename: " << ::testing::PrintToString(g_calls);
    }
}

} // namespace
