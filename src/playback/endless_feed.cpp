#include "playback/endless_feed.h"

#include "base/error.h"
#include "playback/random_source.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <utility>

namespace {

constexpr size_t Block = 1024; // frames mixed at a time
constexpr int64_t GainStep = 64; // frames between exact crossfade gains
// The landing place is searched this far after the drawn one: a period of
// anything from 20 Hz up, so that a hum can always be met in phase.
constexpr double SearchSeconds = 0.05;
// The stretch of outgoing sound the landing place is matched against.
constexpr double ProbeSeconds = 0.04;
constexpr int Coarse = 4; // the search runs on every 4th frame first, then refines

int64_t Wrapped(int64_t frame, int64_t length)
{
    frame %= length;
    return frame < 0 ? frame + length : frame;
}

// Rounded half away from zero, within 16 bits.
int16_t ToSample(float value)
{
    value = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<int16_t>(value + std::copysign(0.5f, value)); // no branch on the sign of noise
}

// Frames of two sounds under gains that change along straight lines, in
// a loop the compiler can run on several frames at once.
template <int Channels>
void MixRamp(int16_t* to, const float* a, const float* b, size_t frames, float a0, float da, float b0, float db)
{
    for (size_t f = 0; f < frames; ++f) {
        const float ga = a0 + da * float(f), gb = b0 + db * float(f);
        for (int c = 0; c < Channels; ++c) {
            to[f * Channels + c] = ToSample(ga * a[f * Channels + c] + gb * b[f * Channels + c]);
        }
    }
}

} // namespace

// One take played from a place onwards, wrapping at its end, in the feed's
// format: its channels mixed to the feed's, its rate resampled (libsoxr,
// pulling from the take as it needs).
class TEndlessFeed::TVoice {
public:
    explicit TVoice(TFeedFormat out) : m_out(out) {}
    ~TVoice() { soxr_delete(m_resampler); }
    TVoice(const TVoice&) = delete;
    TVoice& operator=(const TVoice&) = delete;

    void Aim(size_t takeIndex, ISampleSource& source, int64_t frame)
    {
        const TFeedFormat format = source.Format();
        if (m_resampler && (format.Rate != m_format.Rate || format.Channels != m_format.Channels)) {
            soxr_delete(m_resampler);
            m_resampler = nullptr;
        }
        Take = takeIndex;
        m_source = &source;
        m_format = format;
        m_length = source.Frames();
        m_position = Wrapped(frame, m_length);
        if (format.Rate == m_out.Rate)
            return;
        if (m_resampler) {
            soxr_clear(m_resampler);
        } else {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t error = nullptr;
            m_resampler =
                soxr_create(format.Rate, m_out.Rate, unsigned(format.Channels), &error, &io, &quality, nullptr);
            if (error)
                throw EAmbitoneError(std::string("The take could not be resampled: ") + error);
        }
        soxr_set_input_fn(m_resampler, &TVoice::Supply, this, Block);
    }

    // Frames as they are, when the take already has the feed's format.
    bool Direct() const { return m_resampler == nullptr && m_format.Channels == m_out.Channels; }
    // The take's frame that plays next (ahead by the filter's delay when resampled).
    int64_t Position() const { return m_position; }

    void ReadDirect(int16_t* out, size_t frames)
    {
        while (frames > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(frames, m_length - m_position));
            m_source->Read(m_position, out, n);
            m_position = Wrapped(m_position + static_cast<int64_t>(n), m_length);
            out += n * m_out.Channels;
            frames -= n;
        }
    }

    // `frames` frames in the feed's channels, on the 16-bit scale.
    void Read(float* out, size_t frames)
    {
        const int in = m_format.Channels;
        m_float.resize(Block * in);
        while (frames > 0) {
            const size_t n = std::min(frames, Block);
            if (m_resampler) {
                size_t done = 0;
                while (done < n) {
                    const size_t got = soxr_output(m_resampler, m_float.data() + done * in, n - done);
                    if (m_failure)
                        std::rethrow_exception(std::exchange(m_failure, nullptr));
                    if (got == 0)
                        throw EAmbitoneError("The take could not be resampled.");
                    done += got;
                }
                // Floats from libsoxr are on the scale of 1.
                for (float& v : m_float)
                    v *= 32768.0f;
            } else {
                m_samples.resize(Block * in);
                ReadDirectInto(m_samples.data(), n);
                std::copy(m_samples.begin(), m_samples.begin() + n * in, m_float.begin());
            }
            MixChannels(m_float.data(), out, n);
            out += n * m_out.Channels;
            frames -= n;
        }
    }

    size_t Take = 0;

private:
    void ReadDirectInto(int16_t* out, size_t frames)
    {
        while (frames > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(frames, m_length - m_position));
            m_source->Read(m_position, out, n);
            m_position = Wrapped(m_position + static_cast<int64_t>(n), m_length);
            out += n * m_format.Channels;
            frames -= n;
        }
    }

    void MixChannels(const float* in, float* out, size_t frames) const
    {
        const int from = m_format.Channels, to = m_out.Channels;
        if (from == to) {
            std::copy(in, in + frames * to, out);
        } else if (from == 1) {
            for (size_t i = 0; i < frames; ++i)
                out[2 * i] = out[2 * i + 1] = in[i];
        } else {
            for (size_t i = 0; i < frames; ++i)
                out[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
        }
    }

    // libsoxr asks for input from C: what the take's read raises is kept
    // and raised again once libsoxr has returned.
    static size_t Supply(void* state, soxr_in_t* data, size_t wanted)
    {
        auto& self = *static_cast<TVoice*>(state);
        try {
            const size_t n = std::max<size_t>(1, std::min(wanted, Block));
            self.m_samples.resize(Block * self.m_format.Channels);
            self.ReadDirectInto(self.m_samples.data(), n);
            *data = self.m_samples.data();
            return n;
        } catch (...) {
            self.m_failure = std::current_exception();
            *data = nullptr;
            return 0;
        }
    }

    TFeedFormat m_out, m_format;
    ISampleSource* m_source = nullptr;
    int64_t m_length = 1, m_position = 0;
    soxr_t m_resampler = nullptr;
    std::vector<int16_t> m_samples;
    std::vector<float> m_float;
    std::exception_ptr m_failure;
};

TEndlessFeed::TEndlessFeed(std::vector<TEndlessTake> takes, const TRowTakeSettings& settings, TRandomSource& random,
                           TOnSegment onSegment)
    : m_settings(KeptInRange(settings)), m_random(random), m_onSegment(std::move(onSegment))
{
    double shortest = 0;
    for (TEndlessTake& take : takes) {
        if (!take.Source || take.Source->Frames() <= 0 || take.Source->Format().Rate <= 0 ||
            take.Source->Format().Channels < 1 || take.Source->Format().Channels > 2)
            continue;
        if (m_takes.empty())
            m_format = take.Source->Format();
        take.Weight = KeptWeight(take.Weight);
        const double seconds = double(take.Source->Frames()) / take.Source->Format().Rate;
        shortest = shortest == 0 ? seconds : std::min(shortest, seconds);
        m_takes.push_back(std::move(take));
    }
    m_crossFadeSeconds = UsedCrossFade(m_settings, shortest);
    m_fadeFrames = std::max<int64_t>(1, std::llround(m_crossFadeSeconds * m_format.Rate));
    m_current = std::make_unique<TVoice>(m_format);
    m_next = std::make_unique<TVoice>(m_format);
    m_a.resize(Block * m_format.Channels);
    m_b.resize(Block * m_format.Channels);
}

TEndlessFeed::~TEndlessFeed() = default;

void TEndlessFeed::Restart()
{
    Start();
}

void TEndlessFeed::Start()
{
    m_started = true;
    m_ended = m_takes.empty();
    m_frame = 0;
    m_fadeDone = m_fadeLeft = 0;
    m_fadingOut = false;
    if (m_ended)
        return;
    const size_t take = PickTake(m_takes.size());
    const int64_t length = m_takes[take].Source->Frames();
    const int64_t place = std::min<int64_t>(length - 1, static_cast<int64_t>(m_random.Uniform() * double(length)));
    m_current->Aim(take, *m_takes[take].Source, place);
    DrawStretch(take);
    if (m_onSegment)
        m_onSegment({0, m_takes[take].SoundNo, double(place) / m_takes[take].Source->Format().Rate, false});
}

// A stretch never plays a part of its take twice (it would come back at the
// take's period): it is held to the take's length less the crossfade out of
// it. A take too short for SegmentMin so gives shorter stretches, still of
// random lengths (from three quarters of the longest), so that the
// crossfades keep no beat either.
void TEndlessFeed::DrawStretch(size_t take)
{
    const ISampleSource& source = *m_takes[take].Source;
    const double longest = double(source.Frames()) / source.Format().Rate - m_crossFadeSeconds;
    const double high = std::min(m_settings.SegmentMax, longest), low = std::min(m_settings.SegmentMin, 0.75 * longest);
    const double seconds = low + m_random.Uniform() * (high - low);
    m_stretchEnd = m_frame + std::max<int64_t>(m_fadeFrames + 1, std::llround(seconds * m_format.Rate));
}

// A take by weight, other than `except` (none when it is no take); when the
// others all weigh nothing, any of them. A row of one take has only it.
size_t TEndlessFeed::PickTake(size_t except)
{
    const size_t count = m_takes.size(), others = except < count ? count - 1 : count;
    if (others == 0)
        return except;
    double total = 0;
    for (size_t i = 0; i < count; ++i)
        total += i == except ? 0 : m_takes[i].Weight;
    if (total <= 0) {
        const size_t pick = m_random.Random(static_cast<uint32_t>(others));
        return except < count && pick >= except ? pick + 1 : pick;
    }
    double left = m_random.Uniform() * total;
    size_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == except || m_takes[i].Weight <= 0)
            continue;
        last = i;
        left -= m_takes[i].Weight;
        if (left < 0)
            return i;
    }
    return last;
}

bool TEndlessFeed::SameRate(size_t take) const
{
    return m_takes[take].Source->Format().Rate == m_format.Rate;
}

void TEndlessFeed::BeginCrossFade()
{
    const size_t take = PickTake(m_current->Take);
    const int64_t length = m_takes[take].Source->Frames();
    const bool matched = SameRate(take) && SameRate(m_current->Take);
    int64_t search = matched ? std::llround(SearchSeconds * m_format.Rate) : 0;
    int64_t drawn;
    if (take == m_current->Take) {
        // The same sample: somewhere at least a crossfade away, either way
        // round, from where it plays now, the search window included.
        search = std::max<int64_t>(0, std::min(search, length - 2 * m_fadeFrames));
        const int64_t room = std::max<int64_t>(1, length - 2 * m_fadeFrames - search + 1);
        drawn = m_current->Position() + m_fadeFrames +
                std::min<int64_t>(room - 1, static_cast<int64_t>(m_random.Uniform() * double(room)));
    } else {
        drawn = static_cast<int64_t>(m_random.Uniform() * double(length));
    }
    drawn = Wrapped(drawn, length);
    const int64_t landing = matched ? Landing(take, drawn, std::min(search, length)) : drawn;
    m_correlation = matched ? Correlation(take, landing, m_fadeFrames) : 0;
    m_next->Aim(take, *m_takes[take].Source, landing);
    m_fadeDone = 0;
    m_fadeLeft = m_fadeFrames;
    if (m_onSegment)
        m_onSegment({m_frame, m_takes[take].SoundNo, double(landing) / m_takes[take].Source->Format().Rate, true});
    DrawStretch(take);
}

void TEndlessFeed::ReadMono(size_t take, int64_t first, size_t frames, float* out)
{
    ISampleSource& source = *m_takes[take].Source;
    const int channels = source.Format().Channels;
    const int64_t length = source.Frames();
    m_scratch.resize(Block * channels);
    first = Wrapped(first, length);
    while (frames > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(std::min(frames, Block), length - first));
        source.Read(first, m_scratch.data(), n);
        for (size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += m_scratch[i * channels + c];
            out[i] = sum;
        }
        first = Wrapped(first + static_cast<int64_t>(n), length);
        out += n;
        frames -= n;
    }
}

// The place within [drawn, drawn + search) where the incoming take best
// continues the outgoing sound: the highest normalised cross-correlation
// with the outgoing probe, found on every Coarse-th frame and then refined.
int64_t TEndlessFeed::Landing(size_t take, int64_t drawn, int64_t search)
{
    const int64_t probe = std::max<int64_t>(Coarse, std::llround(ProbeSeconds * m_format.Rate));
    if (search <= 1)
        return drawn;
    std::vector<float> x(probe), y(probe + search + Coarse);
    ReadMono(m_current->Take, m_current->Position(), x.size(), x.data());
    ReadMono(take, drawn, y.size(), y.data());
    // Every Coarse-th frame, with the running energy of the incoming one.
    std::vector<float> xs, ys;
    for (size_t i = 0; i < x.size(); i += Coarse)
        xs.push_back(x[i]);
    std::vector<double> energy(1, 0);
    for (size_t i = 0; i < y.size(); i += Coarse) {
        ys.push_back(y[i]);
        energy.push_back(energy.back() + double(y[i]) * y[i]);
    }
    auto score = [](const float* a, const float* b, size_t n, double bb) {
        float sum[4] = {};
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                sum[k] += a[i + k] * b[i + k];
        double ab = double(sum[0]) + sum[1] + sum[2] + sum[3];
        for (; i < n; ++i)
            ab += double(a[i]) * b[i];
        return bb > 0 ? ab / std::sqrt(bb) : 0.0;
    };
    int64_t best = 0;
    double bestScore = -1e300;
    for (size_t lag = 0; lag * Coarse < size_t(search); ++lag) {
        const double sc = score(xs.data(), ys.data() + lag, xs.size(), energy[lag + xs.size()] - energy[lag]);
        if (sc > bestScore)
            bestScore = sc, best = int64_t(lag) * Coarse;
    }
    const int64_t from = std::max<int64_t>(0, best - Coarse + 1), to = std::min<int64_t>(search - 1, best + Coarse - 1);
    bestScore = -1e300;
    for (int64_t lag = from; lag <= to; ++lag) {
        double yy = 0;
        for (int64_t i = 0; i < probe; ++i)
            yy += double(y[lag + i]) * y[lag + i];
        const double sc = score(x.data(), y.data() + lag, x.size(), yy);
        if (sc > bestScore)
            bestScore = sc, best = lag;
    }
    return Wrapped(drawn + best, m_takes[take].Source->Frames());
}

// How alike the two sounds are over the crossfade to come: the normalised
// correlation, 0 for unrelated (or opposed) sounds, 1 for the same. Read
// in pieces spread over the crossfade, so that a long one costs no more.
double TEndlessFeed::Correlation(size_t take, int64_t landing, int64_t frames)
{
    constexpr int64_t Pieces = 16, Piece = 512;
    std::vector<float> x(Piece), y(Piece);
    double xy = 0, xx = 0, yy = 0;
    const int64_t outgoing = m_current->Position();
    const int64_t stride = std::max<int64_t>(Piece, frames / Pieces);
    for (int64_t at = 0; at < frames; at += stride) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(Piece, frames - at));
        ReadMono(m_current->Take, outgoing + at, n, x.data());
        ReadMono(take, landing + at, n, y.data());
        for (size_t i = 0; i < n; ++i) {
            xy += double(x[i]) * y[i];
            xx += double(x[i]) * x[i];
            yy += double(y[i]) * y[i];
        }
    }
    return xx > 0 && yy > 0 ? std::clamp(xy / std::sqrt(xx * yy), 0.0, 1.0) : 0.0;
}

// Frames of a crossfade or of the fade-out. Equal-power gains cos and sin,
// scaled so that the power of the sum stays that of either sound for their
// correlation r: a² + b² + 2abr = 1.
void TEndlessFeed::MixBlock(int16_t* out, size_t frames)
{
    const int channels = m_format.Channels;
    m_current->Read(m_a.data(), frames);
    if (m_fadingOut)
        std::fill_n(m_b.begin(), frames * channels, 0.0f);
    else
        m_next->Read(m_b.data(), frames);
    // The gains at every GainStep-th frame of the fade, exact, and straight
    // lines between: the curve bends too little over that span to hear,
    // and the mix needs no root or division a frame.
    const float correlation = m_fadingOut ? 0.0f : float(m_correlation);
    const double quarter = std::numbers::pi / 2 / double(m_fadeFrames);
    auto gains = [&](int64_t frame) {
        const double angle = quarter * double(std::min(frame, m_fadeFrames));
        const auto a = float(std::cos(angle)), b = float(std::sin(angle));
        const float scale = 1.0f / std::sqrt(1.0f + 2.0f * a * b * correlation);
        return std::pair<float, float>{a * scale, b * scale};
    };
    for (size_t i = 0; i < frames;) {
        const int64_t at = m_fadeDone + static_cast<int64_t>(i);
        const int64_t next = (at / GainStep + 1) * GainStep;
        const size_t n = static_cast<size_t>(std::min<int64_t>(next - at, static_cast<int64_t>(frames - i)));
        const auto [a0, b0] = gains(at);
        const auto [a1, b1] = gains(next);
        const float da = (a1 - a0) / float(next - at), db = (b1 - b0) / float(next - at);
        const float* a = m_a.data() + i * channels;
        const float* b = m_b.data() + i * channels;
        int16_t* to = out + i * channels;
        if (channels == 1)
            MixRamp<1>(to, a, b, n, a0, da, b0, db);
        else
            MixRamp<2>(to, a, b, n, a0, da, b0, db);
        i += n;
    }
}

size_t TEndlessFeed::Read(int16_t* out, size_t frames)
{
    if (!m_started)
        Start();
    size_t done = 0;
    while (done < frames && !m_ended) {
        if (m_fadeLeft == 0 && m_frame >= m_stretchEnd) {
            if (m_looping) {
                BeginCrossFade();
            } else {
                m_fadingOut = true;
                m_fadeDone = 0;
                m_fadeLeft = m_fadeFrames;
            }
        }
        int16_t* to = out + done * m_format.Channels;
        size_t n = std::min(frames - done, Block);
        if (m_fadeLeft > 0) {
            n = static_cast<size_t>(std::min<int64_t>(n, m_fadeLeft));
            MixBlock(to, n);
            m_fadeDone += static_cast<int64_t>(n);
            m_fadeLeft -= static_cast<int64_t>(n);
            if (m_fadeLeft == 0) {
                if (m_fadingOut)
                    m_ended = true;
                else
                    std::swap(m_current, m_next);
            }
        } else {
            n = static_cast<size_t>(std::min<int64_t>(n, m_stretchEnd - m_frame));
            if (m_current->Direct()) {
                m_current->ReadDirect(to, n);
            } else {
                m_current->Read(m_a.data(), n);
                for (size_t k = 0; k < n * m_format.Channels; ++k)
                    to[k] = ToSample(m_a[k]);
            }
        }
        m_frame += static_cast<int64_t>(n);
        done += n;
    }
    return done;
}

std::string SegmentEventLine(int64_t milliseconds, int row, const TSegmentStart& segment)
{
    const long long offset = std::llround(segment.Offset * 1000);
    char line[160];
    std::snprintf(line, sizeof line, "t=%lld.%03lld row=%d event=segment take=%d offset=%lld.%03lld",
                  static_cast<long long>(milliseconds / 1000), static_cast<long long>(milliseconds % 1000), row,
                  static_cast<int>(segment.SoundNo), offset / 1000, offset % 1000);
    return line;
}
