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

TKitSound MakeWindChime(int take)
{
    // A breeze through five tubes tuned to a pentatonic scale: a steady
    // jingle, a gentle brush of a few, a gust that rattles them all at once.
    struct TBreeze {
        int Strikes;
        double Until, QuickOdds, QuickMin, QuickMax, SlowMin, SlowMax, LevelMin;
    };
    const TBreeze breezes[] = {{11, 3.4, 0.3, 0.04, 0.1, 0.15, 0.5, 0.35},
                               {4, 3.4, 0, 0.04, 0.1, 0.55, 1.0, 0.25},
                               {18, 1.6, 0.7, 0.03, 0.07, 0.1, 0.2, 0.5}};
    const TBreeze& breeze = breezes[take - 1];
    TKitRandom random(take == 1 ? 0x6368696D : 0x63686900 + static_cast<uint64_t>(take));
    TSignal sound(Frames(6));
    const double tubes[] = {1046.5, 1174.7, 1396.9, 1568.0, 1760.0};
    const std::vector<TMode> modes{{1, 1, 2.4}, {2.756, 0.45, 1.1}, {5.404, 0.2, 0.5}, {8.933, 0.08, 0.25}};
    int last = -1;
    double t = 0.02;
    for (int k = 0; k < breeze.Strikes && t < breeze.Until; ++k) {
        int tube = static_cast<int>(random.Uniform() * 5);
        if (tube == last)
            tube = (tube + 2) % 5;
        last = tube;
        Strike(sound, random, Frames(t), tubes[tube], modes, random.Between(breeze.LevelMin, 1.0), 1.5, 4000);
        t += random.Uniform() < breeze.QuickOdds ? random.Between(breeze.QuickMin, breeze.QuickMax)
                                                 : random.Between(breeze.SlowMin, breeze.SlowMax);
    }
    FadeEnds(sound, 0.002, 1.2);
    return FinishTake("Chimes", "Wind Chime", take, std::move(sound));
}

TKitSound MakeTempleBell(int take)
{
    // A deep bronze bell: a long hum and strongly inharmonic upper modes.
    // Struck once; touched softly, then struck; rung three times to call.
    const std::vector<TMode> modes{{0.5, 0.6, 5.5},  {1, 1, 4.5},       {1.19, 0.45, 3.5},
                                   {1.51, 0.35, 3},  {2.01, 0.5, 2.4},  {2.66, 0.3, 1.8},
                                   {3.37, 0.2, 1.2}, {4.23, 0.12, 0.8}, {5.4, 0.08, 0.5}};
    struct TBlow {
        double At, Level;
    };
    const std::vector<TBlow> blows[] = {
        {{0.01, 1.0}}, {{0.01, 0.3}, {1.9, 1.0}}, {{0.01, 0.8}, {1.3, 0.6}, {2.6, 1.0}}};
    TKitRandom random(take == 1 ? 0x62656C6C : 0x62656C00 + static_cast<uint64_t>(take));
    TSignal sound(Frames(take == 1 ? 6 : 8));
    for (const TBlow& blow : blows[take - 1])
        Strike(sound, random, Frames(blow.At), 196, modes, blow.Level, 0.9, 300);
    FadeEnds(sound, 0.002, 1.4);
    return FinishTake("Chimes", "Temple Bell", take, std::move(sound));
}

namespace {

// A bowl sung by rubbing its rim: the tone swells as the stick goes round,
// wavering with each turn, and fades when it stops.
void RubBowl(TSignal& sound, TKitRandom& random, double fundamental, const std::vector<TMode>& modes)
{
    const double seconds = static_cast<double>(sound.size()) / Rate;
    for (const TMode& m : modes) {
        const double f = fundamental * m.Ratio, phase = random.Uniform() * 2 * Pi, split = random.Between(1.5, 3);
        for (size_t i = 0; i < sound.size(); ++i) {
            const double t = static_cast<double>(i) / Rate;
            // Higher modes come up later and less: the rubbing builds them.
            const double rise = std::min(1.0, t / (1.2 * m.Ratio)), fall = std::min(1.0, (seconds - t) / 1.5);
            const double waver = 1 + 0.25 * std::sin(2 * Pi * 1.6 * t);
            sound[i] += static_cast<float>(0.4 * m.Level * rise * rise * fall * waver *
                                           (std::sin(2 * Pi * f * t + phase) + std::sin(2 * Pi * (f + split) * t)));
        }
    }
}

} // namespace

TKitSound MakeSingingBowl(int take)
{
    // A small bowl: few modes, long and shimmering. Struck with a soft
    // mallet; sung round its rim; struck, then struck again more lightly.
    const std::vector<TMode> modes{{1, 1, 4.5}, {2.71, 0.5, 3}, {5.15, 0.2, 1.6}, {8.2, 0.06, 0.8}};
    TKitRandom random(take == 1 ? 0x626F776C : 0x626F7700 + static_cast<uint64_t>(take));
    TSignal sound(Frames(take == 1 ? 6 : 8));
    if (take == 2)
        RubBowl(sound, random, 392, {{1, 1, 0}, {2.71, 0.35, 0}, {5.15, 0.08, 0}});
    else {
        Strike(sound, random, Frames(0.01), 392, modes, 1.0, 2.2, 900);
        if (take == 3)
            Strike(sound, random, Frames(2.8), 392, modes, 0.45, 2.2, 900);
    }
    FadeEnds(sound, take == 2 ? 0.05 : 0.002, 1.4);
    return FinishTake("Chimes", "Singing Bowl", take, std::move(sound));
}
