#pragma once
// The endless bed of a looping row: instead of its sample end to end, a
// stretch of random length from a random place of one of its takes, then a
// crossfade into a random place of another take (or of the same sample, at
// least a crossfade away), and so on for as long as it plays, so that no
// stretch of the sound comes back at a fixed period. The crossfade is mixed
// here, to the frame, so that it is the same live and in a render.
//
// Every draw comes from the generator it is given (the scheduler's), so a
// render with the same start gives the same frames. A stretch that runs
// past the end of its take wraps as a loop does; it is held to its take's
// length less a crossfade, so that it never plays a part of it twice.
//
// Loudness stays steady across a crossfade: the gains keep the power of the
// sum constant for the correlation the two sounds have over the crossfade
// (equal power for unrelated material such as rain; nearer a linear fade
// for the same hum), and the landing place is moved within a short window
// to where the incoming sound best continues the outgoing one, so that a
// hum goes on in the same phase of its period.
//
// Contract: one thread at a time (the one that pulls), like the channel.

#include "audio/sample_feed.h"
#include "playback/row_takes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRandomSource;

struct TEndlessTake {
    std::shared_ptr<ISampleSource> Source;
    int32_t SoundNo = 0;
    double Weight = 1; // how often a crossfade lands in it, relative to the other takes
};

// Where a stretch begins: the first at frame 0 of a play, each later one
// where its crossfade begins.
struct TSegmentStart {
    int64_t Frame = 0;      // frames of the feed's output since its start
    int32_t SoundNo = 0;    // the take it plays
    double Offset = 0;      // seconds into that take where it begins
    bool CrossFade = false; // false for the first stretch of a play

    bool operator==(const TSegmentStart&) const = default;
};

class TEndlessFeed : public ISampleFeed {
public:
    using TOnSegment = std::function<void(const TSegmentStart&)>;

    // Takes without frames (or of a shape no channel plays) are left out.
    // The output has the first take's format: a take with another channel
    // count is mixed to it, one at another rate resampled (a crossfade into
    // or out of such a take lands where it is drawn, with equal-power gains:
    // the phase search compares frames at the output's rate). `random`
    // must outlive the feed.
    TEndlessFeed(std::vector<TEndlessTake> takes, const TRowTakeSettings& settings, TRandomSource& random,
                 TOnSegment onSegment = {});
    ~TEndlessFeed() override;

    TFeedFormat Format() const override { return m_format; }
    // A fresh start: a take and a place in it drawn anew, a new stretch.
    void Restart() override;
    // Not looping, the bed fades out over a crossfade's length where its
    // current stretch ends and then ends; set looping again before that
    // fade begins, it goes on. A fade that has begun runs to its end.
    void SetLooping(bool looping) override { m_looping = looping; }
    size_t Read(int16_t* out, size_t frames) override;

    // The crossfade it uses, in seconds: the row's, held to at most half of
    // SegmentMin and half of the shortest take.
    double CrossFadeSeconds() const { return m_crossFadeSeconds; }

private:
    class TVoice;

    void Start();
    void BeginCrossFade();
    void DrawStretch(size_t take);
    size_t PickTake(size_t except);
    int64_t Landing(size_t take, int64_t drawn, int64_t searchFrames);
    double Correlation(size_t take, int64_t landing, int64_t frames);
    void ReadMono(size_t take, int64_t first, size_t frames, float* out);
    void MixBlock(int16_t* out, size_t frames);
    bool SameRate(size_t take) const;

    std::vector<TEndlessTake> m_takes;
    TRowTakeSettings m_settings;
    TRandomSource& m_random;
    TOnSegment m_onSegment;
    TFeedFormat m_format;
    double m_crossFadeSeconds = 0;
    int64_t m_fadeFrames = 0;
    bool m_looping = true;

    std::unique_ptr<TVoice> m_current, m_next;
    bool m_started = false, m_ended = false;
    int64_t m_frame = 0;      // output frames since the start
    int64_t m_stretchEnd = 0; // where the next crossfade (or the fade-out) begins
    int64_t m_fadeDone = 0, m_fadeLeft = 0;
    bool m_fadingOut = false;
    double m_correlation = 0;             // of the two sounds of the running crossfade, 0..1
    std::vector<float> m_a, m_b; // the outgoing and incoming sound of a crossfade
    std::vector<int16_t> m_scratch;
};

// A crossfade as render-scheme prints it:
// "t=SECONDS row=INDEX event=segment take=SOUNDNO offset=SECONDS", seconds
// to the millisecond as on the firing lines.
std::string SegmentEventLine(int64_t milliseconds, int row, const TSegmentStart& segment);
