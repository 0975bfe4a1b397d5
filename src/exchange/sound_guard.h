#pragma once
// What a sound file must show before the decoder is let at it. libsndfile
// trusts a file's own chunk sizes: a damaged LIST chunk makes it spin for
// ever while it opens the file, a cut AIFF or WAV loses its end without a
// word, and a cut or chained Ogg stream is read to where it stops. These
// checks read the container's structure alone, in time proportional to the
// number of its chunks or pages, and raise ESoundImportError naming the file
// and the damage.

#include "exchange/sound_import.h"

#include <cstdint>
#include <filesystem>
#include <string>

// A read-only descriptor on a regular file, closed with the object. A FIFO,
// a device, a socket or a folder is refused at once, without waiting for a
// writer, and so is a name with nothing behind it.
class TSoundFile {
public:
    explicit TSoundFile(const std::filesystem::path& file);
    ~TSoundFile();
    TSoundFile(const TSoundFile&) = delete;
    TSoundFile& operator=(const TSoundFile&) = delete;

    int Descriptor() const { return m_fd; }
    uint64_t Size() const { return m_size; }
    // Up to `count` bytes from `offset`; fewer only at the end of the file.
    size_t ReadAt(uint64_t offset, void* into, size_t count) const;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

// Refuses a RIFF, RF64, AIFF/AIFC, Wave64, CAF, AU or Ogg file whose chunks or
// pages run past its end or past the chunk that holds them, whose sound data
// is cut short, or (Ogg) which holds more than one stream. Other files pass.
void CheckSoundContainer(const std::filesystem::path& file, const TSoundFile& data);

// Refuses a file the MPEG decoder was given that is mostly not MPEG audio:
// the decoder skips what it cannot read and would make a few frames of
// silence of any file.
void CheckMpegFrames(const std::filesystem::path& file, const TSoundFile& data);

// The most frames a decoder may draw from a file of `bytes` bytes: beyond
// it the file's headers are lying, and the decode stops as damaged. Far
// above what any codec packs into a byte, even of silence.
int64_t MostFramesFor(uint64_t bytes);

// By the extension, in any case: a kind of sound file this program does not
// read (.m4a, .wma, .aac and the like), which an import names rather than
// passing over as it does a file that is no sound at all.
bool IsUnreadSoundFile(const std::string& fileName);
