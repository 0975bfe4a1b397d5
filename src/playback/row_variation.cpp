#include "playback/row_variation.h"

#include <algorithm>
#include <cmath>

namespace {

double Within(double value, double low, double high, double otherwise = 0)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}

} // namespace

TRowVariation KeptInRange(TRowVariation v)
{
    v.Gain = Within(v.Gain, MinGain, MaxGain);
    if (v.Timing != TRowTiming::Between && v.Timing != TRowTiming::OnAverage)
        v.Timing = TRowTiming::Loop;
    const bool timed = v.Timing != TRowTiming::Loop;
    v.GapMin = Within(v.GapMin, timed ? MinGap : 0, MaxGap);
    v.GapMax = Within(v.GapMax, timed ? MinGap : 0, MaxGap);
    v.GapMax = std::max(v.GapMax, v.GapMin);
    v.PerMinute = Within(v.PerMinute, timed ? MinPerMinute : 0, MaxPerMinute);
    v.VolumeSpread = Within(v.VolumeSpread, 0, MaxVolumeSpread);
    v.PitchSpread = Within(v.PitchSpread, 0, MaxPitchSpread);
    v.ScatterAngle = Within(v.ScatterAngle, 0, MaxScatterAngle);
    v.ScatterDistance = Within(v.ScatterDistance, 0, MaxScatterDistance);
    return v;
}

int32_t HundredthsDb(double db)
{
    return static_cast<int32_t>(std::lround(db * 100));
}
