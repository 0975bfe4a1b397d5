/*
 * Brings a row's take settings and take weights within their limits, and works out the
 * avoid-repeat count and the crossfade that a row of a given size actually uses.
 */
#include "playback/row_takes.h"

#include <algorithm>
#include <cmath>

namespace {

double Within(double value, double otherwise, double low, double high)
{
    // A NaN or infinity becomes the fallback first, because std::clamp hands back a NaN unchanged
    // since both of its comparisons with it are false.
    return std::clamp(std::isfinite(value) ? value : otherwise, low, high);
}

} // namespace

TRowTakeSettings KeptInRange(TRowTakeSettings s)
{
    const TRowTakeSettings defaults;
    if (s.Order != TTakeOrder::Shuffle && s.Order != TTakeOrder::InOrder)
        s.Order = TTakeOrder::Random;
    s.AvoidRepeats = std::clamp(s.AvoidRepeats, 0, MaxAvoidRepeats);
    s.SegmentMin = Within(s.SegmentMin, defaults.SegmentMin, MinSegment, MaxSegment);
    // SegmentMax is compared with the SegmentMin already kept, so this order matters: min 30 and
    // max 10 give a max of 30.
    s.SegmentMax = std::max(Within(s.SegmentMax, defaults.SegmentMax, MinSegment, MaxSegment), s.SegmentMin);
    s.CrossFade = Within(s.CrossFade, defaults.CrossFade, MinCrossFade, MaxCrossFade);
    return s;
}

double KeptWeight(double weight)
{
    return Within(weight, 1, MinTakeWeight, MaxTakeWeight);
}

int32_t UsedAvoidRepeats(const TRowTakeSettings& settings, size_t takes)
{
    if (takes <= 1)
        return 0;
    // Five takes and AvoidRepeats 9 give 4, one below the take count. One take, or none, gives 0.
    return std::clamp<int32_t>(settings.AvoidRepeats, 0, static_cast<int32_t>(takes) - 1);
}

double UsedCrossFade(const TRowTakeSettings& settings, double shortestTakeSeconds)
{
    const TRowTakeSettings s = KeptInRange(settings);
    // SegmentMin 8 and CrossFade 5 give 4. A shortest take of 3 s then brings it to 1.5.
    double fade = std::min(s.CrossFade, s.SegmentMin / 2);
    if (shortestTakeSeconds > 0)
        fade = std::min(fade, shortestTakeSeconds / 2);
    return fade;
}
