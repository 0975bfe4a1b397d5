#include "exchange/sound_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const fs::path& file, const std::string& why)
{
    throw ESoundImportError(file.filename().string() + ": " + why);
}

[[noreturn]] void CutShort(const fs::path& file, uint64_t stated, uint64_t present)
{
    Refuse(file, "the file is damaged: it ends after " + std::to_string(present) + " of the " + std::to_string(stated) +
                     " bytes of sound it states");
}

// What a file that is not a regular one is, for the message.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe (FIFO)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a file";
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | uint64_t(Be32(p + 4));
}

// Chunk identifiers are printable; anything else where a chunk would start
// is trailing bytes some writers leave after the last chunk, not read.
bool IsChunkId(const uint8_t* id)
{
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

std::string ChunkName(const uint8_t* id)
{
    std::string name(reinterpret_cast<const char*>(id), 4);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

[[noreturn]] void RunsPastEnd(const fs::path& file, const uint8_t* id)
{
    Refuse(file, "the file is damaged: a " + ChunkName(id) + " chunk runs past its end");
}

// The parts of a LIST chunk, between `at` and `end`, each within it: the
// decoder walks them by their own sizes, and one that overruns the list
// sends it round in circles. A part's pad byte, which some writers leave
// out, may be missing.
void CheckListParts(const fs::path& file, const TSoundFile& data, uint64_t at, uint64_t end)
{
    bool padded = false;
    while (at + 8 <= end) {
        uint8_t head[8];
        data.ReadAt(at, head, sizeof head);
        const uint64_t length = Le32(head + 4);
        if (at + 8 + length > end) {
            if (!padded)
                Refuse(file, "the file is damaged: a LIST chunk holds a part that runs past the chunk's end");
            --at; // no pad byte after the part before
            padded = false;
            continue;
        }
        padded = (length & 1) != 0;
        at += 8 + length + (length & 1);
    }
}

// RIFF, RF64 and BW64 WAVE files.
void CheckRiff(const fs::path& file, const TSoundFile& data, bool sizesIn64)
{
    const uint64_t size = data.Size();
    std::optional<uint64_t> dataSize64;
    for (uint64_t at = 12; at + 8 <= size;) {
        uint8_t head[8];
        data.ReadAt(at, head, sizeof head);
        if (!IsChunkId(head))
            return;
        uint64_t length = Le32(head + 4);
        if (std::memcmp(head, "ds64", 4) == 0 && length >= 16) {
            uint8_t sizes[16] = {};
            data.ReadAt(at + 8, sizes, sizeof sizes);
            dataSize64 = Le64(sizes + 8);
        }
        if (std::memcmp(head, "data", 4) == 0) {
            if (length == 0xFFFFFFFF && sizesIn64 && dataSize64)
                length = *dataSize64;
            else if (length == 0 || length == 0xFFFFFFFF)
                return; // written as a stream: the sound runs to the end
            if (at + 8 + length > size)
                CutShort(file, length, size - at - 8);
        } else if (at + 8 + length > size) {
            RunsPastEnd(file, head);
        } else if (std::memcmp(head, "LIST", 4) == 0 && length >= 4) {
            CheckListParts(file, data, at + 12, at + 8 + length);
        }
        at += 8 + length + (length & 1);
    }
}

// AIFF and AIFC: big-endian chunks, the sound in SSND.
void CheckAiff(const fs::path& file, const TSoundFile& data)
{
    const uint64_t size = data.Size();
    for (uint64_t at = 12; at + 8 <= size;) {
        uint8_t head[8];
        data.ReadAt(at, head, sizeof head);
        if (!IsChunkId(head))
            return;
        const uint64_t length = Be32(head + 4);
        if (at + 8 + length > size) {
            if (std::memcmp(head, "SSND", 4) != 0)
                RunsPastEnd(file, head);
            if (length != 0) // 0: written as a stream
                CutShort(file, length, size - at - 8);
        }
        at += 8 + length + (length & 1);
    }
}

constexpr std::array<uint8_t, 12> Wave64Tail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<uint8_t, 16> Wave64Riff = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool IsWave64(const uint8_t* head, const TSoundFile& data)
{
    uint8_t form[16] = {};
    return std::memcmp(head, Wave64Riff.data(), 16) == 0 && data.ReadAt(24, form, 16) == 16 &&
           std::memcmp(form, "wave", 4) == 0 && std::memcmp(form + 4, Wave64Tail.data(), 12) == 0;
}

// Sony Wave64: 16-byte identifiers, 64-bit sizes that count the header,
// chunks on 8-byte bounds.
void CheckWave64(const fs::path& file, const TSoundFile& data)
{
    const uint64_t size = data.Size();
    for (uint64_t at = 40; at + 24 <= size;) {
        uint8_t head[24];
        data.ReadAt(at, head, sizeof head);
        const uint64_t length = Le64(head + 16);
        const bool sound = std::memcmp(head, "data", 4) == 0 && std::memcmp(head + 4, Wave64Tail.data(), 12) == 0;
        if (length < 24 || length > size - at) {
            if (!sound || length < 24)
                RunsPastEnd(file, head);
            CutShort(file, length - 24, size - at - 24);
        }
        at += (length + 7) & ~uint64_t{7};
    }
}

// Core Audio: 64-bit sizes; a data chunk of size -1 runs to the end.
void CheckCaf(const fs::path& file, const TSoundFile& data)
{
    const uint64_t size = data.Size();
    for (uint64_t at = 8; at + 12 <= size;) {
        uint8_t head[12];
        data.ReadAt(at, head, sizeof head);
        const uint64_t length = Be64(head + 4);
        const bool sound = std::memcmp(head, "data", 4) == 0;
        if (sound && length == ~uint64_t{0})
            return;
        if (length > size - at - 12) {
            if (!sound)
                RunsPastEnd(file, head);
            CutShort(file, length, size - at - 12);
        }
        at += 12 + length;
    }
}

// Sun/NeXT .au and .snd: a header that states where the sound starts and
// how many bytes it has (all ones: to the end).
void CheckAu(const fs::path& file, const TSoundFile& data)
{
    uint8_t head[8];
    if (data.ReadAt(4, head, sizeof head) < sizeof head)
        return;
    const uint64_t offset = Be32(head), length = Be32(head + 4);
    if (length != 0xFFFFFFFF && offset + length > data.Size())
        CutShort(file, length, data.Size() > offset ? data.Size() - offset : 0);
}

// Ogg: whole pages to the end, one stream, ended by its last page. The
// decoder reads only a chain's first stream, and a cut stream to where it
// stops, both without a word.
void CheckOgg(const fs::path& file, const TSoundFile& data)
{
    const uint64_t size = data.Size();
    int streams = 0, ended = 0;
    uint64_t at = 0;
    while (at < size) {
        uint8_t head[27];
        const size_t got = data.ReadAt(at, head, sizeof head);
        if (got < 4 || std::memcmp(head, "OggS", 4) != 0)
            break; // not a page: what follows the stream is not read
        uint8_t lacing[255];
        if (got < sizeof head || data.ReadAt(at + 27, lacing, head[26]) < head[26])
            Refuse(file, "the file is damaged: its last page is cut short");
        uint64_t body = 0;
        for (int i = 0; i < head[26]; ++i)
            body += lacing[i];
        if (at + 27 + head[26] + body > size)
            Refuse(file, "the file is damaged: its last page is cut short");
        streams += (head[5] & 0x02) != 0;
        ended += (head[5] & 0x04) != 0;
        at += 27 + head[26] + body;
    }
    if (streams > 1)
        Refuse(file, "it holds " + std::to_string(streams) +
                         " streams, one after another or side by side; only a file of one stream is read");
    if (streams == 1 && ended == 0)
        Refuse(file, "the file is damaged: it ends before its stream's last page");
}

// An MPEG audio frame header: its length in bytes and what the next frame
// of the same stream must share (version, layer, rate); 0 when `h` is none.
struct TMpegFrame {
    uint32_t Length = 0;
    uint32_t Kind = 0;
};
TMpegFrame ReadMpegHeader(const uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return {};
    const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};
    static const int kbps1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int kbps2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int rates[3] = {44100, 48000, 32000};
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitrate =
        1000 * (version == 3 ? kbps1[layer - 1][bitrateIndex] : kbps2[layer == 1 ? 0 : 1][bitrateIndex]);
    uint32_t length = 0;
    if (layer == 1)
        length = uint32_t((12 * bitrate / rate + pad) * 4);
    else if (layer == 3 && version != 3)
        length = uint32_t(72 * bitrate / rate + pad);
    else
        length = uint32_t(144 * bitrate / rate + pad);
    return {length, uint32_t(h[1] & 0xFE) << 8 | uint32_t(h[2] & 0x0C)};
}

// A window on the file's bytes that moves forward a megabyte at a time.
class TByteWindow {
public:
    explicit TByteWindow(const TSoundFile& data) : m_data(data) {}
    // The 4 bytes at `at`, or nullptr past the end.
    const uint8_t* At(uint64_t at)
    {
        if (at < m_start || at + 4 > m_start + m_bytes.size()) {
            m_start = at;
            m_bytes.resize(size_t{1} << 20);
            m_bytes.resize(m_data.ReadAt(at, m_bytes.data(), m_bytes.size()));
            if (m_bytes.size() < 4)
                return nullptr;
        }
        return &m_bytes[at - m_start];
    }

private:
    const TSoundFile& m_data;
    uint64_t m_start = 0;
    std::vector<uint8_t> m_bytes;
};

} // namespace

TSoundFile::TSoundFile(const fs::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            Refuse(file, "there is no such file");
        Refuse(file, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    }
    // Looked at before opening: opening a pipe or a device may wait or act.
    if (!S_ISREG(info.st_mode))
        Refuse(file, "it is " + KindOf(info.st_mode) + ", not a sound file");
    m_fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        Refuse(file, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    // Again on what was opened, in case the name changed hands between.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        Refuse(file, "it is " + KindOf(info.st_mode) + ", not a sound file");
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_size = uint64_t(info.st_size);
}

TSoundFile::~TSoundFile()
{
    ::close(m_fd);
}

size_t TSoundFile::ReadAt(uint64_t offset, void* into, size_t count) const
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, static_cast<char*>(into) + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

void CheckSoundContainer(const fs::path& file, const TSoundFile& data)
{
    uint8_t head[16] = {};
    if (data.ReadAt(0, head, sizeof head) < 12)
        return;
    const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };
    if ((is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE"))
        CheckRiff(file, data, !is(0, "RIFF"));
    else if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        CheckAiff(file, data);
    else if (is(0, ".snd"))
        CheckAu(file, data);
    else if (is(0, "caff"))
        CheckCaf(file, data);
    else if (is(0, "OggS"))
        CheckOgg(file, data);
    else if (data.Size() >= 40 && IsWave64(head, data))
        CheckWave64(file, data);
}

namespace {

// Where an MP3's frames lie: after its ID3v2 tags, before its ID3v1 and APE
// tags.
std::pair<uint64_t, uint64_t> UntaggedBytes(const TSoundFile& data)
{
    uint64_t start = 0, end = data.Size();
    for (uint8_t tag[10]; data.ReadAt(start, tag, 10) == 10 && std::memcmp(tag, "ID3", 3) == 0;)
        start += 10 + ((tag[5] & 0x10) ? 10 : 0) +
                 (uint64_t(tag[6] & 0x7F) << 21 | uint64_t(tag[7] & 0x7F) << 14 | uint64_t(tag[8] & 0x7F) << 7 |
                  uint64_t(tag[9] & 0x7F));
    uint8_t tail[32];
    if (end >= start + 128 && data.ReadAt(end - 128, tail, 3) == 3 && std::memcmp(tail, "TAG", 3) == 0)
        end -= 128;
    if (end >= start + 32 && data.ReadAt(end - 32, tail, 32) == 32 && std::memcmp(tail, "APETAGEX", 8) == 0)
        end -= std::min<uint64_t>(end - start, Le32(tail + 12) + ((tail[23] & 0x80) ? 32 : 0));
    return {start, end};
}

// The bytes between `start` and `end` in runs of frames, each followed by
// another of its stream or by the end.
uint64_t BytesInFrames(const TSoundFile& data, uint64_t start, uint64_t end)
{
    TByteWindow window(data);
    uint64_t inFrames = 0;
    bool inRun = false;
    for (uint64_t at = start; at + 4 <= end;) {
        const uint8_t* h = window.At(at);
        const TMpegFrame frame = h ? ReadMpegHeader(h) : TMpegFrame{};
        bool counts = false;
        if (frame.Length >= 4) {
            const uint64_t next = at + frame.Length;
            if (inRun || next >= end) {
                counts = true;
            } else if (next + 4 <= end) {
                const uint8_t* n = window.At(next);
                counts = n && ReadMpegHeader(n).Kind == frame.Kind;
                window.At(at); // back where the walk is
            }
        }
        if (counts) {
            inFrames += std::min<uint64_t>(frame.Length, end - at);
            at += frame.Length;
            inRun = true;
        } else {
            ++at;
            inRun = false;
        }
    }
    return inFrames;
}

} // namespace

void CheckMpegFrames(const fs::path& file, const TSoundFile& data)
{
    const auto [start, end] = UntaggedBytes(data);
    if (end <= start)
        Refuse(file, "it holds no MPEG audio");
    const uint64_t inFrames = BytesInFrames(data, start, end);
    if (inFrames * 2 < end - start)
        Refuse(file, "it is not MPEG audio: only " + std::to_string(inFrames) + " of its " +
                         std::to_string(end - start) + " bytes are sound frames");
}

int64_t MostFramesFor(uint64_t bytes)
{
    // A FLAC block of 65535 frames of one value packs into about a dozen
    // bytes; nothing packs tighter.
    constexpr int64_t FramesPerByte = 16384;
    return int64_t(std::min<uint64_t>(bytes, uint64_t{1} << 40) + 65536) * FramesPerByte;
}

bool IsUnreadSoundFile(const std::string& fileName)
{
    static const char* const unread[] = {"aac", "ac3", "amr", "ape", "dts", "m4a", "m4b", "mka",
                                         "mp2", "mpc", "ra",  "shn", "spx", "tta", "wma", "wv"};
    std::string ext = fs::path(fileName).extension().string();
    if (ext.size() < 2)
        return false;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find_if(std::begin(unread), std::end(unread), [&](const char* e) { return ext.substr(1) == e; }) !=
           std::end(unread);
}
