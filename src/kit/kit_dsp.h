#pragma once
// The kit's building blocks: its own random generator (the standard
// library's distributions differ between library versions, and the sounds
// must not), filters, envelopes, and the last steps every sound takes
// (levelling, peak limiting, 16-bit samples, fades and seamless loops).

#include "kit/starter_kit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kit {

constexpr double Rate = KitSampleRate;
constexpr double Pi = std::numbers::pi;
// How long a bed of nature runs before it loops: long enough that an endless
// row's stretches and crossfades land in ever other places of it.
constexpr double BedSeconds = 20;
using TSignal = std::vector<float>;

inline size_t Frames(double seconds)
{
    return static_cast<size_t>(std::lround(seconds * Rate));
}

// xorshift64*: small, fast, and the same sequence everywhere.
class TKitRandom {
public:
    explicit TKitRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
    {
        if (m_state == 0)
            m_state = 1;
    }
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; } // [0, 1)
    double Between(double low, double high) { return low + (high - low) * Uniform(); }
    double Signed() { return 2 * Uniform() - 1; }
    // Roughly normal, from the sum of four uniforms: no library call.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2) * 1.7320508; }
    // Gaps of a Poisson process of `rate` per second.
    double Gap(double rate) { return -std::log(1 - Uniform()) / rate; }

private:
    uint64_t m_state;
};

// A second-order section (the usual audio-cookbook designs), direct form I.
class TBiquad {
public:
    static TBiquad LowPass(double freq, double q);
    static TBiquad HighPass(double freq, double q);
    static TBiquad BandPass(double freq, double q); // 0 dB at the centre
    static TBiquad HighShelf(double freq, double q, double gainDb);
    // Changes the design, keeping the state: for a swept filter.
    void SetBandPass(double freq, double q);
    void SetLowPass(double freq, double q);
    float Process(float x)
    {
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return static_cast<float>(y);
    }

private:
    void Set(double b0, double b1, double b2, double a0, double a1, double a2);
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// One-pole low-pass, for smoothing envelopes and darkening noise.
class TOnePole {
public:
    explicit TOnePole(double freq) : m_a(std::exp(-2 * Pi * freq / Rate)) {}
    float Process(float x)
    {
        m_y = static_cast<float>(x + m_a * (m_y - x));
        return m_y;
    }

private:
    double m_a;
    float m_y = 0;
};

// A smooth random curve, periodic over `frames`: a few sines whose cycles
// fit the period a whole number of times (each a different number between
// lowCycles and highCycles, weighing the less the more cycles it has), at
// random phases. Values around
// 0, within about +-1. Used for gusts and swells in beds that loop.
class TLoopCurve {
public:
    TLoopCurve(TKitRandom& random, size_t frames, int lowCycles, int highCycles, int parts = 4);
    double At(size_t frame) const;

private:
    struct TPart {
        double Cycles, Phase, Weight;
    };
    std::vector<TPart> m_parts;
    double m_frames;
};

// Adds a sound of `length` frames, one channel of it, at `start` into a loop
// of `buffer.size() / channels` frames, wrapping round the end, so that
// events near the end ring on into the start.
void WrapAdd(TSignal& buffer, int channels, int channel, size_t start, const TSignal& sound, float gain);

// The loop made seamless: `longer` holds the loop and at least `overlap`
// frames more (one channel); the overlap after the loop is faded into its
// start with equal-power curves, so that the last frame runs into the first.
TSignal LoopWithCrossfade(const TSignal& longer, size_t loopFrames, size_t overlap);

// Two channels into one interleaved buffer.
TSignal Interleave(const TSignal& left, const TSignal& right);

// Raised-cosine fades at both ends of a mono sound, to and from silence.
void FadeEnds(TSignal& sound, double inSeconds, double outSeconds);

// Equal-power pan gains for p in [-1, 1].
inline float PanLeft(double p)
{
    return static_cast<float>(std::cos((p + 1) * Pi / 4));
}
inline float PanRight(double p)
{
    return static_cast<float>(std::sin((p + 1) * Pi / 4));
}

// A bubble's ring: a decaying sine whose pitch rises as the bubble settles
// (a common model of a bubble in water), from `startHz`; `ring` above 1
// lets it ring longer than the model's damping.
TSignal Bubble(double startHz, double riseFactor, double amplitude, double ring = 1);

// A struck partial: sine at `freq` from `phase`, exponential decay `tau` s.
void AddPartial(TSignal& out, size_t start, double freq, double amplitude, double tau, double phase = 0);

// Faint delayed, darkened copies: the woods or walls a sound is heard in.
void AddEchoes(TSignal& sound, double level);

// White noise, uniform in [-1, 1).
TSignal Noise(TKitRandom& random, size_t frames);

// Levels the sound to KitTargetLoudness, limits peaks below full scale with
// a soft knee, and rounds to 16 bits.
TKitSound FinishSound(std::string category, std::string name, int channels, bool loops, TSignal interleaved);
// A one-shot that is take `take` (from 1) of `takes`: the first take bears
// the plain name, the others are numbered ("Blackbird 2").
TKitSound FinishTake(std::string category, const std::string& takes, int take, TSignal mono);

// A stretch of noise that repeats exactly every `frames` frames (a power of
// two), one channel each in `left` and `right`, independent of each other:
// random phases under the magnitude `shape(hz)` per bin, made in one inverse
// transform, so that the last frame runs into the first with no crossfade.
template <class TShape>
void PeriodicNoise(TKitRandom& random, size_t frames, TShape shape, TSignal& left, TSignal& right);
void InverseTransform(std::vector<double>& re, std::vector<double>& im);

// Loudness in dB of float samples (full scale 1), as KitLoudness measures.
double SignalLoudness(const TSignal& interleaved, int channels);

template <class TShape>
void PeriodicNoise(TKitRandom& random, size_t frames, TShape shape, TSignal& left, TSignal& right)
{
    std::vector<double> re(frames, 0.0), im(frames, 0.0);
    // Both halves of the spectrum drawn freely: the real and imaginary parts
    // of the result are then two independent real noises of that spectrum.
    for (size_t bin = 1; bin < frames; ++bin) {
        const double hz = static_cast<double>(std::min(bin, frames - bin)) * Rate / static_cast<double>(frames);
        const double size = shape(hz);
        re[bin] = size * random.Normal();
        im[bin] = size * random.Normal();
    }
    InverseTransform(re, im);
    left.assign(re.begin(), re.end());
    right.assign(im.begin(), im.end());
}

} // namespace kit

// The sounds, each from its own seed; defined by family. A maker with a take
// makes take 1 to 3 of its sound (the breakers 1 to 4).
TKitSound MakeRain();
TKitSound MakeWind();
TKitSound MakeBrook();
TKitSound MakeSeaWash();
TKitSound MakeNightCrickets();
TKitSound MakeCampfire();
TKitSound MakeWhiteNoise();
TKitSound MakePinkNoise();
TKitSound MakeBrownNoise();
TKitSound MakeFan();
TKitSound MakeBreaker(int take);
TKitSound MakeThunder(int take);
TKitSound MakeWaterDrops(int take);
TKitSound MakeFireCrackle();
TKitSound MakeBlackbird(int take);
TKitSound MakeCuckoo(int take);
TKitSound MakeGreatTit(int take);
TKitSound MakeWren(int take);
TKitSound MakeOwl(int take);
TKitSound MakeFrog(int take);
TKitSound MakeWindChime(int take);
TKitSound MakeTempleBell(int take);
TKitSound MakeSingingBowl(int take);
