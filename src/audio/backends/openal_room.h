#pragma once
// The room of one OpenAL Soft device: a reverb effect loaded into one
// auxiliary effect slot, both made at the first room other than None, and
// every source's first send pointed at the slot while a room is set. While
// None no source sends and the slot holds no effect, so a dry scene mixes
// as if there were none. Private to the OpenAL Soft back end.
//
// Every call is made with the device's context current.

#include "audio/room.h"

#include <AL/al.h>
#include <AL/alc.h>

class TOpenAlRoom {
public:
    // Reads whether the device has effect slots and a send for them.
    explicit TOpenAlRoom(ALCdevice* device);
    TOpenAlRoom(const TOpenAlRoom&) = delete;
    TOpenAlRoom& operator=(const TOpenAlRoom&) = delete;

    // Whether the device can sound a room at all.
    bool Available() const { return m_available; }
    TRoom Room() const { return m_room; }
    // Loads the room's reverb (the playing tail carries on into the new
    // one); false, with nothing changed, when the device has no reverb.
    bool Set(TRoom room);
    // Points the source's send at the slot while a room is set, at nothing
    // otherwise.
    void Connect(ALuint source) const;
    // Points the source's send at nothing, whatever room is set.
    void Disconnect(ALuint source) const;
    // Frees effect and slot, once no source exists any more.
    void Release();

private:
    bool Make();
    void Load(TRoom room);

    bool m_available = false;
    bool m_eax = false; // the full reverb, else the standard one
    ALuint m_effect = 0;
    ALuint m_slot = 0;
    TRoom m_room = TRoom::None;
};
