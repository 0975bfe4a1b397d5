/*
 * Moves a row's takes and take settings between memory and the store. Settings and the row's own
 * take are columns of the current SchemeData row, and further takes are RowTakes rows filed under
 * its RecordNo and ordered by Position. Values are read through KeptInRange or KeptWeight, and
 * writes keep weights and settings within limits too. WriteRowTakes posts the own take and then
 * calls WriteExtraTakes, which deletes every old extra take and appends the new ones.
 */
#include "playback/row_takes_store.h"

#include "base/error.h"
#include "playback/stored_number.h"
#include "store/database.h"
#include "store/table.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr const char* RowTakesTable = "RowTakes";

// An empty column is the setting's default; anything else is read as a
// number, which KeptInRange brings within the limits.
double StoredOr(TTable& table, const char* column, double otherwise)
{
    const TField& field = table.FieldByName(column);
    return field.IsNull() ? otherwise : StoredNumber(field);
}

int32_t StoredWholeOr(TTable& table, const char* column, int32_t otherwise)
{
    const TField& field = table.FieldByName(column);
    return field.IsNull() ? otherwise : StoredWhole(field, otherwise);
}

} // namespace

TRowTakeSettings ReadRowTakeSettings(TTable& schemeData)
{
    const TRowTakeSettings defaults;
    TRowTakeSettings s;
    // An empty TakeOrder reads as 0, Random. Any other unknown value becomes Random in the
    // KeptInRange call at the end.
    s.Order = static_cast<TTakeOrder>(StoredWholeOr(schemeData, "TakeOrder", 0));
    s.AvoidRepeats = StoredWholeOr(schemeData, "AvoidRepeats", defaults.AvoidRepeats);
    // Any non-zero value reads as true, and an empty column as false.
    s.Endless = StoredWholeOr(schemeData, "Endless", 0) != 0;
    s.SegmentMin = StoredOr(schemeData, "SegmentMin", defaults.SegmentMin);
    s.SegmentMax = StoredOr(schemeData, "SegmentMax", defaults.SegmentMax);
    s.CrossFade = StoredOr(schemeData, "CrossFade", defaults.CrossFade);
    return KeptInRange(s);
}

void WriteRowTakeSettings(TTable& schemeData, const TRowTakeSettings& settings)
{
    // Kept before writing, so a setting out of range in memory is not stored as it is.
    const TRowTakeSettings s = KeptInRange(settings);
    schemeData.FieldByName("TakeOrder").SetAsInteger(static_cast<int32_t>(s.Order));
    schemeData.FieldByName("AvoidRepeats").SetAsInteger(s.AvoidRepeats);
    schemeData.FieldByName("Endless").SetAsBoolean(s.Endless);
    schemeData.FieldByName("SegmentMin").SetAsFloat(s.SegmentMin);
    schemeData.FieldByName("SegmentMax").SetAsFloat(s.SegmentMax);
    schemeData.FieldByName("CrossFade").SetAsFloat(s.CrossFade);
}

std::vector<TRowTake> ReadExtraTakes(TDatabase& database, int32_t rowNo)
{
    TTable rowTakes(database, RowTakesTable);
    // Only this row's takes are visited. rowNo is an integer, so the filter text holds only digits
    // and perhaps a sign.
    rowTakes.SetFilter("RowNo = " + std::to_string(rowNo));
    rowTakes.SetFiltered(true);
    rowTakes.Open();
    std::vector<std::pair<int64_t, TRowTake>> found;
    // IsEmpty is tested as well as Eof, so a filter that matches nothing ends the loop at once.
    for (rowTakes.First(); !rowTakes.IsEmpty() && !rowTakes.Eof(); rowTakes.Next()) {
        TRowTake take;
        take.SoundNo = rowTakes.FieldByName("SoundNo").AsInteger();
        take.Weight = KeptWeight(StoredOr(rowTakes, "Weight", 1));
        // An empty Position counts as 0, which sorts ahead of the 1-based positions that a write
        // gives.
        found.emplace_back(StoredWholeOr(rowTakes, "Position", 0), take);
    }
    // Equal positions (a store edited by hand) keep the order they were made in.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TRowTake> takes;
    for (const auto& [position, take] : found) {
        // Stops one short of MaxTakes because the row's own take counts towards the limit, so at
        // most 63 extra takes come back.
        if (takes.size() + 1 >= MaxTakes)
            break;
        takes.push_back(take);
    }
    return takes;
}

std::vector<TRowTake> ReadRowTakes(TTable& schemeData)
{
    std::vector<TRowTake> takes{
        {schemeData.FieldByName("SoundNo").AsInteger(), KeptWeight(StoredOr(schemeData, "TakeWeight", 1))}};
    // The current row's RecordNo is the RowNo its extra takes are filed under.
    const std::vector<TRowTake> extra =
        ReadExtraTakes(schemeData.Database(), schemeData.FieldByName("RecordNo").AsInteger());
    takes.insert(takes.end(), extra.begin(), extra.end());
    return takes;
}

void WriteExtraTakes(TDatabase& database, int32_t rowNo, const std::vector<TRowTake>& extra)
{
    // The row's own take counts too, so 63 extras pass and 64 are refused.
    if (extra.size() + 1 > MaxTakes)
        throw EAmbitoneError("A row holds at most " + std::to_string(MaxTakes) + " takes.");
    TStoreTransaction transaction(database);
    TTable rowTakes(database, RowTakesTable);
    rowTakes.SetFilter("RowNo = " + std::to_string(rowNo));
    rowTakes.SetFiltered(true);
    rowTakes.Open();
    // Deleting the first row until the filtered set is empty clears the old takes without walking
    // a cursor over deleted rows.
    while (!rowTakes.IsEmpty()) {
        rowTakes.First();
        rowTakes.Delete();
    }
    // Positions restart at 1 and rise by one for each take, so the list order survives the sort on
    // reading.
    int32_t position = 1;
    for (const TRowTake& take : extra) {
        rowTakes.Append();
        rowTakes.FieldByName("RowNo").SetAsInteger(rowNo);
        rowTakes.FieldByName("SoundNo").SetAsInteger(take.SoundNo);
        rowTakes.FieldByName("Weight").SetAsFloat(KeptWeight(take.Weight));
        rowTakes.FieldByName("Position").SetAsInteger(position++);
        rowTakes.Post();
    }
    transaction.Commit();
}

void WriteRowTakes(TTable& schemeData, const std::vector<TRowTake>& takes)
{
    // The first take is the row's own sample, so an empty list has nothing to put in SoundNo.
    if (takes.empty())
        throw EAmbitoneError("A row holds at least one take.");
    if (takes.size() > MaxTakes)
        throw EAmbitoneError("A row holds at most " + std::to_string(MaxTakes) + " takes.");
    TDatabase& database = schemeData.Database();
    TStoreTransaction transaction(database);
    // The own take is posted before the extras are rewritten. Commit is reached only if neither
    // step throws.
    schemeData.Edit();
    schemeData.FieldByName("SoundNo").SetAsInteger(takes.front().SoundNo);
    schemeData.FieldByName("TakeWeight").SetAsFloat(KeptWeight(takes.front().Weight));
    schemeData.Post();
    // Everything after the first element becomes the Row Takes, so takes[1] is stored at Position
    // 1.
    WriteExtraTakes(database, schemeData.FieldByName("RecordNo").AsInteger(),
                    std::vector<TRowTake>(takes.begin() + 1, takes.end()));
    transaction.Commit();
}
