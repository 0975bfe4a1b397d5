/*
 * Reads and writes a scheme's room and fades in the current Schemes row, keeping each within its
 * limits on the way in and on the way out, so that a hand-edited store still yields usable
 * settings.
 */
#include "playback/scheme_settings.h"

#include "playback/stored_number.h"
#include "store/table.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* RoomColumn = "Room";
constexpr const char* FadeInColumn = "FadeIn";
constexpr const char* FadeOutColumn = "FadeOut";

// Serves both fades: clamps to 0..MaxFadeMs, so -5 gives 0 and 700000 gives 600000.
int32_t FadeInRange(int64_t ms)
{
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, MaxFadeMs));
}

// A stored fade of any size within limits; no number reads as none.
int32_t StoredFade(const TField& field)
{
    const double ms = StoredNumber(field);
    // Clamped before rounding, so 1500.4 gives 1500 and text that is no number gives 0.
    return std::isnan(ms) ? 0 : static_cast<int32_t>(std::nearbyint(std::clamp<double>(ms, 0, MaxFadeMs)));
}

} // namespace

TSchemeSettings KeptInRange(TSchemeSettings settings)
{
    settings.Room = RoomFromNumber(static_cast<int32_t>(settings.Room));
    settings.FadeIn = FadeInRange(settings.FadeIn);
    settings.FadeOut = FadeInRange(settings.FadeOut);
    return settings;
}

TSchemeSettings ReadSchemeSettings(TTable& schemes)
{
    TSchemeSettings settings;
    // Text, or a number beyond 32 bits, reads as 0 before RoomFromNumber.
    settings.Room = RoomFromNumber(StoredWhole(schemes.FieldByName(RoomColumn), 0));
    settings.FadeIn = StoredFade(schemes.FieldByName(FadeInColumn));
    settings.FadeOut = StoredFade(schemes.FieldByName(FadeOutColumn));
    return settings;
}

void WriteSchemeSettings(TTable& schemes, const TSchemeSettings& settings)
{
    // Clamped before writing, so what is stored reads back unchanged.
    const TSchemeSettings kept = KeptInRange(settings);
    schemes.FieldByName(RoomColumn).SetAsInteger(static_cast<int32_t>(kept.Room));
    schemes.FieldByName(FadeInColumn).SetAsInteger(kept.FadeIn);
    schemes.FieldByName(FadeOutColumn).SetAsInteger(kept.FadeOut);
}
