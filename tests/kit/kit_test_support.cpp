/*
 * Gives the kit's tests the starter kit, lookups into it and three measures of sound. Kit() builds
 * the kit once in a function-local static, so the pointers that Find and TakesOf return stay valid
 * for the whole program. EnvelopeMatch correlates two sounds' rise envelopes at every offset.
 * BlockLoudness gives one channel's mean power in dB. OctaveProfile sums windowed FFT power of
 * mono blocks into ten octave bands, in dB below the strongest.
 */
#include "kit/kit_test_support.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

const std::vector<TKitSound>& Kit()
{
    // Built on the first call only; every later call returns this same vector.
    static const std::vector<TKitSound> kit = MakeStarterKit();
    return kit;
}

const TKitSound* Find(const std::string& name)
{
    for (const TKitSound& sound : Kit())
        if (sound.Name == name)
            return &sound;
    return nullptr;
}

std::vector<const TKitSound*> TakesOf(const std::string& takes)
{
    std::vector<const TKitSound*> found;
    for (const TKitSound& sound : Kit())
        if (sound.Takes == takes)
            found.push_back(&sound);
    return found;
}

namespace {

std::vector<double> Envelope(const TKitSound& sound)
{
    // Each envelope step covers KitSampleRate / 50 samples, which is 20 ms.
    const size_t step = KitSampleRate / 50;
    std::vector<double> rises;
    double last = 0;
    for (size_t from = 0; from + step <= sound.Samples.size(); from += step) {
        double power = 0;
        for (size_t i = from; i < from + step; ++i)
            power += std::pow(sound.Samples[i] / 32768.0, 2) / static_cast<double>(step);
        // The 1e-12 keeps silence finite (-120 dB), and the floor then raises it to -60 dB.
        const double level = std::max(10 * std::log10(power + 1e-12), -60.0);
        // Only rises are kept, capped at 10 dB, so the envelope marks onsets and ignores decays.
        rises.push_back(std::clamp(level - last, 0.0, 10.0)); // a start from silence counts as any onset
        last = level;
    }
    return rises;
}

} // namespace

double EnvelopeMatch(const TKitSound& a, const TKitSound& b)
{
    const std::vector<double> x = Envelope(a), y = Envelope(b);
    const long nx = static_cast<long>(x.size()), ny = static_cast<long>(y.size());
    double best = -1;
    // These offsets give every placement where the two envelopes overlap by at least one step; for
    // nx = 3 and ny = 2 they run from -1 to 2.
    for (long offset = -ny + 1; offset < nx; ++offset) {
        // Over the whole of both, the other silent where it has ended.
        const long from = std::min(0L, offset), to = std::max(nx, offset + ny);
        auto u = [&](long i) { return i >= 0 && i < nx ? x[static_cast<size_t>(i)] : 0.0; };
        auto v = [&](long i) { return i - offset >= 0 && i - offset < ny ? y[static_cast<size_t>(i - offset)] : 0.0; };
        double mu = 0, mv = 0;
        for (long i = from; i < to; ++i) {
            mu += u(i) / static_cast<double>(to - from);
            mv += v(i) / static_cast<double>(to - from);
        }
        double sxy = 0, sxx = 0, syy = 0;
        for (long i = from; i < to; ++i) {
            sxy += (u(i) - mu) * (v(i) - mv);
            sxx += (u(i) - mu) * (u(i) - mu);
            syy += (v(i) - mv) * (v(i) - mv);
        }
        // Pearson correlation; the 1e-30 turns a flat pair into 0 instead of a division by zero,
        // and best starts at -1, the lowest a correlation can be.
        best = std::max(best, sxy / std::sqrt(sxx * syy + 1e-30));
    }
    return best;
}

double BlockLoudness(const TKitSound& sound, size_t channel, size_t frame, size_t frames)
{
    const size_t channels = static_cast<size_t>(sound.Channels);
    double power = 0;
    for (size_t i = frame; i < frame + frames; ++i) {
        const double s = sound.Samples[i * channels + channel] / 32768.0;
        power += s * s / static_cast<double>(frames);
    }
    // Silence comes out at -120 dB rather than minus infinity.
    return 10 * std::log10(power + 1e-12);
}

namespace {

void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Bit-reversal reordering; it works only when n is a power of two, as 4096 is.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterfly passes that double the block length each time; turn is the twiddle step for that
    // length.
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= turn) {
                const std::complex<double> u = a[i + k], v = w * a[i + k + length / 2];
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

} // namespace

std::vector<double> OctaveProfile(const TKitSound& sound)
{
    constexpr size_t size = 4096;
    const size_t channels = static_cast<size_t>(sound.Channels), frames = sound.Samples.size() / channels;
    // The tiny seed keeps an empty band finite in the later log.
    std::vector<double> bands(10, 1e-20);
    std::vector<std::complex<double>> block(size);
    // Trailing frames short of a full block are skipped, so a sound under 4096 frames leaves every
    // band at the seed and comes out as all 0 dB.
    for (size_t start = 0; start + size <= frames; start += size) {
        for (size_t i = 0; i < size; ++i) {
            double mono = 0;
            for (size_t c = 0; c < channels; ++c)
                mono += sound.Samples[(start + i) * channels + c];
            // Hann window, which damps the block edges before the transform.
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / size);
            block[i] = mono * window;
        }
        Fft(block);
        for (size_t bin = 1; bin < size / 2; ++bin) {
            const double hz = static_cast<double>(bin) * KitSampleRate / size;
            // For example, 1000 Hz gives log2(45.5) ≈ 5.5, which is band 5; anything above 22·2⁹ =
            // 11264 Hz is clamped into band 9.
            const int band = std::clamp(static_cast<int>(std::floor(std::log2(hz / 22.0))), 0, 9);
            bands[static_cast<size_t>(band)] += std::norm(block[bin]);
        }
    }
    const double strongest = *std::max_element(bands.begin(), bands.end());
    for (double& band : bands)
        band = std::max(10 * std::log10(band / strongest), -60.0);
    return bands;
}
