// A stored image written out for other programs: after the ending-pop
// repair cut it, its sizes state what its bytes hold, and sox reads it
// whole without complaint; an image whose sizes are right stays as stored.
#include "audio/riff_reader.h"
#include "audio/wave_export.h"
#include "wave_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

uint32_t Le32(const TBytes& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// What a shell command prints, standard error included.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
            text += buffer.data();
        ::pclose(pipe);
    }
    return text;
}

struct TExportCase {
    const char* Name;
    TBytes Image;
    uint32_t Frames;   // whole frames its data holds, and what sox must count
    bool AsStored;     // its sizes are right already
    size_t FactAt = 0; // where a fact count lies, if any
};

// 100 frames of 16-bit stereo after a 44-byte header, then a LIST chunk.
const TRiffBuilder kListAfterData =
    TRiffBuilder().Fmt(TWaveFormat::Pcm(2, 22050, 16).Header()).Data(PatternBytes(400)).List("INFO", PatternBytes(12));
// 101 frames of 8-bit mono after a fact chunk counting them; the data pads.
const TRiffBuilder kOddWithFact =
    TRiffBuilder().Fmt(TWaveFormat::Pcm(1, 8000, 8).Header()).Chunk("fact", {101, 0, 0, 0}).Data(PatternBytes(101));

} // namespace

TEST(WaveExport, SizesStateWhatTheImageHolds)
{
    const bool haveSox = std::system("sox --version >/dev/null 2>&1") == 0;
    const TExportCase cases[] = {
        {"whole", kListAfterData.Build(), 100, true},
        {"cut inside the data, within a frame", kListAfterData.Build(406), 90, false},
        // The chunk cut short after the data is left out.
        {"cut inside the chunk after the data", kListAfterData.Build(454), 100, false},
        {"whole, odd, with fact", kOddWithFact.Build(), 101, true, 44},
        {"cut, odd, with fact", kOddWithFact.Build(56 + 51), 51, false, 44},
        {"not a wave", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'j', 'u', 'n', 'k'}, 0, true},
    };
    TTempDir dir;
    for (const TExportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes out = ExportWaveImage(c.Image);
        if (c.AsStored) {
            EXPECT_EQ(out, c.Image);
        }
        EXPECT_EQ(ExportWaveImage(out), out) << "a written image states its sizes already";
        if (c.Frames == 0)
            continue;
        const std::optional<TWaveInfo> stored = ReadWaveInfo(c.Image), written = ReadWaveInfo(out);
        ASSERT_TRUE(stored && written);
        const uint32_t offset = written->DataOffset, dataBytes = Le32(out, offset - 4);
        EXPECT_EQ(dataBytes / written->Format->nBlockAlign, c.Frames);
        EXPECT_LE(offset + dataBytes, out.size());
        EXPECT_EQ(Le32(out, 4), out.size() - 8);
        EXPECT_TRUE(std::equal(out.begin() + offset, out.begin() + offset + dataBytes, c.Image.begin() + offset))
            << "the samples as stored";
        if (c.FactAt != 0) {
            EXPECT_EQ(Le32(out, c.FactAt), c.Frames);
        }
        if (!haveSox)
            continue;
        std::string file = "'"; // built in steps: GCC's optimiser warns of a false overlap in "'" + path
        file += dir.Write("export.wav", out).string();
        file += '\'';
        EXPECT_EQ(Output("sox --i -s " + file), std::to_string(c.Frames) + "\n");
        EXPECT_EQ(Output("sox " + file + " -n"), "") << "sox reads it without a warning";
    }
}

TEST(WaveExport, AnImageReadInPiecesIsWrittenAsTheWholeImageWouldBe)
{
    // Longer than an image that is read whole: 17 MB of data.
    const size_t data = size_t{17} << 20;
    const TRiffBuilder listAfter = TRiffBuilder()
                                       .Fmt(TWaveFormat::Pcm(2, 22050, 16).Header())
                                       .Data(PatternBytes(data))
                                       .List("INFO", PatternBytes(12));
    const uint32_t oddFrames = static_cast<uint32_t>(data + 1);
    const TRiffBuilder oddWithFact = TRiffBuilder()
                                         .Fmt(TWaveFormat::Pcm(1, 8000, 8).Header())
                                         .Chunk("fact", {uint8_t(oddFrames), uint8_t(oddFrames >> 8),
                                                         uint8_t(oddFrames >> 16), uint8_t(oddFrames >> 24)})
                                         .Data(PatternBytes(data + 1));
    const size_t listWhole = listAfter.Build().size();
    const struct {
        const char* Name;
        TBytes Image;
    } cases[] = {
        {"whole", listAfter.Build()},
        {"cut inside the data, within a frame", listAfter.Build(44 + data / 2 + 2)},
        {"cut inside the chunk after the data", listAfter.Build(listWhole - 6)},
        {"whole, odd, with fact", oddWithFact.Build()},
        {"cut, odd, with fact", oddWithFact.Build(56 + data / 2 + 1)},
        {"short", kListAfterData.Build(406)},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        size_t largest = 0;
        const std::filesystem::path file = dir.Path() / "pieces.wav";
        WriteWaveExport(file, c.Image.size(), [&](uint64_t offset, uint8_t* out, size_t size) {
            ASSERT_LE(offset + size, c.Image.size());
            largest = std::max(largest, size);
            std::copy_n(c.Image.begin() + std::ptrdiff_t(offset), size, out);
        });
        std::ifstream in(file, std::ios::binary);
        const TBytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written == ExportWaveImage(c.Image));
        EXPECT_LE(largest, std::min(c.Image.size(), size_t{16} << 20));
    }
}
