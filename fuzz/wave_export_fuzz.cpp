// links: ambitone_audio
// ExportWaveImage over arbitrary bytes, and over the same bytes as the chunk
// list of a RIFF WAVE image. What it gives back is the image itself, or an
// image the reader takes whose RIFF and data sizes state what it holds, and
// which a second pass leaves as it is; anything else traps.
#include "audio/riff_reader.h"
#include "audio/wave_export.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void Export(const std::vector<uint8_t>& image)
{
    const std::vector<uint8_t> out = ExportWaveImage(image);
    if (out == image)
        return;
    const std::optional<TWaveInfo> info = ReadWaveInfo(out);
    Check(info.has_value());
    Check(out.size() <= image.size() + 1);
    Check(Le32(out, 4) == out.size() - 8);
    Check(uint64_t(info->DataOffset) + Le32(out, info->DataOffset - 4) <= out.size());
    Check(ExportWaveImage(out) == out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> raw(data, data + size);
    Export(raw);

    std::vector<uint8_t> wrapped = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const uint32_t riffSize = static_cast<uint32_t>(size + 4);
    std::memcpy(wrapped.data() + 4, &riffSize, 4);
    wrapped.insert(wrapped.end(), raw.begin(), raw.end());
    Export(wrapped);
    return 0;
}
