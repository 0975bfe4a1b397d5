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
    const size_t loop = Frames(12);
    TSignal bed = Interleave(NoiseBed(random, loop, 600, 7000, 0.05f), NoiseBed(random, loop, 600, 7000, 0.05f));
    // Steady rain: a couple of thousand ticks a second, most of them soft.
    for (double t = random.Gap(2400); t < 12; t += random.Gap(2400)) {
        const TSignal tick = RainTick(random);
        const double pan = random.Signed() * 0.95, level = 0.35 * std::pow(random.Uniform(), 2.5);
        WrapAdd(bed, 2, 0, Frames(t), tick, static_cast<float>(level * PanLeft(pan)));
        WrapAdd(bed, 2, 1, Frames(t), tick, static_cast<float>(level * PanRight(pan)));
    }
    // Now and then a fat drop into a puddle.
    for (double t = random.Gap(5); t < 12; t += random.Gap(5)) {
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
    const size_t loop = Frames(20), overlap = Frames(2);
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
    const size_t loop = Frames(12);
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
    for (double t = random.Gap(260); t < 12; t += random.Gap(260)) {
        const double freq = std::exp(random.Between(std::log(380.0), std::log(2400.0)));
        const TSignal ring = Bubble(freq, random.Between(0.05, 0.2), 0.25 * std::pow(random.Uniform(), 1.4), 1.5);
        const double pan = random.Signed() * 0.9;
        WrapAdd(bed, 2, 0, Frames(t), ring, PanLeft(pan));
        WrapAdd(bed, 2, 1, Frames(t), ring, PanRight(pan));
    }
    return FinishSound("Water", "Brook", 2, true, std::move(bed));
}

TKitSound MakeWaves()
{
    TKitRandom random(0x77617665);
    constexpr double seconds = 20;
    const size_t loop = Frames(seconds), overlap = Frames(1.5);
    // Three breakers a loop, at uneven intervals and of different sizes; each
    // gathers for about two seconds, crashes, and washes back over the sand
    // with a fizz.
    struct TBreaker {
        double Start, Size, Gather;
    };
    const TBreaker breakers[] = {{0.4, 1.0, random.Between(1.8, 2.4)},
                                 {6.9, 0.6, random.Between(1.4, 1.9)},
                                 {12.6, 0.85, random.Between(1.9, 2.6)}};
    auto shape = [&](double t, double& body, double& bright, double& fizz) {
        body = bright = fizz = 0;
        for (const TBreaker& b : breakers) {
            const double u = std::fmod(t - b.Start + seconds, seconds);
            double e = 0, f = 0;
            if (u < b.Gather)
                e = 0.15 + 0.85 * std::pow(u / b.Gather, 2.5);
            else {
                e = std::exp(-(u - b.Gather) / 1.6);
                f = std::exp(-(u - b.Gather) / 3.0) * std::min(1.0, (u - b.Gather) / 0.4);
            }
            body += b.Size * e;
            bright = std::max(bright, b.Size * e);
            fizz += b.Size * f;
        }
    };
    TSignal channels[2];
    for (int c = 0; c < 2; ++c) {
        // The far ear hears each breaker a moment later.
        const double lag = c == 0 ? 0.0 : 0.18;
        TBiquad surf = TBiquad::LowPass(800, 0.6), hiss = TBiquad::HighPass(2500, 0.7);
        TBiquad roar = TBiquad::LowPass(180, 0.7);
        TOnePole sparkle(30);
        TSignal longer(loop + overlap);
        double body = 0, bright = 0, fizz = 0;
        for (size_t i = 0; i < longer.size(); ++i) {
            if (i % 32 == 0) {
                shape(static_cast<double>(i % loop) / Rate - lag, body, bright, fizz);
                surf.SetLowPass(250 + 3200 * bright * bright, 0.6);
            }
            const float n = static_cast<float>(random.Signed());
            const double crackle = 0.3 + 3 * std::abs(sparkle.Process(static_cast<float>(random.Signed())));
            longer[i] = static_cast<float>(0.9 * body * surf.Process(n) +
                                           0.25 * fizz * crackle * hiss.Process(static_cast<float>(random.Signed())) +
                                           0.5 * roar.Process(static_cast<float>(random.Signed())));
        }
        channels[c] = LoopWithCrossfade(longer, loop, overlap);
    }
    return FinishSound("Water", "Waves", 2, true, Interleave(channels[0], channels[1]));
}

TKitSound MakeThunder()
{
    TKitRandom random(0x7468756E);
    TSignal sound(Frames(6));
    // The crack: a hard broadband burst and a few splinters after it.
    TBiquad crackBand = TBiquad::HighPass(250, 0.7);
    for (size_t i = 0; i < Frames(0.5); ++i) {
        // A few milliseconds of silence first: the flash, then the sound.
        const double t = static_cast<double>(i) / Rate - 0.004;
        const double env = t < 0 ? 0.0 : std::min(1.0, t / 0.003) * std::exp(-t / 0.05);
        sound[i] += static_cast<float>(0.45 * env) * crackBand.Process(static_cast<float>(random.Signed()));
    }
    for (int k = 0; k < 9; ++k) {
        const size_t at = Frames(random.Between(0.01, 0.45));
        const double tau = random.Between(0.004, 0.02), level = random.Between(0.2, 0.6);
        TBiquad band = TBiquad::BandPass(random.Between(400, 3000), 0.8);
        for (size_t i = 0; i < Frames(0.1) && at + i < sound.size(); ++i)
            sound[at + i] += band.Process(
                static_cast<float>(level * random.Signed() * std::exp(-static_cast<double>(i) / (tau * Rate))));
    }
    // The rumble: deep noise rolling in a few swells, dying away.
    struct TRoll {
        double At, Rise, Tau, Level;
    };
    std::vector<TRoll> rolls{{0.05, 0.25, 1.2, 1.0}};
    for (int k = 0; k < 4; ++k)
        rolls.push_back(
            {random.Between(0.6, 3.2), random.Between(0.2, 0.5), random.Between(0.5, 1.2), random.Between(0.4, 0.8)});
    TBiquad low1 = TBiquad::LowPass(140, 0.7), low2 = TBiquad::LowPass(220, 0.6);
    TBiquad growl = TBiquad::BandPass(380, 0.7);
    TOnePole tumble(6);
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / Rate;
        double env = 0;
        for (const TRoll& roll : rolls)
            if (t > roll.At)
                env += roll.Level * std::min(1.0, (t - roll.At) / roll.Rise) * std::exp(-(t - roll.At) / roll.Tau);
        const double grain = 0.6 + 2.5 * std::abs(tumble.Process(static_cast<float>(random.Signed())));
        const float deep = low2.Process(low1.Process(static_cast<float>(random.Signed())));
        sound[i] +=
            static_cast<float>(env * grain) * (2.6f * deep + 0.5f * growl.Process(static_cast<float>(random.Signed())));
    }
    FadeEnds(sound, 0.002, 1.5);
    return FinishSound("Weather", "Thunder", 1, false, std::move(sound));
}

TKitSound MakeWaterDrops()
{
    TKitRandom random(0x64726F70);
    TSignal sound(Frames(3));
    double t = 0.05;
    for (int k = 0; k < 7 && t < 2.5; ++k) {
        // The touch on the surface, then the bubble it traps, ringing up.
        const size_t at = Frames(t);
        TBiquad click = TBiquad::HighPass(3000, 0.7);
        for (size_t i = 0; i < Frames(0.002); ++i)
            sound[at + i] += 0.05f * click.Process(static_cast<float>(random.Signed()));
        const TSignal ring = Bubble(random.Between(750, 1500), random.Between(0.25, 0.4), random.Between(0.6, 1.0), 4);
        for (size_t i = 0; i < ring.size() && at + i < sound.size(); ++i)
            sound[at + i] += ring[i];
        t += random.Between(0.22, 0.5);
    }
    AddEchoes(sound, 0.35);
    FadeEnds(sound, 0.003, 0.3);
    return FinishSound("Water", "Water Drops", 1, false, std::move(sound));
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
    const size_t loop = Frames(12), overlap = Frames(1);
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
    AddCrackles(random, bed, 2, 0, 12, 6);
    return FinishSound("Fire", "Campfire", 2, true, std::move(bed));
}
