#pragma once
// What a level connector reads of the channel it probes: the play state and
// settings of the channel and the wave it plays. TMMDSMixChannel is one.
//
// Contract: read on the user-interface thread only, by the level connector's
// trigger; none of these calls throws except PlayCursor, which raises the
// sound device's error when the platform cannot report it.

#include <cstdint>
#include <vector>

class TMMWave;

class ILevelSource {
public:
    virtual ~ILevelSource() = default;
    virtual const TMMWave& LevelWave() const = 0;
    virtual bool IsPlaying() = 0;
    virtual bool Muted() const = 0;
    virtual int32_t Volume() = 0;  // hundredths of a decibel, -10000..0
    virtual int32_t Panning() = 0; // -10000..10000
    virtual uint32_t PlayCursor() = 0; // bytes from the start of the data
    // A channel that streams: the 16-bit frames it sounds over the next
    // intervalMs (fewer near its end), and their channel count; false for a
    // channel that plays its wave.
    virtual bool StreamedLevelFrames(int32_t /*intervalMs*/, std::vector<int16_t>& /*out*/, int& /*channels*/)
    {
        return false;
    }
};
