// The open scheme written to a scheme package as the panel holds it, row
// settings not yet written back included; its room and fades as its
// Schemes row holds them.
#include "scheme/scheme_panel.h"

#include "exchange/package_exchange.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "playback/scheme_settings.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_list_panel.h"
#include "store/library_tables.h"
#include "ui/export_dialog.h"
#include "ui/hourglass.h"

#include <QListWidget>

void TSchemePanel::WriteSchemePackage(const QString& path, const QString& title)
{
    THourglass hourglass;
    TfrmExportDialog progress(window(), QStringLiteral("Export Ambitone"), RowCount());
    const int loop = Scheduler().LoopLength();
    TSchemePackageHeader header;
    header.Title = title.toStdString();
    header.LoopLength = loop;
    std::vector<TSchemePackageEntry> entries;
    for (int i = 0; i < RowCount(); ++i) {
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
        // The image the row's channel holds, byte for byte.
        entry.Image = Slot(i).Row->Channel().Wave().Image();
        entries.push_back(std::move(entry));
    }
    // The room and fades as the open scheme's row holds them: while a scheme
    // is open, the Schemes cursor is on its row.
    TSchemeSettings settings;
    if (m_schemeList.OpenSchemeIndex() >= 0 && !m_tables.tblSchemes->IsEmpty())
        settings = ReadSchemeSettings(*m_tables.tblSchemes);
    progress.show();
    WriteSchemePackageFile(path.toStdString(), header, settings, entries, [&](int index, const std::string& name) {
        progress.Step(index, QString::fromStdString(name));
    });
}
