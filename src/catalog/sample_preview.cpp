// The services on the sample selected in the tree: hearing it, deleting it
// from the catalogue and saving it as a WAV file.
#include "audio/ds_channel.h"
#include "audio/sound_services.h"
#include "audio/wave_export.h"
#include "catalog/catalog_error.h"
#include "catalog/catalog_node.h"
#include "catalog/catalog_panel.h"
#include "catalog/sound_tree.h"
#include "playback/stored_sample.h"
#include "store/library_tables.h"
#include "ui/prompts.h"

#include <QCheckBox>

#include <set>
#include <string>

namespace {

// The selected node when it is a sample, else nullptr.
QTreeWidgetItem* SelectedSample(const TSoundTree* tree, const TCatalogNodeData** nodeData)
{
    QTreeWidgetItem* node = tree->SelectedNode();
    *nodeData = node ? CatalogNodeData(node) : nullptr;
    return *nodeData && !(*nodeData)->IsCategory ? node : nullptr;
}

// The titles of the ambitones that have rows of this sample, as the row's
// own take or another, in list order.
QStringList SchemesUsing(TDatabase& database, TBookmark sound)
{
    const std::string isSound = "SoundNo = " + std::to_string(sound.RecordNo);
    std::set<int64_t> schemes, rows;
    TTable takes(database, "RowTakes");
    takes.SetFilter(isSound);
    takes.SetFiltered(true);
    takes.Open();
    const int rowNo = takes.ColumnIndex("RowNo");
    takes.ForEachRow([&](const TRowView& row) { rows.insert(row.Integer(rowNo)); });
    TTable data(database, "SchemeData");
    data.SetFilter(isSound);
    // Rows that hold it as a later take are found among all rows.
    data.SetFiltered(rows.empty());
    data.Open();
    const int schemeNo = data.ColumnIndex("SchemeNo"), soundNo = data.ColumnIndex("SoundNo"),
              dataNo = data.ColumnIndex("RecordNo");
    data.ForEachRow([&](const TRowView& row) {
        if (row.Integer(soundNo) == sound.RecordNo || rows.count(row.Integer(dataNo)))
            schemes.insert(row.Integer(schemeNo));
    });
    QStringList titles;
    if (schemes.empty())
        return titles;
    TTable list(database, "Schemes");
    list.Open();
    const int recordNo = list.ColumnIndex("RecordNo"), name = list.ColumnIndex("Name");
    list.ForEachRow([&](const TRowView& row) {
        if (schemes.count(row.Integer(recordNo))) {
            const std::string_view title = row.Text(name);
            titles << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        }
    });
    return titles;
}

} // namespace

void TCatalogPanel::LoadPreview(QTreeWidgetItem* node)
{
    const TCatalogNodeData* nodeData = CatalogNodeData(node);
    if (!nodeData || nodeData->IsCategory)
        return;
    m_tables.tblSounds->GotoBookmark(nodeData->Bookmark);
    if (!m_sound.SampleChannel())
        return; // no sound device: the row is still the current one
    LoadStoredSample(*m_sound.SampleChannel(), *m_tables.tblSounds);
    if (chkPlaySample->isChecked())
        m_sound.SampleChannel()->Play();
}

void TCatalogPanel::PlaySampleExecute()
{
    if (m_sound.SampleChannel())
        m_sound.SampleChannel()->Play();
}

void TCatalogPanel::DeleteSampleExecute()
{
    const TCatalogNodeData* nodeData = nullptr;
    QTreeWidgetItem* node = SelectedSample(SoundTree, &nodeData);
    if (!node)
        return;
    // The rows of the ambitones that use the sample go with it: say which.
    QString question = QStringLiteral("Remove '%1' from the sound catalog?").arg(node->text(0));
    const QStringList users = SchemesUsing(m_tables.Database, nodeData->Bookmark);
    if (!users.isEmpty())
        question += QStringLiteral("\n\nUsed in: ") + users.join(QStringLiteral(", "));
    if (!m_prompts.Confirm(question))
        return;
    // A preview streaming the sample stops before its blob goes.
    if (TMMDSMixChannel* preview = m_sound.SampleChannel(); preview && preview->Feed()) {
        preview->Stop();
        preview->SetFeed(nullptr);
    }
    m_tables.tblSounds->GotoBookmark(nodeData->Bookmark);
    m_tables.tblSounds->Delete();
    delete node;
    // Reloading drops the rows of the open scheme that used the sample.
    emit SampleDeleted();
}

void TCatalogPanel::ExportSampleExecute()
{
    const TCatalogNodeData* nodeData = nullptr;
    QTreeWidgetItem* node = SelectedSample(SoundTree, &nodeData);
    if (!node)
        return;
    TFileDialogOptions options;
    options.Filter = QStringLiteral("Windows Sound File (*.wav)");
    options.DefaultSuffix = QStringLiteral("wav");
    options.OverwritePrompt = true;
    options.MustExist = false;
    options.FileName = node->text(0);
    const QString path = m_prompts.SaveFileName(options);
    if (path.isEmpty())
        return;
    m_tables.tblSounds->GotoBookmark(nodeData->Bookmark);
    // The stored image stays as it is; the file says what it holds, also
    // after an ending-pop repair cut the sound short. It is read from its
    // blob in pieces: a long sample is never held whole.
    const TStoredImage image = OpenStoredImage(*m_tables.tblSounds);
    WriteWaveExport(path.toStdString(), image.Size, image.Read);
    emit StatusMessage(QStringLiteral("Exported the sample \"%1\" to \"%2\".").arg(node->text(0), path));
}
