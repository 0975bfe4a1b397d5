/*
 * Holds the signal tools the kit's sound makers share: biquad filters from the usual cookbook
 * formulas, slow looping curves, helpers that write into interleaved and looping buffers, and
 * primitives that ring partials, bubbles and echoes. A finished signal goes through SignalLoudness
 * and the soft limiter in FinishSound, which repeats both until the level is near
 * KitTargetLoudness and then rounds the result to 16-bit samples. InverseTransform is an in-place
 * radix-2 inverse FFT over separate real and imaginary arrays. Every time and frequency is
 * converted with Rate and Frames.
 */
#include "kit/kit_dsp.h"

#include <algorithm>
#include <utility>

namespace kit {

// ----- filters

void TBiquad::Set(double b0, double b1, double b2, double a0, double a1, double a2)
{
    // Dividing every coefficient by a0 gives the recursion a leading coefficient of one, so the
    // stored a0 is implied; a0 must not be zero.
    m_b0 = b0 / a0;
    m_b1 = b1 / a0;
    m_b2 = b2 / a0;
    m_a1 = a1 / a0;
    m_a2 = a2 / a0;
}

TBiquad TBiquad::LowPass(double freq, double q)
{
    TBiquad f;
    f.SetLowPass(freq, q);
    return f;
}

void TBiquad::SetLowPass(double freq, double q)
{
    // A frequency above 0.45 of Rate is held there, which keeps w under π and sin(w), and so
    // alpha, positive.
    const double w = 2 * Pi * std::min(freq, 0.45 * Rate) / Rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

TBiquad TBiquad::HighPass(double freq, double q)
{
    TBiquad f;
    const double w = 2 * Pi * freq / Rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    f.Set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    return f;
}

TBiquad TBiquad::BandPass(double freq, double q)
{
    TBiquad f;
    f.SetBandPass(freq, q);
    return f;
}

void TBiquad::SetBandPass(double freq, double q)
{
    const double w = 2 * Pi * std::min(freq, 0.45 * Rate) / Rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    // This is the band-pass form whose gain at freq is exactly one, whatever q is.
    Set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

TBiquad TBiquad::HighShelf(double freq, double q, double gainDb)
{
    TBiquad f;
    // a is the square root of the linear gain: 4 dB gives a ≈ 1.122, and the shelf then raises the
    // highs by a² ≈ 1.585.
    const double a = std::pow(10, gainDb / 40), w = 2 * Pi * freq / Rate, c = std::cos(w);
    const double alpha = std::sin(w) / (2 * q), s = 2 * std::sqrt(a) * alpha;
    f.Set(a * ((a + 1) + (a - 1) * c + s), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - s),
          (a + 1) - (a - 1) * c + s, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - s);
    return f;
}

// ----- curves and buffers

TLoopCurve::TLoopCurve(TKitRandom& random, size_t frames, int lowCycles, int highCycles, int parts)
    : m_frames(static_cast<double>(frames))
{
    // Distinct whole numbers of cycles, so that no one pace dominates and
    // the curve does not breathe like a machine.
    std::vector<int> free;
    // At least one cycle is used, so every part returns to its start at the loop's end.
    for (int cycles = std::max(lowCycles, 1); cycles <= highCycles; ++cycles)
        free.push_back(cycles);
    double total = 0;
    // Each pick is removed from free, so no cycle count repeats; if parts is larger than the
    // range, fewer parts are made. With low 1, high 3 and parts 2, picking 1 and 3 gives weights 1
    // and 1/3, which become 0.75 and 0.25 once normalized.
    for (int i = 0; i < parts && !free.empty(); ++i) {
        const size_t pick = static_cast<size_t>(random.Uniform() * static_cast<double>(free.size()));
        // Slow swells weigh most, as in wind and water.
        const double weight = 1.0 / free[pick];
        m_parts.push_back({static_cast<double>(free[pick]), random.Uniform() * 2 * Pi, weight});
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(pick));
        total += weight;
    }
    for (TPart& part : m_parts)
        part.Weight /= total;
}

double TLoopCurve::At(size_t frame) const
{
    double value = 0;
    for (const TPart& part : m_parts)
        value += part.Weight * std::sin(2 * Pi * part.Cycles * static_cast<double>(frame) / m_frames + part.Phase);
    // The weights sum to one, so the result stays within ±1.6. Each part runs whole cycles over
    // m_frames, so At(0) equals At(frames) and the curve loops without a jump.
    return value * 1.6;
}

void WrapAdd(TSignal& buffer, int channels, int channel, size_t start, const TSignal& sound, float gain)
{
    // buffer is interleaved. start is taken modulo the loop's frame count, so with 100 frames a
    // start of 250 writes from frame 50. A sound longer than the loop wraps past the end and
    // overlaps its own beginning.
    const size_t frames = buffer.size() / static_cast<size_t>(channels), step = static_cast<size_t>(channels);
    size_t at = start % frames;
    for (size_t i = 0; i < sound.size(); ++i) {
        buffer[at * step + static_cast<size_t>(channel)] += gain * sound[i];
        if (++at == frames)
            at = 0;
    }
}

TSignal LoopWithCrossfade(const TSignal& longer, size_t loopFrames, size_t overlap)
{
    // longer must hold at least loopFrames + overlap frames. Its tail past loopFrames fades out
    // with a cosine over the loop's head, which fades in with a sine. The frame after the loop's
    // last one therefore carries on into the tail, and sin² + cos² = 1 keeps the power even. The
    // +0.5 centres each step.
    TSignal loop(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(loopFrames));
    for (size_t i = 0; i < overlap; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(overlap);
        loop[i] = static_cast<float>(loop[i] * std::sin(t * Pi / 2) + longer[loopFrames + i] * std::cos(t * Pi / 2));
    }
    return loop;
}

TSignal Interleave(const TSignal& left, const TSignal& right)
{
    // right must be at least as long as left.
    TSignal both(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    return both;
}

void FadeEnds(TSignal& sound, double inSeconds, double outSeconds)
{
    // Both lengths are clamped to the sound, so on a short sound the two raised-cosine fades
    // overlap and multiply. The first and last samples always become zero.
    const size_t in = std::min(Frames(inSeconds), sound.size()), out = std::min(Frames(outSeconds), sound.size());
    for (size_t i = 0; i < in; ++i)
        sound[i] *= static_cast<float>(0.5 - 0.5 * std::cos(Pi * static_cast<double>(i) / static_cast<double>(in)));
    for (size_t i = 0; i < out; ++i)
        sound[sound.size() - 1 - i] *=
            static_cast<float>(0.5 - 0.5 * std::cos(Pi * static_cast<double>(i) / static_cast<double>(out)));
}

TSignal Bubble(double startHz, double riseFactor, double amplitude, double ringFactor)
{
    // Decay rate grows with pitch: small bubbles ring briefly.
    const double decay = (0.13 * startHz + 0.0072 * std::pow(startHz, 1.5)) / ringFactor;
    // The ring stops after five time constants, when the level has fallen to e^-5 ≈ 0.7%, or after
    // 0.25 s, whichever is sooner.
    const size_t length = Frames(std::min(5.0 / decay, 0.25));
    TSignal ring(length);
    // A rotating phasor whose step follows the rising pitch, renewed every
    // few frames: the pitch hardly moves in between.
    constexpr size_t stride = 16;
    const double fall = std::exp(-decay / Rate);
    double level = amplitude, c = 1, s = 0, cs = 1, sn = 0;
    for (size_t i = 0; i < length; ++i) {
        // The pitch rises linearly as startHz · (1 + riseFactor · decay · t). With riseFactor 0.1
        // it has risen by 10% after one time constant.
        if (i % stride == 0) {
            const double t = static_cast<double>(i) / Rate;
            const double step = 2 * Pi * startHz * (1 + riseFactor * decay * t) / Rate;
            cs = std::cos(step);
            sn = std::sin(step);
        }
        // The attack ramps over Rate/4000 frames, a quarter of a millisecond.
        const double attack = std::min(1.0, static_cast<double>(i) / (Rate / 4000));
        ring[i] = static_cast<float>(level * attack * s);
        const double nc = c * cs - s * sn;
        s = s * cs + c * sn;
        c = nc;
        level *= fall;
    }
    return ring;
}

void AddPartial(TSignal& out, size_t start, double freq, double amplitude, double tau, double phase)
{
    // The level follows amplitude · e^(−t/tau). The loop ends at the buffer's end or once the
    // level drops under 1e-5: for amplitude 0.5 and tau 1 that is after ln(5·10⁴) ≈ 10.8 s. A
    // start past out.size() adds nothing.
    const double step = 2 * Pi * freq / Rate, fall = std::exp(-1 / (tau * Rate));
    double level = amplitude;
    // A rotation instead of a sine per frame: fast, and exact enough for
    // the few seconds a partial rings.
    double c = std::cos(phase), s = std::sin(phase);
    const double cs = std::cos(step), sn = std::sin(step);
    // Half a millisecond of attack: a strike, not a click.
    const double attack = 0.0005 * Rate;
    for (size_t i = start; i < out.size() && level > 1e-5; ++i) {
        out[i] += static_cast<float>(level * std::min(1.0, static_cast<double>(i - start) / attack) * s);
        const double nc = c * cs - s * sn;
        s = s * cs + c * sn;
        c = nc;
        level *= fall;
    }
}

void AddEchoes(TSignal& sound, double level)
{
    struct TEcho {
        double Delay, Gain, Cutoff;
    };
    const TEcho echoes[] = {{0.047, 0.55, 3500}, {0.083, 0.4, 2500}, {0.131, 0.28, 1800}, {0.197, 0.18, 1200}};
    // Each echo reads the dry copy, so the echoes never feed on one another. Anything that would
    // fall past the sound's end is dropped.
    const TSignal dry = sound;
    for (const TEcho& echo : echoes) {
        TOnePole dark(echo.Cutoff);
        const size_t delay = Frames(echo.Delay);
        for (size_t i = delay; i < sound.size(); ++i)
            sound[i] += static_cast<float>(level * echo.Gain) * dark.Process(dry[i - delay]);
    }
}

TSignal Noise(TKitRandom& random, size_t frames)
{
    TSignal noise(frames);
    for (float& x : noise)
        x = static_cast<float>(random.Signed());
    return noise;
}

// ----- levelling

double SignalLoudness(const TSignal& interleaved, int channels)
{
    // Power is gathered in 100 ms blocks, with one extra slot for a last partial block.
    const size_t frames = interleaved.size() / static_cast<size_t>(channels), block = Frames(0.1);
    std::vector<double> power(frames / block + 1, 0.0);
    for (int c = 0; c < channels; ++c) {
        // Each channel gets fresh filters, a shelf lifting the highs by 4 dB and a high-pass
        // against rumble, and the channels' powers add in the same blocks.
        TBiquad shelf = TBiquad::HighShelf(1681.97, 0.7072, 4.0), rumble = TBiquad::HighPass(38.14, 0.5003);
        for (size_t i = 0; i < frames; ++i) {
            const double y = rumble.Process(shelf.Process(interleaved[i * static_cast<size_t>(channels) + c]));
            power[i / block] += y * y / static_cast<double>(block);
        }
    }
    // A partial last block is scaled up to the mean over its own length. With no partial block the
    // spare slot is dropped, so an empty signal leaves no blocks and returns -200.
    if (frames % block != 0)
        power.back() *= static_cast<double>(block) / static_cast<double>(frames % block);
    else
        power.pop_back();
    auto gatedMean = [&power](double gate) {
        double sum = 0;
        int count = 0;
        for (double p : power)
            if (p > gate) {
                sum += p;
                ++count;
            }
        return count == 0 ? 0.0 : sum / count;
    };
    // A first gate drops near-silent blocks; a second drops blocks more than 10 dB under their
    // mean. For block powers 0.01, 0.01 and 0.0005 the first mean is 0.00683, the second gate of
    // 0.000683 removes 0.0005, and the result is 10·log10(0.01) = −20.
    const double absolute = gatedMean(1e-7);
    if (absolute <= 0)
        return -200;
    return 10 * std::log10(gatedMean(absolute / 10));
}

namespace {

// Soft knee from `knee` up, never reaching `ceiling`: loud transients (a
// crack, a crackle) are rounded off instead of clipped.
TSignal Limited(const TSignal& interleaved, double gain)
{
    constexpr double knee = 0.6, ceiling = 0.94;
    TSignal out(interleaved.size());
    for (size_t i = 0; i < out.size(); ++i) {
        double y = gain * interleaved[i];
        const double size = std::abs(y);
        // Above the knee, tanh bends the excess towards the ceiling without reaching it: 1.0
        // becomes 0.6 + 0.34 · tanh(0.4/0.34) ≈ 0.881.
        if (size > knee)
            y = std::copysign(knee + (ceiling - knee) * std::tanh((size - knee) / (ceiling - knee)), y);
        out[i] = static_cast<float>(y);
    }
    return out;
}

} // namespace

TKitSound FinishSound(std::string category, std::string name, int channels, bool loops, TSignal interleaved)
{
    // The limiter takes some loudness from sounds with sharp peaks: a
    // second and third look make up for it.
    double gain = 1;
    TSignal out = interleaved;
    // Each pass measures the limited output and multiplies gain by the remaining shortfall (6 dB
    // short doubles it). It then limits the untouched input again, so limiting never stacks.
    // Passes after the first stop once the level is within 0.1 dB.
    for (int pass = 0; pass < 3; ++pass) {
        const double loudness = SignalLoudness(out, channels);
        if (pass > 0 && std::abs(loudness - KitTargetLoudness) < 0.1)
            break;
        gain *= std::pow(10, (KitTargetLoudness - loudness) / 20);
        out = Limited(interleaved, gain);
    }
    TKitSound sound{std::move(category), name, channels, loops, {}, name};
    sound.Samples.reserve(out.size());
    for (float y : out)
        sound.Samples.push_back(static_cast<int16_t>(std::lround(y * 32767.0)));
    return sound;
}

TKitSound FinishTake(std::string category, const std::string& takes, int take, TSignal mono)
{
    // Take 1 keeps the plain name and later takes get a suffix, "Owl" and "Owl 2". Takes always
    // holds the plain name, which ties the takes together.
    TKitSound sound = FinishSound(std::move(category), take == 1 ? takes : takes + " " + std::to_string(take), 1, false,
                                  std::move(mono));
    sound.Takes = takes;
    return sound;
}

// ----- periodic noise

void InverseTransform(std::vector<double>& re, std::vector<double>& im)
{
    const size_t n = re.size();
    // This is the bit-reversal reordering: j tracks i with its bits reversed, and each pair is
    // swapped once, when i < j. n must be a power of two.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The turns of the whole length, each from its own angle: no drift.
    std::vector<double> cosines(n / 2), sines(n / 2);
    // Each angle comes straight from k/n instead of from repeated rotation, so rounding errors do
    // not build up.
    for (size_t k = 0; k < n / 2; ++k) {
        cosines[k] = std::cos(2 * Pi * static_cast<double>(k) / static_cast<double>(n));
        sines[k] = std::sin(2 * Pi * static_cast<double>(k) / static_cast<double>(n));
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t half = length / 2, stride = n / length;
        for (size_t i = 0; i < n; i += length)
            for (size_t k = 0; k < half; ++k) {
                const double wr = cosines[k * stride], wi = sines[k * stride];
                const size_t a = i + k, b = a + half;
                // The twiddle is e^{+iθ}, which makes the transform inverse. No 1/n scaling is
                // applied.
                const double vr = wr * re[b] - wi * im[b], vi = wr * im[b] + wi * re[b];
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
    }
}

} // namespace kit

double KitLoudness(const std::vector<int16_t>& samples, int channels)
{
    kit::TSignal signal(samples.size());
    // Dividing by 32768 maps −32768 to exactly −1, and the samples are then measured as
    // SignalLoudness measures a finished signal.
    std::transform(samples.begin(), samples.end(), signal.begin(),
                   [](int16_t s) { return static_cast<float>(s / 32768.0); });
    return kit::SignalLoudness(signal, channels);
}
