// ambitone-tool starter-kit and add-starter, run as the built program.
#include "kit/kit_test_support.h"

#include "exchange/package_exchange.h"
#include "exchange/starter_content.h"
#include "store/library_tables.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The outcome of one run of the tool: its exit status, or -1 when it did not exit normally, and
// everything it wrote to standard output and to standard error.
struct TRun {
    int Status;
    std::string Out, Err;
};

// Each test gets a fresh folder of its own under the test temp folder, removed after the test; the
// tool's captured output files live there too.
class TStarterToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so after the call pattern holds the name
        // of the folder it made; a null return fails the test before Dir is set.
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "ambitone_kit_tool_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override
    {
        // Removal errors are ignored so that a folder that is already gone does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The command runs through the shell, so the caller quotes its own arguments; single quotes
    // hold only while a path has no single quote in it. Both streams are redirected to files in
    // Dir and read back once the tool has finished.
    TRun Tool(const std::string& arguments)
    {
        const auto out = Dir / "out.txt", err = Dir / "err.txt";
        std::string command = "'";
        command += AMBITONE_TOOL_PATH;
        command += "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }
    std::filesystem::path Dir;
};

TEST_F(TStarterToolTest, WritesEverySoundAsAWaveFileInAFolderItMakes)
{
    const std::filesystem::path folder = Dir / "new" / "sounds";
    // Neither "new" nor "sounds" exists yet, so the tool has to make both levels.
    const TRun run = Tool(std::string("starter-kit '") + folder.string() + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::string expected;
    for (const TKitSound& sound : Kit()) {
        expected += "Sound=" + sound.Name + "\n";
        const std::vector<uint8_t> image = KitWaveImage(sound);
        EXPECT_EQ(Read(folder / (sound.Name + ".wav")), std::string(image.begin(), image.end())) << sound.Name;
    }
    EXPECT_EQ(run.Out, expected);
    // Exactly one entry per kit sound, so the tool writes nothing beyond the wave files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), static_cast<long>(Kit().size()));
}

TEST_F(TStarterToolTest, SaysWhyWhenTheFolderCannotBeMade)
{
    // A plain file already at the path keeps the folder from being made; the tool must exit with
    // 1, name the path on standard error and print nothing on standard output.
    std::ofstream(Dir / "taken") << "a file";
    const TRun run = Tool(std::string("starter-kit '") + (Dir / "taken").string() + "'");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find((Dir / "taken").string()), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
}

TEST_F(TStarterToolTest, AddsTheStarterContentToANewStore)
{
    const TRun run = Tool(std::string("add-starter '") + (Dir / "Data").string() + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    TLibraryTables tables;
    tables.Open(Dir / "Data");
    std::ostringstream expected;
    // The expected text is read back from the store after the run, so the numbers are whatever the
    // tool assigned, in the order StarterSchemeTitles gives.
    expected << "CategoryNo=" << FindCategoryPath(tables, "Starter Sounds") << "\nSoundCount=" << Kit().size() << "\n";
    for (const char* title : StarterSchemeTitles())
        expected << "SchemeNo=" << FindSchemeByTitle(tables, title) << "\n";
    EXPECT_EQ(run.Out, expected.str());
    EXPECT_EQ(FindSchemeByTitle(tables, "Night Garden"), 1);
}

TEST_F(TStarterToolTest, TempleGardenIsHeardAsLoudOnTheLeftAsOnTheRight)
{
    ASSERT_EQ(Tool(std::string("add-starter '") + (Dir / "Data").string() + "'").Status, 0);
    const auto wav = Dir / "temple.wav";
    const TRun run = Tool("render-scheme '" + (Dir / "Data").string() + "' 'Temple Garden' '" + wav.string() +
                          "' --seconds 300");
    ASSERT_EQ(run.Status, 0) << run.Err;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.channels, 2);
    // Two channels, so the buffer holds twice the frame count, interleaved left then right.
    std::vector<double> frames(static_cast<size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_double(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    double power[2] = {0, 0};
    for (size_t i = 0; i < frames.size(); ++i)
        power[i % 2] += frames[i] * frames[i];
    ASSERT_GT(power[0], 0);
    ASSERT_GT(power[1], 0);
    // The power ratio in decibels must stay within 3: left power 2.0 against right 1.0 gives 10 *
    // log10(2), about 3.01, and just fails.
    EXPECT_LE(std::abs(10 * std::log10(power[0] / power[1])), 3.0);
}

} // namespace
