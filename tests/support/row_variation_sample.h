#pragma once
// A row variation with every setting away from its default and within its
// limits, for the tests that carry one through the store, a package or the
// window and expect it back unchanged.

#include "playback/row_variation.h"

inline TRowVariation SomeVariation()
{
    return {.Gain = -6,
            .Timing = TRowTiming::Between,
            .GapMin = 3,
            .GapMax = 7,
            .PerMinute = 12,
            .VolumeSpread = 4,
            .PitchSpread = 2,
            .ScatterAngle = 90,
            .ScatterDistance = 1.5};
}
