// The noises people sleep and work to: white, pink and brown noise, and a
// fan. Each is a stretch that repeats exactly (the coloured ones made whole
// in one inverse transform), so that it loops with no seam at all and an
// endless row can crossfade anywhere in it.
#include "kit/kit_dsp.h"

using namespace kit;

namespace {

// 2^20 frames: about 23.8 s, the transform's length.
constexpr size_t NoiseFrames = size_t{1} << 20;

// Below the lowest octave people hear as noise, the slopes stop: a falling
// noise would otherwise spend its level on rumble no speaker plays.
constexpr double SlopeFloorHz = 20;

// The magnitude per bin for a power that falls as 1 / f^power from
// SlopeFloorHz up (1 pink: 3 dB an octave, 2 brown: 6 dB), and
// rises to it at 12 dB an octave from below, so that no level goes into the
// inaudible depths.
double Slope(double hz, int power)
{
    if (hz < SlopeFloorHz)
        return hz / SlopeFloorHz;
    const double x = hz / SlopeFloorHz;
    return power == 1 ? 1 / std::sqrt(x) : 1 / x;
}

TKitSound MakeNoise(const char* name, uint64_t seed, int power)
{
    TKitRandom random(seed);
    TSignal left, right;
    PeriodicNoise(
        random, NoiseFrames, [power](double hz) { return Slope(hz, power); }, left, right);
    return FinishSound("Noise", name, 2, true, Interleave(left, right));
}

// A steady sine into `out`: a rotation, set right from its own angle every
// few thousand frames so that it cannot drift off its whole cycles.
void AddTone(TSignal& out, double hz, double level, double phase)
{
    const double step = 2 * Pi * hz / Rate, cs = std::cos(step), sn = std::sin(step);
    double c = 0, s = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 4096 == 0) {
            const double angle = phase + step * static_cast<double>(i);
            c = std::cos(angle);
            s = std::sin(angle);
        }
        out[i] += static_cast<float>(level * s);
        const double nc = c * cs - s * sn;
        s = s * cs + c * sn;
        c = nc;
    }
}

} // namespace

TKitSound MakeWhiteNoise()
{
    // Every draw independent of the others: the last frame runs into the
    // first as any frame into the next, with no transform needed.
    TKitRandom random(0x77686974);
    TSignal both(2 * NoiseFrames);
    for (float& x : both)
        x = static_cast<float>(random.Normal());
    return FinishSound("Noise", "White Noise", 2, true, std::move(both));
}

TKitSound MakePinkNoise()
{
    return MakeNoise("Pink Noise", 0x70696E6B, 1);
}

TKitSound MakeBrownNoise()
{
    return MakeNoise("Brown Noise", 0x62726F77, 2);
}

// A desk fan on its middle setting: five blades at 18 turns a second give a
// hum at the blade rate (90 Hz) with its harmonics, throbbing a little at
// the turn rate where the blades are not quite even; under it the rush of
// air, dark and soft, pulsed by each blade that passes. Every tone runs a
// whole number of cycles in the stretch, so that it too repeats exactly.
TKitSound MakeFan()
{
    TKitRandom random(0x66616E21);
    const double frames = static_cast<double>(NoiseFrames);
    // The nearest frequency with a whole number of cycles in the stretch.
    auto whole = [frames](double hz) { return std::round(hz * frames / Rate) * Rate / frames; };
    const double turn = whole(18), blade = 5 * turn;
    TSignal air[2];
    PeriodicNoise(
        random, NoiseFrames,
        [](double hz) {
            // A broad hump where the blades push the air, falling away above
            // and below.
            const double r = hz / 900, hump = 1 / std::sqrt(1 + r * r * r * r);
            return Slope(hz, 1) * hump * (hz < 200 ? hz / 200 : 1.0);
        },
        air[0], air[1]);
    double airPower = 0;
    for (float x : air[0])
        airPower += static_cast<double>(x) * x / frames;
    const double airLevel = 1 / std::sqrt(airPower);
    // Harmonics of the blade rate and a little of the turn itself: every tone
    // a whole multiple of the turn, so that the hum repeats with each turn
    // and a crossfade that jumps by whole turns keeps its phase.
    struct TTone {
        double Hz, Level;
    };
    const TTone tones[] = {{blade, 0.30},     {2 * blade, 0.22}, {3 * blade, 0.14}, {4 * blade, 0.09},
                           {5 * blade, 0.06}, {turn, 0.04},      {2 * turn, 0.03}};
    TSignal channels[2];
    for (int c = 0; c < 2; ++c) {
        TSignal& out = channels[c];
        out.assign(NoiseFrames, 0.0f);
        // The ears hear the housing from two places: the phases differ.
        TSignal hum(NoiseFrames, 0.0f);
        for (const TTone& tone : tones)
            AddTone(hum, tone.Hz, tone.Level, random.Uniform() * 2 * Pi);
        TSignal throb(NoiseFrames, 1.0f), pulse(NoiseFrames, 1.0f);
        AddTone(throb, turn, 0.12, 0.6 * c);
        AddTone(pulse, blade, 0.25, 0);
        for (size_t i = 0; i < NoiseFrames; ++i)
            out[i] = static_cast<float>(0.9 * throb[i] * hum[i] + 0.2 * airLevel * pulse[i] * air[c][i]);
    }
    return FinishSound("Noise", "Fan", 2, true, Interleave(channels[0], channels[1]));
}
