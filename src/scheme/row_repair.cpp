// The ending-pop repair of the selected row's sample: the row plays the
// repaired sample at once; other rows of the same sample at the next load.
#include "scheme/scheme_panel.h"

#include "audio/ds_channel.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "playback/stored_sample.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_rows_model.h"
#include "store/library_tables.h"
#include "ui/frm_fix_pop_dialog.h"
#include "ui/prompts.h"

bool TSchemePanel::SampleFixEndingPopUpdate() const
{
    return !PlayButtonDown() && m_selectedRow != -1;
}

void TSchemePanel::SampleFixEndingPopExecute(TMMDSMixChannel* repairChannel)
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    const int row = m_selectedRow;
    const TBookmark sound = m_rows->Entry(row).Sound;
    m_tables.tblSounds->GotoBookmark(sound);
    // Read from its blob in pieces while the dialog is open, and written
    // back from it so: a long sample is never held whole.
    const TStoredImage stored = OpenStoredImage(*m_tables.tblSounds);
    TfrmFixPopDialog dialog(window(), repairChannel, m_prompts, stored.Size, stored.Read);
    if (m_prompts.ExecDialog(dialog) != QDialog::Accepted)
        return;
    // A row streaming the sample stops before its blob is rewritten.
    if (Slot(row).Row->Channel().Feed())
        Slot(row).Row->Channel().Stop();
    m_tables.ReplaceSound(sound, dialog.TrimmedSize, stored.Read);
    if (row < RowCount() && m_rows->Entry(row).Sound == sound)
        m_rows->SampleReplaced(row);
}
