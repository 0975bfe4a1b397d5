#pragma once
// What an ambitone holds beside its rows: the room it sounds in and how Play
// and Stop bring it in and out. The defaults change nothing: a dry scene that
// starts and stops at once, as schemes made before these settings play.
//
// One record, with one reader and one writer per medium (the Schemes row,
// the package extension): a new setting is a field here and a line in each.

#include "audio/room.h"

#include <cstdint>

class TTable;

struct TSchemeSettings {
    TRoom Room = TRoom::None;
    int32_t FadeIn = 0;  // ms: Play raises the scene from silence to full over this time
    int32_t FadeOut = 0; // ms: Stop lowers it to silence over this time, then stops

    bool operator==(const TSchemeSettings&) const = default;
};

// The longest fade, in ms: ten minutes.
constexpr int32_t MaxFadeMs = 600000;
// A crossfade lets the old scene go over at least this long.
constexpr int32_t MinCrossfadeMs = 1000;

// Every field within its limits: an unknown room is None, a fade below 0 is
// 0 and one above MaxFadeMs is MaxFadeMs.
TSchemeSettings KeptInRange(TSchemeSettings settings);

// The current Schemes row's settings, within their limits.
TSchemeSettings ReadSchemeSettings(TTable& schemes);
// Sets the current Schemes row's columns; the table must be in Edit or
// Insert state.
void WriteSchemeSettings(TTable& schemes, const TSchemeSettings& settings);
