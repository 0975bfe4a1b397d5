// The starter sounds and ambitones from the window: added on the first
// start of a new library; Help > Add Starter Sounds adds what the library
// lacks of them (the sounds and remade ambitones of a newer kit).
#include "app/frm_main.h"

#include "catalog/catalog_panel.h"
#include "exchange/starter_content.h"
#include "kit/starter_kit.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "store/library_tables.h"
#include "ui/hourglass.h"
#include "ui/prompts.h"

#include <QStatusBar>

#include <utility>
#include <vector>

void TfrmMain::AddStarterSoundsExecute()
{
    // Made first, a sound at a time with the window's events handled between
    // them: Cancel (or the end of the session) leaves everything as it was.
    std::vector<TKitSound> kit;
    {
        const std::unique_ptr<IProgress> progress =
            m_prompts->BeginProgress(QStringLiteral("Add Starter Sounds"), static_cast<int>(StarterKitSize()));
        for (size_t i = 0; i < StarterKitSize(); ++i) {
            if (!progress->Step(static_cast<int>(i), QStringLiteral("Making starter sound %1 of %2...")
                                                          .arg(i + 1)
                                                          .arg(StarterKitSize())))
                return;
            kit.push_back(MakeStarterSound(i));
        }
    }
    // The open scheme is written back first, as an import does, and opens
    // again should the store refuse the new content.
    m_schemePanel->StopForSchemeChange();
    const bool wasOpen = m_schemeList->OpenSchemeIndex() >= 0;
    if (wasOpen)
        m_schemePanel->UnloadScheme();
    TStarterContent added;
    try {
        THourglass busy;
        added = AddStarterContent(*m_tables, kit);
    } catch (...) {
        // The samples the store took back are not counted.
        m_catalog->tblSoundsAfterOpen(*m_tables->tblSounds);
        if (wasOpen) {
            m_tables->tblSchemes->GotoBookmark(m_schemeList->SelectedSchemeBookmark());
            m_schemePanel->LoadScheme();
        }
        throw;
    }
    m_catalog->AddStoredCategory(added.CategoryNo);
    std::vector<std::pair<TBookmark, QString>> schemes;
    for (int32_t schemeNo : added.SchemeNos) {
        m_tables->tblSchemes->GotoBookmark(TBookmark{schemeNo});
        schemes.emplace_back(TBookmark{schemeNo}, QString::fromStdString(m_tables->tblSchemesName->AsString()));
    }
    if (schemes.empty()) {
        // Nothing new to open: the scheme that was open opens again.
        if (wasOpen) {
            m_tables->tblSchemes->GotoBookmark(m_schemeList->SelectedSchemeBookmark());
            m_schemePanel->LoadScheme();
        }
        ShowStatus(
            added.SoundNos.empty()
                ? QStringLiteral("The library holds every starter sound and ambitone already.")
                : QStringLiteral("Added %1 starter sounds under \"Starter Sounds\".").arg(added.SoundNos.size()));
        return;
    }
    m_schemeList->AddStoredSchemes(schemes); // the first opens, ready to play
    ShowStatus(QStringLiteral("Added %1 starter sounds under \"Starter Sounds\" and %2 ambitones: "
                              "press Space to play \"%3\".")
                   .arg(added.SoundNos.size())
                   .arg(schemes.size())
                   .arg(schemes.front().second));
}
