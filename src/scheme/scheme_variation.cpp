// How a row varies from firing to firing, as the user sets it on the rows:
// the row's gain slider and the "Variation" pop-up.
#include "scheme/scheme_panel.h"

#include "playback/playback_channel.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/location_graph.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_settings_dialog.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "scheme/variation_dialog.h"
#include "ui/error_guard.h"

#include <QPoint>
#include <QStackedWidget>


void TSchemePanel::RowGainMoved(TSampleSlot& slot, int decibels)
{
    const TRowVariation before = slot.Row->Record().Variation;
    slot.Row->Record().Variation.Gain = decibels;
    VariationApplied(slot.GainSlider->property("tag").toInt(), before);
}

void TSchemePanel::VariationApplied(int row, const TRowVariation& before)
{
    if (row < 0 || row >= RowCount())
        return;
    TPlaybackRow& record = Slot(row).Row->Record();
    const TRowVariation& now = record.Variation;
    // A new timing starts the row's clock again; the firing that sounds
    // takes the new level at once (the next one draws its spread afresh).
    if (now.Timing != before.Timing || now.GapMin != before.GapMin || now.GapMax != before.GapMax ||
        now.PerMinute != before.PerMinute)
        Scheduler().VariationChanged(row);
    if (now.Gain != before.Gain && record.Channel)
        record.Channel->SetVolume(RowLevel(now));
    ShowSampleSlot(Slot(row));
    Graph->update();
}

void TSchemePanel::VariationExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    // One pop-up at a time: each holds on to a row.
    if (m_rowDialog)
        m_rowDialog->close();
    TSampleSlot& slot = Slot(m_selectedRow);
    TSampleSlot* shown = &slot;
    // The endless bed's settings are stored as they change, in the row's
    // SchemeData row; the next play of the scheme builds the row from them.
    const TBookmark dataRow = slot.DataBookmark;
    TEndlessSettingsStore endless;
    endless.Read = [this, dataRow] {
        TRowTakeSettings settings;
        Guarded(&m_prompts, [&] {
            m_tables.tblData->GotoBookmark(dataRow);
            settings = ReadRowTakeSettings(*m_tables.tblData);
        });
        return settings;
    };
    endless.Write = [this, dataRow](const TRowTakeSettings& settings) {
        Guarded(&m_prompts, [&] {
            m_tables.tblData->GotoBookmark(dataRow);
            TEditScope edit(*m_tables.tblData, TEditScope::Edit);
            WriteRowTakeSettings(*m_tables.tblData, settings);
            edit.Post();
        });
    };
    auto* dialog = new TfrmVariation(
        window(), slot.Row->Record(),
        [this, shown](const TRowVariation& before) {
            for (int i = 0; i < RowCount(); ++i)
                if (&Slot(i) == shown)
                    Guarded(&m_prompts, [&] { VariationApplied(i, before); });
        },
        std::move(endless));
    dialog->move(
        (NoteBook->currentIndex() == 0 ? static_cast<QWidget*>(slot.GainSlider) : Graph)->mapToGlobal(QPoint(0, 0)));
    m_rowDialog = dialog;
    dialog->show();
    dialog->activateWindow();
}

void TSchemePanel::SchemeSettingsExecute()
{
    if (m_schemeList.OpenSchemeIndex() < 0)
        return;
    auto* dialog = new TfrmSchemeSettings(window(), m_session.Settings(), [this](const TSchemeSettings& settings) {
        Guarded(&m_prompts, [&] { m_session.SetSettings(settings); });
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // Kept at once, so that a crash does not lose them.
        Guarded(&m_prompts, [&] {
            TTable& schemes = *m_tables.tblSchemes;
            if (!schemes.Active() || schemes.IsEmpty())
                return;
            TEditScope edit(schemes, TEditScope::Edit);
            WriteSchemeSettings(schemes, m_session.Settings());
            edit.Post();
        });
    });
    dialog->open();
}
