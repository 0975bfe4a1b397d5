// The mixer's streaming records: a feed pulled a piece at a time into the
// platform's queue, from each play and from every end poll.
#include "audio/ds_mixer.h"

#include "audio/mixer_errors.h"

#include <algorithm>
#include <exception>

// Does nothing while the mixer is closing or without a feed. Only 1 or 2 channels and a positive
// rate get past the check. When ResetRecord refuses the name, the buffer is left untouched.
void TMMDSWaveMixer::AddStream(const std::string& name, std::shared_ptr<ISampleFeed> feed, TMMDSSoundBuffer& buffer)
{
    if (m_closing || !feed)
        return;
    const TFeedFormat format = feed->Format();
    // The rate is the device's to take or refuse, as for a static buffer.
    if (format.Channels < 1 || format.Channels > 2 || format.Rate <= 0)
        throw EMMDSWaveMixError("Invalid WaveFormat");
    if (!ResetRecord(name, buffer))
        return;
    TSoundBufferDesc desc;
    desc.Format = TWaveFormat::Pcm(static_cast<uint16_t>(format.Channels), static_cast<uint32_t>(format.Rate), 16);
    // The platform buffer holds one piece of 16-bit frames: frames × channels × 2 bytes. For
    // example, 1024 stereo frames take 4096 bytes.
    desc.BufferBytes = static_cast<uint32_t>(StreamPieceFrames * static_cast<size_t>(format.Channels) * 2);
    CreatePlatformBuffer(desc, buffer, true);
    buffer.m_feed = std::move(feed);
    buffer.m_feedFormat = format;
    // The looping flag reaches the feed before any read, so the feed's first pieces already wrap
    // or end as the record asks.
    buffer.m_feed->SetLooping(buffer.m_looping);
}

void TMMDSWaveMixer::PlayStream(TMMDSSoundBuffer& buffer)
{

    // A restart too: what was queued goes, and the feed begins again.
    buffer.m_stream->Stop();
    // Stopping first and then clearing means no piece from the previous play is still queued or
    // kept, and an earlier failure no longer blocks filling.
    ClearStream(buffer);
    // Counted only on the change from stopped to playing, so a restart does not count twice.
    if (!buffer.m_playing) {
        CountStart();
        buffer.m_playing = true;
    }
    try {
        buffer.m_feed->SetLooping(buffer.m_looping);
        buffer.m_feed->Restart();
    } catch (const std::exception&) {
        // Told by the end poll, like any other end.
        FailStream(buffer);
        return;
    }
    // The queue is filled before Play, so the source starts with data ahead of it.
    FillStream(buffer);
    buffer.m_stream->Play(false);
}

void TMMDSWaveMixer::ResumeStream(TMMDSSoundBuffer& buffer, const std::vector<int16_t>& unplayed)
{
    if (!buffer.m_stream || m_closing)
        return;
    if (!buffer.m_playing) {
        CountStart();
        buffer.m_playing = true;
    }
    // Saved frames go back in pieces of StreamPieceFrames frames, and the last one may be shorter.
    // For example, 2500 stereo frames with 1024-frame pieces become 2048, 2048 and 904 samples.
    const size_t samples = StreamPieceFrames * static_cast<size_t>(buffer.m_feedFormat.Channels);
    // A failed Queue sets m_feedFailed, which stops the re-queueing.
    for (size_t at = 0; at < unplayed.size() && !buffer.m_feedFailed; at += samples) {
        const auto first = unplayed.begin() + static_cast<std::ptrdiff_t>(at);
        QueuePiece(buffer, std::vector<int16_t>(
                               first, first + static_cast<std::ptrdiff_t>(std::min(samples, unplayed.size() - at))));
    }
    FillStream(buffer);
    buffer.m_stream->Play(false);
}

void TMMDSWaveMixer::FillStream(TMMDSSoundBuffer& buffer)
{
    if (!buffer.m_stream || !buffer.m_feed)
        return;
    const size_t channels = static_cast<size_t>(buffer.m_feedFormat.Channels);
    // Played pieces are dropped first, so m_pieces holds only what the platform still queues.
    DropPlayedPieces(buffer);
    // The source eats its queue faster at a raised rate.
    const double rate = buffer.m_frequency ? buffer.m_frequency : buffer.m_feedFormat.Rate;
    // The speed is never below 1, so a lowered rate keeps at least StreamAheadMs of lead. For
    // example, m_frequency 88200 on a 44100 Hz feed at pitch 1 gives speed 2, and with 200 ms
    // ahead that is 17640 frames.
    const double speed = std::max(1.0, rate / buffer.m_feedFormat.Rate * buffer.m_playedPitch);
    const auto ahead = static_cast<uint64_t>(buffer.m_feedFormat.Rate * speed * StreamAheadMs / 1000);
    uint64_t queued = buffer.m_stream->QueuedBytes() / (channels * 2);
    while (!buffer.m_feedEnded && queued < ahead) {
        std::vector<int16_t> piece(StreamPieceFrames * channels);
        size_t got = 0;
        try {
            // The min keeps a feed that reports more than it was asked for from making resize grow
            // the piece.
            got = std::min(buffer.m_feed->Read(piece.data(), StreamPieceFrames), StreamPieceFrames);
        } catch (const std::exception&) {
            FailStream(buffer);
            return;
        }
        // A short read marks the feed's end, and a read of 0 frames queues nothing.
        if (got < StreamPieceFrames)
            buffer.m_feedEnded = true;
        if (got == 0)
            break;
        piece.resize(got * channels);
        QueuePiece(buffer, std::move(piece));
        queued += got;
    }
}

// Each queued piece is also kept, with m_piecesFrames as the kept total, so that DropPlayedPieces
// and StreamedFrames can work out what has sounded. A piece the platform refuses is not kept.
void TMMDSWaveMixer::QueuePiece(TMMDSSoundBuffer& buffer, std::vector<int16_t> piece)
{
    const size_t channels = static_cast<size_t>(buffer.m_feedFormat.Channels);
    if (buffer.m_stream->Queue(reinterpret_cast<const uint8_t*>(piece.data()),
                               static_cast<uint32_t>(piece.size() * sizeof(int16_t))) != DS_OK) {
        FailStream(buffer);
        return;
    }
    buffer.m_piecesFrames += piece.size() / channels;
    buffer.m_pieces.push_back(std::move(piece));
}

void TMMDSWaveMixer::DropPlayedPieces(TMMDSSoundBuffer& buffer)
{
    const size_t channels = static_cast<size_t>(buffer.m_feedFormat.Channels);
    const uint64_t queued = buffer.m_stream->QueuedBytes() / (channels * 2);
    // The played frames are the kept frames minus those still queued; the min stops an underflow.
    // For example, pieces of 1024, 1024 and 500 with 1300 frames queued give 1248 played. That
    // drops the first piece and leaves 224 played frames inside the second, which stays.
    uint64_t played = buffer.m_piecesFrames - std::min(queued, buffer.m_piecesFrames);
    while (!buffer.m_pieces.empty() && buffer.m_pieces.front().size() / channels <= played) {
        const uint64_t frames = buffer.m_pieces.front().size() / channels;
        played -= frames;
        buffer.m_piecesFrames -= frames;
        buffer.m_pieces.pop_front();
    }
}

void TMMDSWaveMixer::FailStream(TMMDSSoundBuffer& buffer)
{

    // Both flags are set, so FillStream stops reading and ResumeStream stops queueing.
    buffer.m_feedFailed = true;
    buffer.m_feedEnded = true;
    buffer.m_stream->Stop();
    buffer.m_pieces.clear();
    buffer.m_piecesFrames = 0;
}

void TMMDSWaveMixer::ClearStream(TMMDSSoundBuffer& buffer)
{
    // The platform queue is untouched here, so callers stop the source before this.
    buffer.m_pieces.clear();
    buffer.m_piecesFrames = 0;
    buffer.m_feedEnded = false;
    buffer.m_feedFailed = false;
}

// Returns up to `frames` frames, starting at the first one not yet heard. The result is empty
// without a stream or kept pieces.
std::vector<int16_t> TMMDSWaveMixer::StreamedFrames(TMMDSSoundBuffer& buffer, size_t frames)
{
    std::vector<int16_t> out;
    if (!buffer.m_stream || buffer.m_pieces.empty())
        return out;
    DropPlayedPieces(buffer);
    const size_t channels = static_cast<size_t>(buffer.m_feedFormat.Channels);
    const uint64_t queued = buffer.m_stream->QueuedBytes() / (channels * 2);
    // What of the first piece kept has been heard already.
    size_t skip = static_cast<size_t>(buffer.m_piecesFrames - std::min(queued, buffer.m_piecesFrames)) * channels;
    // Saturates rather than letting frames × channels wrap.
    const size_t wanted = frames > SIZE_MAX / channels ? SIZE_MAX : frames * channels;
    for (const std::vector<int16_t>& piece : buffer.m_pieces) {
        if (out.size() >= wanted)
            break;
        // The skip is taken from the leading piece and carried over if it covers the whole piece.
        const size_t from = std::min(skip, piece.size());
        skip -= from;
        const size_t take = std::min(piece.size() - from, wanted - out.size());
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(from),
                   piece.begin() + static_cast<std::ptrdiff_t>(from + take));
    }
    return out;
}
