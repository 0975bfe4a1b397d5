#pragma once
// What the creatures' songs are made of: whistled notes swept in pitch under
// envelopes.

#include "kit/kit_dsp.h"

namespace kit {

// A note from `at` for `seconds`: its pitch and level as functions of the
// note's own time u in [0, 1], with some second and third harmonic.
template <class TFreq, class TLevel>
void AddNote(TSignal& out, double at, double seconds, TFreq freq, TLevel level, double second = 0.08, double third = 0)
{
    const size_t start = Frames(at), frames = Frames(seconds);
    double phase = 0;
    for (size_t i = 0; i < frames && start + i < out.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(frames);
        phase += 2 * Pi * freq(u) / Rate;
        out[start + i] += static_cast<float>(
            level(u) * (std::sin(phase) + second * std::sin(2 * phase) + third * std::sin(3 * phase)));
    }
}

// A level that rises over the first `attack` and falls over the last
// `release` of a note (fractions of it), with raised-cosine edges.
inline auto Swell(double attack, double release, double peak = 1)
{
    return [=](double u) {
        double g = 1;
        if (u < attack)
            g = 0.5 - 0.5 * std::cos(Pi * u / attack);
        else if (u > 1 - release)
            g = 0.5 - 0.5 * std::cos(Pi * (1 - u) / release);
        return peak * g;
    };
}

inline auto Glide(double from, double to, double vibratoHz = 0, double vibratoDepth = 0, double seconds = 1)
{
    return [=](double u) { return from + (to - from) * u + vibratoDepth * std::sin(2 * Pi * vibratoHz * u * seconds); };
}

} // namespace kit
