// Creatures: whistled notes swept in pitch (frequency-modulated chirps under
// envelopes) for the birds and the owl, pulsed tones for the crickets, a
// rattle of formant-rung pulses for the frog.
#include "kit/kit_song.h"

#include <algorithm>

using namespace kit;

TKitSound MakeNightCrickets()
{
    TKitRandom random(0x6372696B);
    constexpr double seconds = BedSeconds;
    const size_t loop = Frames(seconds);
    TSignal bed(2 * loop, 0.0f);
    // Field crickets: chirps of a few pulses on a high carrier, each cricket
    // at its own pitch, pace and place; each pace fits the loop whole.
    for (int k = 0; k < 7; ++k) {
        const double carrier = random.Between(4100, 5300);
        const int pulses = 3 + static_cast<int>(random.Uniform() * 3);
        const double pulseGap = random.Between(0.028, 0.04), pulseLength = pulseGap * 0.55;
        const int chirps = static_cast<int>(seconds / random.Between(0.35, 0.9));
        const double level = random.Between(0.25, 1.0) * (k == 0 ? 1.4 : 1.0);
        const double pan = random.Signed() * 0.85;
        TSignal chirp(Frames(pulses * pulseGap));
        for (int p = 0; p < pulses; ++p)
            AddNote(
                chirp, p * pulseGap, pulseLength, Glide(carrier * 0.985, carrier * 1.01),
                [](double u) { return std::pow(std::sin(Pi * u), 2); }, 0.12);
        const double offset = random.Uniform() * seconds;
        for (int c = 0; c < chirps; ++c) {
            const size_t at = Frames(offset + c * seconds / chirps);
            WrapAdd(bed, 2, 0, at, chirp, static_cast<float>(level * PanLeft(pan)));
            WrapAdd(bed, 2, 1, at, chirp, static_cast<float>(level * PanRight(pan)));
        }
    }
    // Far off, a tree cricket's endless trill, swelling slowly; its pulse
    // rate and carrier run a whole number of cycles in the loop.
    const TLoopCurve swell(random, loop, 1, 3, 2);
    for (size_t i = 0; i < loop; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double gate = std::pow(std::max(0.0, std::sin(2 * Pi * 45 * t)), 3);
        const double trill = 0.025 * (0.7 + 0.3 * swell.At(i)) * gate * std::sin(2 * Pi * 2900 * t);
        bed[2 * i] += static_cast<float>(0.6 * trill);
        bed[2 * i + 1] += static_cast<float>(trill);
    }
    // The night air.
    TSignal air[2];
    for (TSignal& channel : air) {
        const size_t overlap = Frames(1);
        TBiquad low = TBiquad::LowPass(500, 0.7);
        TSignal longer(loop + overlap);
        for (float& x : longer)
            x = 0.03f * low.Process(static_cast<float>(random.Signed()));
        channel = LoopWithCrossfade(longer, loop, overlap);
    }
    for (size_t i = 0; i < loop; ++i) {
        bed[2 * i] += air[0][i];
        bed[2 * i + 1] += air[1][i];
    }
    return FinishSound("Creatures", "Night Crickets", 2, true, std::move(bed));
}

namespace {

// A tawny owl's hoot into `sound`: rising to `peak` over the first third,
// easing to `to`, quavering towards its end by `quaver`, with breath through
// the tone.
void Hoot(TSignal& sound, TKitRandom& random, double at, double seconds, double from, double peak, double to,
          double quaver)
{
    AddNote(
        sound, at, seconds,
        [=](double u) {
            return (u < 0.3 ? from + (peak - from) * u / 0.3 : peak + (to - peak) * (u - 0.3) / 0.7) +
                   4 * std::sin(2 * Pi * 5 * u * seconds);
        },
        [=](double u) {
            const double edge = std::min({1.0, u / 0.12, (1 - u) / 0.25});
            return edge * (1 - quaver * u * (0.5 + 0.5 * std::sin(2 * Pi * 11 * u * seconds)));
        },
        0.12, 0.03);
    TBiquad breath = TBiquad::BandPass(peak, 4), soft = TBiquad::LowPass(1500, 0.7);
    const size_t start = Frames(at), frames = Frames(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(frames);
        sound[start + i] += static_cast<float>(0.35 * std::sin(Pi * u)) *
                            soft.Process(breath.Process(static_cast<float>(random.Signed())));
    }
}

// The female's "ke-wick": a harsh, nasal call, rising sharply and falling,
// rich in harmonics, with a rasp of noise.
void Kewick(TSignal& sound, TKitRandom& random, double at)
{
    AddNote(sound, at, 0.09, Glide(1150, 1500), Swell(0.1, 0.3, 0.6), 0.5, 0.3);
    AddNote(
        sound, at + 0.13, 0.28, [](double u) { return u < 0.3 ? 1300 + 900 * u : 1570 - 500 * (u - 0.3); },
        Swell(0.08, 0.5), 0.55, 0.35);
    TBiquad rasp = TBiquad::BandPass(1600, 2), soft = TBiquad::LowPass(3500, 0.7);
    const size_t start = Frames(at + 0.13), frames = Frames(0.28);
    for (size_t i = 0; i < frames; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(frames);
        sound[start + i] += static_cast<float>(0.5 * std::sin(Pi * u)) *
                            soft.Process(rasp.Process(static_cast<float>(random.Signed())));
    }
}

} // namespace

TKitSound MakeOwl(int take)
{
    TKitRandom random(take == 1 ? 0x6F776C21 : 0x6F776C00 + static_cast<uint64_t>(take));
    TSignal sound(Frames(take == 2 ? 2.2 : 3.6));
    if (take == 1) { // the male: a long "hooo", a pause, then a quavering "hu-hu-hoooo"
        Hoot(sound, random, 0.05, 0.5, 385, 420, 395, 0);
        Hoot(sound, random, 1.65, 0.12, 400, 410, 400, 0);
        Hoot(sound, random, 1.85, 0.12, 400, 410, 400, 0);
        Hoot(sound, random, 2.05, 1.05, 395, 425, 390, 0.7);
    } else if (take == 2) { // the female answers: "ke-wick", twice
        Kewick(sound, random, 0.05);
        Kewick(sound, random, 1.2);
    } else { // one long quavering hoot, then a low "hoo" dying away
        Hoot(sound, random, 0.05, 1.4, 380, 415, 385, 0.9);
        Hoot(sound, random, 2.3, 0.7, 370, 385, 355, 0.2);
    }
    AddEchoes(sound, 0.5);
    FadeEnds(sound, 0.004, 0.25);
    return FinishTake("Creatures", "Owl", take, std::move(sound));
}

TKitSound MakeFrog(int take)
{
    TKitRandom random(take == 1 ? 0x66726F67 : 0x66726F00 + static_cast<uint64_t>(take));
    TSignal sound(Frames(1.8));
    // Each syllable a rattle of pulses, every pulse ringing the frog's two
    // resonances.
    auto syllable = [&](double at, double seconds, double rate, double level) {
        const int pulses = static_cast<int>(seconds * rate);
        for (int p = 0; p < pulses; ++p) {
            const double u = static_cast<double>(p) / pulses;
            const double env = level * std::sin(Pi * (0.15 + 0.85 * u)) * (0.85 + 0.15 * random.Uniform());
            const size_t start = Frames(at + p / (rate * (1 + 0.15 * u)));
            AddPartial(sound, start, 1350, env, 0.0035);
            AddPartial(sound, start, 2550, 0.6 * env, 0.0022);
            AddPartial(sound, start, 450, 0.3 * env, 0.004);
        }
    };
    if (take == 1) // "rib-bit", three times
        for (double at : {0.05, 0.6, 1.1}) {
            syllable(at, 0.09, 95, 1.0);
            syllable(at + 0.13, 0.14, 85, 0.9);
        }
    else if (take == 2) { // one slow, drawn-out "riiib-biiit"
        syllable(0.05, 0.2, 70, 1.0);
        syllable(0.35, 0.32, 60, 0.9);
    } else // a run of short croaks, quickening and fading
        for (double at = 0.05, gap = 0.3, level = 1.0; at < 1.5; at += gap, gap *= 0.8, level *= 0.88)
            syllable(at, 0.07, 110, level);
    AddEchoes(sound, 0.3);
    FadeEnds(sound, 0.003, 0.15);
    return FinishTake("Creatures", "Frog", take, std::move(sound));
}
