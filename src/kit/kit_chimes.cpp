// Chimes and bells: inharmonic partials, each decaying at its own rate, the
// higher ones sooner; pairs of nearly equal partials beat slowly, as a real
// bell's do where its shape is not perfectly round.
#include "kit/kit_dsp.h"

using namespace kit;

namespace {

struct TMode {
    double Ratio, Level, Tau;
};

// A strike: every mode of the body at `fundamental`, split into two
// partials `beat` Hz apart, plus the knock of the striker.
void Strike(TSignal& out, TKitRandom& random, size_t at, double fundamental, const std::vector<TMode>& modes,
            double level, double beat, double knockHz)
{
    for (const TMode& m : modes) {
        const double f = fundamental * m.Ratio, split = beat * random.Between(0.6, 1.4);
        AddPartial(out, at, f, 0.5 * level * m.Level, m.Tau, random.Uniform() * 2 * Pi);
        AddPartial(out, at, f + split, 0.5 * level * m.Level, m.Tau * 0.9, random.Uniform() * 2 * Pi);
    }
    TBiquad knock = TBiquad::BandPass(knockHz, 1.2);
    for (size_t i = 0; i < Frames(0.03) && at + i < out.size(); ++i)
        out[at + i] += knock.Process(
            static_cast<float>(0.3 * level * random.Signed() * std::exp(-static_cast<double>(i) / (0.004 * Rate))));
}

} // namespace

TKitSound MakeWindChime()
{
    TKitRandom random(0x6368696D);
    TSignal sound(Frames(6));
    // Five tubes tuned to a pentatonic scale; a free tube's modes.
    const double tubes[] = {1046.5, 1174.7, 1396.9, 1568.0, 1760.0};
    const std::vector<TMode> modes{{1, 1, 2.4}, {2.756, 0.45, 1.1}, {5.404, 0.2, 0.5}, {8.933, 0.08, 0.25}};
    int last = -1;
    double t = 0.02;
    for (int k = 0; k < 11 && t < 3.4; ++k) {
        int tube = static_cast<int>(random.Uniform() * 5);
        if (tube == last)
            tube = (tube + 2) % 5;
        last = tube;
        Strike(sound, random, Frames(t), tubes[tube], modes, random.Between(0.35, 1.0), 1.5, 4000);
        t += random.Uniform() < 0.3 ? random.Between(0.04, 0.1) : random.Between(0.15, 0.5);
    }
    FadeEnds(sound, 0.002, 1.2);
    return FinishSound("Chimes", "Wind Chime", 1, false, std::move(sound));
}

TKitSound MakeTempleBell()
{
    TKitRandom random(0x62656C6C);
    TSignal sound(Frames(6));
    // A deep bronze bell: a long hum and strongly inharmonic upper modes.
    const std::vector<TMode> modes{{0.5, 0.6, 5.5},  {1, 1, 4.5},       {1.19, 0.45, 3.5},
                                   {1.51, 0.35, 3},  {2.01, 0.5, 2.4},  {2.66, 0.3, 1.8},
                                   {3.37, 0.2, 1.2}, {4.23, 0.12, 0.8}, {5.4, 0.08, 0.5}};
    Strike(sound, random, Frames(0.01), 196, modes, 1.0, 0.9, 300);
    FadeEnds(sound, 0.002, 1.4);
    return FinishSound("Chimes", "Temple Bell", 1, false, std::move(sound));
}

TKitSound MakeSingingBowl()
{
    TKitRandom random(0x626F776C);
    TSignal sound(Frames(6));
    // A small bowl struck with a soft mallet: few modes, long and shimmering.
    const std::vector<TMode> modes{{1, 1, 4.5}, {2.71, 0.5, 3}, {5.15, 0.2, 1.6}, {8.2, 0.06, 0.8}};
    Strike(sound, random, Frames(0.01), 392, modes, 1.0, 2.2, 900);
    FadeEnds(sound, 0.002, 1.4);
    return FinishSound("Chimes", "Singing Bowl", 1, false, std::move(sound));
}
