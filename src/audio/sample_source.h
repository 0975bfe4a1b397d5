#pragma once
// Samples read a piece at a time: the frames of a RIFF WAVE image's data,
// decoded to 16-bit from whatever the store can hold (PCM of any depth,
// float, A-law, mu-law, IMA and Microsoft ADPCM), from wherever the bytes
// are; and the plain feed that plays such a sample from an offset, loops it
// without a gap and can jump.
//
// Contract: user-interface thread only. A source reads only the blocks the
// frames asked for need; the bytes come from its reader, which may raise
// (the source passes that on).

#include "audio/riff_reader.h"
#include "audio/sample_feed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMMWave;

// The 16-bit PCM a sample may take and still be loaded whole; above it a
// sample is streamed. 8 MB unless set otherwise (tests stream a few seconds
// of sound).
uint64_t StreamThreshold();
void SetStreamThreshold(uint64_t bytes);
constexpr uint64_t DefaultStreamThreshold = uint64_t{8} << 20;

// The frames of an image's data, the data's bytes read through a reader.
// Raises EMMDSWaveMixError "Invalid WaveFormat" for a layout it cannot
// decode (more than two channels, a format outside the codec set).
class TDecodedSampleSource : public ISampleSource {
public:
    // Bytes [offset, offset + size) of the data (offset 0 = its first byte).
    using TDataReader = std::function<void(uint64_t offset, uint8_t* out, size_t size)>;

    TDecodedSampleSource(const TWaveInfo& info, TDataReader reader);

    TFeedFormat Format() const override { return m_format; }
    int64_t Frames() const override { return m_frames; }
    void Read(int64_t first, int16_t* out, size_t frames) override;

    // The 16-bit PCM bytes a whole decoding would take.
    uint64_t PcmBytes() const { return uint64_t(m_frames) * uint64_t(m_format.Channels) * 2; }

private:
    void ReadBlocks(int64_t firstBlock, int64_t blocks, std::vector<int16_t>& out);

    TWaveFormat m_source;
    TDataReader m_reader;
    TFeedFormat m_format;
    uint64_t m_dataBytes = 0;
    uint32_t m_blockBytes = 1;  // source bytes of one block
    uint32_t m_blockFrames = 1; // frames one whole block decodes to
    int64_t m_frames = 0;
    bool m_plain16 = false; // 16-bit PCM: read as it is
    std::vector<uint8_t> m_bytes;
    std::vector<int16_t> m_decoded;
};

// A sample held whole in a memory wave; the wave must outlive the source and
// keep its image. Raises as TDecodedSampleSource, and for an empty wave.
std::shared_ptr<ISampleSource> CreateWaveSampleSource(const TMMWave& wave);

// Plays a source from an offset; when looping it wraps from the last frame
// to the first with no gap. Jump moves the place the next Read starts.
class TSourceFeed : public ISampleFeed {
public:
    explicit TSourceFeed(std::shared_ptr<ISampleSource> source, int64_t startFrame = 0);

    TFeedFormat Format() const override { return m_source->Format(); }
    void Restart() override { m_position = m_start; }
    void SetLooping(bool looping) override { m_looping = looping; }
    size_t Read(int16_t* out, size_t frames) override;

    // The frame the next Read begins with, held within the sample.
    void Jump(int64_t frame);
    int64_t Position() const { return m_position; }
    ISampleSource& Source() const { return *m_source; }

private:
    std::shared_ptr<ISampleSource> m_source;
    int64_t m_start;
    int64_t m_position;
    bool m_looping = false;
};
