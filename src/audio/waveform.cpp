/*
 * Works out per-column minimum and maximum levels, and playing time, for a WAV image held in
 * memory or read in pieces through a reader. Peaks come first from a TDecodedSampleSource that
 * decodes the sample data a piece at a time. If that raises EMMDSWaveMixError, the image is loaded
 * whole into a memory wave, turned into PCM by PlanPcmBuffer and FillPcmBuffer, and scanned. A bad
 * column count, an image the reader refuses or running out of memory while parsing gives no peaks,
 * and PlayableSeconds gives -1.
 */
#include "audio/waveform.h"

#include "audio/mixer_errors.h"
#include "audio/pcm_buffer.h"
#include "audio/riff_reader.h"
#include "audio/sample_source.h"
#include "audio/wave.h"
#include "audio/wave_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The peaks of a sample decoded a piece at a time.
std::vector<TWaveformPeak> PeaksOf(ISampleSource& source, int columns)
{
    // The source hands out interleaved 16-bit samples, so a piece of count frames holds count *
    // channels values.
    const auto frames = static_cast<size_t>(source.Frames());
    const auto channels = static_cast<size_t>(source.Format().Channels);
    if (frames == 0)
        return {};
    std::vector<TWaveformPeak> peaks(static_cast<size_t>(columns));
    std::vector<int16_t> piece;
    for (size_t c = 0; c < peaks.size(); ++c) {
        // Column c covers frames [frames*c/columns, frames*(c+1)/columns), never less than one
        // frame. With 10 frames and 4 columns this gives [0,2), [2,5), [5,7) and [7,10). With 2
        // frames and 4 columns, neighbouring columns repeat a frame.
        const size_t first = frames * c / peaks.size(), last = std::max(frames * (c + 1) / peaks.size(), first + 1);
        TWaveformPeak& peak = peaks[c];
        for (size_t at = first; at < std::min(last, frames);) {
            // At most 65536 frames are read per call, which keeps the piece buffer bounded.
            const size_t count = std::min<size_t>(std::min(last, frames) - at, 65536);
            piece.resize(count * channels);
            source.Read(static_cast<int64_t>(at), piece.data(), count);
            for (const int16_t sample : piece) {
                // Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
                const float v = sample / 32768.0f;
                peak.Low = std::min(peak.Low, v);
                peak.High = std::max(peak.High, v);
            }
            at += count;
        }
    }
    return peaks;
}

} // namespace

std::vector<TWaveformPeak> WaveformPeaks(std::span<const uint8_t> image, int columns)
{
    if (columns <= 0)
        return {};
    // Decoded straight from the image a piece at a time: a long sample is
    // neither copied nor decoded whole. A layout the pieces do not take (more
    // than two channels) is decoded whole, as the mixer would.
    std::optional<TWaveInfo> info;
    try {
        // Only out-of-memory is turned into empty peaks here; any other exception from the reader
        // passes on.
        info = ReadWaveInfo(image);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!info)
        return {};
    try {
        // The source's offsets count from the first sample byte, so the copy adds them to the data
        // start.
        const uint8_t* data = image.data() + info->DataOffset;
        TDecodedSampleSource source(
            *info, [data](uint64_t offset, uint8_t* out, size_t size) { std::memcpy(out, data + offset, size); });
        return PeaksOf(source, columns);
    } catch (const EMMDSWaveMixError&) {
    }
    TMMCustomMemoryWave memory;
    TMMWave& wave = memory.Wave();
    std::vector<uint8_t> pcm;
    TPcmBufferPlan plan;
    try {
        wave.LoadFromBytes(std::vector<uint8_t>(image.begin(), image.end()));
        plan = PlanPcmBuffer(wave);
        pcm.resize(plan.Bytes);
        // The second resize trims the buffer to the bytes FillPcmBuffer actually wrote.
        pcm.resize(FillPcmBuffer(wave, plan, pcm.data(), plan.Bytes));
    } catch (const std::exception&) {
        return {};
    }
    const int bits = plan.Format->wBitsPerSample;
    // Widths below 8 bits still take one byte per sample.
    const size_t width = static_cast<size_t>(std::max(bits / 8, 1));
    const size_t samples = pcm.size() / width;
    if (samples == 0)
        return {};
    // A sample as -1 .. 1: 8-bit PCM is unsigned, wider PCM signed.
    auto value = [&](size_t i) -> float {
        const uint8_t* at = pcm.data() + i * width;
        if (width == 1)
            return (static_cast<int>(at[0]) - 128) / 128.0f;
        int32_t top = 0; // the two most significant bytes carry enough
        // For 24-bit samples (width 3), bytes 1 and 2 are taken as a 16-bit value, dropping the
        // lowest byte.
        std::memcpy(&top, at + width - 2, 2);
        return static_cast<int16_t>(top) / 32768.0f;
    };
    const size_t frame = std::max<size_t>(plan.Format->nChannels, 1);
    // A trailing partial frame is left out.
    const size_t frames = samples / frame;
    std::vector<TWaveformPeak> peaks(static_cast<size_t>(columns));
    for (size_t c = 0; c < peaks.size(); ++c) {
        const size_t first = frames * c / peaks.size(), last = std::max(frames * (c + 1) / peaks.size(), first + 1);
        TWaveformPeak& peak = peaks[c];
        for (size_t f = first; f < std::min(last, frames); ++f)
            for (size_t ch = 0; ch < frame; ++ch) {
                const float v = value(f * frame + ch);
                peak.Low = std::min(peak.Low, v);
                peak.High = std::max(peak.High, v);
            }
    }
    return peaks;
}

std::vector<TWaveformPeak> WaveformPeaks(uint64_t size, const TImageReader& read, int columns)
{
    if (columns <= 0)
        return {};
    std::optional<TWaveInfo> info;
    try {
        info = ReadWaveInfo(size, read);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!info)
        return {};
    try {
        const uint64_t dataOffset = info->DataOffset;
        TDecodedSampleSource source(*info, [&read, dataOffset](uint64_t offset, uint8_t* out, size_t bytes) {
            read(dataOffset + offset, out, bytes);
        });
        return PeaksOf(source, columns);
    } catch (const EMMDSWaveMixError&) {
    }
    // The whole image is read into memory only after piecewise decoding has refused it.
    std::vector<uint8_t> image(static_cast<size_t>(size));
    read(0, image.data(), image.size());
    return WaveformPeaks(image, columns);
}

double PlayableSeconds(uint64_t size, const TImageReader& read)
{
    std::optional<TWaveInfo> info;
    try {
        info = ReadWaveInfo(size, read);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A zero byte rate gives -1 instead of dividing by zero; 88200 data bytes at 44100 bytes per
    // second give 2.0 seconds.
    if (!info || info->Format->nAvgBytesPerSec == 0)
        return -1;
    return static_cast<double>(info->DataBytes) / info->Format->nAvgBytesPerSec;
}

double PlayableSeconds(std::span<const uint8_t> image)
{
    std::optional<TWaveInfo> info;
    try {
        info = ReadWaveInfo(image);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!info || info->Format->nAvgBytesPerSec == 0)
        return -1;
    return static_cast<double>(info->DataBytes) / info->Format->nAvgBytesPerSec;
}
