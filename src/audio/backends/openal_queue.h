#pragma once
// The queue of a streaming source on OpenAL Soft: AL buffers queued on the
// source in order, those played taken off and kept for the next pieces.
//
// Contract: the caller makes the source's context current around every call.

#include <AL/al.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

class TOpenAlQueue {
public:
    // Queues a piece of `frames` frames behind the others; false when the
    // library refused it.
    bool Push(ALuint source, ALenum format, const void* data, ALsizei bytes, ALsizei rate, uint32_t frames)
    {
        Reclaim(source);
        alGetError();
        ALuint name = 0;
        if (!m_free.empty()) {
            name = m_free.back();
            m_free.pop_back();
        } else {
            alGenBuffers(1, &name);
            if (alGetError() != AL_NO_ERROR)
                return false;
        }
        alBufferData(name, format, data, bytes, rate);
        alSourceQueueBuffers(source, 1, &name);
        if (alGetError() != AL_NO_ERROR) {
            m_free.push_back(name);
            return false;
        }
        m_queued.push_back({name, frames});
        return true;
    }

    // Takes the played pieces off the queue, for reuse.
    void Reclaim(ALuint source)
    {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0 && !m_queued.empty(); --processed) {
            ALuint name = 0;
            alSourceUnqueueBuffers(source, 1, &name);
            m_playedFrames += m_queued.front().Frames;
            m_queued.pop_front();
            m_free.push_back(name);
        }
    }

    bool Empty() const { return m_queued.empty(); }
    // Frames played since the last Drop, and frames queued not yet played.
    uint64_t PlayedFrames(ALuint source)
    {
        Reclaim(source);
        return m_playedFrames + Offset(source);
    }
    uint64_t QueuedFrames(ALuint source)
    {
        Reclaim(source);
        uint64_t frames = 0;
        for (const TPiece& piece : m_queued)
            frames += piece.Frames;
        return frames - std::min<uint64_t>(frames, Offset(source));
    }

    // Stops the source and takes everything off its queue, back to the
    // initial state: on a stopped source every piece queued would count as
    // played at once.
    void Drop(ALuint source)
    {
        alSourceRewind(source);
        alSourcei(source, AL_BUFFER, 0);
        for (const TPiece& piece : m_queued)
            m_free.push_back(piece.Name);
        m_queued.clear();
        m_playedFrames = 0;
    }

    // Drop, then every buffer made goes.
    void Release(ALuint source)
    {
        Drop(source);
        if (!m_free.empty())
            alDeleteBuffers(static_cast<ALsizei>(m_free.size()), m_free.data());
        m_free.clear();
    }

private:
    struct TPiece {
        ALuint Name;
        uint32_t Frames;
    };

    // Frames played of the first piece still queued.
    uint32_t Offset(ALuint source) const
    {
        if (m_queued.empty())
            return 0;
        ALint offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        return std::min(static_cast<uint32_t>(std::max(offset, 0)), m_queued.front().Frames);
    }

    std::deque<TPiece> m_queued;
    std::vector<ALuint> m_free;
    uint64_t m_playedFrames = 0;
};
