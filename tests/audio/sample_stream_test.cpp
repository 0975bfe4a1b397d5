// Samples read a piece at a time and played through a streaming channel on
// the real loopback device: every stored format decodes to what a whole
// decoding gives, from any frame; what is heard keeps its pitch and level
// and runs on without a gap across a loop, a jump and a device reopened.
#include "audio/codec_manager.h"
#include "audio/level_connector.h"
#include "audio/sample_source.h"
#include "audio/waveform.h"
#include "loopback_scene.h"
#include "scripted_backend.h"
#include "sox_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace {

struct TFormatCase {
    const char* Name;
    TWaveFormat Format;
};

std::vector<int16_t> WholeDecoding(const TWaveFormat& format, const TBytes& data)
{
    const WAVEFORMATEX& f = format.Header();
    if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16) {
        std::vector<int16_t> out(data.size() / 2);
        std::memcpy(out.data(), data.data(), out.size() * 2);
        return out;
    }
    const TWaveFormat target = TWaveFormat::Pcm(f.nChannels, f.nSamplesPerSec, 16);
    TWaveConverterPtr converter = CreateConverter(format, target, data.size());
    EXPECT_TRUE(converter);
    const size_t produced = converter ? Convert(converter.get(), data.data(), data.size()) : 0;
    std::vector<int16_t> out(produced / 2);
    if (produced)
        std::memcpy(out.data(), converter->Output(), produced);
    return out;
}

TEST(SampleSource, AnyRangeOfEveryStoredFormatDecodesAsTheWholeSampleDoes)
{
    const TFormatCase cases[] = {
        {"8-bit PCM", TWaveFormat::Pcm(1, 22050, 8)},
        {"16-bit stereo PCM", TWaveFormat::Pcm(2, 44100, 16)},
        {"24-bit stereo PCM", TWaveFormat::Pcm(2, 48000, 24)},
        {"32-bit PCM", TWaveFormat::Pcm(1, 44100, 32)},
        {"float", FormatRecord(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, 8)},
        {"A-law", FormatRecord(WAVE_FORMAT_ALAW, 1, 8000, 8, 1)},
        {"mu-law", FormatRecord(WAVE_FORMAT_MULAW, 2, 8000, 8, 2)},
        {"Microsoft ADPCM", MsAdpcmRecord(2, 500)},
        {"IMA ADPCM", FormatRecord(WAVE_FORMAT_IMA_ADPCM, 1, 22050, 4, 256, {0xF9, 0x01})},
    };
    for (const TFormatCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaveInfo info;
        info.Format = c.Format;
        const uint32_t block = c.Format->nBlockAlign;
        TBytes data = PatternBytes(size_t(block) * (200000 / block), 7);
        // Each block's predictors within the seven standard ones.
        if (c.Format->wFormatTag == WAVE_FORMAT_ADPCM)
            for (size_t at = 0; at < data.size(); at += block)
                for (size_t channel = 0; channel < c.Format->nChannels; ++channel)
                    data[at + channel] %= 7;
        info.DataBytes = static_cast<uint32_t>(data.size());
        const std::vector<int16_t> whole = WholeDecoding(c.Format, data);
        size_t widest = 0;
        TDecodedSampleSource source(info, [&](uint64_t offset, uint8_t* out, size_t size) {
            ASSERT_LE(offset + size, data.size());
            widest = std::max(widest, size);
            std::memcpy(out, data.data() + offset, size);
        });
        const size_t channels = size_t(c.Format->nChannels);
        ASSERT_EQ(uint64_t(source.Frames()) * channels, whole.size());
        const int64_t frames = source.Frames();
        const std::pair<int64_t, size_t> ranges[] = {
            {0, 1}, {1, 3}, {frames / 3, 5000}, {frames - 7, 7}, {frames / 2 - 1, size_t(frames / 2)}};
        for (const auto& [first, count] : ranges) {
            std::vector<int16_t> got(count * channels);
            source.Read(first, got.data(), count);
            const auto from = whole.begin() + static_cast<std::ptrdiff_t>(uint64_t(first) * channels);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), from)) << "from frame " << first;
        }
        // Half the sample was asked for at once: anything to decode is read
        // in bounded pieces (16-bit PCM goes straight to the reader).
        if (c.Format->wBitsPerSample != 16) {
            EXPECT_LE(widest, 65536u);
        }
        EXPECT_THROW(source.Read(frames - 1, nullptr, 2), EAmbitoneError);
    }
}

// A 500 Hz tone: five whole periods in every 10 ms of 44.1 kHz, so each
// step's phase is the same while nothing is lost or repeated.
constexpr double kTone = 500;

TBytes ToneOf(double seconds, double amplitude)
{
    return ToneWave(int(seconds * kRate), kTone, kRate, amplitude);
}

// The tone's phase and amplitude in each 10 ms step of the samples.
std::vector<std::complex<double>> StepPhasors(const std::vector<int16_t>& samples)
{
    const size_t step = kRate * kStepMs / 1000;
    std::vector<std::complex<double>> phasors;
    for (size_t at = 0; at + step <= samples.size(); at += step) {
        std::complex<double> sum;
        for (size_t i = 0; i < step; ++i)
            sum += double(samples[at + i]) * std::polar(1.0, -2 * std::numbers::pi * kTone * double(i) / kRate);
        phasors.push_back(sum * (2.0 / double(step)));
    }
    return phasors;
}

// The largest change of phase between successive steps, in radians.
double LargestPhaseStep(const std::vector<std::complex<double>>& phasors)
{
    double largest = 0;
    for (size_t i = 1; i < phasors.size(); ++i)
        largest = std::max(largest, std::abs(std::arg(phasors[i] / phasors[i - 1])));
    return largest;
}

struct TStreamScene : TLoopbackScene {
    TMMDSMixChannel& AddStreaming(const TBytes& image, int64_t startFrame = 0)
    {
        TMMDSMixChannel& channel = AddChannel({});
        Images.push_back(std::make_unique<TMMWave>());
        Images.back()->LoadFromBytes(image);
        Feed = std::make_shared<TSourceFeed>(CreateWaveSampleSource(*Images.back()), startFrame);
        channel.SetFeed(Feed);
        return channel;
    }
    std::vector<std::unique_ptr<TMMWave>> Images;
    std::shared_ptr<TSourceFeed> Feed;
};

TEST(StreamingChannel, PlaysAtItsPitchAndLevelAndEndsWhenTheSampleDoes)
{
    TStreamScene scene;
    TMMDSMixChannel& plain = scene.AddChannel(ToneOf(1, 10000));
    plain.Play();
    const std::vector<std::complex<double>> heard = StepPhasors(scene.RunLeft(600));

    TMMDSMixChannel& streamed = scene.AddStreaming(ToneOf(3, 10000));
    streamed.Play();
    const std::vector<std::complex<double>> streamedHeard = StepPhasors(scene.RunLeft(2000));
    EXPECT_NEAR(std::abs(streamedHeard[100]), std::abs(heard[30]), std::abs(heard[30]) * 0.01);
    EXPECT_LT(LargestPhaseStep({streamedHeard.begin() + 1, streamedHeard.end()}), 0.02);
    const TMMLevels levels = GetLevels(streamed, 50);
    EXPECT_NEAR(levels.Left, 10000, 200);

    // Volume, the scene's fade and mute act on the stream as on a buffer.
    auto level = [&] { return std::abs(StepPhasors(scene.RunLeft(100))[5]); };
    const double full = level();
    streamed.SetVolume(-602); // half the amplitude
    EXPECT_NEAR(level() / full, 0.5, 0.02);
    streamed.SetVolume(0);
    streamed.SetFade(0.25f);
    EXPECT_NEAR(level() / full, 0.25, 0.02);
    streamed.SetFade(1);
    streamed.SetMuted(true);
    EXPECT_LT(level() / full, 0.01);
    EXPECT_EQ(GetLevels(streamed, 50).Left, 0) << "a muted channel shows no level";
    streamed.SetMuted(false);

    // An octave up: the rest of the sample, 0.6 s of it, in half the time.
    streamed.SetPitch(2);
    std::vector<int16_t> octave = scene.RunLeft(1000);
    int crossings = 0;
    for (size_t i = 1; i < 4410; ++i)
        crossings += (octave[i - 1] < 0) != (octave[i] < 0);
    EXPECT_NEAR(crossings, 2 * 2 * kTone / 10, 2);
    ASSERT_EQ(scene.Ends[1].size(), 1u);
    EXPECT_EQ(scene.Ends[1][0].Reason, TMMDSPlayEnd::peFinished);
    EXPECT_NEAR(double(scene.Ends[1][0].AtMs), 600 + 2400 + 300, 60);
    EXPECT_EQ(scene.Mixer->ActivePlays(), 0);
}

TEST(StreamingChannel, RunsOnWithoutAGapAcrossALoopAJumpAndAReopenedDevice)
{
    TStreamScene scene;
    // Half a second at one level, then half a second twice as loud: a jump
    // shows as the level changing, a gap as the phase moving.
    TBytes image = ToneOf(1, 6000);
    const TBytes louder = ToneOf(1, 12000);
    const size_t half = 44 + kRate; // the header, then half a second of 16-bit
    std::copy(louder.begin() + std::ptrdiff_t(half), louder.end(), image.begin() + std::ptrdiff_t(half));
    TMMDSMixChannel& channel = scene.AddStreaming(image);
    channel.SetLooping(true);
    channel.Play();
    std::vector<int16_t> heard = scene.RunLeft(3300); // three wraps
    // Into the loud half, a whole number of 10 ms steps on: the same phase.
    const int64_t at = scene.Feed->Position();
    scene.Feed->Jump(kRate / 2 + 441 * 10 + ((at - kRate / 2) % 441 + 441) % 441);
    channel.SetLooping(false);
    std::vector<int16_t> more = scene.RunLeft(1000);
    heard.insert(heard.end(), more.begin(), more.end());
    scene.Mixer->ReopenDevice([] {});
    more = scene.RunLeft(1200);
    heard.insert(heard.end(), more.begin(), more.end());

    std::vector<std::complex<double>> phasors = StepPhasors(heard);
    // Up to the end of the sample, which stops the play in the last second.
    size_t sounding = 1;
    while (sounding < phasors.size() && std::abs(phasors[sounding]) > 1000)
        ++sounding;
    phasors.resize(sounding);
    EXPECT_GT(sounding, 470u);
    EXPECT_LT(LargestPhaseStep({phasors.begin() + 1, phasors.end()}), 0.02);
    // Loud and quiet halves alternate while looping, twice a wrap; after the
    // jump the rest of the loud half plays once.
    std::vector<bool> loud;
    for (size_t i = 1; i < phasors.size(); ++i)
        loud.push_back(std::abs(phasors[i]) > 1.5 * std::abs(phasors[1]));
    int changes = 0;
    for (size_t i = 1; i < loud.size(); ++i)
        changes += loud[i] != loud[i - 1];
    EXPECT_EQ(changes, 9);
    EXPECT_TRUE(loud.back());
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peFinished);
}

// A feed whose sample goes away while it plays, as a deleted one does.
class TVanishingFeed : public ISampleFeed {
public:
    TFeedFormat Format() const override { return {kRate, 1}; }
    void Restart() override { m_read = 0; }
    void SetLooping(bool) override {}
    size_t Read(int16_t* out, size_t frames) override
    {
        if (m_read > 2 * kRate)
            throw EAmbitoneError("gone");
        for (size_t i = 0; i < frames; ++i)
            out[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * kTone * double(m_read + i) / kRate));
        m_read += frames;
        return frames;
    }

private:
    size_t m_read = 0;
};

TEST(StreamingChannel, AFeedThatFailsStopsThePlayCleanly)
{
    TStreamScene scene;
    TMMDSMixChannel& channel = scene.AddChannel({});
    channel.SetFeed(std::make_shared<TVanishingFeed>());
    channel.Play();
    // Queued 1.5 s ahead, it fails half a second in, and falls silent.
    const std::vector<double> energy = scene.Run(1500);
    EXPECT_NEAR(SilentFrom(energy), 50, 6);
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peStopped);
    EXPECT_EQ(scene.Mixer->ActivePlays(), 0);
    channel.Play(); // plays again from the start, until it fails again
    EXPECT_EQ(SilentFrom(scene.Run(100)), 10);
}

} // namespace

namespace {

TEST(StreamingChannel, AStreamThatRanDryBetweenPollsPlaysOnAndEndsAsItsFeedDoes)
{
    TScriptedBackend backend;
    TVirtualClock clock;
    TMMDSWaveMixer mixer(backend, clock);
    TMMWave wave;
    wave.LoadFromBytes(ToneOf(3, 8000));
    TMMDSMixChannel channel(&mixer);
    channel.SetFeed(std::make_shared<TSourceFeed>(CreateWaveSampleSource(wave)));
    std::vector<TMMDSPlayEnd> ends;
    channel.SetOnPlayEnd([&](TMMDSMixChannel&, TMMDSPlayEnd reason) { ends.push_back(reason); });
    channel.Play();
    ASSERT_EQ(backend.Buffers().size(), 1u);
    TScriptedBuffer& stream = *backend.Buffers().front();
    ASSERT_TRUE(stream.Streaming);
    EXPECT_GE(stream.QueuedData.size(), size_t(kRate) * 3 / 2 * 2) << "1.5 s ahead";
    // A timer late by more than the queue holds: the source runs dry, and
    // the next poll fills it and plays on, with no end told.
    stream.Consume(UINT32_MAX);
    EXPECT_FALSE(stream.Playing);
    clock.Advance(TMMDSWaveMixer::EndPollMs);
    EXPECT_TRUE(stream.Playing);
    EXPECT_TRUE(ends.empty());
    for (int i = 0; i < 4; ++i) {
        stream.Consume(UINT32_MAX);
        clock.Advance(TMMDSWaveMixer::EndPollMs);
    }
    EXPECT_EQ(ends, std::vector<TMMDSPlayEnd>{TMMDSPlayEnd::peFinished});
    EXPECT_EQ(mixer.ActivePlays(), 0);

    // A feed that fails before the poll sees it, the device reopened in
    // between: the play still ends as stopped.
    struct TFailing : TVanishingFeed {
        size_t Read(int16_t*, size_t) override { throw EAmbitoneError("gone"); }
    };
    ends.clear();
    channel.SetFeed(std::make_shared<TFailing>());
    channel.Play();
    mixer.ReopenDevice([] {});
    EXPECT_EQ(ends, std::vector<TMMDSPlayEnd>{TMMDSPlayEnd::peStopped});
    EXPECT_EQ(mixer.ActivePlays(), 0);

    // A rate beyond the primary buffer's, as a stored sample may have: the
    // device is asked for it.
    TMMWave fast;
    fast.LoadFromBytes(ToneWave(96000, kTone, 96000, 8000));
    channel.SetFeed(std::make_shared<TSourceFeed>(CreateWaveSampleSource(fast)));
    channel.Play();
    EXPECT_TRUE(channel.IsPlaying());
    EXPECT_EQ(backend.Buffers().back()->Desc().Format->nSamplesPerSec, 96000u);
    channel.Stop();
    EXPECT_TRUE(backend.Violations().empty());
}

} // namespace

namespace {

TEST(SampleSource, TheWaveformShowsTheSamplesPeaksInEveryColumn)
{
    const std::vector<TWaveformPeak> peaks = WaveformPeaks(ToneOf(1, 16000), 20);
    ASSERT_EQ(peaks.size(), 20u);
    for (const TWaveformPeak& peak : peaks) {
        EXPECT_NEAR(peak.High, 16000 / 32768.0, 0.002);
        EXPECT_NEAR(peak.Low, -16000 / 32768.0, 0.002);
    }
    EXPECT_TRUE(WaveformPeaks(PatternBytes(1000), 20).empty()) << "no wave";
}

} // namespace
