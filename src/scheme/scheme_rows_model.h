#pragma once
// The open ambitone's rows: for each, the session's row (its channel and
// settings record), its SchemeData and SoundCatalog rows, the sample's name,
// its takes and how a firing picks them. The rows page, the Location page
// and the row pop-ups observe it through its signals and change the rows
// through it, so that each change reaches the store, the playing session
// and every view alike. The scheme panel owns it for the run.
//
// Row indices are the session's: row i of the model is the session's row i.
// Setting a row's takes builds its session row again, so that Entry(row).Row
// and its Record are other objects afterwards: a view or pop-up holds the
// row's index and asks again.
// Errors of the store and the wave loader pass through; a change that fails
// leaves the row as it was and emits nothing.

#include "playback/row_takes.h"
#include "store/table.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class TLibraryTables;
class TSchemeRow;
class TSchemeSession;
struct TPlaybackRow;
struct TRowVariation;

struct TSchemeRowEntry {
    TSchemeRow* Row = nullptr; // the session's row: its channel and record
    TBookmark Data;            // the row's SchemeData row
    TBookmark Sound;           // the SoundCatalog row of its first take
    QString Name;              // the first take's sample name
    // As stored, the row's own first; the record's Takes are those that play.
    std::vector<TRowTake> Takes;
};

class TSchemeRowsModel : public QObject {
    Q_OBJECT

public:
    TSchemeRowsModel(TLibraryTables& tables, TSchemeSession& session, QObject* parent = nullptr);

    int Count() const { return static_cast<int>(m_rows.size()); }
    bool Has(int row) const { return row >= 0 && row < Count(); }
    const TSchemeRowEntry& Entry(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    TPlaybackRow& Record(int row) const;

    // ----- rows
    // Adds a row at the end from the current SchemeData and SoundCatalog
    // rows (a load's step). RowAdded follows.
    void AppendFromStore();
    // Stores a new row of the open ambitone playing `sound`, at "Seldom",
    // and adds it at the end.
    void AddSample(TBookmark sound);
    // Deletes the row from the store, then from the session. RowRemoved follows.
    void RemoveRow(int row);
    // Lets go of every row, leaving the store and the session to the caller
    // (a scheme closes). RowsCleared follows.
    void Clear();
    // Writes the record of row `row` into its SchemeData row (`loopLength`
    // gives the stored frequency of the displayed period).
    void WriteRowBack(int row, int loopLength);
    // Every row of `sound` shows `name`. RowRenamed follows for each.
    void SampleRenamed(TBookmark sound, const QString& name);

    // ----- settings
    // Row `row`'s record changed from `before` in its variation: a playing
    // row follows at once. RowSettingsChanged follows.
    void VariationChanged(int row, const TRowVariation& before);
    // The row's frequency slider moved to `position`: a playing row follows.
    void MoveSlider(int row, int position);
    // Randomized waits on or off; off, the row goes back to the period the
    // user set, which the randomized waits kept.
    void SetRandomize(int row, bool on);
    // The row's home position (what the graph places), on the axes given;
    // its channel moves at once.
    void PlaceRow(int row, float x, std::optional<float> y, std::optional<float> z);

    // ----- takes
    // Makes `takes` the row's takes (the first becomes its SoundNo), stores
    // them, and rebuilds the session's row so that it plays them. Raises
    // EAmbitoneError for none or more than MaxTakes. TakesChanged follows.
    void SetTakes(int row, const std::vector<TRowTake>& takes);
    // The row's sample was rewritten in the store (a repair): the row is
    // built again from it, as after a change of takes.
    void SampleReplaced(int row);
    // How the row picks its takes and whether it is an endless bed, as its
    // record holds them.
    const TRowTakeSettings& TakeSettings(int row) const;
    // Stores them and gives them to the record, where the next firing or
    // loop reads them; the session's row stays the same object. TakesChanged
    // follows.
    void SetTakeSettings(int row, const TRowTakeSettings& settings);
    // The name of a sample of the library; empty for one that is gone.
    QString SampleName(int32_t soundNo) const;

signals:
    void RowAdded(int row);
    void RowRemoved(int row);
    void RowsCleared();
    void RowSettingsChanged(int row);
    void RowRenamed(int row);
    // The row's takes or their settings changed; its session row may be
    // another object now (Entry(row).Row).
    void TakesChanged(int row);

private:
    // The entry of the current SchemeData and SoundCatalog rows.
    TSchemeRowEntry ReadEntry(TSchemeRow& row) const;
    // Writes the record back, rebuilds the session's row from the store and
    // reads the entry again.
    void Reload(int row);

    TLibraryTables& m_tables;
    TSchemeSession& m_session;
    std::vector<TSchemeRowEntry> m_rows;
};
