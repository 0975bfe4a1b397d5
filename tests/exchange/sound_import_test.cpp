// Sound files of every format into a real record store, on files made here
// with sox, lame and opusenc: lossless ones sample for sample as sox itself
// decodes them, lossy ones at their length and level, WAVs as they are,
// damaged files refused with nothing stored, loudness levelled without
// clipping, a cancel or a full disk leaving no row; and the tool.
#include "audio/riff_reader.h"
#include "exchange/package_exchange.h"
#include "exchange/sound_import.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "support/wave_image.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Asks the shell's `command -v` whether the program can be run; only exit status 0 counts, and all
// output is discarded. Tests use this to skip themselves, or single cases, when sox, lame or
// opusenc is absent.
bool HasProgram(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

TBytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, since the stream buffer reports end of file at
    // once.
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The samples of a PCM image, as integers of its own depth.
struct TPcm {
    int Rate = 0, Channels = 0, Bits = 0;
    std::vector<int32_t> Samples;
};
// A header that ReadWaveInfo refuses gives a TPcm with all fields zero and no samples.
TPcm Decode(const TBytes& image)
{
    const std::optional<TWaveInfo> info = ReadWaveInfo(image);
    if (!info)
        return {};
    const WAVEFORMATEX& f = info->Format.Header();
    TPcm pcm{int(f.nSamplesPerSec), f.nChannels, f.wBitsPerSample, {}};
    const int bytes = f.wBitsPerSample / 8;
    // Steps one sample at a time through the data chunk and stops at the last whole sample, so a
    // trailing partial sample is dropped.
    for (uint32_t at = info->DataOffset; at + bytes <= info->DataOffset + info->DataBytes; at += bytes) {
        uint32_t v = 0;
        for (int b = 0; b < bytes; ++b)
            v |= uint32_t(image[at + b]) << (8 * b);
        // Shifts the little-endian value to the top of 32 bits, then shifts it back arithmetically
        // to sign-extend it: a 16-bit 0xFFFF becomes 0xFFFF0000, which is -65536 as int32, and
        // shifting right by 16 gives -1.
        pcm.Samples.push_back(int32_t(v << (32 - 8 * bytes)) >> (32 - 8 * bytes));
    }
    return pcm;
}

double Normalised(const TPcm& pcm, size_t i)
{
    // Divides by 2^(Bits-1), so full scale maps to [-1, 1): at 16 bits, -32768 gives -1.0 and
    // 16384 gives 0.5.
    return pcm.Samples[i] / double(1 << (pcm.Bits - 1));
}

double RmsDb(const TPcm& pcm)
{
    double sum = 0;
    for (size_t i = 0; i < pcm.Samples.size(); ++i)
        sum += Normalised(pcm, i) * Normalised(pcm, i);
    // Mean square over every sample of every channel, in dB of full scale: a constant 0.5 gives
    // 10·log10(0.25) ≈ -6.02 dB.
    return 10 * std::log10(sum / double(pcm.Samples.size()));
}

struct TLoudness {
    // Lufs is the gated integrated loudness; TruePeak is linear, where 1.0 is full scale, and is
    // taken over all channels.
    double Lufs = 0, TruePeak = 0;
};
// A sound shorter than the meter's 400 ms block is measured as it sounds
// over and over: its loudness while it plays.
TLoudness Measure(const TPcm& pcm)
{
    // The meter is opened at the image's own channel count and rate, with both the integrated and
    // the true-peak measurements enabled.
    ebur128_state* st = ebur128_init(unsigned(pcm.Channels), static_cast<unsigned long>(pcm.Rate),
                                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    // libebur128 takes interleaved frames, which is the order the samples are already in, so they
    // are only normalised.
    std::vector<double> frames(pcm.Samples.size());
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = Normalised(pcm, i);
    // Whole frames in the sound, which is the length of one pass.
    const size_t count = frames.size() / pcm.Channels;
    // Adds the whole sound again and again until at least 4 s have been fed. A 0.3 s sound at
    // 44100 Hz has 13230 frames, so 14 passes are made (about 4.2 s), enough blocks for an
    // integrated loudness.
    for (size_t played = 0; played < size_t(pcm.Rate) * 4; played += count)
        ebur128_add_frames_double(st, frames.data(), count);
    TLoudness result;
    ebur128_loudness_global(st, &result.Lufs);
    for (int c = 0; c < pcm.Channels; ++c) {
        double peak = 0;
        ebur128_true_peak(st, unsigned(c), &peak);
        // Keeps the largest true peak over all channels, starting from 0.
        result.TruePeak = std::max(result.TruePeak, peak);
    }
    ebur128_destroy(&st);
    return result;
}

// Each test gets a fresh scratch folder under /tmp, with the record store opened in its data
// subfolder; the tool tests point the tool at that same folder.
class SoundImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasProgram("sox"))
            GTEST_SKIP() << "sox makes the test files";
        // mkdtemp fills in the Xs in place, so the pattern must be a writable array rather than a
        // literal.
        char pattern[] = "/tmp/sound-import-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_tables.Open(m_dir / "data");
    }
    void TearDown() override
    {
        m_tables.Close();
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    fs::path File(const std::string& name) const { return m_dir / name; }
    // Runs a shell command in the scratch folder; {} stands for its path.
    void Make(std::string command) const
    {
        // Built in steps: GCC 12's optimiser sees false overlaps in "'" + text.
        std::string quoted = "'";
        // The folder is single-quoted so the shell takes it as one word.
        quoted += m_dir.string();
        quoted += "'";
        // Every {} is replaced, each search starting again from the front. This ends because
        // mkdtemp's letters and digits put no braces into the folder name.
        for (size_t at; (at = command.find("{}")) != std::string::npos;)
            command.replace(at, 2, quoted);
        // Running from inside the scratch folder lets commands name their files without a path.
        std::string line = "cd ";
        line += quoted;
        line += " && ";
        line += command;
        line += " 2>/dev/null";
        // A nonzero shell status fails the test and returns from Make only; the calling test body
        // carries on.
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
    TBytes Stored(int32_t soundNo)
    {
        // Leaves the table cursor on that row, so later field reads such as tblSoundsName and
        // tblSoundsCategory see the same sound.
        m_tables.tblSounds->GotoBookmark(TBookmark{soundNo});
        return m_tables.tblSounds->ReadBlob("Sound");
    }
    int SoundCount()
    {
        // Refresh first, so that rows written by an import or by the tool process are counted.
        m_tables.tblSounds->Refresh();
        return m_tables.tblSounds->RecordCount();
    }
    // sox's own decode of a file to whole samples of `bits`, undithered.
    TPcm SoxDecode(const std::string& name, int bits) const
    {
        // -D turns dithering off, so sox's reference is plain rounding at the same depth as the
        // stored image and can be compared sample for sample.
        Make("sox " + name + " -D -b " + std::to_string(bits) + " -e signed-integer -t wav sox-" + name + ".wav");
        return Decode(ReadFile(File("sox-" + name + ".wav")));
    }

    fs::path m_dir;
    TLibraryTables m_tables;
};

struct TLosslessCase {
    const char* Name;
    const char* Synth; // sox options before the file name
    // Bits is the depth the store is expected to keep, which is not always the source's own depth.
    int Rate, Channels, Bits;
    int32_t Tolerance; // a deeper source rounded to 24 bits
};

TEST_F(SoundImport, LosslessFilesAreStoredSampleForSampleAtTheirOwnRateDepthAndChannels)
{
    // The float and 32-bit integer sources are expected at 24 bits, within one step of sox's
    // rounding.
    const TLosslessCase cases[] = {
        {"mono16.flac", "-r 22050 -b 16 -c 1", 22050, 1, 16, 0},
        {"stereo24.flac", "-r 96000 -b 24 -c 2", 96000, 2, 24, 0},
        {"stereo16.aiff", "-r 48000 -b 16 -c 2", 48000, 2, 16, 0},
        {"mono24.aif", "-r 22050 -b 24 -c 1", 22050, 1, 24, 0},
        {"float.aifc", "-r 48000 -e floating-point -b 32 -c 2", 48000, 2, 24, 1},
        {"deep32.aiff", "-r 44100 -e signed-integer -b 32 -c 1", 44100, 1, 24, 1},
    };
    for (const TLosslessCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Make(std::string("sox -n ") + c.Synth + " " + c.Name + " synth 1.5 pinknoise sine 440 gain -4");
        const TImportedSound sound = ImportSoundFile(m_tables, File(c.Name));
        // The stored name drops the extension: "stereo24.flac" gives "stereo24".
        EXPECT_EQ(sound.Name, fs::path(c.Name).stem().string());
        // Every non-WAV source is converted; an empty Summary means nothing such as a resample or
        // mixdown was reported.
        EXPECT_TRUE(sound.Converted);
        EXPECT_EQ(sound.Summary, "");
        // The RIFF size counts the whole image, an odd data chunk's pad byte too.
        const TBytes image = Stored(sound.SoundNo);
        // mono24.aif has 1.5 × 22050 × 3 = 99225 data bytes, an odd count, so the image needs a
        // pad byte to come out even.
        EXPECT_EQ(image.size() % 2, 0u);
        // Bytes 4 to 7 are the little-endian RIFF size, which must equal the whole image less its
        // 8-byte RIFF header.
        EXPECT_EQ(image[4] | image[5] << 8 | image[6] << 16 | uint32_t(image[7]) << 24, image.size() - 8);
        const TPcm stored = Decode(image);
        EXPECT_EQ(std::tie(stored.Rate, stored.Channels, stored.Bits), std::tie(c.Rate, c.Channels, c.Bits));
        // For example, 96000 Hz stereo gives 144000 frames × 2 = 288000 samples.
        EXPECT_EQ(stored.Samples.size(), size_t(1.5 * c.Rate) * c.Channels);
        const TPcm source = SoxDecode(c.Name, c.Bits);
        ASSERT_EQ(source.Samples.size(), stored.Samples.size());
        int32_t worst = 0;
        for (size_t i = 0; i < source.Samples.size(); ++i)
            worst = std::max(worst, std::abs(source.Samples[i] - stored.Samples[i]));
        EXPECT_LE(worst, c.Tolerance);
        const std::optional<TStoredSoundShape> shape = StoredSoundShape(m_tables, sound.SoundNo);
        ASSERT_TRUE(shape);
        EXPECT_NEAR(shape->Seconds, 1.5, 1e-9);
        EXPECT_EQ(std::tie(shape->Rate, shape->Channels, shape->Bits), std::tie(c.Rate, c.Channels, c.Bits));
    }
    // A sound number with no row gives no shape.
    EXPECT_FALSE(StoredSoundShape(m_tables, 9999));
}

TEST_F(SoundImport, LossyFilesAreStoredAtTheirLengthAndLevel)
{
    // One 3 s stereo reference is encoded by every codec; its RMS level is the yardstick for the
    // decoded copies.
    Make("sox -n -r 44100 -b 16 -c 2 source.wav synth 3 pinknoise sine 440 gain -12");
    const TPcm source = Decode(ReadFile(File("source.wav")));
    struct TCase {
        const char* Program;
        const char* Name;
        const char* Encode;
    } const cases[] = {
        {"lame", "lossy.mp3", "lame --quiet -b 192 source.wav lossy.mp3"},
        {"sox", "lossy.ogg", "sox source.wav lossy.ogg"},
        {"opusenc", "lossy.opus", "opusenc --quiet source.wav lossy.opus"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only that codec's case is skipped when its encoder is missing.
        if (!HasProgram(c.Program))
            continue;
        Make(c.Encode);
        const TImportedSound sound = ImportSoundFile(m_tables, File(c.Name));
        EXPECT_EQ(sound.Name, "lossy");
        const TPcm stored = Decode(Stored(sound.SoundNo));
        EXPECT_EQ(stored.Channels, 2);
        EXPECT_EQ(stored.Bits, 16);
        // Seconds are samples ÷ channels ÷ rate.
        const double seconds = double(stored.Samples.size()) / stored.Channels / stored.Rate;
        EXPECT_NEAR(seconds, 3.0, 0.06); // the codecs' padding at most
        EXPECT_NEAR(RmsDb(stored), RmsDb(source), 1.0);
    }
}

TEST_F(SoundImport, APlayableWavIsStoredByteForByteUnderItsWholeName)
{
    // A WAV keeps its whole name, extension and case included, unlike a converted file.
    for (const auto& [name, synth] :
         {std::pair{"Rain.WAV", "-r 32000 -b 8 -c 1"}, {"deep.wav", "-r 96000 -b 24 -c 2"}}) {
        Make(std::string("sox -n ") + synth + " " + name + " synth 0.5 brownnoise");
        const TImportedSound sound = ImportSoundFile(m_tables, File(name));
        EXPECT_EQ(sound.Name, name);
        EXPECT_FALSE(sound.Converted);
        // The stored blob is the file itself, unchanged.
        EXPECT_EQ(Stored(sound.SoundNo), ReadFile(File(name)));
        // Stored left the cursor on the new row, so these fields are that sound's.
        EXPECT_EQ(m_tables.tblSoundsName->AsString(), name);
        // With no category asked for, the row's category is -1.
        EXPECT_EQ(m_tables.tblSoundsCategory->AsInteger(), -1);
    }

    // Extensions match regardless of case, and a bare "wav" with no dot is not taken.
    for (const auto& [name, importable] : {std::pair{"a.FLAC", true},
                                           {"b.Opus", true},
                                           {"c.aifc", true},
                                           {"d.mp3", true},
                                           {"e.txt", false},
                                           {"wav", false}})
        EXPECT_EQ(IsImportableSoundFile(name), importable) << name;
}

TEST_F(SoundImport, ADamagedFileIsNamedAndNothingOfItStored)
{
    // cut.flac is the first 60000 bytes of a 5 s FLAC, noise.ogg is random bytes, empty.mp3 has
    // zero length, and nan.wav is a 32-bit float sine.
    Make("sox -n -r 44100 -b 16 -c 2 whole.flac synth 5 pinknoise && head -c 60000 whole.flac > cut.flac && "
         "head -c 4000 /dev/urandom > noise.ogg && : > empty.mp3 && "
         "sox -n -r 44100 -e floating-point -b 32 -c 1 nan.wav synth 1 sine 440 gain -6");
    {
        // One sample of the float WAV is not a number.
        std::fstream nan(File("nan.wav"), std::ios::binary | std::ios::in | std::ios::out);
        const float notANumber = std::nanf("");
        // Overwrites four bytes, 400 bytes back from the end, with a NaN float.
        nan.seekp(-400, std::ios::end);
        nan.write(reinterpret_cast<const char*>(&notANumber), sizeof notANumber);
    }
    const int before = SoundCount();
    TSoundImportOptions levelled;
    levelled.LoudnessLufs = -23;
    // nan.wav appears twice so that both the plain path and the loudness-levelling path must
    // refuse it.
    for (const auto& [name, options] : {std::pair{"cut.flac", TSoundImportOptions{}},
                                        {"noise.ogg", {}},
                                        {"empty.mp3", {}},
                                        {"absent.wav", {}},
                                        {"nan.wav", {}},
                                        {"nan.wav", levelled}}) {
        SCOPED_TRACE(name);
        try {
            ImportSoundFile(m_tables, File(name), options);
            ADD_FAILURE() << "imported";
        } catch (const ESoundImportError& e) {
            // Every refusal names the file, including absent.wav, which does not exist.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        // The row count is checked after every case, so no failed import leaves a row behind.
        EXPECT_EQ(SoundCount(), before);
    }
}

TEST_F(SoundImport, LoudnessIsEvenedOutWithoutEverClipping)
{
    struct TCase {
        const char* Synth;
        double Target;
        // For example, pink noise already at -1 dB cannot reach -5 LUFS without its true peak
        // passing full scale.
        bool Reached; // false: the true peak holds the gain back
    } const cases[] = {
        {"synth 4 pinknoise gain -30", -23, true},
        {"synth 4 pinknoise sine 300 gain -2", -23, true},
        {"synth 4 pinknoise gain -1", -5, false},
        {"synth 0.3 sine 300-3000 gain -40", -23, true}, // too short for an integrated loudness
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Synth);
        Make(std::string("sox -n -r 44100 -b 16 -c 2 level.wav ") + c.Synth);
        TSoundImportOptions options;
        options.LoudnessLufs = c.Target;
        const TImportedSound sound = ImportSoundFile(m_tables, File("level.wav"), options);
        EXPECT_TRUE(sound.Converted);
        EXPECT_EQ(sound.Name, "level");
        const TPcm stored = Decode(Stored(sound.SoundNo));
        const TLoudness loudness = Measure(stored);
        // A reached target must land within 1 LU; a held-back one must stay at least 1 LU short.
        if (c.Reached)
            EXPECT_NEAR(loudness.Lufs, c.Target, 1.0);
        else
            EXPECT_LT(loudness.Lufs, c.Target - 1.0);
        // A true peak of 1.0 linear is 0 dBTP.
        EXPECT_LE(loudness.TruePeak, 1.0);
        for (int32_t s : stored.Samples)
            ASSERT_TRUE(s > -32768 && s < 32767) << "clipped";
    }

    // Silence has no loudness to even out, and the import says so.
    Make("sox -n -r 44100 -b 16 -c 1 hush.wav trim 0 1");
    TSoundImportOptions options;
    options.LoudnessLufs = -23;
    const TImportedSound hush = ImportSoundFile(m_tables, File("hush.wav"), options);
    EXPECT_NE(hush.Summary.find("silent"), std::string::npos) << hush.Summary;
}

TEST_F(SoundImport, ACancelOrARefusalLeavesNoRow)
{
    Make("sox -n -r 44100 -b 16 -c 2 long.flac synth 20 pinknoise");
    const int before = SoundCount();
    int calls = 0;
    // The progress callback returns false on its third call. The import must stop at once, return
    // SoundNo 0 and write no row.
    const TImportedSound cancelled =
        ImportSoundFile(m_tables, File("long.flac"), {}, [&](double) { return ++calls < 3; });
    EXPECT_EQ(cancelled.SoundNo, 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(SoundCount(), before);

    // The store's largest value holds the image and the row's other fields.
    const int64_t image = 44 + 20 * 44100 * 4;
    sqlite3_limit(m_tables.Database.Handle(), SQLITE_LIMIT_LENGTH, int(image));
    try {
        ImportSoundFile(m_tables, File("long.flac"));
        ADD_FAILURE() << "imported past the store's largest value";
    } catch (const EPackageRoomError& e) {
        EXPECT_NE(std::string(e.what()).find("long.flac"), std::string::npos) << e.what();
    }
    EXPECT_EQ(SoundCount(), before);
}

// The room asked for is what the store writes for the sound (its image and
// the log's copy of it, with a little over), and the message gives sizes as
// they are.
TEST_F(SoundImport, AnImportIsRefusedOnlyWhenItsSoundWouldNotFit)
{
    Make("sox -n -r 44100 -b 16 -c 1 small.wav synth 0.1 sine 500 && "
         "sox -n -r 44100 -b 16 -c 2 long.flac synth 20 pinknoise");
    constexpr uint64_t Mb = uint64_t{1} << 20;
    // 3528044 bytes is 3.36 MiB, shown as "3.4 MB"; adding 1 MiB of free space gives 4.36, shown
    // as "4.4 MB".
    const uint64_t longImage = 44 + 20 * 44100 * 4; // 3.4 MB
    const struct {
        const char* Name;
        uint64_t Free;
        const char* Named; // in the refusal; nullptr: imported
    } cases[] = {
        {"small.wav", 6 * Mb, nullptr},
        {"small.wav", 100 * 1024, "its sound takes 9 kB"},
        {"long.flac", longImage + Mb, "its sound takes 3.4 MB"},
        {"long.flac", longImage + Mb, "and 4.4 MB are free"},
        {"long.flac", 2 * longImage + 8 * Mb, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " with " + std::to_string(c.Free) + " bytes free");
        const int before = SoundCount();
        // Stands in for the disk query: it ignores the path and reports a fixed number of free
        // bytes.
        const auto freeBytes = [&](const fs::path&) { return c.Free; };
        try {
            EXPECT_GT(ImportSoundFile(m_tables, File(c.Name), {}, {}, freeBytes).SoundNo, 0);
            EXPECT_EQ(c.Named, nullptr) << "imported";
        } catch (const EPackageRoomError& e) {
            // An unexpected refusal ends the test, since the loop's later checks would mean
            // nothing after it.
            ASSERT_NE(c.Named, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
            EXPECT_EQ(SoundCount(), before);
        }
    }
}

// Files that would hold the decoder for ever, lose their end or all but
// their first stream without a word, or pass junk off as sound: each is
// refused at once, by the tool, naming the file and what is wrong. A run
// that does not end within minutes counts as a hang.
TEST_F(SoundImport, AFileThatWouldHangOrHideItsDamageIsRefusedByName)
{
    const auto write = [&](const std::string& name, TBytes bytes, const char* form = nullptr) {
        // Overwrites the form tag and sets the size field to all ones, the way RF64 files mark a
        // size held elsewhere.
        if (form) { // a RIFF image made an RF64 one
            std::copy(form, form + 4, bytes.begin());
            std::fill(bytes.begin() + 4, bytes.begin() + 8, 0xFF);
        }
        std::ofstream(File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // LIST chunks as damaged files had them: one stating 600 MB in a file of
    // a hundred bytes, and one within the file whose parts overrun it.
    TBytes list{'(', 0};
    list.resize(87, 0xFF);
    list[68] = 0xEF;
    write("listed.wav", TRiffBuilder().Chunk("LIST", list, 600000000).Build());
    write("parts.wav", TRiffBuilder().Chunk("LIST", list).Build());
    write("parts64.wav", TRiffBuilder().Chunk("LIST", list).Build(), "RF64");
    // Text with a few MPEG layer I frames in it, as a program file has.
    TBytes script;
    // 400 copies of the 54-byte script text, then six 64-byte stretches that each open with a
    // frame header, then 10 bytes of 'x': 21994 bytes in all.
    for (int i = 0; i < 400; ++i)
        for (char ch : std::string("#!/bin/sh\n# not a sound at all, only a script renamed\n"))
            script.push_back(uint8_t(ch));
    for (int i = 0; i < 6; ++i) {
        const TBytes frame{0xFF, 0xFF, 0x25, 0xC2};
        script.insert(script.end(), frame.begin(), frame.end());
        script.resize(script.size() + 60, 0);
    }
    script.resize(script.size() + 10, 'x');
    write("script.mp3", script);
    // Only the start of an ftyp box, 12 bytes long.
    write("song.m4a", {0, 0, 0, 32, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '});
    // At 5 s of 16-bit stereo, each file states 5 × 44100 × 4 = 882000 bytes of sound, but each is
    // cut to 300000. AIFF's SSND chunk counts 8 more bytes, its offset and block size fields.
    Make("sox -n -r 44100 -b 16 -c 2 whole.aiff synth 5 pinknoise && head -c 300000 whole.aiff > cut.aiff && "
         "sox whole.aiff whole.w64 && head -c 300000 whole.w64 > cut.w64 && "
         "sox whole.aiff whole.au && head -c 300000 whole.au > cut.au && "
         "sox -n -r 44100 -b 16 -c 1 whole.flac synth 1 sine 300 && "
         "mkfifo pipe.wav && ln -s /dev/zero zero.wav");
    // A FLAC stating 2^36 frames in 20 kB.
    TBytes flac = ReadFile(File("whole.flac"));
    // STREAMINFO's 36-bit total-sample count sits in the low nibble of byte 21 and in bytes 22 to
    // 25; setting all of its bits gives 2^36 - 1 = 68719476735.
    flac[21] |= 0x0F;
    std::fill(flac.begin() + 22, flac.begin() + 26, 0xFF);
    write("huge.flac", flac);
    struct TCase {
        const char* Name;
        const char* Named;
    };
    std::vector<TCase> cases = {
        {"listed.wav", "a LIST chunk runs past its end"},
        {"parts.wav", "a LIST chunk holds a part that runs past"},
        {"parts64.wav", "a LIST chunk holds a part that runs past"},
        {"script.mp3", "it is not MPEG audio"},
        {"cut.aiff", "of the 882008 bytes of sound it states"},
        {"cut.w64", "of the 882000 bytes of sound it states"},
        {"cut.au", "of the 882000 bytes of sound it states"},
        {"huge.flac", "it states 68719476735 frames"},
        {"pipe.wav", "it is a pipe (FIFO)"},
        {"zero.wav", "it is a device"},
        {"song.m4a", "this kind of sound file is not read"},
    };
    // The Opus cases are added only when opusenc exists: two streams joined end to end, a stream
    // cut mid-page at 20000 bytes, and a stream cut on a page boundary.
    if (HasProgram("opusenc")) {
        Make("sox -n -r 48000 -b 16 -c 2 a.wav synth 3 pinknoise && sox -n -r 48000 -b 16 -c 2 b.wav synth 2 sine 300 "
             "&& opusenc --quiet a.wav a.opus && opusenc --quiet b.wav b.opus && cat a.opus b.opus > chain.opus && "
             "head -c 20000 a.opus > cut.opus");
        // Cut after its third page, at a page's end.
        const TBytes opus = ReadFile(File("a.opus"));
        size_t at = 0;
        for (int page = 0; page < 3; ++page) {
            // In an Ogg page header, byte 26 is the segment count and the lacing values follow
            // from byte 27. The next page starts after the header, the lacing table and the sum of
            // those values: one segment of 19 bytes gives 27 + 1 + 19 = 47.
            const size_t segments = opus.at(at + 26), lacing = at + 27;
            at = lacing + segments;
            for (size_t i = 0; i < segments; ++i)
                at += opus.at(lacing + i);
        }
        write("pages.opus", TBytes(opus.begin(), opus.begin() + std::ptrdiff_t(at)));
        cases.push_back({"chain.opus", "it holds 2 streams"});
        cases.push_back({"cut.opus", "its last page is cut short"});
        cases.push_back({"pages.opus", "it ends before its stream's last page"});
    }
    // The store is closed so that the tool's process opens it alone.
    m_tables.Close();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // timeout kills a hang after 600 s with status 124. The tool's status goes to a file, and
        // because echo runs last, Make's own check passes whatever the tool returns.
        Make(std::string("timeout 600 '") + AMBITONE_TOOL_PATH + "' import-sound {}/data " + c.Name +
             " >out.txt 2>err.txt; echo $? > status.txt");
        const TBytes status = ReadFile(File("status.txt")), err = ReadFile(File("err.txt"));
        EXPECT_EQ(std::string(status.begin(), status.end()), "1\n") << "0: imported, 124: still running";
        const std::string message(err.begin(), err.end());
        // rfind at position 0 returns 0 only when the message begins with "name: ".
        EXPECT_EQ(message.rfind(std::string(c.Name) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.Named), std::string::npos) << message;
        // Rules out a refusal worded in megabytes, the way the room refusals are.
        EXPECT_EQ(message.find("MB"), std::string::npos) << message;
    }
    m_tables.Open(m_dir / "data");
    // Not one case left a row.
    EXPECT_EQ(SoundCount(), 0);
}

TEST_F(SoundImport, TheToolImportsTheRestAndNamesEachFailure)
{
    // bad.ogg is random bytes; quad.flac has 4 channels, so it must be mixed down.
    Make("sox -n -r 44100 -b 16 -c 1 good.flac synth 1 sine 500 && sox good.flac good.wav && "
         "head -c 3000 /dev/urandom > bad.ogg && sox -n -r 22050 -c 4 quad.flac synth 0.2 sine 300 gain -10");
    for (const char* name : {"Nature", "Birds"}) {
        // Nature is made at the root, since the table is empty. Birds takes its parent from the
        // current row, which after the first Post is Nature.
        const int32_t parent = m_tables.tblCategory->IsEmpty() ? 0 : m_tables.tblCategoryRecordNo->AsInteger();
        TEditScope append(*m_tables.tblCategory, TEditScope::Append);
        m_tables.tblCategoryName->SetAsString(name);
        m_tables.tblCategoryParentNo->SetAsInteger(parent);
        append.Post();
    }
    // The cursor is still on the Birds row just posted.
    const int32_t birds = m_tables.tblCategoryRecordNo->AsInteger();
    m_tables.Close();
    const std::string tool = std::string("'") + AMBITONE_TOOL_PATH + "' import-sound {}/data ";
    const auto run = [&](const std::string& args) {
        Make(tool + args + " >out.txt 2>err.txt; echo $? > status.txt");
        const auto text = [&](const char* name) {
            const TBytes bytes = ReadFile(File(name));
            return std::string(bytes.begin(), bytes.end());
        };
        // The exit status, then standard output, then "|", then standard error, so one string
        // compares all three.
        return text("status.txt") + text("out.txt") + "|" + text("err.txt");
    };
    const std::string mixed = run("good.flac bad.ogg good.wav quad.flac");
    // The batch goes on past bad.ogg: the three good files get rows 1 to 3, the mixdown is
    // reported on standard output, and the one failure makes the status 1.
    EXPECT_EQ(mixed.substr(0, mixed.find('|')),
              "1\nSoundNo=1\nSoundNo=2\nSoundNo=3\n\"quad.flac\" was mixed down from 4 channels to stereo.\n");
    EXPECT_NE(mixed.find("bad.ogg", mixed.find('|')), std::string::npos) << mixed;
    // An unknown category path stops the run before any import, with nothing on standard output.
    EXPECT_EQ(run("good.flac --category No/Such"), "1\n|ambitone-tool: no category \"No/Such\"\n");
    // The path resolves to Birds under Nature, and -20 LUFS levelling succeeds with status 0.
    EXPECT_EQ(run("good.flac --category Nature/Birds --loudness -20"), "0\nSoundNo=4\n|");
    m_tables.Open(m_dir / "data");
    EXPECT_EQ(SoundCount(), 4);
    // The last row is the fourth sound, filed under Birds and named after good.flac's stem.
    m_tables.tblSounds->Last();
    EXPECT_EQ(m_tables.tblSoundsCategory->AsInteger(), birds);
    EXPECT_EQ(m_tables.tblSoundsName->AsString(), "good");
}

} // namespace
