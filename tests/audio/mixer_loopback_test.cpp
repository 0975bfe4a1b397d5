// The mixer and its channels on the real OpenAL loopback device: what the
// listener hears and when the ends of plays are reported, with the mix and
// the mixer's timers moving on together.
#include "loopback_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 500 Hz tone.
TBytes ToneImage(double seconds, int rate = kRate, double amplitude = 12000)
{
    // ToneWave takes a frame count, so 0.2 s at the default 44100 Hz is 8820 frames; with a lower
    // rate the same seconds give fewer frames.
    return ToneWave(static_cast<int>(seconds * rate), 500, static_cast<uint32_t>(rate), amplitude);
}

} // namespace

TEST(MixerLoopback, ANaturalEndIsReportedOnceWithinAPollOfTheSoundStopping)
{
    TLoopbackScene scene;
    TMMDSMixChannel& channel = scene.AddChannel(ToneImage(0.2));
    channel.Play();
    std::vector<double> energy = scene.Run(500);
    // SilentFrom counts 10 ms steps, so multiplying by kStepMs turns it into milliseconds; a 0.2 s
    // tone should fall silent at 200 ms, give or take one step.
    const int64_t silentMs = SilentFrom(energy) * kStepMs;
    EXPECT_NEAR(silentMs, 200, kStepMs);
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peFinished);
    // The end is stamped with the virtual clock's time when the callback runs, so it may come up
    // to 50 ms after the sound stops but not more than a step before.
    EXPECT_GE(scene.Ends[0][0].AtMs, silentMs - kStepMs);
    EXPECT_LE(scene.Ends[0][0].AtMs, silentMs + 50);
    EXPECT_FALSE(channel.IsPlaying());
    EXPECT_EQ(scene.Mixer->ActivePlays(), 0);
}

TEST(MixerLoopback, ARestartReportsNothingAndAStopReportsOnce)
{
    TLoopbackScene scene;
    TMMDSMixChannel& channel = scene.AddChannel(ToneImage(0.3));
    channel.Play();
    scene.Run(200);
    channel.Play(); // from the start again: 300 ms more of sound
    std::vector<double> energy = scene.Run(500);
    // The restart at 200 ms plays the whole 300 ms sample again, so silence comes 300 ms into this
    // run; only the natural end is logged, the restart adds none.
    EXPECT_NEAR(SilentFrom(energy) * kStepMs, 300, kStepMs);
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peFinished);

    channel.Play();
    scene.Run(50);
    channel.Stop();
    channel.Stop(); // an idle channel reports nothing
    // Zero means every step of the 100 ms is at or below kSilentStep, so the stop is heard before
    // the next render.
    EXPECT_EQ(SilentFrom(scene.Run(100)), 0);
    ASSERT_EQ(scene.Ends[0].size(), 2u);
    EXPECT_EQ(scene.Ends[0][1].Reason, TMMDSPlayEnd::peStopped);
}

TEST(MixerLoopback, AMutedChannelIsSilentAndStillEndsByItself)
{
    TLoopbackScene scene;
    TMMDSMixChannel& channel = scene.AddChannel(ToneImage(0.2));
    channel.SetMuted(true);
    channel.Play();
    std::vector<double> energy = scene.Run(400);
    // A muted channel is silent from the first step, yet its play still runs to the sample's end
    // and reports it.
    EXPECT_EQ(SilentFrom(energy), 0);
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peFinished);
}

TEST(MixerLoopback, ALoopSoundsOnUntilLoopingIsTurnedOff)
{
    TLoopbackScene scene;
    TMMDSMixChannel& channel = scene.AddChannel(ToneImage(0.2));
    channel.SetLooping(true);
    channel.Play();
    std::vector<double> energy = scene.Run(700);
    // SilentFrom equal to the step count means the very last step still sounded.
    EXPECT_EQ(SilentFrom(energy), int(energy.size()));
    EXPECT_TRUE(scene.Ends[0].empty());
    channel.SetLooping(false); // runs to the end of the sample, then ends
    energy = scene.Run(400);
    // With looping off, the current pass runs out, so silence comes within one sample length (200
    // ms) plus a step.
    EXPECT_LE(SilentFrom(energy) * kStepMs, 200 + kStepMs);
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peFinished);
}

TEST(MixerLoopback, DoublingTheFrequencyHalvesTheDuration)
{
    TLoopbackScene scene;
    // 0.4 s at 22050 Hz is 8820 frames; played at 44100 Hz they last 200 ms.
    TMMDSMixChannel& channel = scene.AddChannel(ToneImage(0.4, 22050));
    channel.SetFrequency(44100);
    channel.Play();
    EXPECT_NEAR(SilentFrom(scene.Run(600)) * kStepMs, 200, kStepMs);
}

TEST(MixerLoopback, DestroyingOneChannelStopsTheOthersWhichPlayAgainLater)
{
    TLoopbackScene scene;
    TMMDSMixChannel& keeper = scene.AddChannel(ToneImage(1.0));
    scene.AddChannel(ToneImage(1.0));
    keeper.Play();
    scene.Channels[1]->Play();
    scene.Run(100);
    scene.Channels.pop_back(); // closes the device
    // Ends[0] belongs to the keeper, added first; closing the device ends its play as stopped.
    ASSERT_EQ(scene.Ends[0].size(), 1u);
    EXPECT_EQ(scene.Ends[0][0].Reason, TMMDSPlayEnd::peStopped);
    EXPECT_FALSE(scene.Mixer->IsOpen());
    EXPECT_EQ(SilentFrom(scene.Run(50)), 0);
    keeper.Play(); // a new buffer, from the start
    std::vector<double> energy = scene.Run(1200);
    // The keeper starts its 1.0 s sample from the beginning, so it falls silent at 1000 ms.
    EXPECT_NEAR(SilentFrom(energy) * kStepMs, 1000, kStepMs);
}

TEST(MixerLoopback, AdpcmPlaysAsLoudAsThePcmItCameFrom)
{
    // sox makes the ADPCM image of the same tone.
    TTempDir dir;
    const auto pcm = dir.Write("pcm.wav", ToneImage(0.3));
    const std::string adpcm = (dir.Path() / "adpcm.wav").string();
    // The test is skipped rather than failed when the command returns nonzero.
    if (std::system(("sox '" + pcm.string() + "' -e ms-adpcm '" + adpcm + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "sox is not available";
    auto loudness = [](const std::string& path) {
        TLoopbackScene scene;
        // Loaded by file name so the mixer decodes the ADPCM itself, then released before the
        // scene whose mixer it uses.
        auto channel = std::make_unique<TMMDSMixChannel>(scene.Mixer.get());
        ApplyChannelSettings(*channel, 1);
        channel->Wave().SetFileName(path);
        channel->Sound3D().Position().Assign(0, 0, 1);
        channel->Play();
        double total = 0;
        for (double e : scene.Run(400))
            total += e;
        channel.reset();
        // The square root of the summed energy scales with the RMS level, so the two images are
        // compared as a ratio near 1.
        return std::sqrt(total);
    };
    const double fromPcm = loudness(pcm.string());
    ASSERT_GT(fromPcm, 0);
    EXPECT_NEAR(loudness(adpcm) / fromPcm, 1.0, 0.05);
}
