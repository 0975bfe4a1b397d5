/*
 * Builds two independent chains: CreateSound makes the sound back end, the wave mixer and two dry
 * channels on it, and BindOutputVolume makes the mixer device, its wave-out line and that line's
 * volume control. The destructor releases the members in an explicit order so each part goes
 * before what it was built on.
 */
#include "audio/sound_services.h"

#include "audio/backends/alsa_mixer.h"
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "audio/mixer_control.h"

TSoundServices::TSoundServices(IClock& clock) : m_clock(clock) {}

TSoundServices::~TSoundServices()
{
    // The volume control goes before its line and device, the channels before their mixer, and the
    // mixer before the back end it holds a reference to.
    m_volumeControl.reset();
    m_audioLine.reset();
    m_mixerDevice.reset();
    m_repairChannel.reset();
    m_sampleChannel.reset();
    m_waveMixer.reset();
    m_soundBackend.reset();
}

void TSoundServices::CreateSound(const TSoundBackendFactory& factory)
{
    // If any step throws, the members assigned before it stay set and the ones after it stay as
    // they were.
    m_soundBackend = factory ? factory() : CreateOpenAlBackend();
    m_waveMixer = std::make_unique<TMMDSWaveMixer>(*m_soundBackend, m_clock);
    ApplyMainMixerSettings(*m_waveMixer);
    m_sampleChannel = std::make_unique<TMMDSMixChannel>(m_waveMixer.get());
    // The preview faces the listener from the other side than the rows do.
    ApplyChannelSettings(*m_sampleChannel, -1);
    m_repairChannel = std::make_unique<TMMDSMixChannel>(m_waveMixer.get());
    ApplyChannelSettings(*m_repairChannel, 1);
    // Only the scene sounds in its room: a sample is auditioned as it is.
    m_sampleChannel->SetDry(true);
    m_repairChannel->SetDry(true);
}

void TSoundServices::BindOutputVolume(const TMixerBackendFactory& factory)
{
    m_mixerDevice = std::make_unique<TMMMixerDevice>(factory ? factory() : CreateAlsaMixerBackend());
    m_audioLine = std::make_unique<TMMAudioLine>(m_mixerDevice.get(), TMMComponentType::ctSrcWaveOut);
    m_volumeControl = std::make_unique<TMMMixerControl>(m_audioLine.get(), TMMControlType::ctVolume);
}
