// Creatures: whistled notes swept in pitch (frequency-modulated chirps under
// envelopes) for the birds and the owl, pulsed tones for the crickets, a
// rattle of formant-rung pulses for the frog.
#include "kit/kit_dsp.h"

#include <algorithm>

using namespace kit;

namespace {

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
auto Swell(double attack, double release, double peak = 1)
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

auto Glide(double from, double to, double vibratoHz = 0, double vibratoDepth = 0, double seconds = 1)
{
    return [=](double u) { return from + (to - from) * u + vibratoDepth * std::sin(2 * Pi * vibratoHz * u * seconds); };
}

} // namespace

TKitSound MakeNightCrickets()
{
    TKitRandom random(0x6372696B);
    constexpr double seconds = 12;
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

TKitSound MakeBlackbird()
{
    TKitRandom random(0x626C6163);
    TSignal sound(Frames(2.6));
    // Mellow fluted notes, each a different slur, then a squeaky twitter.
    struct TFlute {
        double At, Seconds, From, To;
    };
    const TFlute notes[] = {{0.05, 0.2, 1850, 2300},
                            {0.29, 0.12, 2650, 2050},
                            {0.45, 0.28, 1700, 1820},
                            {0.78, 0.15, 2250, 2550},
                            {0.97, 0.22, 2100, 1550}};
    for (const TFlute& n : notes)
        AddNote(sound, n.At, n.Seconds, Glide(n.From, n.To, 22, 45, n.Seconds), Swell(0.15, 0.3), 0.12, 0.03);
    double at = 1.28;
    for (int k = 0; k < 7; ++k) {
        const double top = random.Between(5200, 6400);
        AddNote(sound, at, 0.035, Glide(top, top - 2200), Swell(0.1, 0.4, 0.55), 0.05);
        at += 0.05;
    }
    AddNote(sound, at + 0.06, 0.13, Glide(3000, 4300), Swell(0.2, 0.3, 0.6), 0.05);
    AddEchoes(sound, 0.35);
    FadeEnds(sound, 0.004, 0.15);
    return FinishSound("Creatures", "Blackbird", 1, false, std::move(sound));
}

TKitSound MakeCuckoo()
{
    TSignal sound(Frames(2.1));
    // "Cu-ckoo", twice: a hollow falling third, soft-edged.
    for (double at : {0.05, 1.0}) {
        AddNote(sound, at, 0.17, Glide(735, 705), Swell(0.15, 0.35), 0.22, 0.08);
        AddNote(sound, at + 0.3, 0.34, Glide(600, 575), Swell(0.1, 0.45), 0.22, 0.08);
    }
    AddEchoes(sound, 0.4);
    FadeEnds(sound, 0.004, 0.15);
    return FinishSound("Creatures", "Cuckoo", 1, false, std::move(sound));
}

TKitSound MakeGreatTit()
{
    TSignal sound(Frames(1.5));
    // "Tea-cher, tea-cher, tea-cher": a high pure whistle, then a lower one
    // struck sharply.
    for (int k = 0; k < 4; ++k) {
        const double at = 0.04 + 0.3 * k;
        AddNote(sound, at, 0.09, Glide(5700, 5250), Swell(0.2, 0.4), 0.04);
        AddNote(sound, at + 0.13, 0.1, Glide(4100, 3350), Swell(0.05, 0.5), 0.06);
    }
    AddEchoes(sound, 0.3);
    FadeEnds(sound, 0.004, 0.1);
    return FinishSound("Creatures", "Great Tit", 1, false, std::move(sound));
}

TKitSound MakeWren()
{
    TKitRandom random(0x7772656E);
    TSignal sound(Frames(2.4));
    double at = 0.04;
    // A loud, fast song in runs: falling zips, a rattling trill, rising chips.
    for (int k = 0; k < 6; ++k, at += 0.06)
        AddNote(sound, at, 0.035, Glide(7600, 4700), Swell(0.1, 0.3, 0.8), 0.03);
    AddNote(
        sound, at, 0.45, [](double u) { return 5200 + 900 * std::sin(2 * Pi * 18 * u); },
        [](double u) {
            return 0.7 * (0.55 + 0.45 * std::sin(2 * Pi * 18 * u)) * std::min(1.0, u * 20) *
                   std::min(1.0, (1 - u) * 10);
        },
        0.03);
    at += 0.5;
    for (int k = 0; k < 8; ++k, at += 0.055) {
        const double low = random.Between(3400, 3900);
        AddNote(sound, at, 0.03, Glide(low, low + 2600), Swell(0.15, 0.3, 0.8), 0.03);
    }
    AddNote(
        sound, at + 0.03, 0.4, [](double u) { return 4400 + 700 * std::sin(2 * Pi * 24 * u) - 600 * u; },
        [](double u) { return 0.7 * std::pow(std::sin(Pi * u), 0.5); }, 0.05);
    AddEchoes(sound, 0.3);
    FadeEnds(sound, 0.004, 0.12);
    return FinishSound("Creatures", "Wren", 1, false, std::move(sound));
}

TKitSound MakeOwl()
{
    TKitRandom random(0x6F776C21);
    TSignal sound(Frames(3.6));
    // A tawny owl: a long "hooo", a pause, then a quavering "hu-hu-hoooo".
    auto hoot = [&](double at, double seconds, double from, double peak, double to, double quaver) {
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
        // Breath through the tone.
        TBiquad breath = TBiquad::BandPass(peak, 4), soft = TBiquad::LowPass(1500, 0.7);
        const size_t start = Frames(at), frames = Frames(seconds);
        for (size_t i = 0; i < frames; ++i) {
            const double u = static_cast<double>(i) / static_cast<double>(frames);
            sound[start + i] += static_cast<float>(0.35 * std::sin(Pi * u)) *
                                soft.Process(breath.Process(static_cast<float>(random.Signed())));
        }
    };
    hoot(0.05, 0.5, 385, 420, 395, 0);
    hoot(1.65, 0.12, 400, 410, 400, 0);
    hoot(1.85, 0.12, 400, 410, 400, 0);
    hoot(2.05, 1.05, 395, 425, 390, 0.7);
    AddEchoes(sound, 0.5);
    FadeEnds(sound, 0.004, 0.25);
    return FinishSound("Creatures", "Owl", 1, false, std::move(sound));
}

TKitSound MakeFrog()
{
    TKitRandom random(0x66726F67);
    TSignal sound(Frames(1.8));
    // "Rib-bit", three times: each syllable a rattle of pulses, every pulse
    // ringing the frog's two resonances.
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
    for (double at : {0.05, 0.6, 1.1}) {
        syllable(at, 0.09, 95, 1.0);
        syllable(at + 0.13, 0.14, 85, 0.9);
    }
    AddEchoes(sound, 0.3);
    FadeEnds(sound, 0.003, 0.15);
    return FinishSound("Creatures", "Frog", 1, false, std::move(sound));
}
