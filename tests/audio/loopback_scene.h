#pragma once
// A mixer on the real OpenAL loopback device with channels placed in front
// of the listener, the mix and the mixer's timers moving on together in
// 10 ms steps: what the listener hears, measured.
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "base/clock.h"
#include "wave_fixtures.h"

#include <memory>
#include <sstream>
#include <vector>

constexpr int kRate = 44100;
constexpr int kStepMs = 10;

// Renders ms of stereo sound and moves the clock's timers on with it;
// returns the energy of each 10 ms step.
inline std::vector<double> RenderEnergy(ILoopbackRenderer& renderer, TVirtualClock& clock, int ms)
{
    std::vector<double> energy;
    std::vector<int16_t> step(2 * kRate * kStepMs / 1000);
    for (int t = 0; t < ms; t += kStepMs) {
        renderer.Render(step.data(), kRate * kStepMs / 1000);
        double e = 0;
        for (int16_t s : step)
            e += double(s) * s;
        energy.push_back(e);
        clock.Advance(kStepMs);
    }
    return energy;
}

// Gives the channel the WAV image as its sample.
inline void LoadImage(TMMDSMixChannel& channel, const TBytes& image)
{
    std::string text(image.begin(), image.end());
    std::istringstream in(text);
    channel.Wave().LoadFromStream(in);
}

struct TPlayEndAt {
    int64_t AtMs;
    TMMDSPlayEnd Reason;
};

class TLoopbackScene {
public:
    explicit TLoopbackScene(bool headphones = false) : m_loopback(CreateOpenAlLoopbackBackend(kRate, 2, headphones))
    {
        Mixer = std::make_unique<TMMDSWaveMixer>(*m_loopback.Backend, Clock);
        ApplyMainMixerSettings(*Mixer);
        Mixer->SetHeadphones(headphones);
    }
    ~TLoopbackScene()
    {
        Channels.clear();
        Mixer.reset();
    }

    TMMDSMixChannel& AddChannel(const TBytes& image)
    {
        auto channel = std::make_unique<TMMDSMixChannel>(Mixer.get());
        ApplyChannelSettings(*channel, 1);
        channel->Sound3D().Position().Assign(0, 0, 1);
        if (!image.empty())
            LoadImage(*channel, image);
        size_t index = Channels.size();
        Ends.emplace_back();
        channel->SetOnPlayEnd([this, index](TMMDSMixChannel&, TMMDSPlayEnd reason) {
            Ends[index].push_back({Clock.Now(), reason});
        });
        Channels.push_back(std::move(channel));
        return *Channels.back();
    }

    // Renders ms of sound and moves the timers on; returns the energy of
    // each 10 ms step.
    std::vector<double> Run(int ms) { return RenderEnergy(*m_loopback.Renderer, Clock, ms); }
    // The same, returning the left channel's samples.
    std::vector<int16_t> RunLeft(int ms)
    {
        std::vector<int16_t> left;
        std::vector<int16_t> step(2 * kRate * kStepMs / 1000);
        for (int t = 0; t < ms; t += kStepMs) {
            m_loopback.Renderer->Render(step.data(), kRate * kStepMs / 1000);
            for (size_t i = 0; i < step.size(); i += 2)
                left.push_back(step[i]);
            Clock.Advance(kStepMs);
        }
        return left;
    }

    TVirtualClock Clock;
    std::unique_ptr<TMMDSWaveMixer> Mixer;
    std::vector<std::unique_ptr<TMMDSMixChannel>> Channels;
    std::vector<std::vector<TPlayEndAt>> Ends;

private:
    TLoopbackBackend m_loopback;
};

// What rounding leaves of a filtered mix in one step after the sound has
// gone: a sixteen-bit sample of 1 on average.
constexpr double kSilentStep = 2.0 * kRate * kStepMs / 1000;

// The first step (10 ms) from which the output stays silent.
inline int SilentFrom(const std::vector<double>& energy)
{
    int last = -1;
    for (int i = 0; i < int(energy.size()); ++i)
        if (energy[size_t(i)] > kSilentStep)
            last = i;
    return last + 1;
}
