/*
 * Keeps a row's variation record within its limits and works out its firing rate from it.
 * PlayedPerMinute and RateHeldByGapMin keep their own copy first, so a record may be passed in as
 * read.
 */
#include "playback/row_variation.h"

#include <algorithm>
#include <cmath>

namespace {

// A value that is no number reads as the field's default, 0, which must
// still come within the limits (a timed row's gaps and rate start above 0).
double Within(double value, double low, double high)
{
    return std::clamp(std::isfinite(value) ? value : 0.0, low, high);
}

} // namespace

TRowVariation KeptInRange(TRowVariation v)
{
    v.Gain = Within(v.Gain, MinGain, MaxGain);
    if (v.Timing != TRowTiming::Between && v.Timing != TRowTiming::OnAverage)
        v.Timing = TRowTiming::Loop;
    const bool timed = v.Timing != TRowTiming::Loop;
    // A loop row may keep gaps and rate at 0 because its slider times it. A timed row is raised to
    // at least 0.1.
    v.GapMin = Within(v.GapMin, timed ? MinGap : 0, MaxGap);
    v.GapMax = Within(v.GapMax, timed ? MinGap : 0, MaxGap);
    // GapMax is raised after both gaps are kept, so GapMin 5 with GapMax 2 gives 5 and 5.
    v.GapMax = std::max(v.GapMax, v.GapMin);
    v.PerMinute = Within(v.PerMinute, timed ? MinPerMinute : 0, MaxPerMinute);
    v.VolumeSpread = Within(v.VolumeSpread, 0, MaxVolumeSpread);
    v.PitchSpread = Within(v.PitchSpread, 0, MaxPitchSpread);
    v.ScatterAngle = Within(v.ScatterAngle, 0, MaxScatterAngle);
    v.ScatterDistance = Within(v.ScatterDistance, 0, MaxScatterDistance);
    return v;
}

double PlayedPerMinute(const TRowVariation& variation)
{
    const TRowVariation v = KeptInRange(variation);
    switch (v.Timing) {
    case TRowTiming::OnAverage:
        // GapMin 2 with PerMinute 40 would need 80 s of shortest gaps in a minute, so the row
        // fires 60 / 2 = 30 times instead.
        return RateHeldByGapMin(v) ? 60 / v.GapMin : v.PerMinute;
    case TRowTiming::Between:
        // Uniform gaps average (GapMin + GapMax) / 2, so 60 over that is 120 over the sum: gaps of
        // 2 to 4 give 20.
        return 120 / (v.GapMin + v.GapMax);
    case TRowTiming::Loop:
        break;
    }
    return 0;
}

bool RateHeldByGapMin(const TRowVariation& variation)
{
    const TRowVariation v = KeptInRange(variation);
    return v.Timing == TRowTiming::OnAverage && v.GapMin * v.PerMinute > 60;
}

int32_t HundredthsDb(double db)
{
    return static_cast<int32_t>(std::lround(db * 100));
}
