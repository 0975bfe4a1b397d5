// The sea: a bed of the wash that never stops, and single breakers of
// several sizes that an ambitone fires over it at random gaps, so that no two
// minutes of the shore sound the same.
#include "kit/kit_dsp.h"

#include <algorithm>

using namespace kit;

TKitSound MakeSeaWash()
{
    TKitRandom random(0x77617368);
    const size_t loop = Frames(BedSeconds), overlap = Frames(1.5);
    // Small waves lapping all the time: the surf swells and ebbs at several
    // slow paces at once, brightening as it swells, foam fizzing after.
    const TLoopCurve swell(random, loop, 2, 7, 4), foam(random, loop, 3, 9, 3);
    TSignal channels[2];
    for (int c = 0; c < 2; ++c) {
        // The far ear hears the same sea a little later.
        const size_t lag = c == 0 ? 0 : Frames(0.35);
        TBiquad surf = TBiquad::LowPass(600, 0.6), hiss = TBiquad::HighPass(2500, 0.7);
        TBiquad roar = TBiquad::LowPass(160, 0.7), soft = TBiquad::LowPass(6500, 0.7);
        TOnePole sparkle(30);
        TSignal longer(loop + overlap);
        double body = 0, fizz = 0;
        for (size_t i = 0; i < longer.size(); ++i) {
            if (i % 32 == 0) {
                const size_t at = (i + loop - lag) % loop;
                body = std::clamp(0.5 + 0.45 * swell.At(at), 0.1, 1.0);
                fizz =
                    std::clamp(0.45 + 0.4 * foam.At(at) + 0.3 * swell.At((at + loop - Frames(1.2)) % loop), 0.05, 1.0);
                surf.SetLowPass(250 + 1500 * body * body, 0.6);
            }
            const double crackle = 0.3 + 3 * std::abs(sparkle.Process(static_cast<float>(random.Signed())));
            longer[i] = static_cast<float>(0.8 * body * surf.Process(static_cast<float>(random.Signed())) +
                                           0.16 * fizz * crackle *
                                               soft.Process(hiss.Process(static_cast<float>(random.Signed()))) +
                                           0.45 * roar.Process(static_cast<float>(random.Signed())));
        }
        channels[c] = LoopWithCrossfade(longer, loop, overlap);
    }
    return FinishSound("Water", "Sea Wash", 2, true, Interleave(channels[0], channels[1]));
}

// One breaker: the wave gathers (a rising, brightening rush), crashes (a
// burst with a deep thud for a big one), and washes back over the sand with
// a fizz of foam that thins out. The takes differ in size, pace and shape: a
// small quick slap, a middling one, a big slow one, and one that breaks
// twice as its crest topples in two parts.
TKitSound MakeBreaker(int take)
{
    struct TCrest {
        double At, Size, Gather;
    };
    struct TShape {
        double Seconds, Wash;
        std::vector<TCrest> Crests;
    };
    const TShape shapes[] = {{4.2, 1.3, {{0.1, 0.55, 0.9}}},
                             {6.0, 2.0, {{0.1, 0.8, 1.7}}},
                             {8.0, 2.8, {{0.1, 1.0, 2.6}}},
                             {7.5, 2.2, {{0.1, 0.75, 1.8}, {2.35, 0.9, 0.5}}}};
    const TShape& shape = shapes[take - 1];
    TKitRandom random(0x62726B00 + static_cast<uint64_t>(take));
    TSignal sound(Frames(shape.Seconds));
    TBiquad surf = TBiquad::LowPass(300, 0.6), hiss = TBiquad::HighPass(2200, 0.7);
    TBiquad thud = TBiquad::LowPass(120, 0.8), soft = TBiquad::LowPass(7000, 0.7);
    TOnePole sparkle(30), churn(4);
    double body = 0, bright = 0, fizz = 0, deep = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (i % 32 == 0) {
            const double t = static_cast<double>(i) / Rate;
            body = bright = fizz = deep = 0;
            for (const TCrest& crest : shape.Crests) {
                const double u = t - crest.At;
                if (u < 0)
                    continue;
                if (u < crest.Gather) {
                    const double e = std::pow(u / crest.Gather, 2.5);
                    body += crest.Size * e;
                    bright = std::max(bright, crest.Size * e);
                } else {
                    const double after = u - crest.Gather;
                    body += crest.Size * std::exp(-after / (0.35 * shape.Wash));
                    bright = std::max(bright, crest.Size * std::exp(-after / 0.5));
                    fizz += crest.Size * std::exp(-after / shape.Wash) * std::min(1.0, after / 0.3);
                    // The thud lands in a few hundredths of a second: a wave, not a click.
                    deep += crest.Size * crest.Size * std::exp(-after / 0.25) * std::min(1.0, after / 0.04);
                }
            }
            surf.SetLowPass(200 + 3800 * bright * bright, 0.6);
        }
        const double foam = 0.3 + 3 * std::abs(sparkle.Process(static_cast<float>(random.Signed())));
        const double roll = 0.7 + 1.5 * std::abs(churn.Process(static_cast<float>(random.Signed())));
        sound[i] =
            static_cast<float>(0.9 * body * roll * surf.Process(static_cast<float>(random.Signed())) +
                               0.25 * fizz * foam * soft.Process(hiss.Process(static_cast<float>(random.Signed()))) +
                               2.0 * deep * thud.Process(static_cast<float>(random.Signed())));
    }
    FadeEnds(sound, 0.05, 0.8);
    return FinishTake("Water", "Breaker", take, std::move(sound));
}
