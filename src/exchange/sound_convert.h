#pragma once
// What an imported sound becomes so that the sound device plays it: more
// than two channels mixed down to stereo, a rate beyond the device's
// resampled to 96 kHz, and the level it is stored at (evened out, or held
// under full scale) measured on the sound as it will be stored.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TWaveInfo;

// Rates a sample may come at: below the lowest nothing is taken, up to the
// device's highest it is stored as it is, above that it is resampled, and
// above the highest converted it is refused.
constexpr int LowestImportRate = 4000;
constexpr int HighestPlayedRate = 192000;
constexpr int HighestImportRate = 768000;
constexpr int ResampledRate = 96000;
// The longest image a WAV file is stored as it is: what the store keeps of
// one blob; a longer one is converted (and so refused by its length).
constexpr uint64_t MostStoredBytes = 1000000000;

// The order a container keeps its channels in, when it states no map.
enum class TChannelOrder {
    Wave,   // WAV, FLAC and their kin: front left, front right, centre, LFE, surrounds
    Vorbis, // Ogg: front left, centre, front right, surrounds, LFE last
    Unknown,
};

struct TConversion {
    int SourceChannels = 0, SourceRate = 0;
    int Channels = 0, Rate = 0; // as stored
    // Channels x SourceChannels gains, row by row; empty when the channels
    // are kept as they are.
    std::vector<double> Mix;
    bool MixesDown() const { return !Mix.empty(); }
    bool Resamples() const { return Rate != SourceRate; }
    int64_t StoredFrames(int64_t sourceFrames) const;
    // What the import did to the sound, as phrases for its summary.
    std::vector<std::string> Changes() const;
};

// The stored shape of a sound of `channels` at `rate`; the rate must lie
// within the import's bounds.
TConversion PlanConversion(int channels, int rate, TChannelOrder order);

// Source frames in, stored frames out, in pieces: exactly StoredFrames of
// the source's frame count in all, the resampler's tail cut or padded with
// silence to it; as many as come when the count is not known (negative).
class TSoundConverter {
public:
    TSoundConverter(const TConversion& plan, int64_t sourceFrames);
    ~TSoundConverter();
    TSoundConverter(const TSoundConverter&) = delete;
    TSoundConverter& operator=(const TSoundConverter&) = delete;

    // `frames` interleaved source frames; the stored frames they give, valid
    // until the next call (possibly none while the resampler fills).
    const std::vector<double>& Push(const double* in, size_t frames);
    // After the last Push: the rest.
    const std::vector<double>& Finish();

private:
    void Resample(const double* in, size_t frames);
    void Keep(const double* in, size_t frames);

    TConversion m_plan;
    int64_t m_total = 0, m_emitted = 0;
    std::vector<double> m_mixed, m_out, m_piece;
    struct TResampler;
    std::unique_ptr<TResampler> m_resampler;
};

// True when no sample is NaN or infinite.
bool AllFinite(const double* samples, size_t count);

// The loudness and peaks of a sound as it will be stored. A sound shorter
// than the meter's 400 ms gating block has no integrated loudness; it is
// measured as if it repeated, which is its loudness while it sounds.
class TLevelMeter {
public:
    // Null when the meter cannot be made for this shape.
    static std::unique_ptr<TLevelMeter> Make(int channels, int rate);
    ~TLevelMeter();
    TLevelMeter(const TLevelMeter&) = delete;
    TLevelMeter& operator=(const TLevelMeter&) = delete;

    // False when the meter cannot keep up (out of memory).
    bool Add(const double* frames, size_t count);
    // Integrated loudness in LUFS; -infinity for silence.
    double Loudness() const;
    double TruePeak() const;
    double SamplePeak() const;

private:
    TLevelMeter(int channels, int rate);
    struct TState;
    std::unique_ptr<TState> m_state;
};

// The gain a sound is stored with, and what it means for the user.
struct TLevelling {
    double Gain = 1.0;
    std::string Change; // a phrase for the summary, empty when nothing worth saying
};
// Evens the measured sound out to `targetLufs` when asked, or else only
// scales down a sound that would clip; either way the true peak is kept
// under full scale.
TLevelling LevelFor(const TLevelMeter& meter, const double* targetLufs);

// True when a WAV file the wave loader accepts plays on the sound device as
// it is: PCM the mixer takes, one or two channels, a rate the device plays,
// and short enough for one of its buffers.
bool WavePlaysAsItIs(const TWaveInfo& info);
