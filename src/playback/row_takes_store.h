#pragma once
// A row's takes and their settings in the store: the one reader and the one
// writer that the session's row build, the window, the packages and the
// starter content share. The settings are columns of the row's SchemeData
// row, where an empty column means the setting's default; the takes after
// the row's own are rows of the Row Takes table (RowNo the SchemeData row's
// RecordNo, Position their order).

#include "playback/row_takes.h"

#include <cstdint>
#include <vector>

class TDatabase;
class TTable;

// The current row's settings, brought within their limits.
TRowTakeSettings ReadRowTakeSettings(TTable& schemeData);
// Sets the current row's columns; the table must be in Edit or Insert state.
void WriteRowTakeSettings(TTable& schemeData, const TRowTakeSettings& settings);

// The current row's takes: its own (SoundNo, TakeWeight) first, then the
// Row Takes of its RecordNo in Position order. A row without extra takes
// reads as its one sample.
std::vector<TRowTake> ReadRowTakes(TTable& schemeData);
// The Row Takes of row `rowNo` in order, without the row's own take.
std::vector<TRowTake> ReadExtraTakes(TDatabase& database, int32_t rowNo);
// Makes `takes` the current row's takes in one transaction: the first goes
// into its SoundNo and TakeWeight, the rest replace its Row Takes in order.
// The table must be in Browse state on a stored row. Raises EAmbitoneError
// for an empty list or more than MaxTakes.
void WriteRowTakes(TTable& schemeData, const std::vector<TRowTake>& takes);
// Replaces row `rowNo`'s Row Takes (not its own take) in one transaction.
void WriteExtraTakes(TDatabase& database, int32_t rowNo, const std::vector<TRowTake>& extra);
