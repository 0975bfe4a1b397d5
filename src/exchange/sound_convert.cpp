/*
 * Converts decoded sound into the form the store keeps and measures its level. PlanConversion
 * picks the stored channels and rate, and for more than two channels a stereo mix matrix, chosen
 * by role when the layout is known and spread evenly when it is not. TSoundConverter then takes
 * interleaved double frames through repeated Push calls, mixing first and resampling with soxr
 * after, and a single Finish flushes the resampler and, when the length is known, pads with
 * silence up to StoredFrames. TLevelMeter feeds frames to libebur128, and LevelFor turns its
 * loudness and peaks into a gain and a sentence describing it.
 */
#include "exchange/sound_convert.h"

#include "audio/mixer_errors.h"
#include "audio/pcm_buffer.h"
#include "audio/riff_reader.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <numbers>

namespace {

// Where a channel goes in the stereo downmix.
enum class TRole { FrontLeft, FrontRight, Centre, Lfe, SurroundLeft, SurroundRight, BackCentre };

// The common layouts by channel count, 3 to 8, in each order.
const std::vector<TRole>* Layout(int channels, TChannelOrder order)
{
    using enum TRole;
    // Indexed by channel count minus 3. The 8-channel layout gives its last pair the surround
    // roles again, so side and back pairs both go to their own side at -3 dB.
    static const std::vector<TRole> wave[] = {
        {FrontLeft, FrontRight, Centre},
        {FrontLeft, FrontRight, SurroundLeft, SurroundRight},
        {FrontLeft, FrontRight, Centre, SurroundLeft, SurroundRight},
        {FrontLeft, FrontRight, Centre, Lfe, SurroundLeft, SurroundRight},
        {FrontLeft, FrontRight, Centre, Lfe, BackCentre, SurroundLeft, SurroundRight},
        {FrontLeft, FrontRight, Centre, Lfe, SurroundLeft, SurroundRight, SurroundLeft, SurroundRight},
    };
    static const std::vector<TRole> vorbis[] = {
        {FrontLeft, Centre, FrontRight},
        {FrontLeft, FrontRight, SurroundLeft, SurroundRight},
        {FrontLeft, Centre, FrontRight, SurroundLeft, SurroundRight},
        {FrontLeft, Centre, FrontRight, SurroundLeft, SurroundRight, Lfe},
        {FrontLeft, Centre, FrontRight, SurroundLeft, SurroundRight, BackCentre, Lfe},
        {FrontLeft, Centre, FrontRight, SurroundLeft, SurroundRight, SurroundLeft, SurroundRight, Lfe},
    };
    // PlanConversion falls back to EvenMix on this null.
    if (channels < 3 || channels > 8 || order == TChannelOrder::Unknown)
        return nullptr;
    return order == TChannelOrder::Wave ? &wave[channels - 3] : &vorbis[channels - 3];
}

// The ITU stereo downmix: fronts as they are, centre and surrounds at -3 dB
// into their side (a back centre into both), LFE left out.
std::vector<double> ItuMix(const std::vector<TRole>& roles)
{
    // About 0.707, which is -3 dB in amplitude.
    const double minus3 = std::numbers::sqrt2 / 2;
    const size_t n = roles.size();
    // The first n coefficients feed the left output and the next n feed the right, one per source
    // channel; Push reads them in that layout. For 5.1 in Wave order this gives left (1, 0, 0.707,
    // 0, 0.707, 0) and right (0, 1, 0.707, 0, 0, 0.707).
    std::vector<double> mix(2 * n, 0.0);
    for (size_t c = 0; c < n; ++c) {
        double& left = mix[c];
        double& right = mix[n + c];
        switch (roles[c]) {
        case TRole::FrontLeft:
            left = 1;
            break;
        case TRole::FrontRight:
            right = 1;
            break;
        case TRole::Centre:
            left = right = minus3;
            break;
        case TRole::SurroundLeft:
            left = minus3;
            break;
        case TRole::SurroundRight:
            right = minus3;
            break;
        case TRole::BackCentre:
            left = right = 0.5;
            break;
        case TRole::Lfe:
            break;
        }
    }
    return mix;
}

// A layout of unknown roles is spread evenly across the stereo stage, first
// channel left, last right, each at constant power.
std::vector<double> EvenMix(int channels)
{
    std::vector<double> mix(2 * size_t(channels));
    for (int c = 0; c < channels; ++c) {
        // The angle runs from 0 to pi/2, and cos² + sin² = 1 keeps the power constant. With 3
        // channels the left gains are 1, 0.707, 0 and the right gains 0, 0.707, 1. PlanConversion
        // calls this only for more than two channels, so channels - 1 is never 0.
        const double angle = std::numbers::pi / 2 * c / (channels - 1);
        mix[size_t(c)] = std::cos(angle);
        mix[size_t(channels + c)] = std::sin(angle);
    }
    return mix;
}

std::string Decibels(double gain)
{
    char text[32];
    // The gain is negated for wording such as "scaled down by": a gain of 0.5 prints "6.0 dB".
    std::snprintf(text, sizeof text, "%.1f dB", -20 * std::log10(gain));
    return text;
}

} // namespace

int64_t TConversion::StoredFrames(int64_t sourceFrames) const
{
    if (!Resamples())
        return sourceFrames;
    // Rounded half away from zero: from 96000 Hz to 48000 Hz, 1001 frames give 500.5, which
    // becomes 501.
    return int64_t(std::llround(double(sourceFrames) * Rate / SourceRate));
}

std::vector<std::string> TConversion::Changes() const
{
    std::vector<std::string> changes;
    if (MixesDown())
        changes.push_back("mixed down from " + std::to_string(SourceChannels) + " channels to stereo");
    if (Resamples())
        changes.push_back("resampled from " + std::to_string(SourceRate) + " Hz to " + std::to_string(Rate) + " Hz");
    return changes;
}

TConversion PlanConversion(int channels, int rate, TChannelOrder order)
{
    TConversion plan;
    plan.SourceChannels = channels;
    plan.SourceRate = rate;
    // Mono and stereo keep their channel count; any higher count becomes stereo through the mix.
    plan.Channels = std::min(channels, 2);
    plan.Rate = rate > HighestPlayedRate ? ResampledRate : rate;
    if (channels > 2) {
        const std::vector<TRole>* roles = Layout(channels, order);
        plan.Mix = roles ? ItuMix(*roles) : EvenMix(channels);
    }
    return plan;
}

struct TSoundConverter::TResampler {
    soxr_t Handle = nullptr;
    ~TResampler() { soxr_delete(Handle); }
};

TSoundConverter::TSoundConverter(const TConversion& plan, int64_t sourceFrames)
    : m_plan(plan), m_total(sourceFrames < 0 ? -1 : plan.StoredFrames(sourceFrames))
{
    if (!plan.Resamples())
        return;
    m_resampler = std::make_unique<TResampler>();
    // Interleaved doubles in and out, so the mixed stereo buffer is passed to soxr as it is.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    m_resampler->Handle =
        soxr_create(plan.SourceRate, plan.Rate, unsigned(plan.Channels), &error, &io, &quality, nullptr);
    // Any failure to create the resampler is reported as bad_alloc.
    if (error || !m_resampler->Handle)
        throw std::bad_alloc();
}

TSoundConverter::~TSoundConverter() = default;

const std::vector<double>& TSoundConverter::Push(const double* in, size_t frames)
{
    // The returned piece is reused, so it stays valid only until the next Push or Finish. The
    // input holds `frames` frames of SourceChannels samples each.
    m_piece.clear();
    const double* stereo = in;
    if (m_plan.MixesDown()) {
        const size_t n = size_t(m_plan.SourceChannels);
        m_mixed.resize(2 * frames);
        for (size_t f = 0; f < frames; ++f) {
            const double* frame = in + f * n;
            double left = 0, right = 0;
            for (size_t c = 0; c < n; ++c) {
                left += m_plan.Mix[c] * frame[c];
                right += m_plan.Mix[n + c] * frame[c];
            }
            m_mixed[2 * f] = left;
            m_mixed[2 * f + 1] = right;
        }
        stereo = m_mixed.data();
    }
    if (m_resampler)
        Resample(stereo, frames);
    else
        Keep(stereo, frames);
    return m_piece;
}

const std::vector<double>& TSoundConverter::Finish()
{
    m_piece.clear();
    // The resampler's tail is flushed before padding, so the padding covers only what soxr did not
    // deliver.
    if (m_resampler)
        Resample(nullptr, 0);
    // Whatever the resampler left short of the stored length is silence.
    const size_t missing = m_total < 0 ? 0 : size_t(std::max<int64_t>(m_total - m_emitted, 0));
    m_piece.insert(m_piece.end(), missing * size_t(m_plan.Channels), 0.0);
    m_emitted += int64_t(missing);
    return m_piece;
}

// Appends frames to the piece, never past the stored length.
void TSoundConverter::Keep(const double* in, size_t frames)
{
    // Frames past the stored length are dropped, which keeps the output from running beyond
    // StoredFrames.
    const size_t kept = m_total < 0 ? frames : std::min(frames, size_t(std::max<int64_t>(m_total - m_emitted, 0)));
    m_piece.insert(m_piece.end(), in, in + kept * size_t(m_plan.Channels));
    m_emitted += int64_t(kept);
}

// Null input flushes the resampler's tail.
void TSoundConverter::Resample(const double* in, size_t frames)
{
    const size_t channels = size_t(m_plan.Channels);
    // Sized for the expected output plus a margin of 4096 frames: 1000 frames from 96000 Hz to
    // 48000 Hz give 500 + 4096 = 4596.
    const size_t capacity = size_t(double(frames) * m_plan.Rate / m_plan.SourceRate) + 4096;
    m_out.resize(capacity * channels);
    // soxr may take only part of the input or fill the whole output, so it is called again until
    // both are settled. While flushing, frames is 0 and the loop ends once an output comes back
    // short.
    for (size_t used = 0;;) {
        size_t taken = 0, given = 0;
        const double* from = in ? in + used * channels : nullptr;
        if (soxr_process(m_resampler->Handle, from, frames - used, &taken, m_out.data(), capacity, &given))
            throw std::bad_alloc();
        used += taken;
        Keep(m_out.data(), given);
        // Input is used up and the output was not full: nothing waits.
        if (used >= frames && given < capacity)
            return;
    }
}

// count is in samples, not frames. Returns true when count is zero.
bool AllFinite(const double* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            return false;
    return true;
}

// ---- Level ------------------------------------------------------------------

namespace {

// In frames this is rate × 400 / 1000, for example 19200 at 48000 Hz.
constexpr int GatingBlockMs = 400;
// A short sound is measured repeated over this long.
constexpr int RepeatedMs = 3000;
// The true peak the levelling leaves at most: a hair under full scale, so
// that rounding to whole samples cannot carry it over.
constexpr double PeakCeiling = 0.999;

// Owns one libebur128 state and is not copyable, so the state is destroyed once. State is null
// when initialisation fails.
struct TEbur128 {
    ebur128_state* State = nullptr;
    TEbur128(int channels, int rate, int mode)
        : State(ebur128_init(unsigned(channels), static_cast<unsigned long>(rate), mode))
    {
    }
    ~TEbur128() { ebur128_destroy(&State); }
    TEbur128(const TEbur128&) = delete;
    TEbur128& operator=(const TEbur128&) = delete;
};

} // namespace

struct TLevelMeter::TState {
    TState(int c, int r) : Channels(c), Rate(r), Meter(c, r, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK) {}
    int Channels, Rate;
    TEbur128 Meter;
    // The first gating block's worth of frames, for a sound shorter than it.
    std::vector<double> Start;
    int64_t Frames = 0;
};

TLevelMeter::TLevelMeter(int channels, int rate) : m_state(std::make_unique<TState>(channels, rate)) {}
TLevelMeter::~TLevelMeter() = default;

std::unique_ptr<TLevelMeter> TLevelMeter::Make(int channels, int rate)
{
    std::unique_ptr<TLevelMeter> meter(new TLevelMeter(channels, rate));
    // Returns null rather than a meter with no state.
    return meter->m_state->Meter.State ? std::move(meter) : nullptr;
}

bool TLevelMeter::Add(const double* frames, size_t count)
{
    TState& s = *m_state;
    // Only the first gating block of frames is copied into Start. A sound shorter than one block
    // is therefore held whole.
    const size_t block = size_t(s.Rate) * GatingBlockMs / 1000;
    const size_t kept = s.Start.size() / size_t(s.Channels);
    if (kept < block) {
        const size_t more = std::min(count, block - kept);
        s.Start.insert(s.Start.end(), frames, frames + more * size_t(s.Channels));
    }
    s.Frames += int64_t(count);
    // The frames are still counted when libebur128 refuses them, but the call then returns false.
    return ebur128_add_frames_double(s.Meter.State, frames, count) == EBUR128_SUCCESS;
}

double TLevelMeter::Loudness() const
{
    const TState& s = *m_state;
    const int64_t block = int64_t(s.Rate) * GatingBlockMs / 1000;
    double loudness = -std::numeric_limits<double>::infinity();
    // A sound of at least one block, or one with no frames, is measured directly.
    if (s.Frames >= block || s.Frames == 0) {
        if (ebur128_loudness_global(s.Meter.State, &loudness) != EBUR128_SUCCESS)
            return -std::numeric_limits<double>::infinity();
        return loudness;
    }
    // A second meter, in integrated mode only, measures the short sound looped.
    TEbur128 repeated(s.Channels, s.Rate, EBUR128_MODE_I);
    if (!repeated.State)
        throw std::bad_alloc();
    // This is a ceiling division. At 48000 Hz, 4800 frames (100 ms) are repeated 144000 / 4800 =
    // 30 times.
    const int64_t times = (int64_t(s.Rate) * RepeatedMs / 1000 + s.Frames - 1) / s.Frames;
    for (int64_t i = 0; i < times; ++i)
        if (ebur128_add_frames_double(repeated.State, s.Start.data(), size_t(s.Frames)) != EBUR128_SUCCESS)
            throw std::bad_alloc();
    if (ebur128_loudness_global(repeated.State, &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return loudness;
}

// The highest true peak over the channels, never below the sample peak. A channel whose query
// fails is skipped.
double TLevelMeter::TruePeak() const
{
    double peak = 0;
    for (int c = 0; c < m_state->Channels; ++c) {
        double channelPeak = 0;
        if (ebur128_true_peak(m_state->Meter.State, unsigned(c), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    return std::max(peak, SamplePeak());
}

double TLevelMeter::SamplePeak() const
{
    double peak = 0;
    for (int c = 0; c < m_state->Channels; ++c) {
        double channelPeak = 0;
        if (ebur128_sample_peak(m_state->Meter.State, unsigned(c), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    return peak;
}

// With a target the gain is 10^((target - loudness) / 20); a target of -16 and a loudness of -22
// give about 1.995. A silent sound, whose loudness is not finite, is left untouched.
TLevelling LevelFor(const TLevelMeter& meter, const double* targetLufs)
{
    TLevelling levelling;
    const double peak = meter.TruePeak();
    if (targetLufs) {
        const double loudness = meter.Loudness();
        if (!std::isfinite(loudness)) {
            levelling.Change = "left at its own level, since it is silent and has no loudness to even out";
            return levelling;
        }
        levelling.Gain = std::pow(10.0, (*targetLufs - loudness) / 20.0);
        // The peak > 0 test keeps the division defined.
        if (peak > 0 && levelling.Gain * peak > PeakCeiling) {
            levelling.Gain = PeakCeiling / peak;
            char text[96];
            std::snprintf(text, sizeof text, "evened out to %.1f LUFS, as loud as its peaks allow",
                          loudness + 20 * std::log10(levelling.Gain));
            levelling.Change = text;
        }
        return levelling;
    }
    // A sound that would clip is brought down to full scale, no further.
    if (meter.SamplePeak() > 1.0 && peak > 0) {
        levelling.Gain = PeakCeiling / peak;
        levelling.Change = "scaled down by " + Decibels(levelling.Gain) + " so that its peaks are not clipped";
    }
    return levelling;
}

// The file can be kept as it is only if PlanPcmBuffer accepts it, it has one or two channels, its
// rate lies between LowestImportRate and HighestPlayedRate, and its size is within
// MostStoredBytes.
bool WavePlaysAsItIs(const TWaveInfo& info)
{
    TPcmBufferPlan plan;
    try {
        plan = PlanPcmBuffer(info);
    } catch (const EMMDSWaveMixError&) {
        return false;
    }
    const WAVEFORMATEX& f = plan.Format.Header();
    return f.nChannels >= 1 && f.nChannels <= 2 && f.nSamplesPerSec >= uint32_t(LowestImportRate) &&
           f.nSamplesPerSec <= uint32_t(HighestPlayedRate) && info.FileSize <= MostStoredBytes;
}
