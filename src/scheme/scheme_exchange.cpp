// The open scheme written to a scheme package as the panel holds it,
// settings not yet written back included.
#include "scheme/scheme_panel.h"
#include "scheme/scheme_rows_model.h"

#include "exchange/package_exchange.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/sample_slot.h"
#include "ui/export_dialog.h"
#include "ui/hourglass.h"

#include <QListWidget>

bool TSchemePanel::WriteSchemePackage(const QString& path, const QString& title)
{
    THourglass hourglass;
    TfrmExportDialog progress(window(), QStringLiteral("Export Ambitone"), RowCount());
    const int loop = Scheduler().LoopLength();
    TSchemePackageHeader header;
    header.Title = title.toStdString();
    header.LoopLength = loop;
    std::vector<TSchemePackageEntry> entries;
    std::vector<int32_t> rowNos, soundNos;
    // A row that streams its sample holds none of it: its entry takes the
    // stored image from the blob.
    std::vector<int32_t> storedSounds;
    for (int i = 0; i < RowCount(); ++i) {
        rowNos.push_back(static_cast<int32_t>(m_rows->Entry(i).Data.RecordNo));
        soundNos.push_back(static_cast<int32_t>(m_rows->Entry(i).Sound.RecordNo));
        const TPlaybackRow& record = Slot(i).Row->Record();
        TSchemePackageEntry entry;
        entry.SampleName = PropList->item(i)->text().toStdString();
        // As the scheme would be stored if it were left now.
        entry.Freq = StoredFreq(record.PeriodDisplay, loop, record.SliderPosition);
        entry.Randomize = record.Randomize;
        entry.CoordX = record.CoordX;
        entry.CoordY = record.CoordY;
        entry.CoordZ = record.CoordZ;
        entry.Repeat = record.RepeatCount;
        entry.RepeatPatten = static_cast<uint16_t>(record.RepeatMethod);
        entry.Pattern = record.Pattern;
        entry.PatternSpeed = record.PatternSpeed;
        entry.ReversePattern = record.ReversePattern;
        entry.Variation = record.Variation;
        // The row's own sample as the row holds it, byte for byte: its first
        // take, whichever take its channel holds now.
        TSchemeRow& row = *Slot(i).Row;
        const bool streamed = row.Takes().empty() ? row.Channel().Feed() != nullptr : row.Takes().front().Feed != nullptr;
        if (!row.Takes().empty() && row.Takes().front().Image)
            entry.Image = *row.Takes().front().Image;
        else if (!streamed)
            entry.Image = Slot(i).Row->Channel().Wave().Image();
        storedSounds.push_back(streamed ? soundNos.back() : 0);
        entries.push_back(std::move(entry));
    }
    // The rows' takes as the store holds them.
    const std::vector<int32_t> takeSounds = ReadStoredRowTakes(m_tables, rowNos, soundNos, entries);
    progress.show();
    try {
        WriteSchemePackageFile(
            m_tables, storedSounds, path.toStdString(), header, m_session.Settings(), entries,
            [&](int index, const std::string& name) { progress.Step(index, QString::fromStdString(name)); },
            DefaultClock(), takeSounds);
    } catch (const EProgressCancelled&) {
        // The unfinished file is gone; the one it would replace stays.
        return false;
    }
    return true;
}
