#include "audio/wave_export.h"

#include "audio/codecs.h"
#include "audio/riff_reader.h"
#include "audio/wave_format.h"
#include "base/file_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t ChunkHeaderBytes = 8;
constexpr size_t RiffHeaderBytes = 12; // "RIFF", size, "WAVE"
// The longest head an image read in pieces is described from; an image no
// longer is exported as a whole one is.
constexpr uint64_t kWholeExportBytes = uint64_t{16} << 20;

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

namespace {

// Writes what `produce` hands out to a new file beside the real target,
// renamed over it once complete (see WriteWaveExport). `produce` calls its
// argument with each run of bytes in turn.
using TByteSink = std::function<void(const uint8_t* data, size_t size)>;

void WriteExportFile(const std::filesystem::path& chosen, const std::function<void(const TByteSink&)>& produce)
{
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
    const TByteSink sink = [&](const uint8_t* data, size_t size) {
        for (size_t done = 0; error == 0 && done < size;) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            if (wrote < 0 && errno != EINTR)
                error = errno;
            else if (wrote > 0)
                done += static_cast<size_t>(wrote);
        }
    };
    try {
        produce(sink);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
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

// What the export of an image read in pieces writes: its head (up to its
// sample data) with the sizes rewritten, the data, a pad byte, and the
// whole chunks after it; or the image as it is.
struct TExportPlan {
    bool AsItIs = true;
    std::vector<uint8_t> Head;
    uint64_t DataBytes = 0;
    std::optional<uint8_t> Pad;
    std::vector<std::pair<uint64_t, uint64_t>> Tail; // [from, to) of the image
};

// The block alignment the fmt chunk stores (before the reader's own
// recomputing), which the length of a cut data chunk is rounded to.
uint32_t StoredBlockAlign(const std::vector<uint8_t>& head)
{
    for (size_t at = RiffHeaderBytes; at + ChunkHeaderBytes <= head.size();) {
        const uint32_t size = Read32(head, at + 4);
        if (IsChunk(head, at, "fmt ") && at + ChunkHeaderBytes + 14 <= head.size())
            return uint32_t(head[at + 20]) | uint32_t(head[at + 21]) << 8;
        at += ChunkHeaderBytes + size + (size % 2);
    }
    return 0;
}

TExportPlan PlanExport(uint64_t size, const TImageReader& read)
{
    TExportPlan plan;
    std::vector<uint8_t> head;
    std::optional<TWaveInfo> info;
    for (uint64_t piece = 65536; !info; piece *= 4) {
        head.resize(static_cast<size_t>(std::min(piece, size)));
        read(0, head.data(), head.size());
        info = ReadWaveInfo(head);
        if (head.size() == size || piece >= kWholeExportBytes)
            break;
    }
    if (!info || info->DataOffset < RiffHeaderBytes + ChunkHeaderBytes)
        return plan;
    const size_t dataHeader = info->DataOffset - ChunkHeaderBytes;
    if (!IsChunk(head, dataHeader, "data"))
        return plan;
    const uint32_t block = StoredBlockAlign(head);
    const uint32_t declared = Read32(head, dataHeader + 4);
    const uint64_t present = size - info->DataOffset;
    const bool whole = declared <= present;
    plan.DataBytes = whole ? declared : block ? present / block * block : 0;
    const uint64_t dataEnd = info->DataOffset + plan.DataBytes;
    if (plan.DataBytes % 2 != 0) {
        uint8_t pad = 0;
        if (whole && dataEnd < size)
            read(dataEnd, &pad, 1);
        plan.Pad = pad;
    }
    uint64_t total = info->DataOffset + plan.DataBytes + (plan.Pad ? 1 : 0);
    for (uint64_t at = total; whole && at + ChunkHeaderBytes <= size;) {
        std::vector<uint8_t> chunk(ChunkHeaderBytes);
        read(at, chunk.data(), chunk.size());
        const uint32_t chunkSize = Read32(chunk, 4);
        uint64_t end = at + ChunkHeaderBytes + chunkSize;
        if (end > size)
            break;
        if (chunkSize % 2 != 0 && end < size)
            ++end;
        plan.Tail.emplace_back(at, end);
        total += end - at;
        at = end;
    }
    head.resize(info->DataOffset);
    Write32(head, 4, static_cast<uint32_t>(total - ChunkHeaderBytes));
    Write32(head, dataHeader + 4, static_cast<uint32_t>(plan.DataBytes));
    for (size_t at = RiffHeaderBytes; at + ChunkHeaderBytes <= dataHeader;) {
        const uint32_t chunkSize = Read32(head, at + 4);
        if (IsChunk(head, at, "fact") && chunkSize >= 4 && at + ChunkHeaderBytes + 4 <= dataHeader) {
            const size_t count = at + ChunkHeaderBytes;
            Write32(head, count, std::min(Read32(head, count), FramesIn(info->Format, uint32_t(plan.DataBytes))));
            break;
        }
        at += ChunkHeaderBytes + chunkSize + (chunkSize % 2);
    }
    plan.Head = std::move(head);
    plan.AsItIs = false;
    return plan;
}

// Passes bytes [from, to) of the image on, a piece at a time.
void PassRange(const TImageReader& read, uint64_t from, uint64_t to, const TByteSink& sink)
{
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(to - from, 1 << 20)));
    for (uint64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, piece.size()));
        read(at, piece.data(), n);
        sink(piece.data(), n);
        at += n;
    }
}

} // namespace

void WriteWaveExport(const std::filesystem::path& chosen, std::vector<uint8_t> image)
{
    const std::vector<uint8_t> bytes = ExportWaveImage(std::move(image));
    WriteExportFile(chosen, [&](const TByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

void WriteWaveExport(const std::filesystem::path& chosen, uint64_t imageSize, const TImageReader& read)
{
    // An image no larger than the head the plan reads is read whole anyway.
    if (imageSize <= kWholeExportBytes) {
        std::vector<uint8_t> image(static_cast<size_t>(imageSize));
        read(0, image.data(), image.size());
        WriteWaveExport(chosen, std::move(image));
        return;
    }
    const TExportPlan plan = PlanExport(imageSize, read);
    WriteExportFile(chosen, [&](const TByteSink& sink) {
        if (plan.AsItIs) {
            PassRange(read, 0, imageSize, sink);
            return;
        }
        sink(plan.Head.data(), plan.Head.size());
        PassRange(read, plan.Head.size(), plan.Head.size() + plan.DataBytes, sink);
        if (plan.Pad)
            sink(&*plan.Pad, 1);
        for (const auto& [from, to] : plan.Tail)
            PassRange(read, from, to, sink);
    });
}
