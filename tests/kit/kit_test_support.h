#pragma once
// What the kit's tests share: the kit, made once for the program, and the
// measures they judge it by.

#include "kit/starter_kit.h"

#include <cstddef>
#include <string>
#include <vector>

// The kit, made on first use.
const std::vector<TKitSound>& Kit();
// The sound of that name in Kit(), or nullptr.
const TKitSound* Find(const std::string& name);
// Every take of a sound (TKitSound::Takes), in the kit's order.
std::vector<const TKitSound*> TakesOf(const std::string& takes);
// How alike two one-shots' loudness over time is: the largest correlation
// of their 20 ms power envelopes (in dB above a floor) over every offset
// between them, 1 for the same shape at any level or pitch.
double EnvelopeMatch(const TKitSound& a, const TKitSound& b);
// Mean power in dB of one channel over `frames` from `frame`.
double BlockLoudness(const TKitSound& sound, size_t channel, size_t frame, size_t frames);
// The sound's average power spectrum in ten octave bands from 22 Hz, in dB
// below its strongest band.
std::vector<double> OctaveProfile(const TKitSound& sound);
