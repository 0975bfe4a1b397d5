// The scene's room and fade as the listener hears them on the OpenAL
// loopback device, and the mixer's handling of a device without reverb.
#include "loopback_scene.h"
#include "scripted_backend.h"

#include <gtest/gtest.h>

#include "audio/sound_services.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace {

constexpr uint32_t kBytesPerMs = kRate * 2 / 1000; // mono, 16 bits

// A 5 ms burst of 1 kHz.
TBytes ClickImage() { return ToneWave(kRate * 5 / 1000, 1000, kRate, 20000); }
TBytes ToneImage(double seconds) { return ToneWave(static_cast<int>(seconds * kRate), 500, kRate, 12000); }

double Sum(const std::vector<double>& energy, int fromMs, int toMs)
{
    return std::accumulate(energy.begin() + fromMs / kStepMs, energy.begin() + toMs / kStepMs, 0.0);
}

// Plays a click and checks what follows it: a decaying tail in a room,
// silence in none.
void ExpectTail(const std::function<std::vector<double>(int ms)>& run, TMMDSMixChannel& click, bool tail)
{
    click.Play();
    const std::vector<double> energy = run(500);
    ASSERT_GT(energy[0], 1000 * kSilentStep); // the click itself
    if (!tail) {
        EXPECT_LE(SilentFrom(energy), 2);
        return;
    }
    // Every 100 ms of the tail is well above silence, and each is quieter
    // than the one before.
    double before = Sum(energy, 0, 100);
    for (int from = 100; from < 500; from += 100) {
        const double block = Sum(energy, from, from + 100);
        EXPECT_GT(block, 100 * 10 * kSilentStep) << "at " << from << " ms";
        EXPECT_LT(block, before) << "at " << from << " ms";
        before = block;
    }
}

void ExpectTail(TLoopbackScene& scene, TMMDSMixChannel& click, bool tail)
{
    ExpectTail([&](int ms) { return scene.Run(ms); }, click, tail);
}

double Rms(TLoopbackScene& scene, int ms)
{
    const std::vector<double> energy = scene.Run(ms);
    return std::sqrt(Sum(energy, 0, ms) / (2.0 * kRate * ms / 1000));
}

} // namespace

TEST(Room, AClickInTheCaveLeavesADecayingTailAndNoneWithoutARoom)
{
    struct TCase {
        TRoom Room;
        bool Headphones;
    };
    for (const TCase c : {TCase{TRoom::None, false}, TCase{TRoom::Cave, false}, TCase{TRoom::None, true},
                          TCase{TRoom::Cave, true}}) {
        SCOPED_TRACE(std::string(RoomName(c.Room)) + (c.Headphones ? " with headphones" : ""));
        TLoopbackScene scene(c.Headphones);
        TMMDSMixChannel& click = scene.AddChannel(ClickImage());
        scene.Mixer->SetRoom(c.Room); // the device is closed: it takes the room when it opens
        ExpectTail(scene, click, c.Room != TRoom::None);
        EXPECT_EQ(scene.Mixer->RoomUnavailable(), "");
    }
}

// Only the scene's rows sound in the room: the library's preview and the
// repair's audition are heard dry beside them.
TEST(Room, ThePreviewAndTheAuditionAreHeardDry)
{
    TVirtualClock clock;
    TLoopbackBackend loopback = CreateOpenAlLoopbackBackend(kRate, 2);
    ILoopbackRenderer& renderer = *loopback.Renderer;
    TSoundServices sound(clock);
    sound.CreateSound([&] { return std::move(loopback.Backend); });
    TMMDSMixChannel row(sound.WaveMixer());
    ApplyChannelSettings(row, 1);
    sound.WaveMixer()->SetRoom(TRoom::Cave);
    auto run = [&](int ms) { return RenderEnergy(renderer, clock, ms); };
    for (TMMDSMixChannel* channel : {sound.SampleChannel(), sound.RepairChannel(), &row}) {
        LoadImage(*channel, ClickImage());
        channel->Sound3D().Position().Assign(0, 0, 1);
        SCOPED_TRACE(channel == &row ? "a row" : "the preview or the audition");
        ExpectTail(run, *channel, channel == &row);
    }
}

TEST(Room, ARoomReachesTheOpenDeviceAndOutlivesItsReopening)
{
    TLoopbackScene scene;
    TMMDSMixChannel& click = scene.AddChannel(ClickImage());
    ExpectTail(scene, click, false);
    ASSERT_TRUE(scene.Mixer->IsOpen());
    scene.Mixer->SetRoom(TRoom::Cave);
    ExpectTail(scene, click, true);
    scene.Mixer->ReopenDevice([] {});
    EXPECT_EQ(scene.Mixer->Room(), TRoom::Cave);
    ExpectTail(scene, click, true);
    scene.Mixer->CloseDevice();
    ExpectTail(scene, click, true);
    scene.Mixer->SetRoom(TRoom::None); // dry again at once, the ringing tail too
    ExpectTail(scene, click, false);
}

TEST(Room, ChangingTheRoomLeavesAPlayingLoopPlayingOn)
{
    TLoopbackScene scene;
    TMMDSMixChannel& loop = scene.AddChannel(ToneImage(1.0));
    loop.SetLooping(true);
    loop.Play();
    scene.Run(300);
    for (const TRoom room : {TRoom::Cave, TRoom::Hall, TRoom::None, TRoom::Underwater}) {
        SCOPED_TRACE(RoomName(room));
        const uint32_t before = loop.PlayCursor();
        scene.Mixer->SetRoom(room);
        const std::vector<double> energy = scene.Run(100);
        EXPECT_GT(*std::min_element(energy.begin(), energy.end()), 100 * kSilentStep); // no gap
        EXPECT_TRUE(loop.IsPlaying());
        const uint32_t moved = (loop.PlayCursor() + kRate * 2 - before) % (kRate * 2);
        EXPECT_NEAR(moved, 100 * kBytesPerMs, kStepMs * kBytesPerMs);
        EXPECT_EQ(scene.Mixer->RoomUnavailable(), "");
    }
    EXPECT_TRUE(scene.Ends[0].empty());
}

TEST(Room, ADeviceWithoutReverbPlaysDryAndSaysSo)
{
    TScriptedBackend backend;
    TVirtualClock clock;
    TMMDSWaveMixer mixer(backend, clock);
    backend.Fail("SetRoom", DSERR_UNSUPPORTED, -1);
    mixer.SetRoom(TRoom::Forest); // closed: nothing is sent yet
    EXPECT_EQ(backend.Count("SetRoom"), 0u);
    EXPECT_EQ(mixer.RoomUnavailable(), "");
    EXPECT_NO_THROW(mixer.OpenDevice());
    EXPECT_EQ(backend.CallsOf("SetRoom"), std::vector<std::string>{"SetRoom(3)"});
    EXPECT_EQ(mixer.RoomUnavailable(), "This sound system has no reverb.");
    EXPECT_EQ(mixer.Room(), TRoom::Forest); // kept for a device that has one
    mixer.SetRoom(TRoom::None);
    EXPECT_EQ(mixer.RoomUnavailable(), "");
    backend.Heal("SetRoom");
    backend.ClearCalls();
    mixer.SetRoom(TRoom::Hall); // open: sent at once, and nothing else happens
    EXPECT_EQ(backend.Calls(), std::vector<std::string>{"SetRoom(2)"});
    EXPECT_EQ(mixer.RoomUnavailable(), "");
}

TEST(Fade, AFadeScalesTheLevelOnTopOfVolumeAcrossRebuildsAndZeroIsSilence)
{
    TLoopbackScene scene;
    TMMDSMixChannel& tone = scene.AddChannel(ToneImage(0.5));
    tone.SetLooping(true);
    tone.Play();
    scene.Run(50);
    const double full = Rms(scene, 200);
    ASSERT_GT(full, 1000);
    auto db = [&] { return 20 * std::log10(Rms(scene, 200) / full); };

    tone.SetFade(0.5);
    EXPECT_NEAR(db(), -6.02, 0.5);
    scene.Mixer->CloseDevice(); // the next play builds the buffer again
    tone.Play();
    scene.Run(50);
    EXPECT_NEAR(db(), -6.02, 0.5);
    tone.SetFade(0);
    scene.Run(50);
    EXPECT_EQ(SilentFrom(scene.Run(200)), 0);

    tone.SetFade(7); // held to the range
    EXPECT_EQ(tone.SoundBuffer().Fade(), 1.0f);
    tone.SetFade(-1);
    EXPECT_EQ(tone.SoundBuffer().Fade(), 0.0f);
}
