// Scheme packages from the window: exporting the open scheme, and importing
// a package as a new scheme that opens at once.
#include "app/frm_main.h"

#include "catalog/catalog_panel.h"
#include "exchange/package_exchange.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "store/library_tables.h"
#include "store/table.h"
#include "ui/export_dialog.h"
#include "ui/hourglass.h"
#include "ui/prompts.h"

#include <QFileInfo>
#include <QProgressBar>

#include <exception>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace {

TFileDialogOptions SchemeFiles(const QString& title)
{
    return FileDialogOptions(title, QStringLiteral("Ambitone (*.amx)"), QStringLiteral("amx"));
}

// A package larger than the program keeps is no damage: said as it is.
QString NotImported(const QString& path, const EPackageLimitError& e)
{
    return QStringLiteral("\"%1\" was not imported. %2")
        .arg(QFileInfo(path).fileName(), QString::fromStdString(e.Message()));
}

} // namespace

void TfrmMain::ExportAmbitoneExecute()
{
    const QString title = m_schemeList->SelectedSchemeTitle();
    if (title.isEmpty() && m_schemeList->SelectedSchemeIndex() < 0)
        return;
    TFileDialogOptions options = SchemeFiles(QStringLiteral("Export Ambitone"));
    options.FileName = title;
    const QString path = m_prompts->SaveFileName(options);
    if (path.isEmpty())
        return;
    if (m_schemePanel->WriteSchemePackage(path, title))
        ShowStatus(QStringLiteral("Exported the ambitone \"%1\" to \"%2\".").arg(title, path));
}

void TfrmMain::ImportAmbitoneExecute()
{
    const QString path = m_prompts->OpenFileName(SchemeFiles(QStringLiteral("Import Ambitone")));
    if (!path.isEmpty())
        ReadSchemePackage(path);
}

void TfrmMain::ReadSchemePackage(const QString& path)
{
    const QString corrupt = QStringLiteral("The import file is corrupt, or is not a Ambitone file.");
    THourglass hourglass;
    // The package is read through once, keeping nothing, before anything
    // changes: a damaged file leaves the open scheme open and playing. The
    // second reading makes the rows, an image at a time.
    std::unique_ptr<TPackageFileSource> source;
    std::unique_ptr<TfrmExportDialog> progress;
    int count = 0;
    try {
        source = std::make_unique<TPackageFileSource>(path.toStdString());
        TSchemePackageReader check(*source);
        CheckRoomForContent(check.ContentSize(), FileSystemFreeSpace(m_tables->Database.Directory()));
        count = check.Header().EntryCount;
        progress = std::make_unique<TfrmExportDialog>(this, QStringLiteral("Import Ambitone"), 2 * count);
        progress->show();
        TSchemePackageEntry entry;
        while (check.NextEntry(entry)) {
            progress->Step(check.Index(), QString::fromStdString(entry.SampleName));
            check.PassImage([&](std::span<const uint8_t>) { progress->Poll(); });
        }
        // The takes' own samples follow the entries, and are checked too;
        // the bar makes room for them.
        TSchemeTakeImage image;
        while (check.NextTakeImage(image)) {
            count = check.Index() + 1;
            progress->Progress->setMaximum(2 * count);
            progress->Step(check.Index(), QString::fromStdString(image.SampleName));
            check.PassImage([&](std::span<const uint8_t>) { progress->Poll(); });
        }
        source->Rewind();
    } catch (const EProgressCancelled&) {
        return;
    } catch (const EPackageRoomError& e) {
        m_prompts->ShowWarning(QString::fromStdString(e.Message()));
        return;
    } catch (const EPackageLimitError& e) {
        m_prompts->ShowWarning(NotImported(path, e));
        return;
    } catch (const std::exception&) {
        m_prompts->ShowWarning(corrupt);
        return;
    }
    // The open scheme is stored while the Schemes cursor is on its row.
    m_schemePanel->StopForSchemeChange();
    const bool wasOpen = m_schemeList->OpenSchemeIndex() >= 0;
    if (wasOpen)
        m_schemePanel->UnloadScheme();
    TImportedScheme imported;
    std::string title;
    // The sample count is shown once the import ends, not repainted at
    // every post.
    TTable& sounds = *m_tables->tblSounds;
    const TTable::TEvent counted = std::exchange(sounds.AfterPost, nullptr);
    struct TRestore {
        TTable& Table;
        const TTable::TEvent& Event;
        ~TRestore() { Table.AfterPost = Event; }
    } restore{sounds, counted};
    try {
        TSchemePackageReader reader(*source);
        title = reader.Header().Title;
        imported = ImportSchemeIntoStore(*m_tables, reader, [&](int index, const std::string& name) {
            progress->Step(count + index, QString::fromStdString(name));
        });
    } catch (const std::exception& e) {
        // Nothing was added; the scheme that was open opens again, from
        // its own row (the refreshed tables left the cursor elsewhere).
        progress->hide();
        if (wasOpen) {
            m_tables->tblSchemes->GotoBookmark(m_schemeList->SelectedSchemeBookmark());
            m_schemePanel->LoadScheme();
        }
        // Cancelled, nothing to say; a full disk, a quota or a lock is no
        // fault of the file.
        if (dynamic_cast<const EProgressCancelled*>(&e))
            return;
        const bool store = dynamic_cast<const EStoreUnavailableError*>(&e) != nullptr;
        m_prompts->ShowWarning(store ? QString::fromStdString(e.what()) : corrupt);
        return;
    }
    source.reset();
    m_catalog->tblSoundsAfterOpen(sounds);
    std::vector<std::pair<QString, int32_t>> samples;
    for (size_t i = 0; i < imported.SoundNos.size(); ++i)
        samples.emplace_back(QString::fromStdString(imported.SampleNames[i]), imported.SoundNos[i]);
    m_catalog->AddUnfiledSamples(samples);
    // On the new scheme's row, the loop display shows the package's loop.
    m_tables->tblSchemes->GotoBookmark(TBookmark{imported.SchemeNo});
    m_schemeList->AddImportedScheme(TBookmark{imported.SchemeNo}, QString::fromStdString(title));
}
