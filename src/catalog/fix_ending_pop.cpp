// The ending-pop repair of the sample selected in the tree.
#include "catalog/catalog_panel.h"

#include "audio/ds_channel.h"
#include "audio/sound_services.h"
#include "playback/stored_sample.h"
#include "store/library_tables.h"
#include "ui/frm_fix_pop_dialog.h"
#include "ui/prompts.h"

void TCatalogPanel::FixEndingPopExecute()
{
    const TBookmark sound = SelectedSampleBookmark();
    if (!sound.IsValid())
        return;
    m_tables.tblSounds->GotoBookmark(sound);
    // Read from its blob in pieces while the dialog is open, and written
    // back from it so: a long sample is never held whole.
    const TStoredImage stored = OpenStoredImage(*m_tables.tblSounds);
    TfrmFixPopDialog dialog(window(), m_sound.RepairChannel(), m_prompts, stored.Size, stored.Read);
    if (m_prompts.ExecDialog(dialog) != QDialog::Accepted)
        return;
    TMMDSMixChannel* preview = m_sound.SampleChannel();
    // A preview streaming the sample stops before its blob is rewritten.
    if (preview && preview->Feed())
        preview->Stop();
    m_tables.ReplaceSound(sound, dialog.TrimmedSize, stored.Read);
    // Play Sample plays the repaired sample from now on.
    if (preview)
        LoadStoredSample(*preview, *m_tables.tblSounds);
}
