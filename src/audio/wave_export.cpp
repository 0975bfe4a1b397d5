#include "audio/wave_export.h"

#include "audio/codecs.h"
#include "audio/riff_reader.h"
#include "audio/wave_format.h"
#include "base/file_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t ChunkHeaderBytes = 8;
constexpr size_t RiffHeaderBytes = 12; // "RIFF", size, "WAVE"

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void Write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsChunk(const std::vector<uint8_t>& bytes, size_t at, const char* id)
{
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

// The frames that many bytes of sample data decode to.
uint32_t FramesIn(const TWaveFormat& format, uint32_t dataBytes)
{
    const std::optional<TFormatLayout> layout = DescribeFormat(format);
    if (layout && layout->BlockBytes != 0)
        return static_cast<uint32_t>(uint64_t(dataBytes) / layout->BlockBytes * layout->BlockFrames);
    const uint32_t block = format->nBlockAlign;
    return block == 0 ? 0 : dataBytes / block;
}

} // namespace

std::vector<uint8_t> ExportWaveImage(std::vector<uint8_t> image)
{
    const std::optional<TWaveInfo> info = ReadWaveInfo(image);
    if (!info || info->DataOffset < RiffHeaderBytes + ChunkHeaderBytes)
        return image;
    const size_t dataHeader = info->DataOffset - ChunkHeaderBytes;
    if (!IsChunk(image, dataHeader, "data"))
        return image; // no data chunk: nothing this function can state
    const uint32_t declared = Read32(image, dataHeader + 4);
    const size_t present = image.size() - info->DataOffset;
    // A data chunk that is all there keeps its size; one cut short holds
    // the whole blocks before the cut, as this program plays it.
    const bool whole = declared <= present;
    const uint32_t dataBytes = whole ? declared : info->DataBytes;
    const size_t dataEnd = size_t(info->DataOffset) + dataBytes;

    std::vector<uint8_t> out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    if (dataBytes % 2 != 0)
        out.push_back(whole && dataEnd < image.size() ? image[dataEnd] : 0); // the pad byte
    // The chunks after a whole data chunk; one cut short, and whatever
    // follows it, is left out.
    for (size_t at = out.size(); whole && at + ChunkHeaderBytes <= image.size();) {
        const uint32_t size = Read32(image, at + 4);
        uint64_t end = uint64_t(at) + ChunkHeaderBytes + size;
        if (end > image.size())
            break;
        if (size % 2 != 0 && end < image.size())
            ++end;
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(end));
        at = static_cast<size_t>(end);
    }

    Write32(out, 4, static_cast<uint32_t>(out.size() - ChunkHeaderBytes));
    Write32(out, dataHeader + 4, dataBytes);
    // A fact count beyond the frames kept (the count of the uncut sound) is
    // brought down to them; a smaller one, as a compressed sound's last
    // block leaves it, stands.
    for (size_t at = RiffHeaderBytes; at + ChunkHeaderBytes <= dataHeader;) {
        const uint32_t size = Read32(out, at + 4);
        if (IsChunk(out, at, "fact") && size >= 4 && at + ChunkHeaderBytes + 4 <= dataHeader) {
            const size_t count = at + ChunkHeaderBytes;
            Write32(out, count, std::min(Read32(out, count), FramesIn(info->Format, dataBytes)));
            break;
        }
        at += ChunkHeaderBytes + size + (size % 2);
    }
    // A format chunk after the data, cut short, goes with the cut: such an
    // image is better kept as it is than written unreadable.
    if (!ReadWaveInfo(out))
        return image;
    return out;
}

void WriteWaveExport(const std::filesystem::path& chosen, std::vector<uint8_t> image)
{
    const std::vector<uint8_t> bytes = ExportWaveImage(std::move(image));
    const std::filesystem::path target = WriteTarget(chosen);
    const mode_t mode = NewFileMode(target);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Hidden, beside the target: the rename stays within one file system.
    // Built piece by piece: GCC's optimiser warns of a false overlap in
    // "." + name.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw EMMWaveError("Cannot create file " + chosen.string() + ": " + std::strerror(errno));
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += static_cast<size_t>(wrote);
    }
    if (error == 0)
        error = ReplaceDurably(fd, temporary, target);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EMMWaveError("Error writing file " + chosen.string() + ": " + std::strerror(error));
    }
}
