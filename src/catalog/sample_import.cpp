// Bringing sound files into the catalogue: each file in a new SoundCatalog
// row filed as "Unfiled" (a WAV as it is, any other format converted to
// one), with its node under "Unfiled".
#include "audio/sound_services.h"
#include "catalog/catalog_error.h"
#include "catalog/catalog_node.h"
#include "catalog/catalog_panel.h"
#include "catalog/frm_sound_dialog.h"
#include "catalog/sound_tree.h"
#include "exchange/sound_guard.h"
#include "exchange/sound_import.h"
#include "store/library_tables.h"
#include "ui/hourglass.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QFileInfo>

#include <cmath>

namespace {

// The progress bar's units per file: within a long file it moves with the
// decoding.
constexpr int kStepsPerFile = 100;

// One line of the closing message: the file and why it stayed out.
QString Reason(const QString& fileName, const EAmbitoneError& error)
{
    const QString why = QString::fromStdString(error.Message());
    return why.contains(fileName) ? why : fileName + QStringLiteral(": ") + why;
}

} // namespace

void TCatalogPanel::ImportSampleFiles(const QStringList& paths)
{
    if (!m_unfiledNode || !m_tables.tblSounds->Active())
        throw ECatalogError("The sample catalogue is not open.");
    THourglass hourglass;
    QStringList rejected, changed;
    std::unique_ptr<IProgress> progress;
    auto finish = [&] {
        progress.reset();
        // A file cancelled or refused half way takes its row back unannounced.
        tblSoundsAfterOpen(*m_tables.tblSounds);
        ReapplySearch();
        QString report;
        if (!changed.isEmpty())
            report = QStringLiteral("These files were converted:\n\n") + changed.join(QLatin1Char('\n'));
        if (!rejected.isEmpty())
            report += (report.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                      QStringLiteral("These files were not imported:\n\n") + rejected.join(QLatin1Char('\n'));
        if (!report.isEmpty())
            m_prompts.ShowMessage(report);
    };
    TSoundImportOptions options;
    if (m_evenLoudness)
        options.LoudnessLufs = ImportLoudnessLufs;
    progress =
        m_prompts.BeginProgress(QStringLiteral("Importing samples"), static_cast<int>(paths.size()) * kStepsPerFile);
    try {
        for (int i = 0; i < paths.size(); ++i) {
            const QString& path = paths[i];
            const QString fileName = QFileInfo(path).fileName();
            const QString line = QStringLiteral("Importing %1 (%2 of %3)").arg(fileName).arg(i + 1).arg(paths.size());
            if (!progress->Step(i * kStepsPerFile, line))
                break;
            // A sound of a kind not read is named with the reason; other
            // files pass unmentioned.
            if (!IsImportableSoundFile(fileName.toStdString()) && !IsUnreadSoundFile(fileName.toStdString()))
                continue;
            // Cancelling inside a file leaves nothing of it; the files done
            // stay.
            int shown = 0;
            auto within = [&](double done) {
                const int step = static_cast<int>(std::floor(done * kStepsPerFile));
                if (step <= shown || step >= kStepsPerFile)
                    return true;
                shown = step;
                return progress->Step(i * kStepsPerFile + step, line);
            };
            TImportedSound imported;
            try {
                imported = ImportSoundFile(m_tables, path.toStdString(), options, within);
            } catch (const ESoundImportError& e) {
                rejected << Reason(fileName, e);
                continue;
            } catch (const EPackageRoomError& e) {
                rejected << Reason(fileName, e);
                continue;
            }
            if (imported.SoundNo == 0)
                break; // cancelled
            if (!imported.Summary.empty())
                changed << QString::fromStdString(imported.Summary);
            auto* node = new TCatalogNode(QString::fromStdString(imported.Name),
                                          TCatalogNodeData{TBookmark{imported.SoundNo}, imported.SoundNo, false});
            m_unfiledNode->addChild(node);
            if (!m_unfiledNode->isExpanded())
                m_unfiledNode->setExpanded(true);
        }
        progress->Step(static_cast<int>(paths.size()) * kStepsPerFile, QString());
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TCatalogPanel::ImportSamplesExecute()
{
    TfrmSoundDialog dialog(window(), m_sound.WaveMixer(), m_prompts);
    dialog.chkEvenLoudness->setChecked(m_evenLoudness);
    if (m_prompts.ExecDialog(dialog) != QDialog::Accepted)
        return;
    SetEvenLoudness(dialog.chkEvenLoudness->isChecked());
    ImportSampleFiles(dialog.SelectedFiles);
}

void TCatalogPanel::FMDropFMDragDrop(const QStringList& paths)
{
    ImportSampleFiles(paths);
}
