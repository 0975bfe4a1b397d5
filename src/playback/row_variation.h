#pragma once
// How a scheme sample varies from one firing to the next: its own level, when
// it fires, and how each firing's level, pitch and place are drawn. The
// defaults leave a row exactly as the loop frequency alone plays it, so that
// schemes and packages made before these settings sound as they did.
//
// One record, with one reader and one writer per medium (the store, the
// package extension): a new setting is a field here and a line in each.

#include <cstdint>

enum class TRowTiming : int32_t {
    Loop = 0,      // the loop frequency: the slider's period on the one-second tick
    Between = 1,   // each gap drawn uniformly between GapMin and GapMax seconds
    OnAverage = 2, // PerMinute firings a minute at random, never closer than GapMin (PlayedPerMinute)
};

struct TRowVariation {
    double Gain = 0;                       // dB, -60 to +12, on top of distance
    TRowTiming Timing = TRowTiming::Loop;
    double GapMin = 0, GapMax = 0;         // seconds, 0.1 to 3600, GapMin <= GapMax
    double PerMinute = 0;                  // 0.1 to 600
    double VolumeSpread = 0;               // dB >= 0: a firing's level within [Gain - spread, Gain]
    double PitchSpread = 0;                // semitones >= 0: a firing's pitch within +-spread
    double ScatterAngle = 0;               // degrees 0 to 360: turned about the vertical axis within +-angle/2
    double ScatterDistance = 0;            // units >= 0: distance changed within +-ScatterDistance

    bool operator==(const TRowVariation&) const = default;
};

// The limits of each field.
constexpr double MinGain = -60, MaxGain = 12;
constexpr double MinGap = 0.1, MaxGap = 3600;
constexpr double MinPerMinute = 0.1, MaxPerMinute = 600;
constexpr double MaxVolumeSpread = 60;
constexpr double MaxPitchSpread = 24;
constexpr double MaxScatterAngle = 360;
constexpr double MaxScatterDistance = 1e6;

// The record with every field brought within its limits, as a value read
// from a store or a package may need: a number that is no number reads as
// the field's default, an unknown timing as Loop, GapMax below GapMin as
// GapMin. A row in Between or OnAverage with gaps or rate of 0 takes the
// lowest limit, so that it still fires.
TRowVariation KeptInRange(TRowVariation variation);

// How many times a minute a timed row fires, of the record within its
// limits: OnAverage PerMinute, unless gaps of at least GapMin leave room for
// fewer (60 / GapMin, evenly spaced); Between 60 over the middle gap; a loop
// row 0 (its slider times it).
double PlayedPerMinute(const TRowVariation& variation);
// Whether GapMin keeps an OnAverage row from firing PerMinute times a minute.
bool RateHeldByGapMin(const TRowVariation& variation);

// Decibels as a channel's volume takes them, in hundredths.
int32_t HundredthsDb(double db);
// The row's own level, within its limits, as a channel's volume.
inline int32_t RowLevel(const TRowVariation& variation) { return HundredthsDb(KeptInRange(variation).Gain); }
