/*
 * Turns a memory wave's samples into PCM that the sound device takes. PlanPcmBuffer picks one of
 * three sources and records the target format and byte size: 8- or 16-bit PCM is copied as it is,
 * MS ADPCM is decoded, and anything else is converted to a suggested PCM format of at most 16
 * bits. FillPcmBuffer then follows that plan to write at most `capacity` bytes into the caller's
 * memory and returns the count written. The plan is expected to come from the same wave's
 * description. A format with no route, or a size beyond 32 bits, raises "Invalid WaveFormat".
 */
#include "audio/pcm_buffer.h"

#include "audio/codec_manager.h"
#include "audio/mixer_errors.h"
#include "audio/ms_adpcm.h"
#include "audio/wave.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

uint32_t CheckedBytes(uint64_t bytes)
{
    // A buffer is addressed in 32 bits; a larger one cannot be made.
    if (bytes > std::numeric_limits<uint32_t>::max())
        throw EMMDSWaveMixError("Invalid WaveFormat");
    return static_cast<uint32_t>(bytes);
}

bool PlayableDepth(uint16_t bits)
{
    return bits == 8 || bits == 16;
}

} // namespace

TPcmBufferPlan PlanPcmBuffer(const TMMWave& wave)
{
    // Only a memory wave with a description can be planned.
    if (!wave.IsMemoryWave())
        throw EMMDSWaveMixError("This is not a MemoryWave");
    const TWaveInfo* info = wave.WaveInfo();
    if (!info)
        throw EMMDSWaveMixError("Invalid WaveFormat");
    return PlanPcmBuffer(*info);
}

TPcmBufferPlan PlanPcmBuffer(const TWaveInfo& description)
{
    const TWaveInfo* info = &description;
    const TWaveFormat& format = info->Format;
    TPcmBufferPlan plan;
    if (format->wFormatTag == WAVE_FORMAT_PCM && PlayableDepth(format->wBitsPerSample)) {
        plan.Source = TPcmBufferPlan::TSource::Pcm;
        plan.Format = format;
        // Plain PCM needs exactly its data bytes.
        plan.Bytes = info->DataBytes;
        return plan;
    }
    if (format->wFormatTag == WAVE_FORMAT_ADPCM) {
        TWaveFormat pcm = MsAdpcmToPcmFormat(format);
        if (!pcm.IsZero()) {
            // Only whole blocks count, and a zero nBlockAlign gives none. For example, a Word(18)
            // of 500 with a 4-byte PCM frame and 10 blocks plans 20000 bytes.
            uint64_t blocks = format->nBlockAlign ? info->DataBytes / format->nBlockAlign : 0;
            plan.Source = TPcmBufferPlan::TSource::MsAdpcm;
            plan.Format = pcm;
            plan.Bytes = CheckedBytes(uint64_t(format.Word(18)) * pcm->nBlockAlign * blocks);
            return plan;
        }
    }
    // When MsAdpcmToPcmFormat gives a zero format, the ADPCM wave falls through to generic
    // conversion.
    TWaveFormat target = SuggestPcmFormat(format);
    // The sound device takes 8- and 16-bit samples: deeper ones (24-bit
    // PCM, say) play at 16 bits.
    if (!target.IsZero() && !PlayableDepth(target->wBitsPerSample))
        target = TWaveFormat::Pcm(target->nChannels, target->nSamplesPerSec, 16);
    if (target.IsZero() || !CanConvert(format, target))
        throw EMMDSWaveMixError("Invalid WaveFormat");
    int64_t size = ConvertedSize(format, target, info->DataBytes);
    // A negative size means the converter cannot size the output.
    if (size < 0)
        throw EMMDSWaveMixError("Invalid WaveFormat");
    plan.Source = TPcmBufferPlan::TSource::Converted;
    plan.Format = target;
    plan.Bytes = CheckedBytes(static_cast<uint64_t>(size));
    return plan;
}

uint32_t FillPcmBuffer(const TMMWave& wave, const TPcmBufferPlan& plan, uint8_t* dst, uint32_t capacity)
{
    const TWaveInfo* info = wave.WaveInfo();
    const uint8_t* data = wave.SampleData();
    if (!info || !data)
        return 0;
    switch (plan.Source) {
    case TPcmBufferPlan::TSource::Pcm: {
        // Copies the data, cut at capacity.
        uint32_t bytes = std::min(info->DataBytes, capacity);
        std::memcpy(dst, data, bytes);
        return bytes;
    }
    case TPcmBufferPlan::TSource::MsAdpcm:
        return static_cast<uint32_t>(MsAdpcmDecode(info->Format, plan.Format, data, info->DataBytes, dst, capacity));
    case TPcmBufferPlan::TSource::Converted:
        break;
    }
    TWaveConverterPtr converter = CreateConverter(info->Format, plan.Format, info->DataBytes);
    if (!converter)
        throw EMMDSWaveMixError("Unable to convert sound data");
    size_t produced = Convert(converter.get(), data, info->DataBytes);
    // Everything is converted first, and only the first `capacity` bytes are copied.
    uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(produced, capacity));
    if (bytes > 0)
        std::memcpy(dst, converter->Output(), bytes);
    // Freed only after the copy, since the bytes are read from the converter's Output.
    FreeConverter(converter);
    return bytes;
}
