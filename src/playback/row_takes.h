#pragma once
// A row's takes: the samples one of its firings picks from, and how it picks
// them; and the endless bed a looping row may play instead of a plain loop.
// The defaults leave a row with one sample playing exactly as before, so
// that schemes and packages made before takes sound as they did.
//
// The row's first take is its own sample (its SoundNo, with the weight in
// TakeWeight); the others are rows of the Row Takes table, in Position
// order. One record, with one reader and one writer per medium (the store
// in row_takes_store.*, the package trailer).

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TTakeOrder : int32_t {
    Random = 0,  // weighted, never one of the last AvoidRepeats picked
    Shuffle = 1, // every take once a round, in a fresh order, never the same across a round's edge
    InOrder = 2, // one after the other
};

struct TRowTake {
    int32_t SoundNo = 0;
    double Weight = 1; // how often a random pick takes it, relative to the others

    bool operator==(const TRowTake&) const = default;
};

struct TRowTakeSettings {
    TTakeOrder Order = TTakeOrder::Random;
    int32_t AvoidRepeats = 1; // brought within 0 .. takes - 1 when used
    bool Endless = false;     // a looping row plays crossfaded stretches instead of its loop
    double SegmentMin = 8, SegmentMax = 20; // seconds a stretch lasts
    double CrossFade = 2;                   // seconds, equal power

    bool operator==(const TRowTakeSettings&) const = default;
};

// A row holds at most this many takes, its own included.
constexpr size_t MaxTakes = 64;
constexpr double MinTakeWeight = 0, MaxTakeWeight = 1000;
constexpr int32_t MaxAvoidRepeats = static_cast<int32_t>(MaxTakes) - 1;
constexpr double MinSegment = 2, MaxSegment = 600;
constexpr double MinCrossFade = 0.05, MaxCrossFade = 30;

// The record brought within its limits, as a value read from a store or a
// package may need: a number that is no number reads as the field's
// default, an unknown order as Random, SegmentMax below SegmentMin as
// SegmentMin.
TRowTakeSettings KeptInRange(TRowTakeSettings settings);
// A take's weight within its limits (no number reads as 1).
double KeptWeight(double weight);
// AvoidRepeats as a pick uses it for a row of `takes` takes.
int32_t UsedAvoidRepeats(const TRowTakeSettings& settings, size_t takes);
// The crossfade an endless bed uses: at most half of SegmentMin and half of
// the shortest take it crossfades within (seconds; 0 = no take known).
double UsedCrossFade(const TRowTakeSettings& settings, double shortestTakeSeconds);
