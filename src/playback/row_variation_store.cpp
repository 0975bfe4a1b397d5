/*
 * Links each TRowVariation setting to a SchemeData column: the timing through one integer column
 * and the rest through a table of member pointers, so the reader and the writer walk the same
 * list.
 */
#include "playback/row_variation_store.h"

#include "playback/stored_number.h"
#include "store/table.h"

namespace {

struct TRealColumn {
    const char* Name;
    // A pointer to a double member of TRowVariation, applied to a record with .* to reach that
    // field.
    double TRowVariation::*Field;
};

// Every setting but the timing mode, which is an INTEGER column.
constexpr TRealColumn RealColumns[] = {
    {"Gain", &TRowVariation::Gain},
    {"GapMin", &TRowVariation::GapMin},
    {"GapMax", &TRowVariation::GapMax},
    {"PerMinute", &TRowVariation::PerMinute},
    {"VolumeSpread", &TRowVariation::VolumeSpread},
    {"PitchSpread", &TRowVariation::PitchSpread},
    {"ScatterAngle", &TRowVariation::ScatterAngle},
    {"ScatterDistance", &TRowVariation::ScatterDistance},
};

constexpr const char* TimingColumn = "Timing";

} // namespace

TRowVariation ReadRowVariation(TTable& schemeData)
{
    TRowVariation variation;
    // A timing value this code does not know becomes Loop through the KeptInRange call at the end.
    variation.Timing = static_cast<TRowTiming>(StoredWhole(schemeData.FieldByName(TimingColumn), 0));
    for (const TRealColumn& column : RealColumns)
        variation.*column.Field = StoredNumber(schemeData.FieldByName(column.Name));
    return KeptInRange(variation);
}

void WriteRowVariation(TTable& schemeData, const TRowVariation& variation)
{
    // Written as given, without KeptInRange.
    schemeData.FieldByName(TimingColumn).SetAsInteger(static_cast<int32_t>(variation.Timing));
    for (const TRealColumn& column : RealColumns)
        schemeData.FieldByName(column.Name).SetAsFloat(variation.*column.Field);
}
