#pragma once
// Which take a row's firing plays: the row's pick history and the draws
// that choose from its takes in the row's order (row_takes.h). A row of one
// take draws nothing, so that it plays and renders as it did before takes.
//
// Contract: one picker per row, on the thread of the scheduler that owns it.

#include "playback/row_takes.h"

#include <cstddef>
#include <vector>

class TRandomSource;

class TTakePicker {
public:
    // The index into `takes` of the next take to play; 0 without takes.
    // Random: weighted, never one of the last UsedAvoidRepeats picks (when
    // only avoided takes have any weight, the avoidance gives way; when no
    // take has any, the picks are even). Shuffle: every take once a round,
    // in an order drawn afresh for each round, the first of a round never
    // the last of the one before. InOrder: one after the other, from the
    // first. A change in the number of takes starts afresh.
    size_t Next(const std::vector<TRowTake>& takes, const TRowTakeSettings& settings, TRandomSource& random);

private:
    size_t PickRandom(const std::vector<TRowTake>& takes, size_t avoid, TRandomSource& random) const;
    size_t PickShuffled(size_t count, TRandomSource& random);

    size_t m_count = 0;
    std::vector<size_t> m_recent; // the picks so far, the latest last (at most MaxTakes)
    std::vector<size_t> m_round;  // a shuffle round's takes still to play, the next last
};
