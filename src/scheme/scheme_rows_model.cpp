#include "scheme/scheme_rows_model.h"

#include "base/error.h"
#include "package/scheme_package.h"
#include "playback/playback_channel.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation_store.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"

#include <algorithm>
#include <string>

TSchemeRowsModel::TSchemeRowsModel(TLibraryTables& tables, TSchemeSession& session, QObject* parent)
    : QObject(parent), m_tables(tables), m_session(session)
{
}

TPlaybackRow& TSchemeRowsModel::Record(int row) const
{
    return Entry(row).Row->Record();
}

TSchemeRowEntry TSchemeRowsModel::ReadEntry(TSchemeRow& row) const
{
    TSchemeRowEntry entry;
    entry.Row = &row;
    entry.Data = row.DataRecord();
    entry.Sound = m_tables.tblSounds->GetBookmark();
    entry.Name = QString::fromStdString(m_tables.tblSoundsName->AsString());
    entry.Takes = ReadRowTakes(*m_tables.tblData);
    return entry;
}

void TSchemeRowsModel::AppendFromStore()
{
    TSchemeRow& row = m_session.AddRow(*m_tables.tblData, *m_tables.tblSounds);
    m_rows.push_back(ReadEntry(row));
    emit RowAdded(Count() - 1);
}

void TSchemeRowsModel::AddSample(TBookmark sound)
{
    if (!sound.IsValid())
        return;
    TTable& sounds = *m_tables.tblSounds;
    TTable& schemeData = *m_tables.tblData;
    // A package holds no more rows: an ambitone that could not be exported
    // or imported again is not made. Counted as stored (SchemeData shows the
    // open ambitone's rows).
    if (const int rows = std::max(Count(), schemeData.RecordCount()); rows >= SchemeMaxRows)
        throw EAmbitoneError("This ambitone already has " + std::to_string(rows) +
                             " rows, the most one can hold. Remove a row before adding another.");
    sounds.GotoBookmark(sound);
    {
        TEditScope append(schemeData, TEditScope::Append);
        m_tables.tblDataSoundNo->SetAsInteger(m_tables.tblSoundsRecordNo->AsInteger());
        m_tables.tblDataSchemeNo->SetAsInteger(m_tables.tblSchemesRecordNo->AsInteger());
        m_tables.tblDataFreq->SetAsInteger(0);
        m_tables.tblDataPatternSpeed->SetAsInteger(1);
        append.Post();
    }
    AppendFromStore();
}

void TSchemeRowsModel::RemoveRow(int row)
{
    if (!Has(row))
        return;
    // The stored row goes first: should the store refuse, the row stays
    // whole on screen and in the session. The store takes its extra takes
    // out with it.
    const TSchemeRowEntry& entry = Entry(row);
    m_tables.tblData->GotoBookmark(entry.Data);
    m_tables.tblData->Delete();
    m_rows.erase(m_rows.begin() + row);
    emit RowRemoved(row); // the views let go of the session's row first
    m_session.RemoveRow(static_cast<size_t>(row));
}

void TSchemeRowsModel::Clear()
{
    m_rows.clear();
    emit RowsCleared();
}

void TSchemeRowsModel::WriteRowBack(int row, int loopLength)
{
    const TPlaybackRow& record = Record(row);
    m_tables.tblData->GotoBookmark(Entry(row).Data);
    TEditScope edit(*m_tables.tblData, TEditScope::Edit);
    m_tables.tblDataRepeatPatten->SetAsInteger(record.RepeatMethod);
    m_tables.tblDataRepeat->SetAsInteger(record.RepeatCount);
    m_tables.tblDataCoordZ->SetAsFloat(record.CoordZ);
    m_tables.tblDataCoordY->SetAsFloat(record.CoordY);
    m_tables.tblDataCoordX->SetAsFloat(record.CoordX);
    m_tables.tblDataRandomize->SetAsBoolean(record.Randomize);
    // Through the displayed period, so that a loop of 0 keeps the slider.
    m_tables.tblDataFreq->SetAsInteger(StoredFreq(record.PeriodDisplay, loopLength, record.SliderPosition));
    m_tables.tblDataPattern->SetAsInteger(record.Pattern);
    m_tables.tblDataPatternSpeed->SetAsInteger(record.PatternSpeed);
    m_tables.tblDataReversePattern->SetAsBoolean(record.ReversePattern);
    WriteRowVariation(*m_tables.tblData, record.Variation);
    edit.Post();
}

void TSchemeRowsModel::SampleRenamed(TBookmark sound, const QString& name)
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[static_cast<size_t>(i)].Sound == sound) {
            m_rows[static_cast<size_t>(i)].Name = name;
            emit RowRenamed(i);
        }
}

void TSchemeRowsModel::VariationChanged(int row, const TRowVariation& before)
{
    if (!Has(row))
        return;
    TPlaybackRow& record = Record(row);
    const TRowVariation& now = record.Variation;
    // A new timing starts the row's clock again; the firing that sounds
    // takes the new level at once (the next one draws its spread afresh).
    if (now.Timing != before.Timing || now.GapMin != before.GapMin || now.GapMax != before.GapMax ||
        now.PerMinute != before.PerMinute)
        m_session.Scheduler().VariationChanged(row);
    if (now.Gain != before.Gain && record.Channel)
        record.Channel->SetVolume(RowLevel(now));
    emit RowSettingsChanged(row);
}

void TSchemeRowsModel::MoveSlider(int row, int position)
{
    if (!Has(row))
        return;
    TPlaybackRow& record = Record(row);
    record.SliderPosition = position;
    TScheduler& scheduler = m_session.Scheduler();
    if (scheduler.PlayButtonDown())
        scheduler.SliderMovedWhilePlaying(row);
    UpdatePeriodDisplay(record, scheduler.LoopLength());
    emit RowSettingsChanged(row);
}

void TSchemeRowsModel::SetRandomize(int row, bool on)
{
    if (!Has(row))
        return;
    TPlaybackRow& record = Record(row);
    if (record.Randomize && !on)
        record.SliderPosition =
            StoredFreq(record.PeriodDisplay, m_session.Scheduler().LoopLength(), record.SliderPosition);
    record.Randomize = on;
    emit RowSettingsChanged(row);
}

void TSchemeRowsModel::PlaceRow(int row, float x, std::optional<float> y, std::optional<float> z)
{
    if (!Has(row))
        return;
    TPlaybackRow& record = Record(row);
    // The channel moves at once: a sample that plays is heard from its new
    // place; the home position is stored when the scheme is left.
    record.CoordX = x;
    if (record.Channel)
        record.Channel->SetPositionX(x);
    if (y) {
        record.CoordY = *y;
        if (record.Channel)
            record.Channel->SetPositionY(*y);
    }
    if (z) {
        record.CoordZ = *z;
        if (record.Channel)
            record.Channel->SetPositionZ(*z);
    }
    emit RowSettingsChanged(row);
}

void TSchemeRowsModel::Reload(int row)
{
    TSchemeRowEntry& entry = m_rows[static_cast<size_t>(row)];
    WriteRowBack(row, m_session.Scheduler().LoopLength());
    const bool muted = entry.Row->Channel().Muted();
    m_tables.tblData->GotoBookmark(entry.Data);
    const TBookmark sound{m_tables.tblDataSoundNo->AsInteger()};
    m_tables.tblSounds->GotoBookmark(sound);
    TSchemeRow& fresh = m_session.ReloadRow(static_cast<size_t>(row), *m_tables.tblData, *m_tables.tblSounds);
    fresh.Channel().SetMuted(muted);
    entry = ReadEntry(fresh);
    // A playing row goes on with its new takes: a loop starts again, a row on
    // its own clock keeps its clock.
    m_session.Scheduler().VariationChanged(row);
}

void TSchemeRowsModel::SampleReplaced(int row)
{
    if (!Has(row))
        return;
    Reload(row);
    emit TakesChanged(row);
}

void TSchemeRowsModel::SetTakes(int row, const std::vector<TRowTake>& takes)
{
    if (!Has(row))
        return;
    m_tables.tblData->GotoBookmark(Entry(row).Data);
    WriteRowTakes(*m_tables.tblData, takes);
    Reload(row);
    emit TakesChanged(row);
}

const TRowTakeSettings& TSchemeRowsModel::TakeSettings(int row) const
{
    return Record(row).TakeSettings;
}

void TSchemeRowsModel::SetTakeSettings(int row, const TRowTakeSettings& settings)
{
    if (!Has(row))
        return;
    const TRowTakeSettings kept = KeptInRange(settings);
    m_tables.tblData->GotoBookmark(Entry(row).Data);
    {
        TEditScope edit(*m_tables.tblData, TEditScope::Edit);
        WriteRowTakeSettings(*m_tables.tblData, kept);
        edit.Post();
    }
    // The scheduler reads them from the record at the next firing or loop;
    // the session's row stays the same object, so that a pop-up holding its
    // record (the Variation pop-up) goes on with it.
    Record(row).TakeSettings = kept;
    // A loop that plays takes up an endless bed, or leaves it, at once.
    m_session.Scheduler().TakeSettingsChanged(row);
    emit TakesChanged(row);
}

QString TSchemeRowsModel::SampleName(int32_t soundNo) const
{
    TTable& sounds = *m_tables.tblSounds;
    const TBookmark sound{soundNo};
    if (!sound.IsValid() || !sounds.BookmarkValid(sound))
        return {};
    sounds.GotoBookmark(sound);
    return QString::fromStdString(m_tables.tblSoundsName->AsString());
}
