// A room on OpenAL Soft: the library's published reverb presets on one
// auxiliary effect slot. The EFX entry points are fetched once by name, as
// the library hands them out to any caller.
#include "audio/backends/openal_room.h"

#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

namespace {

// Holds the EFX entry points looked up by name. A pointer stays null when the library gives no
// address for that name.
struct TEfxProcs {
    LPALGENEFFECTS GenEffects = nullptr;
    LPALDELETEEFFECTS DeleteEffects = nullptr;
    LPALEFFECTI Effecti = nullptr;
    LPALEFFECTF Effectf = nullptr;
    LPALEFFECTFV Effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS GenSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS DeleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI Sloti = nullptr;

    // Returns true only when all eight entry points were found. The constructor requires this
    // before it marks rooms available, so Make, Load and Set call the pointers without checking
    // each one.
    bool Complete() const
    {
        return GenEffects && DeleteEffects && Effecti && Effectf && Effectfv && GenSlots && DeleteSlots && Sloti;
    }
};

template <typename T>
void Fetch(T& proc, const char* name)
{
    proc = reinterpret_cast<T>(alGetProcAddress(name));
}

// The table is a function-local static, filled once on the first call and never refreshed. Every
// later call returns that same table.
const TEfxProcs& Efx()
{
    static const TEfxProcs procs = [] {
        TEfxProcs p;
        Fetch(p.GenEffects, "alGenEffects");
        Fetch(p.DeleteEffects, "alDeleteEffects");
        Fetch(p.Effecti, "alEffecti");
        Fetch(p.Effectf, "alEffectf");
        Fetch(p.Effectfv, "alEffectfv");
        Fetch(p.GenSlots, "alGenAuxiliaryEffectSlots");
        Fetch(p.DeleteSlots, "alDeleteAuxiliaryEffectSlots");
        Fetch(p.Sloti, "alAuxiliaryEffectSloti");
        return p;
    }();
    return procs;
}

// Each named room maps to its published preset. Room, None and any other value fall through to the
// plain room preset. None never gets this far in practice, because Set returns before Load for it.
EFXEAXREVERBPROPERTIES Preset(TRoom room)
{
    switch (room) {
    case TRoom::Hall: return EFX_REVERB_PRESET_CONCERTHALL;
    case TRoom::Forest: return EFX_REVERB_PRESET_FOREST;
    case TRoom::Cave: return EFX_REVERB_PRESET_CAVE;
    case TRoom::Mountains: return EFX_REVERB_PRESET_MOUNTAINS;
    case TRoom::Underwater: return EFX_REVERB_PRESET_UNDERWATER;
    case TRoom::Room:
    case TRoom::None: break;
    }
    return EFX_REVERB_PRESET_ROOM;
}

} // namespace

// Without ALC_EXT_EFX the send count stays 0. Rooms are then unavailable, as they are when the
// device has no auxiliary send or any entry point is missing.
TOpenAlRoom::TOpenAlRoom(ALCdevice* device)
{
    ALCint sends = 0;
    if (alcIsExtensionPresent(device, "ALC_EXT_EFX"))
        alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    m_available = sends >= 1 && Efx().Complete();
}

// The error state is cleared first, so each later check sees only these calls. If the EAX reverb
// type raises an error, m_eax is cleared and the standard reverb type is used. Load picks its
// parameter names from m_eax. If the slot can't be made, Release deletes the effect and resets the
// room to None.
bool TOpenAlRoom::Make()
{
    const TEfxProcs& efx = Efx();
    alGetError();
    efx.GenEffects(1, &m_effect);
    if (alGetError() != AL_NO_ERROR)
        return m_effect = 0, false;
    efx.Effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    m_eax = alGetError() == AL_NO_ERROR;
    if (!m_eax)
        efx.Effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    efx.GenSlots(1, &m_slot);
    if (alGetError() != AL_NO_ERROR) {
        m_slot = 0;
        Release();
        return false;
    }
    return true;
}

// Copies the preset into the effect under the EAX or the standard reverb names. The standard set
// has no LF, pan, echo, modulation or reference fields, so those preset values are dropped there.
void TOpenAlRoom::Load(TRoom room)
{
    const TEfxProcs& efx = Efx();
    const EFXEAXREVERBPROPERTIES p = Preset(room);
    const ALuint e = m_effect;
    if (m_eax) {
        efx.Effectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
        efx.Effectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
        efx.Effectf(e, AL_EAXREVERB_GAIN, p.flGain);
        efx.Effectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
        efx.Effectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
        efx.Effectf(e, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
        efx.Effectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        efx.Effectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
        efx.Effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        efx.Effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        efx.Effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
        efx.Effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        efx.Effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        efx.Effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
        efx.Effectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
        efx.Effectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
        efx.Effectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
        efx.Effectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
        efx.Effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        efx.Effectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
        efx.Effectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
        efx.Effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        efx.Effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    } else {
        efx.Effectf(e, AL_REVERB_DENSITY, p.flDensity);
        efx.Effectf(e, AL_REVERB_DIFFUSION, p.flDiffusion);
        efx.Effectf(e, AL_REVERB_GAIN, p.flGain);
        efx.Effectf(e, AL_REVERB_GAINHF, p.flGainHF);
        efx.Effectf(e, AL_REVERB_DECAY_TIME, p.flDecayTime);
        efx.Effectf(e, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        efx.Effectf(e, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        efx.Effectf(e, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        efx.Effectf(e, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        efx.Effectf(e, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        efx.Effectf(e, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        efx.Effectf(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        efx.Effecti(e, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    }
    // The slot takes a copy of the effect: it is loaded again on every change.
    efx.Sloti(m_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effect));
}

// Asking for the current room returns true and changes nothing. None only empties the slot and
// keeps the effect and slot for the next room. For example, going from None to Cave the first time
// runs Make, then Load(Cave), then records Cave. Any failure returns false and leaves m_room as it
// was.
bool TOpenAlRoom::Set(TRoom room)
{
    if (room == m_room)
        return true;
    if (room == TRoom::None) {
        // An empty slot costs the mix nothing.
        if (m_slot)
            Efx().Sloti(m_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        m_room = room;
        return true;
    }
    if (!m_available || (!m_slot && !Make()))
        return false;
    Load(room);
    m_room = room;
    return true;
}

// Sets send 0 of the source, unfiltered, to the slot while a room is set, and to no slot when the
// room is None. TOpenAlCore calls it for each listed source when the room switches between None
// and a reverb.
void TOpenAlRoom::Connect(ALuint source) const
{
    const ALint slot = m_room == TRoom::None ? AL_EFFECTSLOT_NULL : static_cast<ALint>(m_slot);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, slot, 0, AL_FILTER_NULL);
}

// Clears send 0 whatever the current room is.
void TOpenAlRoom::Disconnect(ALuint source) const
{
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
}

// The slot goes before its effect. The names are zeroed, so a second call deletes nothing and a
// later Set makes both again.
void TOpenAlRoom::Release()
{
    if (m_slot)
        Efx().DeleteSlots(1, &m_slot);
    if (m_effect)
        Efx().DeleteEffects(1, &m_effect);
    m_slot = m_effect = 0;
    m_room = TRoom::None;
}
