#pragma once
// The starter sounds: ambient sounds the program makes itself, so that a new
// library has something to play and the sounds are the program's own to give
// away. Every sound is synthesised from fixed seeds with the kit's own random
// generator and plain arithmetic, so every run on every machine gives the same
// bytes. 44100 Hz, 16-bit: stereo beds that loop without a seam (long enough
// for an endless row to crossfade within), mono one-shots that start and end
// in silence, all brought to one loudness. A creature, a chime or a breaker
// comes in several takes (different phrases, rhythms and shapes) that one
// row of an ambitone picks from.
//
// Standard library only, so that the tool, the tests and the benchmarks can
// use it headless.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TKitSound {
    std::string Category; // sub-category under "Starter Sounds": "Water", "Weather", "Creatures", "Noise", ...
    std::string Name;     // the sample's name in the library, e.g. "Rain", "Blackbird 2", "Temple Bell"
    int Channels = 1;     // 2 for beds
    bool Loops = false;   // beds
    std::vector<int16_t> Samples; // interleaved, 44100 Hz
    // The takes of one sound share it: "Blackbird" for "Blackbird" and
    // "Blackbird 2"; a sound without other takes has its own name.
    std::string Takes;
};

constexpr int KitSampleRate = 44100;

// Every sound, in a fixed order: the beds first, then the one-shots by family.
std::vector<TKitSound> MakeStarterKit();
// The same one sound at a time, for a caller that shows progress between
// them: index 0 to StarterKitSize() - 1, in the kit's order.
size_t StarterKitSize();
TKitSound MakeStarterSound(size_t index);

// A complete canonical PCM WAV file image (RIFF/WAVE, a 16-byte fmt chunk,
// data) of the sound.
std::vector<uint8_t> KitWaveImage(const TKitSound& sound);

// The loudness the kit levels its sounds to, in dB below full scale: the
// mean power of the K-weighted signal (the ear's lesser sensitivity to deep
// bass and its greater one to presence), summed over the channels, over the
// 100 ms blocks that sound (above -70 dB and no more than 10 dB below the
// mean of those), so that a one-shot's silences do not count against it.
constexpr double KitTargetLoudness = -20;
double KitLoudness(const std::vector<int16_t>& samples, int channels);
