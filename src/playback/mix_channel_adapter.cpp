/*
 * Forwards the scheduler's channel calls to a mix channel. Levels in hundredths of a dB become a
 * volume plus a boost, and semitones become a pitch factor. Take and endless choices go to the
 * handlers set on the adapter, if any are set.
 */
#include "playback/mix_channel_adapter.h"

#include "audio/ds_channel.h"

#include <algorithm>
#include <cmath>

void TMixChannelAdapter::Play()
{
    m_channel.Play();
}

void TMixChannelAdapter::Stop()
{
    m_channel.Stop();
}

bool TMixChannelAdapter::IsPlaying()
{
    return m_channel.IsPlaying();
}

bool TMixChannelAdapter::Looping()
{
    return m_channel.Looping();
}

void TMixChannelAdapter::SetLooping(bool looping)
{
    m_channel.SetLooping(looping);
}

TPlaybackPosition TMixChannelAdapter::Position()
{
    // Position() refreshes from the platform when attached; ToPlatform
    // rounds a value not yet sent the way the platform will store it, so
    // the motion steps accumulate at single precision either way.
    const TVector3 platform = m_channel.Sound3D().Position().ToPlatform();
    return {platform.X, platform.Y, platform.Z};
}

void TMixChannelAdapter::SetPositionX(long double x)
{
    m_channel.Sound3D().Position().SetX(x);
}

void TMixChannelAdapter::SetPositionY(long double y)
{
    m_channel.Sound3D().Position().SetY(y);
}

void TMixChannelAdapter::SetPositionZ(long double z)
{
    m_channel.Sound3D().Position().SetZ(z);
}

void TMixChannelAdapter::SetVolume(int32_t hundredthsDb)
{
    // Levels at or below 0 dB go to the volume unchanged. Above 0 the volume stays at 0 and the
    // excess becomes a linear boost of 10^(h/2000), so 600 gives about 1.995.
    m_channel.SetVolume(std::min(hundredthsDb, 0));
    m_channel.SetBoost(hundredthsDb > 0 ? static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0)) : 1.0f);
}

void TMixChannelAdapter::SetPitch(double semitones)
{
    // 12 semitones gives a factor of 2 and -12 gives 0.5; Pitch takes 12·log2 of the factor to
    // turn it back into semitones.
    m_channel.SetPitch(static_cast<float>(std::exp2(semitones / 12)));
}

double TMixChannelAdapter::Pitch()
{
    return 12 * std::log2(static_cast<double>(m_channel.Pitch()));
}

double TMixChannelAdapter::MinDistance()
{
    return m_channel.Sound3D().MinDistance();
}

void TMixChannelAdapter::SelectTake(size_t take)
{
    if (m_selectTake)
        m_selectTake(take);
}

void TMixChannelAdapter::SetEndless(bool endless)
{
    if (m_chooseEndless)
        m_chooseEndless(endless);
}
