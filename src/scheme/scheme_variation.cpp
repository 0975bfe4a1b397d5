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
#include "scheme/scheme_rows_model.h"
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
    m_rows->VariationChanged(slot.GainSlider->property("tag").toInt(), before);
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
    // The row the pop-up shows, wherever it is by now; -1 once it is gone.
    auto rowOf = [this, shown] {
        for (int i = 0; i < RowCount(); ++i)
            if (&Slot(i) == shown)
                return i;
        return -1;
    };
    // The endless bed's settings go through the rows model, which stores
    // them and gives them to the row's record.
    TEndlessSettingsStore endless;
    endless.Read = [this, rowOf] {
        const int row = rowOf();
        return row >= 0 ? m_rows->TakeSettings(row) : TRowTakeSettings{};
    };
    endless.Write = [this, rowOf](const TRowTakeSettings& settings) {
        if (const int row = rowOf(); row >= 0)
            Guarded(&m_prompts, [&] { m_rows->SetTakeSettings(row, settings); });
    };
    auto* dialog = new TfrmVariation(
        window(), slot.Row->Record(),
        [this, rowOf](const TRowVariation& before) {
            if (const int row = rowOf(); row >= 0)
                Guarded(&m_prompts, [&] { m_rows->VariationChanged(row, before); });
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
