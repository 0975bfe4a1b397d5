#pragma once
// A row's variation settings in its SchemeData row: the one reader and the
// one writer that the session's row build, the window's write-back and the
// package exchange share. A new setting is a field of TRowVariation and a
// line in the column list of row_variation_store.cpp (and its column in the
// table definitions).

#include "playback/row_variation.h"

class TTable;

// The current row's settings, brought within their limits (KeptInRange):
// a store edited by hand, or from elsewhere, still gives a row that plays.
TRowVariation ReadRowVariation(TTable& schemeData);
// Sets the current row's columns; the table must be in Edit or Insert state.
void WriteRowVariation(TTable& schemeData, const TRowVariation& variation);
