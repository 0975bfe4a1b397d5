#pragma once
// Sound that is not held whole: a sample read from any place a piece at a
// time, and what a streaming mix channel plays, pulled a piece at a time
// while it plays. Both speak interleaved 16-bit PCM.
//
// Contract: user-interface thread only, like the mixer. Read may raise
// (a blob gone or damaged): the channel that pulls stops, with a stopped end.

#include <cstddef>
#include <cstdint>

struct TFeedFormat {
    int Rate = 44100; // frames a second
    int Channels = 1; // 1 or 2

    bool operator==(const TFeedFormat&) const = default;
};

// A sample whose frames can be read from any place: one held in memory, or
// one read from its blob in pieces.
class ISampleSource {
public:
    virtual ~ISampleSource() = default;
    virtual TFeedFormat Format() const = 0;
    virtual int64_t Frames() const = 0;
    // Frames [first, first + frames), which lie within Frames(), into out.
    virtual void Read(int64_t first, int16_t* out, size_t frames) = 0;
};

// What a streaming channel plays.
class ISampleFeed {
public:
    virtual ~ISampleFeed() = default;
    virtual TFeedFormat Format() const = 0;
    // Back to where a play begins: each Play of the channel starts here.
    virtual void Restart() = 0;
    // The channel's Looping: a looping feed wraps at its end and never ends.
    virtual void SetLooping(bool looping) = 0;
    // Writes up to `frames` frames into out; fewer only at its end (0 once
    // it has ended).
    virtual size_t Read(int16_t* out, size_t frames) = 0;
};
