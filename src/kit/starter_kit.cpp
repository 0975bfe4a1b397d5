/*
 * Builds the starter kit from one table of makers and turns a sound into the bytes of a WAV file.
 * StarterKitSize, MakeStarterSound and MakeStarterKit all index the same Makers array, so the
 * sound at index i is the same whether it is made alone or as part of the whole kit. KitWaveImage
 * writes a 44-byte little-endian header and then the samples.
 */
#include "kit/starter_kit.h"

#include "kit/kit_dsp.h"

namespace {

using TMaker = TKitSound (*)();
// Beds first, then the one-shots by family, each sound's takes together; the
// order is the library's.
constexpr TMaker Makers[] = {
    MakeRain,
    MakeWind,
    MakeBrook,
    MakeSeaWash,
    MakeNightCrickets,
    MakeCampfire,
    MakeWhiteNoise,
    MakePinkNoise,
    MakeBrownNoise,
    MakeFan,
    [] { return MakeBreaker(1); },
    [] { return MakeBreaker(2); },
    [] { return MakeBreaker(3); },
    [] { return MakeBreaker(4); },
    [] { return MakeThunder(1); },
    [] { return MakeThunder(2); },
    [] { return MakeThunder(3); },
    [] { return MakeWaterDrops(1); },
    [] { return MakeWaterDrops(2); },
    [] { return MakeWaterDrops(3); },
    MakeFireCrackle,
    [] { return MakeBlackbird(1); },
    [] { return MakeBlackbird(2); },
    [] { return MakeBlackbird(3); },
    [] { return MakeCuckoo(1); },
    [] { return MakeCuckoo(2); },
    [] { return MakeCuckoo(3); },
    [] { return MakeGreatTit(1); },
    [] { return MakeGreatTit(2); },
    [] { return MakeGreatTit(3); },
    [] { return MakeWren(1); },
    [] { return MakeWren(2); },
    [] { return MakeWren(3); },
    [] { return MakeOwl(1); },
    [] { return MakeOwl(2); },
    [] { return MakeOwl(3); },
    [] { return MakeFrog(1); },
    [] { return MakeFrog(2); },
    [] { return MakeFrog(3); },
    [] { return MakeWindChime(1); },
    [] { return MakeWindChime(2); },
    [] { return MakeWindChime(3); },
    [] { return MakeTempleBell(1); },
    [] { return MakeTempleBell(2); },
    [] { return MakeTempleBell(3); },
    [] { return MakeSingingBowl(1); },
    [] { return MakeSingingBowl(2); },
    [] { return MakeSingingBowl(3); },
};

} // namespace

size_t StarterKitSize()
{
    // std::size counts the entries of the constexpr table, so adding or removing a maker changes
    // the kit's size with no other edit.
    return std::size(Makers);
}

TKitSound MakeStarterSound(size_t index)
{
    // Nothing checks the bounds here: index must be below StarterKitSize().
    return Makers[index]();
}

std::vector<TKitSound> MakeStarterKit()
{
    std::vector<TKitSound> kit;
    // Reserving once avoids regrowing the vector while sounds that may be large are moved in.
    kit.reserve(StarterKitSize());
    for (size_t i = 0; i < StarterKitSize(); ++i)
        kit.push_back(MakeStarterSound(i));
    return kit;
}

namespace {

// Writes the low 16 bits, low byte first: 0x1234 gives 0x34 and then 0x12. Any higher bits are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    // Low half first, so 0x12345678 is written as 78 56 34 12, which is little-endian as WAV
    // requires.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id)
{
    // Writes exactly four characters and no terminator, so id must have at least four.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id[i]));
}

} // namespace

std::vector<uint8_t> KitWaveImage(const TKitSound& sound)
{
    const uint32_t channels = static_cast<uint32_t>(sound.Channels);
    // Each interleaved 16-bit sample takes two bytes, so a stereo sound of 1000 frames has 2000
    // samples and 4000 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(sound.Samples.size() * 2);
    std::vector<uint8_t> image;
    // The header is 12 bytes of RIFF header, 24 bytes of fmt chunk and 8 bytes of data chunk
    // header.
    image.reserve(44 + dataBytes);
    PutId(image, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt chunk (24), the
    // data header (8) and the data.
    Put32(image, 36 + dataBytes);
    PutId(image, "WAVE");
    PutId(image, "fmt ");
    Put32(image, 16);
    Put16(image, 1); // PCM
    Put16(image, channels);
    Put32(image, KitSampleRate);
    // Byte rate: for stereo, 44100 * 2 * 2 = 176400 bytes per second.
    Put32(image, KitSampleRate * channels * 2);
    // Block align is the bytes in one frame of all channels: 4 for stereo and 2 for mono.
    Put16(image, channels * 2);
    Put16(image, 16);
    PutId(image, "data");
    Put32(image, dataBytes);
    for (int16_t s : sound.Samples)
        Put16(image, static_cast<uint16_t>(s));
    return image;
}
