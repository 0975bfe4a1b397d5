#pragma once
// Noise samples and their WAV image, for the mixing benchmarks: each row a
// sound of its own, as a catalogue sample is stored.

#include <cstdint>
#include <string>
#include <vector>

// Frames of 16-bit noise at a quarter of full scale, the same for a seed.
inline std::vector<int16_t> Noise(int frames, uint32_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    uint32_t x = seed * 2654435761u + 1;
    for (int16_t& s : samples) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = static_cast<int16_t>((static_cast<int32_t>(x >> 16) - 32768) / 4);
    }
    return samples;
}

// A mono 16-bit WAV image of the samples, as a catalogue sample is stored.
inline std::string WaveImage(const std::vector<int16_t>& samples, int rate)
{
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string image = "RIFF";
    le(image, 36 + data, 4);
    image += "WAVEfmt ";
    le(image, 16, 4);
    le(image, 1, 2);
    le(image, 1, 2);
    le(image, static_cast<uint32_t>(rate), 4);
    le(image, static_cast<uint32_t>(rate * 2), 4);
    le(image, 2, 2);
    le(image, 16, 2);
    image += "data";
    le(image, data, 4);
    image.append(reinterpret_cast<const char*>(samples.data()), data);
    return image;
}
