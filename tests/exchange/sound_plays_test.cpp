// Every sound the import stores plays on the sound device, or its file is
// refused naming why: a rate beyond the device's is resampled, more than two
// channels are mixed down, a float sound that would clip is scaled down, and
// a rate no sample may have or a sound longer than the mixer holds is
// refused. Each stored sample is played on the loopback device, its pitch
// and length measured.
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "audio/riff_reader.h"
#include "base/clock.h"
#include "exchange/sound_import.h"
#include "store/library_tables.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double ToneHz = 1000;
constexpr double ToneSeconds = 0.5;

// A tone of ToneHz written by libsndfile, each channel at its own amplitude
// (above 1 for a float file that peaks beyond full scale).
void WriteTone(const fs::path& file, int format, int rate, const std::vector<double>& amplitudes)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = int(amplitudes.size());
    info.format = format;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    const auto frames = size_t(ToneSeconds * rate);
    std::vector<double> samples(frames * amplitudes.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < amplitudes.size(); ++c)
            samples[f * amplitudes.size() + c] =
                amplitudes[c] * std::sin(2 * std::numbers::pi * ToneHz * double(f) / rate);
    EXPECT_EQ(sf_writef_double(out, samples.data(), sf_count_t(frames)), sf_count_t(frames));
    sf_close(out);
}

void WriteBytes(const fs::path& file, const TBytes& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TBytes ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// What the loopback device plays of an image: the pitch of its left channel
// by its zero crossings, and how long it sounds.
struct THeard {
    double Hz = 0, Seconds = 0;
};
THeard Play(const TBytes& image)
{
    TVirtualClock clock;
    TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
    TMMDSWaveMixer mixer(*loopback.Backend, clock);
    ApplyMainMixerSettings(mixer);
    TMMDSMixChannel channel(&mixer);
    ApplyChannelSettings(channel, 1);
    channel.Sound3D().Position().Assign(0, 0, 1);
    channel.Wave().LoadFromBytes(image);
    channel.Play();
    const int rate = loopback.Renderer->SampleRate();
    std::vector<int16_t> block(size_t(rate / 100) * 2);
    int64_t at = 0, first = -1, last = -1, crossings = 0;
    int sign = 0;
    for (int ms = 0; ms < 2000; ms += 10, clock.Advance(10)) {
        loopback.Renderer->Render(block.data(), rate / 100);
        for (size_t i = 0; i < block.size(); i += 2, ++at) {
            const int s = block[i];
            if (std::abs(s) < 200)
                continue;
            first = first < 0 ? at : first;
            last = at;
            crossings += sign != 0 && (s > 0 ? 1 : -1) != sign;
            sign = s > 0 ? 1 : -1;
        }
    }
    if (first < 0)
        return {};
    const double seconds = double(last - first + 1) / rate;
    return {double(crossings) / 2 / seconds, seconds};
}

// The largest sample of each channel of a stored 16- or 24-bit image, of
// full scale.
std::vector<double> ChannelPeaks(const TBytes& image)
{
    const std::optional<TWaveInfo> info = ReadWaveInfo(image);
    if (!info)
        return {};
    const WAVEFORMATEX& f = info->Format.Header();
    const int bytes = f.wBitsPerSample / 8;
    std::vector<double> peaks(f.nChannels, 0.0);
    size_t index = 0;
    for (uint32_t at = info->DataOffset; at + bytes <= info->DataOffset + info->DataBytes; at += bytes, ++index) {
        uint32_t v = 0;
        for (int b = 0; b < bytes; ++b)
            v |= uint32_t(image[at + b]) << (8 * b);
        const int32_t s = int32_t(v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
        double& peak = peaks[index % f.nChannels];
        peak = std::max(peak, std::abs(s) / double(1 << (8 * bytes - 1)));
    }
    return peaks;
}

class SoundPlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sound-plays-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_tables.Open(m_dir / "data");
    }
    void TearDown() override
    {
        m_tables.Close();
        fs::remove_all(m_dir);
    }
    TBytes Stored(int32_t soundNo)
    {
        m_tables.tblSounds->GotoBookmark(TBookmark{soundNo});
        return m_tables.tblSounds->ReadBlob("Sound");
    }
    int SoundCount()
    {
        m_tables.tblSounds->Refresh();
        return m_tables.tblSounds->RecordCount();
    }

    fs::path m_dir;
    TLibraryTables m_tables;
};

TEST_F(SoundPlays, ASoundTheDeviceCannotTakeIsConvertedAndPlaysAtItsPitchAndLength)
{
    constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16, Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // Front left and right silent, the centre at 0.4, the LFE loud, the
    // surrounds silent: the stereo carries the centre at -3 dB and no LFE.
    const std::vector<double> centreAndLfe{0, 0, 0.4, 0.9, 0, 0};
    const struct {
        const char* Name;
        int Format, Rate;
        std::vector<double> Amplitudes;
        int StoredRate, StoredChannels;
        double StoredPeak; // of each stored channel
        const char* Said;  // in the import's summary; null: stored byte for byte
    } cases[] = {
        {"384k.flac", Flac16, 384000, {0.5, 0.5}, 96000, 2, 0.5, "resampled from 384000 Hz to 96000 Hz"},
        {"352k.flac", Flac16, 352800, {0.5, 0.5}, 96000, 2, 0.5, "resampled from 352800 Hz to 96000 Hz"},
        {"384k.wav", Wav16, 384000, {0.5}, 96000, 1, 0.5, "resampled from 384000 Hz to 96000 Hz"},
        {"192k.wav", Wav16, 192000, {0.5, 0.5}, 192000, 2, 0.5, nullptr},
        {"six.wav", Wav16, 48000, centreAndLfe, 48000, 2, 0.4 / std::sqrt(2), "mixed down from 6 channels to stereo"},
        {"six.flac", Flac16, 48000, centreAndLfe, 48000, 2, 0.4 / std::sqrt(2), "mixed down from 6 channels"},
        // +6 dBFS of float: scaled to full scale, not clipped.
        {"loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {2.0, 2.0}, 48000, 2, 0.999, "scaled down by 6.0 dB"},
        {"loud.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 48000, {2.0}, 48000, 1, 0.999, "scaled down by 6.0 dB"},
        {"quiet.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {0.7}, 48000, 1, 0.7, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = m_dir / c.Name;
        WriteTone(file, c.Format, c.Rate, c.Amplitudes);
        const TImportedSound sound = ImportSoundFile(m_tables, file);
        const TBytes image = Stored(sound.SoundNo);
        if (c.Said)
            EXPECT_NE(sound.Summary.find(c.Said), std::string::npos) << sound.Summary;
        else
            EXPECT_EQ(image, ReadBytes(file));
        const std::optional<TStoredSoundShape> shape = StoredSoundShape(m_tables, sound.SoundNo);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->Rate, c.StoredRate);
        EXPECT_EQ(shape->Channels, c.StoredChannels);
        if (c.Said) {
            for (double peak : ChannelPeaks(image))
                EXPECT_NEAR(peak, c.StoredPeak, 0.01);
        }
        const THeard heard = Play(image);
        EXPECT_NEAR(heard.Hz, ToneHz, 5);
        EXPECT_NEAR(heard.Seconds, ToneSeconds, 0.01);
    }
}

TEST_F(SoundPlays, ARateNoSampleMayHaveOrASoundLongerThanTheStoreKeepsIsRefusedByNameAndNothingStored)
{
    // A 16-bit stereo WAV at 44.1 kHz of 1.1 GB, its data a hole in the file.
    const fs::path longFile = m_dir / "long.wav";
    {
        TBytes head = PcmWaveImage(2, 44100, 16, 0);
        const uint32_t dataBytes = 1100000000;
        const uint32_t riff = 36 + dataBytes;
        std::memcpy(&head[4], &riff, 4);
        std::memcpy(&head[40], &dataBytes, 4);
        WriteBytes(longFile, head);
        fs::resize_file(longFile, head.size() + dataBytes);
    }
    const struct {
        TBytes Image; // empty: long.wav
        std::optional<double> Lufs;
        std::vector<const char*> Named;
    } cases[] = {
        {PcmWaveImage(1, 1000000000, 8, 100), std::nullopt, {"1000000000 Hz"}}, // the loader takes it
        {PcmWaveImage(2, 1000000000, 16, 100), std::nullopt, {"1000000000 Hz"}},
        {PcmWaveImage(1, 1, 16, 100), std::nullopt, {"1 Hz", "4000 Hz"}},
        {PcmWaveImage(1, 3000000, 16, 100), -23.0, {"3000000 Hz"}},
        {PcmWaveImage(1, 17, 16, 100), -23.0, {"17 Hz"}},
        {{}, std::nullopt, {"long.wav", "103 min 55 s", "1000000000 bytes", "94 min 28 s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named.front());
        fs::path file = longFile;
        if (!c.Image.empty())
            WriteBytes(file = m_dir / "fast.wav", c.Image);
        try {
            ImportSoundFile(m_tables, file, {-1, c.Lufs});
            ADD_FAILURE() << "imported";
        } catch (const ESoundImportError& e) {
            for (const char* named : c.Named)
                EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
        EXPECT_EQ(SoundCount(), 0);
    }
}

} // namespace
