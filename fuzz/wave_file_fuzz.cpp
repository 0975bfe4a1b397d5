// links: ambitone_audio
// The wave walk over a file, as the catalogue's import and the music page
// read a file from disk, against the same walk over the bytes in memory:
// arbitrary bytes, and the same bytes as the chunk list of a RIFF WAVE
// image. Both must describe the image alike, field for field.
#include "audio/riff_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Same(const TWaveInfo& a, const TWaveInfo& b)
{
    return a.Format.Size() == b.Format.Size() &&
           std::memcmp(a.Format.Bytes(), b.Format.Bytes(), a.Format.Size()) == 0 && a.FileSize == b.FileSize &&
           a.DataOffset == b.DataOffset && a.DataBytes == b.DataBytes && a.SampleCount == b.SampleCount &&
           a.FirstSample == b.FirstSample && a.LastSample == b.LastSample && a.InfoList == b.InfoList &&
           a.DispList == b.DispList;
}

void Compare(const std::string& path, const std::vector<uint8_t>& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr);
    if (!image.empty())
        Check(std::fwrite(image.data(), 1, image.size(), f) == image.size());
    std::fclose(f);
    const std::optional<TWaveInfo> fromFile = ReadWaveFileInfo(path);
    const std::optional<TWaveInfo> fromMemory = ReadWaveInfo(image);
    Check(fromFile.has_value() == fromMemory.has_value());
    if (fromFile)
        Check(Same(*fromFile, *fromMemory));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char name[] = "/dev/shm/ambitone-wave-file-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        Check(fd >= 0);
        close(fd);
        return std::string(name);
    }();
    const std::vector<uint8_t> raw(data, data + size);
    Compare(path, raw);

    std::vector<uint8_t> wrapped = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const uint32_t riffSize = static_cast<uint32_t>(size + 4);
    std::memcpy(wrapped.data() + 4, &riffSize, 4);
    wrapped.insert(wrapped.end(), raw.begin(), raw.end());
    Compare(path, wrapped);
    return 0;
}
