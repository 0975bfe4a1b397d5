/*
 * Decodes the sample data of a RIFF WAVE image into interleaved 16-bit frames on demand, and feeds
 * those frames to a streaming channel. TDecodedSampleSource takes one of two paths, chosen once at
 * construction. If the data is already 16-bit PCM with one frame per block, frames go straight
 * from its reader. Otherwise whole blocks are decoded through a converter, in passes of at most
 * kChunkBytes of source. CreateWaveSampleSource turns a memory wave's bytes into such a reader.
 * TSourceFeed keeps a frame position into any source and wraps it to zero when looping. The stream
 * threshold is one process-wide value behind a getter and a setter.
 */
#include "audio/sample_source.h"

#include "audio/codec_manager.h"
#include "audio/mixer_errors.h"
#include "audio/wave.h"

#include <algorithm>
#include <cstring>

namespace {

// Source bytes decoded at a time: a read of any length holds no more.
constexpr size_t kChunkBytes = 64 * 1024;

[[noreturn]] void RaiseFormat()
{
    throw EMMDSWaveMixError("Invalid WaveFormat");
}

// Process-wide value that starts at the default; a later SetStreamThreshold call changes it for
// every caller, and the value is stored without any check.
uint64_t g_threshold = DefaultStreamThreshold;

} // namespace

uint64_t StreamThreshold()
{
    return g_threshold;
}

void SetStreamThreshold(uint64_t bytes)
{
    g_threshold = bytes;
}

TDecodedSampleSource::TDecodedSampleSource(const TWaveInfo& info, TDataReader reader)
    : m_source(info.Format), m_reader(std::move(reader)), m_dataBytes(info.DataBytes)
{
    const WAVEFORMATEX& f = m_source.Header();
    // A zero block alignment is refused because both the frame count and Read divide by
    // m_blockBytes.
    if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0)
        RaiseFormat();
    m_format = {static_cast<int>(f.nSamplesPerSec), f.nChannels};
    const uint32_t frameBytes = uint32_t(f.nChannels) * 2;
    m_blockBytes = f.nBlockAlign;
    // In this layout a block is exactly one output frame, so m_blockFrames stays 1. For example,
    // stereo 16-bit data of 4000 bytes gives 1000 frames.
    if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nBlockAlign == frameBytes) {
        m_plain16 = true;
    } else {
        const TWaveFormat target = TWaveFormat::Pcm(f.nChannels, f.nSamplesPerSec, 16);
        if (!CanConvert(m_source, target))
            RaiseFormat();
        // Whatever one source block converts to must be a whole number of output frames. For
        // example, a block that converts to 4068 bytes of mono output gives 2034 frames per block.
        const int64_t blockOut = ConvertedSize(m_source, target, m_blockBytes);
        if (blockOut <= 0 || blockOut % frameBytes != 0)
            RaiseFormat();
        m_blockFrames = static_cast<uint32_t>(blockOut / frameBytes);
    }
    // Only whole blocks count toward the frame total; bytes after the last whole block are never
    // read.
    m_frames = static_cast<int64_t>(m_dataBytes / m_blockBytes) * m_blockFrames;
}

void TDecodedSampleSource::ReadBlocks(int64_t firstBlock, int64_t blocks, std::vector<int16_t>& out)
{
    const size_t bytes = static_cast<size_t>(blocks) * m_blockBytes;
    m_bytes.resize(bytes);
    m_reader(uint64_t(firstBlock) * m_blockBytes, m_bytes.data(), bytes);
    const TWaveFormat target =
        TWaveFormat::Pcm(static_cast<uint16_t>(m_format.Channels), static_cast<uint32_t>(m_format.Rate), 16);
    // A new converter is made for every call. If none can be made, produced stays 0 and the blocks
    // come out as silence.
    TWaveConverterPtr converter = CreateConverter(m_source, target, bytes);
    const size_t produced = converter ? Convert(converter.get(), m_bytes.data(), bytes) : 0;
    const size_t wanted = static_cast<size_t>(blocks) * m_blockFrames * static_cast<size_t>(m_format.Channels);
    // The output is zero-filled to the expected length first, and the copy is capped at that
    // length. A short conversion therefore leaves trailing silence, and a long one is cut off.
    out.assign(wanted, 0);
    if (produced > 0)
        std::memcpy(out.data(), converter->Output(), std::min(produced, wanted * 2));
    FreeConverter(converter);
}

void TDecodedSampleSource::Read(int64_t first, int16_t* out, size_t frames)
{
    if (first < 0 || static_cast<uint64_t>(first) + frames > static_cast<uint64_t>(m_frames))
        throw EMMDSWaveMixError("Read beyond the sample");
    const size_t channels = static_cast<size_t>(m_format.Channels);
    if (m_plain16) {
        // A frame here is one block of interleaved int16 values, so the reader's bytes go straight
        // into out.
        m_reader(uint64_t(first) * m_blockBytes, reinterpret_cast<uint8_t*>(out), frames * m_blockBytes);
        return;
    }
    // This is the number of blocks in 64 KiB, but at least one, so a block larger than that still
    // makes progress.
    const int64_t chunkBlocks = std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / m_blockBytes));
    int64_t at = first;
    const int64_t end = first + static_cast<int64_t>(frames);
    while (at < end) {
        // Example: with 1000 frames per block, first = 2500 and frames = 1000, end is 3500. Blocks
        // 2 and 3 are decoded, skip is 500, and take is 1000.
        const int64_t block = at / m_blockFrames;
        const int64_t lastBlock = (end - 1) / m_blockFrames;
        const int64_t blocks = std::min(chunkBlocks, lastBlock - block + 1);
        ReadBlocks(block, blocks, m_decoded);
        const int64_t skip = at - block * m_blockFrames;
        const int64_t take = std::min(end - at, blocks * m_blockFrames - skip);
        std::memcpy(out, m_decoded.data() + static_cast<size_t>(skip) * channels,
                    static_cast<size_t>(take) * channels * 2);
        out += static_cast<size_t>(take) * channels;
        at += take;
    }
}

std::shared_ptr<ISampleSource> CreateWaveSampleSource(const TMMWave& wave)
{
    const TWaveInfo* info = wave.WaveInfo();
    if (!info || !wave.SampleData())
        RaiseFormat();
    const TMMWave* source = &wave;
    // The reader fetches the wave's data pointer again on every read. It raises if the wave has no
    // data now, or if the range runs past the wave's current data length.
    return std::make_shared<TDecodedSampleSource>(*info, [source](uint64_t offset, uint8_t* out, size_t size) {
        const uint8_t* data = source->SampleData();
        if (!data || offset + size > source->DataBytes())
            throw EMMDSWaveMixError("The sample changed while it played");
        std::memcpy(out, data + offset, size);
    });
}

TSourceFeed::TSourceFeed(std::shared_ptr<ISampleSource> source, int64_t startFrame)
    : m_source(std::move(source)), m_start(0), m_position(0)
{
    // Jump clamps the start into the sample, and the clamped value becomes the point Restart
    // returns to. With 100 frames, a start of 250 becomes 99.
    Jump(startFrame);
    m_start = m_position;
}

void TSourceFeed::Jump(int64_t frame)
{
    const int64_t frames = m_source->Frames();
    // An empty source pins the position at 0.
    m_position = frames > 0 ? std::clamp<int64_t>(frame, 0, frames - 1) : 0;
}

size_t TSourceFeed::Read(int16_t* out, size_t frames)
{
    const int64_t total = m_source->Frames();
    const size_t channels = static_cast<size_t>(m_source->Format().Channels);
    size_t written = 0;
    // A looping feed wraps to frame 0 within the same call, so one Read can span the loop point.
    // Example: with 100 frames total, position 90 and a request for 30, it reads 10 frames, then
    // 20, and ends at position 20. A non-looping feed returns fewer frames at the end, and an
    // empty source returns 0.
    while (written < frames && total > 0) {
        if (m_position >= total) {
            if (!m_looping)
                break;
            m_position = 0;
        }
        const size_t take = static_cast<size_t>(std::min<int64_t>(total - m_position, int64_t(frames - written)));
        m_source->Read(m_position, out + written * channels, take);
        m_position += take;
        written += take;
    }
    return written;
}
