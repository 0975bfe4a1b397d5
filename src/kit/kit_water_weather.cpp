// Water, weather and fire: filtered noise under slow periodic modulation for
// wind and surf, grains of short filtered bursts for rain and crackle,
// bubble rings for running and dripping water, a rumble under a crack for
// thunder.
#include "kit/kit_dsp.h"

#include <algorithm>

using namespace kit;

namespace {

// A soft noise floor for a bed, one channel: band-limited, crossfaded into
// a seamless loop.
TSignal NoiseBed(TKitRandom& random, size_t loop, double lowHz, double highHz, double level)
{
    const size_t overlap = Frames(1);
    TBiquad high = TBiquad::HighPass(lowHz, 0.7), low = TBiquad::LowPass(highHz, 0.7);
    TSignal longer(loop + overlap);
    for (float& x : longer)
        x = static_cast<float>(level) * low.Process(high.Process(static_cast<float>(random.Signed())));
    return LoopWithCrossfade(longer, loop, overlap);
}

// One raindrop's tick: a burst of noise a millisecond or so long, rung
// through a band-pass at the pitch of what it hits.
TSignal RainTick(TKitRandom& random)
{
    const double freq = std::exp(random.Between(std::log(1200.0), std::log(9000.0)));
    TBiquad band = TBiquad::BandPass(freq, random.Between(1.2, 3.0));
    const double tau = random.Between(0.0003, 0.0015), fall = std::exp(-1 / (tau * Rate));
    TSignal tick(Frames(0.005));
    double level = 1;
    for (float& x : tick) {
        x = band.Process(static_cast<float>(level > 1e-3 ? random.Signed() * level : 0.0));
        level *= fall;
    }
    return tick;
}

// Crackles of burning wood into `buffer` (interleaved): bursts of sharp snaps
// and the odd deeper pop, within [from, to) seconds, wrapping when the
// buffer is a loop.
void AddCrackles(TKitRandom& random, TSignal& buffer, int channels, double from, double to, double burstsPerSecond)
{
    // Embers: small single ticks between the bursts.
    for (double t = from + random.Gap(25); t < to; t += random.Gap(25)) {
        TBiquad band = TBiquad::BandPass(random.Between(2500, 8000), 1.0);
        TSignal tick(Frames(0.005));
        for (size_t i = 0; i < tick.size(); ++i)
            tick[i] =
                band.Process(static_cast<float>(random.Signed() * std::exp(-static_cast<double>(i) / (0.0004 * Rate))));
        const float level = static_cast<float>(0.25 * random.Uniform());
        const double pan = random.Signed() * 0.8;
        for (int c = 0; c < channels; ++c)
            WrapAdd(buffer, channels, c, Frames(t), tick,
                    level * (channels == 1 ? 1.0f : (c == 0 ? PanLeft(pan) : PanRight(pan))));
    }
    for (double t = from + random.Gap(burstsPerSecond); t < to; t += random.Gap(burstsPerSecond)) {
        const int count = 1 + static_cast<int>(random.Uniform() * random.Uniform() * 12);
        const double pan = random.Signed() * 0.7;
        for (int k = 0; k < count; ++k) {
            const double at = t + random.Uniform() * 0.08 * k / std::max(count, 1);
            if (at >= to)
                break;
            const bool pop = random.Uniform() < 0.15;
            const double freq = pop ? random.Between(300, 900) : random.Between(1800, 7000);
            const double tau = pop ? random.Between(0.004, 0.012) : random.Between(0.0002, 0.0012);
            TBiquad band = TBiquad::BandPass(freq, pop ? 2.5 : 0.9);
            TSignal snap(Frames(pop ? 0.06 : 0.012));
            for (size_t i = 0; i < snap.size(); ++i) {
                const double env = std::exp(-static_cast<double>(i) / (tau * Rate));
                snap[i] = band.Process(static_cast<float>((i == 0 ? 4.0 : random.Signed()) * env));
            }
            const float amplitude = static_cast<float>((pop ? 1.4 : 1.0) * std::pow(random.Uniform(), 1.6) * 1.5);
            for (int c = 0; c < channels; ++c) {
                const float side = channels == 1 ? 1.0f : (c == 0 ? PanLeft(pan) : PanRight(pan));
                WrapAdd(buffer, channels, c, Frames(at), snap, amplitude * side);
            }
        }
    }
}

// The roar and hiss under the crackles: dark noise with a quick flicker.
float FireRoar(TKitRandom& random, TBiquad& body, TOnePole& flicker)
{
    const double wobble = 0.6 + 3.0 * std::abs(flicker.Process(static_cast<float>(random.Signed())));
    return static_cast<float>(0.35 * wobble) * body.Process(static_cast<float>(random.Signed()));
}

} // namespace

TKitSound MakeRain()
{
    TKitRandom random(0x7261696E);
    constexpr double seconds = BedSeconds;
    const size_t loop = Frames(seconds);
    TSignal bed = Interleave(NoiseBed(random, loop, 600, 7000, 0.05f), NoiseBed(random, loop, 600, 7000, 0.05f));
    // Steady rain: a couple of thousand ticks a second, most of them soft.
    for (double t = random.Gap(2400); t < seconds; t += random.Gap(2400)) {
        const TSignal tick = RainTick(random);
        const double pan = random.Signed() * 0.95, level = 0.35 * std::pow(random.Uniform(), 2.5);
        WrapAdd(bed, 2, 0, Frames(t), tick, static_cast<float>(level * PanLeft(pan)));
        WrapAdd(bed, 2, 1, Frames(t), tick, static_cast<float>(level * PanRight(pan)));
    }
    // Now and then a fat drop into a puddle.
    for (double t = random.Gap(5); t < seconds; t += random.Gap(5)) {
        const TSignal plink = Bubble(random.Between(1300, 3200), 0.12, random.Between(0.02, 0.07));
        const double pan = random.Signed() * 0.8;
        WrapAdd(bed, 2, 0, Frames(t), plink, PanLeft(pan));
        WrapAdd(bed, 2, 1, Frames(t), plink, PanRight(pan));
    }
    return FinishSound("Weather", "Rain", 2, true, std::move(bed));
}

TKitSound MakeWind()
{
    TKitRandom random(0x77696E64);
    const size_t loop = Frames(BedSeconds), overlap = Frames(2);
    const TLoopCurve gusts(random, loop, 1, 7, 5);
    TSignal channels[2];
    for (int c = 0; c < 2; ++c) {
        const TLoopCurve sway(random, loop, 3, 9, 3);
        TBiquad body = TBiquad::BandPass(400, 0.8), howl = TBiquad::BandPass(600, 9);
        TBiquad rumble = TBiquad::LowPass(160, 0.7);
        TSignal longer(loop + overlap);
        double strength = 0;
        for (size_t i = 0; i < longer.size(); ++i) {
            if (i % 32 == 0) {
                const size_t at = i % loop;
                strength = std::clamp(0.55 + 0.4 * gusts.At(at) + 0.1 * sway.At(at), 0.08, 1.0);
                body.SetBandPass(220 + 700 * strength, 0.8);
                howl.SetBandPass(380 + 520 * strength + 40 * c, 9);
            }
            const float a = static_cast<float>(random.Signed()), b = static_cast<float>(random.Signed());
            longer[i] = static_cast<float>(strength * body.Process(a) + 0.9 * strength * strength * howl.Process(b) +
                                           (0.3 + 0.5 * strength) * rumble.Process(a));
        }
        channels[c] = LoopWithCrossfade(longer, loop, overlap);
    }
    return FinishSound("Weather", "Wind", 2, true, Interleave(channels[0], channels[1]));
}

TKitSound MakeBrook()
{
    TKitRandom random(0x62726F6F);
    const size_t loop = Frames(BedSeconds);
    // Under the bubbles, the flow itself: mid noise, quickly churning.
    TSignal channels[2];
    for (TSignal& channel : channels) {
        const size_t overlap = Frames(1);
        TBiquad band = TBiquad::BandPass(700, 0.5), low = TBiquad::LowPass(350, 0.7);
        TOnePole churn(9);
        TSignal longer(loop + overlap);
        for (float& x : longer) {
            const double swirl = 0.5 + 4 * std::abs(churn.Process(static_cast<float>(random.Signed())));
            x = static_cast<float>(0.05 * swirl * band.Process(static_cast<float>(random.Signed())) +
                                   0.12 * low.Process(static_cast<float>(random.Signed())));
        }
        channel = LoopWithCrossfade(longer, loop, overlap);
    }
    TSignal bed = Interleave(channels[0], channels[1]);
    // The babble: a few hundred small bubbles a second, rising in pitch.
    for (double t = random.Gap(260); t < BedSeconds; t += random.Gap(260)) {
        const double freq = std::exp(random.Between(std::log(380.0), std::log(2400.0)));
        const TSignal ring = Bubble(freq, random.Between(0.05, 0.2), 0.25 * std::pow(random.Uniform(), 1.4), 1.5);
        const double pan = random.Signed() * 0.9;
        WrapAdd(bed, 2, 0, Frames(t), ring, PanLeft(pan));
        WrapAdd(bed, 2, 1, Frames(t), ring, PanRight(pan));
    }
    return FinishSound("Water", "Brook", 2, true, std::move(bed));
}

namespace {

// A thunderclap's make-up: the crack (none when far off), its splinters, and
// the rumble rolling in swells, the later ones drawn at random.
struct TStorm {
    double Seconds;
    std::vector<double> Cracks; // when each crack comes
    double CrackLevel, CrackTau;
    int Splinters;
    double SplintersUntil;
    struct TRoll {
        double At, Rise, Tau, Level;
    } FirstRoll;
    int Rolls;
    double RollsFrom, RollsUntil, RiseMin, RiseMax, TauMin, TauMax;
    double Deep1, Deep2; // the rumble's low-pass corners: lower is further
    double Tumble;       // how fast the rumble's grain churns
};

void AddCrack(TSignal& sound, TKitRandom& random, double at, double level, double tau)
{
    TBiquad crackBand = TBiquad::HighPass(250, 0.7);
    const size_t start = Frames(at);
    for (size_t i = 0; i < Frames(0.5) && start + i < sound.size(); ++i) {
        // A few milliseconds of silence first: the flash, then the sound.
        const double t = static_cast<double>(i) / Rate - 0.004;
        const double env = t < 0 ? 0.0 : std::min(1.0, t / 0.003) * std::exp(-t / tau);
        sound[start + i] += static_cast<float>(level * env) * crackBand.Process(static_cast<float>(random.Signed()));
    }
}

TSignal Thunderclap(TKitRandom& random, const TStorm& storm)
{
    TSignal sound(Frames(storm.Seconds));
    for (double at : storm.Cracks)
        AddCrack(sound, random, at, storm.CrackLevel, storm.CrackTau);
    for (int k = 0; k < storm.Splinters; ++k) {
        const size_t at = Frames(random.Between(0.01, storm.SplintersUntil));
        const double tau = random.Between(0.004, 0.02), level = random.Between(0.2, 0.6);
        TBiquad band = TBiquad::BandPass(random.Between(400, 3000), 0.8);
        for (size_t i = 0; i < Frames(0.1) && at + i < sound.size(); ++i)
            sound[at + i] += band.Process(
                static_cast<float>(level * random.Signed() * std::exp(-static_cast<double>(i) / (tau * Rate))));
    }
    std::vector<TStorm::TRoll> rolls{storm.FirstRoll};
    for (int k = 0; k < storm.Rolls; ++k)
        rolls.push_back({random.Between(storm.RollsFrom, storm.RollsUntil),
                         random.Between(storm.RiseMin, storm.RiseMax), random.Between(storm.TauMin, storm.TauMax),
                         random.Between(0.4, 0.8)});
    TBiquad low1 = TBiquad::LowPass(storm.Deep1, 0.7), low2 = TBiquad::LowPass(storm.Deep2, 0.6);
    TBiquad growl = TBiquad::BandPass(380, 0.7);
    TOnePole tumble(storm.Tumble);
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / Rate;
        double env = 0;
        for (const TStorm::TRoll& roll : rolls)
            if (t > roll.At)
                env += roll.Level * std::min(1.0, (t - roll.At) / roll.Rise) * std::exp(-(t - roll.At) / roll.Tau);
        const double grain = 0.6 + 2.5 * std::abs(tumble.Process(static_cast<float>(random.Signed())));
        const float deep = low2.Process(low1.Process(static_cast<float>(random.Signed())));
        sound[i] +=
            static_cast<float>(env * grain) * (2.6f * deep + 0.5f * growl.Process(static_cast<float>(random.Signed())));
    }
    FadeEnds(sound, 0.002, 1.5);
    return sound;
}

} // namespace

TKitSound MakeThunder(int take)
{
    // A strike nearby with its rumble; a far storm rolling on and on with no
    // crack at all; a clap right overhead, cracking twice, soon over.
    const TStorm storms[] = {
        {6, {0}, 0.45, 0.05, 9, 0.45, {0.05, 0.25, 1.2, 1.0}, 4, 0.6, 3.2, 0.2, 0.5, 0.5, 1.2, 140, 220, 6},
        {8, {}, 0, 0.05, 0, 0.45, {0.3, 1.0, 1.6, 0.7}, 6, 1.0, 5.0, 0.4, 1.0, 0.8, 1.8, 90, 150, 3},
        {4, {0, 0.55}, 0.8, 0.08, 16, 0.8, {0.05, 0.1, 0.6, 1.0}, 2, 0.3, 1.2, 0.1, 0.3, 0.3, 0.7, 180, 300, 10}};
    TKitRandom random(take == 1 ? 0x7468756E : 0x74687500 + static_cast<uint64_t>(take));
    return FinishTake("Weather", "Thunder", take, Thunderclap(random, storms[take - 1]));
}

TKitSound MakeWaterDrops(int take)
{
    // Drops from a leak into a bucket: a steady few, a slow fat pair or three,
    // a quick patter of small ones with one late.
    struct TDrip {
        int Count;
        double GapMin, GapMax, LowHz, HighHz;
    };
    const TDrip drips[] = {{7, 0.22, 0.5, 750, 1500}, {3, 0.6, 0.95, 480, 850}, {10, 0.07, 0.16, 1200, 2200}};
    const TDrip& drip = drips[take - 1];
    TKitRandom random(take == 1 ? 0x64726F70 : 0x64726F00 + static_cast<uint64_t>(take));
    TSignal sound(Frames(3));
    double t = 0.05;
    for (int k = 0; k < drip.Count && t < 2.5; ++k) {
        // The touch on the surface, then the bubble it traps, ringing up.
        const size_t at = Frames(t);
        TBiquad click = TBiquad::HighPass(3000, 0.7);
        for (size_t i = 0; i < Frames(0.002); ++i)
            sound[at + i] += 0.05f * click.Process(static_cast<float>(random.Signed()));
        const TSignal ring =
            Bubble(random.Between(drip.LowHz, drip.HighHz), random.Between(0.25, 0.4), random.Between(0.6, 1.0), 4);
        for (size_t i = 0; i < ring.size() && at + i < sound.size(); ++i)
            sound[at + i] += ring[i];
        t += random.Between(drip.GapMin, drip.GapMax);
        if (take == 3 && k == drip.Count - 2)
            t += 0.9; // the straggler
    }
    AddEchoes(sound, 0.35);
    FadeEnds(sound, 0.003, 0.3);
    return FinishTake("Water", "Water Drops", take, std::move(sound));
}

TKitSound MakeFireCrackle()
{
    TKitRandom random(0x66697265);
    TSignal sound(Frames(4.5));
    TBiquad body = TBiquad::LowPass(500, 0.7);
    TOnePole flicker(4);
    for (float& x : sound)
        x = 0.12f * FireRoar(random, body, flicker);
    AddCrackles(random, sound, 1, 0.1, 4.2, 8);
    FadeEnds(sound, 0.25, 0.6);
    return FinishSound("Fire", "Fire Crackle", 1, false, std::move(sound));
}

TKitSound MakeCampfire()
{
    TKitRandom random(0x63616D70);
    const size_t loop = Frames(BedSeconds), overlap = Frames(1);
    TSignal channels[2];
    for (TSignal& channel : channels) {
        TBiquad body = TBiquad::LowPass(450, 0.7);
        TOnePole flicker(3);
        TSignal longer(loop + overlap);
        for (float& x : longer)
            x = FireRoar(random, body, flicker);
        channel = LoopWithCrossfade(longer, loop, overlap);
    }
    TSignal bed = Interleave(channels[0], channels[1]);
    AddCrackles(random, bed, 2, 0, BedSeconds, 6);
    return FinishSound("Fire", "Campfire", 2, true, std::move(bed));
}
