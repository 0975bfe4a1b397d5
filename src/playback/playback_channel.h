#pragma once
// What the scheduler and the motion tick need of a row's channel. The
// program's rows use TMMDSMixChannel (mix_channel_adapter.h); tests may use
// a channel of their own where they must force an answer.
//
// Contract: user-interface thread only. Play and Stop may raise the mixer's
// errors. The owner of the channel tells the scheduler of every end of play
// (TScheduler::ChannelEndPlay), with whether it ran out or was stopped.

#include <cstddef>
#include <cstdint>

struct TPlaybackPosition {
    long double X = 0, Y = 0, Z = 0;
};

class IPlaybackChannel {
public:
    virtual ~IPlaybackChannel() = default;
    // A playing channel starts again from its first sample.
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool Looping() = 0;
    virtual void SetLooping(bool looping) = 0;
    // The position as the platform reports it (single precision values).
    virtual TPlaybackPosition Position() = 0;
    // One component at a time; each write reaches the platform at once when
    // it changes the value.
    virtual void SetPositionX(long double x) = 0;
    virtual void SetPositionY(long double y) = 0;
    virtual void SetPositionZ(long double z) = 0;
    // A firing's own level and pitch, and the distance no source comes
    // closer than. A channel that cannot vary them keeps its own.
    // Volume in hundredths of a dB (0 is the sample's own level).
    virtual void SetVolume(int32_t /*hundredthsDb*/) {}
    // Semitones from the sample's own rate; 0 plays it at that rate.
    virtual void SetPitch(double /*semitones*/) {}
    // The semitones it plays at: what SetPitch asked for, as far as the
    // platform takes it (known for sure once it has played).
    virtual double Pitch() { return 0; }
    virtual double MinDistance() { return 1; }
    // Makes take `take` (an index into the row's Takes) what the next Play
    // plays; a channel of one sound has nothing to change.
    virtual void SelectTake(size_t /*take*/) {}
    // Whether the next Play is the row's endless bed (crossfaded stretches
    // of its takes) rather than its take; a channel of one sound plays its
    // sound either way.
    virtual void SetEndless(bool /*endless*/) {}
};
