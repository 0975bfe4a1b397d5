#pragma once
// A row's TMMDSMixChannel seen as the scheduler's IPlaybackChannel. The
// channel stays its owner's; the adapter only forwards.
//
// Contract: user-interface thread only, like the channel; the mixer's
// errors pass through unchanged.

#include "playback/playback_channel.h"

#include <functional>
#include <utility>

class TMMDSMixChannel;

class TMixChannelAdapter : public IPlaybackChannel {
public:
    explicit TMixChannelAdapter(TMMDSMixChannel& channel) : m_channel(channel) {}

    void Play() override;
    void Stop() override;
    bool IsPlaying() override;
    bool Looping() override;
    void SetLooping(bool looping) override;
    // Read back from the platform while the channel has its buffer; before
    // that, the stored position as the platform will hold it (each
    // component at single precision).
    TPlaybackPosition Position() override;
    void SetPositionX(long double x) override;
    void SetPositionY(long double y) override;
    void SetPositionZ(long double z) override;
    // A level above 0 dB goes to the platform as a boost, where it can
    // amplify.
    void SetVolume(int32_t hundredthsDb) override;
    // A pitch factor of 2^(semitones / 12) on top of the channel's
    // frequency, so that the frequency's range does not cut it.
    void SetPitch(double semitones) override;
    double Pitch() override;
    double MinDistance() override;
    // Handed to whoever keeps the row's takes (the session); nothing
    // without one.
    void SelectTake(size_t take) override;
    void SetTakeSelection(std::function<void(size_t take)> select) { m_selectTake = std::move(select); }
    void SetEndless(bool endless) override;
    void SetEndlessChoice(std::function<void(bool endless)> choose) { m_chooseEndless = std::move(choose); }

    TMMDSMixChannel& Channel() { return m_channel; }

private:
    TMMDSMixChannel& m_channel;
    std::function<void(size_t take)> m_selectTake;
    std::function<void(bool endless)> m_chooseEndless;
};
