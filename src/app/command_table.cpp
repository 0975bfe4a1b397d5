// The window's commands and menus, as data: one row per command with the
// panel handler it runs and the rule that enables it, and each menu as a
// list of command names.
#include "app/command_map.h"
#include "app/listening_options.h"
#include "app/frm_main.h"
#include "app/help_router.h"
#include "audio/sound_services.h"
#include "catalog/catalog_panel.h"
#include "catalog/sound_tree.h"
#include "music_page/music_page.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "store/library_tables.h"
#include "ui/error_guard.h"
#include "ui/panel_style.h"

#include <QAction>
#include <QListWidget>
#include <QTableWidget>
#include <QMenu>
#include <QMenuBar>

// Builds every window command into m_commands from one table, then adds what a row cannot express:
// initial check marks, properties, icons, the update hook and the Mute handler. It reads
// m_schemeList, m_schemePanel, m_catalog, m_musicPage, m_listening and m_prompts. The constructor
// therefore calls it after BuildWindow and after m_listening is made, and calls BuildMenus after
// it, since the menus name these commands.
void TfrmMain::BuildCommands()
{
    // Made first, because enabling rules such as Use Sample's and Randomize's look up their own
    // actions through m_commands each time they run.
    m_commands = new TCommandMap(this, m_prompts);
    // Copies of the panel pointers for the lambdas to capture by value, so each handler and rule
    // reaches its panel directly instead of through this.
    TSchemeListPanel* list = m_schemeList;
    TSchemePanel* scheme = m_schemePanel;
    TCatalogPanel* catalog = m_catalog;
    TMusicPage* music = m_musicPage;
    // Enabling rules shared by several rows below; each one asks its panel afresh every time it is
    // called.
    auto schemeSelected = [list] { return list->SchemeListCheck(); };
    auto highlighted = [scheme] { return scheme->HighlightedAvailable(); };
    auto sampleSelected = [catalog] { return catalog->SampleSelected(); };
    auto categorySelected = [catalog] { return catalog->CategorySelected(); };

    // Each row gives the command name, its group, the caption, a hint, the handler and, where
    // given, the enabling rule. The hint may hold two parts split at '|', and either part may be
    // empty, as in "|Play on until stopped."; {} leaves the hint empty. Rows whose actions are
    // later checked, toggled or read with isChecked end in true.
    const TCommand commands[] = {
        {"NewScheme", "Scheme", "New", {}, [list] { list->NewSchemeExecute(); }},
        {"RenameScheme", "Scheme", "Rename", {}, [list] { list->RenameSchemeExecute(); }, schemeSelected},
        {"DeleteScheme", "Scheme", "Delete", {}, [list] { list->DeleteSchemeExecute(); }, schemeSelected},
        {"ExportAmbitone", "Scheme", "Export...", "Export|Export the selected Ambitone.",
         [this] { ExportAmbitoneExecute(); }, schemeSelected},
        {"ImportAmbitone", "Scheme", "Import...", "Import|Import a Ambitone.", [this] { ImportAmbitoneExecute(); }},
        {"UseSample", "Samples", "Use Sample", "|Place selected sample into the current ambitone.",
         [=] { scheme->UseSampleExecute(catalog->SelectedSampleBookmark()); },
         [=, this] {
             // The tooltip says what is missing while the command cannot be had.
             const bool open = schemeSelected(), sample = sampleSelected();
             // The rule runs at every update, so the tooltip follows the state. With no scheme
             // selected, the first text shows even while a sample is selected; only with both does
             // the plain description return. BuildMenus makes the Samples menu and its pop-up show
             // tooltips for this.
             m_commands->Action("UseSample")
                 ->setToolTip(!open     ? QStringLiteral("No ambitone is open: open or make one under Titles first.")
                              : !sample ? QStringLiteral("No sample is selected: select one in the library first.")
                                        : QStringLiteral("Place selected sample into the current ambitone."));
             return open && sample;
         }},
        {"RemoveSample", "Scheme", "Remove", {}, [scheme] { scheme->RemoveSampleExecute(); }, highlighted},
        {"RenameRowSample", "Scheme", "Rename Sample", "|Rename the selected row's sample in the library.",
         [scheme] { scheme->txtEditNameDblClick(); }, highlighted},
        {"ClearAllSchemeSamples", "Scheme", "Clear", {}, [scheme] { scheme->ClearAllSchemeSamplesExecute(); },
         [scheme] { return scheme->RowCount() > 0; }},
        {"MuteSchemeSample", "Scheme", "Mute", {}, {}, highlighted, true},  // its handler takes the check mark
        {"SoloSchemeSample", "Scheme", "Solo", {}, [scheme] { scheme->SoloSchemeSampleExecute(); }, highlighted},
        {"UnmuteAllSchemeSample", "Scheme", "Unmute All", {}, [scheme] { scheme->UnmuteAllSchemeSampleExecute(); }},
        {"RandomizeSample", "Scheme", "Randomize", {}, [scheme] { scheme->RandomizeSampleExecute(); },
         [this, scheme] { return scheme->RandomizeSampleUpdate(m_commands->Action("RandomizeSample")); }, true},
        {"RepeatOnPlay", "Location", "Repeat on Play", {}, [scheme] { scheme->RepeatOnPlayExecute(); }, highlighted},
        {"SetSoundPattern", "Location", "Pattern", "Set sound pattern", [scheme] { scheme->SetSoundPatternExecute(); },
         highlighted},
        {"RowVariation", "Scheme", "Variation...",
         "Variation|Set the sample's level, how its firings are timed and how each one varies.",
         [scheme] { scheme->VariationExecute(); }, highlighted},
        {"RowTakes", "Scheme", "Takes...",
         "Takes|Choose the samples the row picks from at each firing, and how it picks them.",
         [scheme] { scheme->TakesExecute(); }, highlighted},
        {"SchemeSettings", "Scheme", "Settings...",
         "Ambitone Settings|Choose the room the ambitone sounds in and how Play and Stop fade it in and out.",
         [scheme] { scheme->SchemeSettingsExecute(); }, [list] { return list->OpenSchemeIndex() >= 0; }},
        {"RenderToFile", "Scheme", "Render to File...",
         "Render|Mix the open scheme to a WAV, FLAC or Ogg Vorbis file.", [this] { RenderToFileExecute(); },
         [list] { return list->OpenSchemeIndex() >= 0; }},
        {"PlayScheme", "Scheme", "Play", {}, [scheme] { scheme->PlaySchemeExecute(); }, {}, true},
        {"StopScheme", "Scheme", "Stop", {}, [scheme] { scheme->StopSchemeExecute(); }},
        {"PlaySchemeSample", "Scheme", "Play Sample", {}, [scheme] { scheme->PlaySchemeSampleExecute(); }, highlighted},
        {"SampleFixEndingPop", "Scheme", "Fix Ending Pop", "Remove the pop from the end of a sound sample.",
         [this, scheme] { scheme->SampleFixEndingPopExecute(m_sound->RepairChannel()); },
         [scheme] { return scheme->SampleFixEndingPopUpdate(); }},
        {"FixEndingPop", "Samples", "Fix Ending Pop", "|Edit the sample, and remove any ending pops.",
         [catalog] { catalog->FixEndingPopExecute(); }, sampleSelected},
        {"NewCategory", "Samples", "New", "New Category|Create a new sample category.",
         [catalog] { catalog->NewCategoryExecute(0); }},
        {"NewSubCategory", "Samples", "New Sub", "New Subcategory|Create a new sample sub-category.",
         [catalog] { catalog->NewCategoryExecute(1); }, [catalog] { return catalog->SubCategoryAllowed(); }},
        {"RemoveCategory", "Samples", "Remove", {}, [catalog] { catalog->RemoveCategoryExecute(); }, categorySelected},
        {"ImportSamples", "Samples", "Import Samples...", "|Import sounds into the sample catalog.",
         [catalog] { catalog->ImportSamplesExecute(); }},
        {"PlaySample", "Samples", "Play Sample", "Play|Play the selected sound sample.",
         [catalog] { catalog->PlaySampleExecute(); }, sampleSelected},
        {"DeleteSample", "Samples", "Delete", "|Remove the selected sample from the sound catalog.",
         [catalog] { catalog->DeleteSampleExecute(); }, sampleSelected},
        {"ExportSample", "Samples", "Export Sample...", "Export|Export the selected sound sample to a Windows sound file.",
         [catalog] { catalog->ExportSampleExecute(); }, sampleSelected},
        {"ImportCategory", "Samples", "Import...", "Import Category|Import a Ambitone category.",
         [catalog] { catalog->ImportCategoryExecute(); }},
        {"ExportCategory", "Samples", "Export...", "Export Category|Export the selected Ambitone category.",
         [catalog] { catalog->ExportCategoryExecute(); }, categorySelected},
        {"NewPlayList", "Playlist", "New", {}, [music] { music->NewPlayListExecute(); }},
        {"RemovePlayList", "Playlist", "Remove", {}, {}, [] { return false; }}, // play lists stay
        {"InsertNewSong", "Playlist", "New", {}, [music] { music->InsertNewSongExecute(); },
         [music] { return music->PlayListSelected(); }},
        {"RemoveSong", "Playlist", "Delete", {}, [music] { music->RemoveSongExecute(); },
         [music] { return music->PlayListSelected(); }},
        {"PlaySongSample", "Playlist", "Play", {}, [music] { music->PlaySongSampleExecute(); },
         [music] { return music->PlaySongSampleUpdate(); }},
        {"StopSongSample", "Playlist", "Stop", {}, [music] { music->StopSongSampleExecute(); },
         [music] { return music->StopSongSampleUpdate(); }},
        {"Headphones", "Options", "Headphones (3D audio)",
         "|Render the scene for headphones: sounds behind, above and beside you are heard there.",
         [this] { m_listening->SetHeadphones(m_commands->Action("Headphones")->isChecked()); },
         [this] { return m_listening->UpdateHeadphones(m_commands->Action("Headphones")); }, true},
        {"KeepPlaying", "Options", "Keep Playing When Switching",
         "|Opening another ambitone while one plays crossfades into it instead of stopping.",
         [this] { SetKeepPlaying(m_commands->Action("KeepPlaying")->isChecked()); }, {}, true},
        {"Sleep0", "Options", "Off", "|Play on until stopped.", [this] { SetSleepTimer(0); }, {}, true},
        {"Sleep15", "Options", "15 Minutes", "|Fade out and stop in 15 minutes.", [this] { SetSleepTimer(15); }, {},
         true},
        {"Sleep30", "Options", "30 Minutes", "|Fade out and stop in 30 minutes.", [this] { SetSleepTimer(30); }, {},
         true},
        {"Sleep45", "Options", "45 Minutes", "|Fade out and stop in 45 minutes.", [this] { SetSleepTimer(45); }, {},
         true},
        {"Sleep60", "Options", "60 Minutes", "|Fade out and stop in an hour.", [this] { SetSleepTimer(60); }, {},
         true},
        {"Sleep90", "Options", "90 Minutes", "|Fade out and stop in an hour and a half.",
         [this] { SetSleepTimer(90); }, {}, true},
        {"ViewAmbitone", "View", "Ambitone", "|Show the ambitones and the sample library.",
         [this] { ShowPage(0); }, {}, true},
        {"ViewMusic", "View", "Musical Environment", "|Show the music play lists.", [this] { ShowPage(1); }, {},
         true},
        {"HelpContents", "Help", "&Contents", {}, [this] { HelpContentsExecute(); }},
        {"GettingStarted", "Help", "Getting Started", "|The first ten minutes with Ambitone.",
         [this] { m_helpRouter->ShowContext(hcGettingStarted); }},
        {"AddStarterSounds", "Help", "Add Starter Sounds",
         "|Add the starter sounds and ambitones the library lacks, beside everything in it.",
         [this] { AddStarterSoundsExecute(); }, [this] { return m_tables->tblSounds->Active(); }},
        {"AboutAmbitone", "Help", "About...", {}, [this] { AboutAmbitoneExecute(); }},
    };
    for (const TCommand& command : commands)
        m_commands->Add(command);
    // Exit1 is added apart from the table, with a second argument of false that no table row
    // passes.
    m_commands->Add({"Exit1", "", "Exit", {}, [this] { Exit1Click(); }}, false);
    // These first check marks match the starting state: the Ambitone page, and no sleep timer.
    // ShowPage and SetSleepTimer keep them in step from then on.
    m_commands->Action("ViewAmbitone")->setChecked(true);
    m_commands->Action("Sleep0")->setChecked(true);
    // The tags carry the same 0 and 1 that the two rows pass to NewCategoryExecute.
    m_commands->Action("NewCategory")->setProperty("tag", 0);
    m_commands->Action("NewSubCategory")->setProperty("tag", 1);
    // F1 on these menu items opens their own topics.
    m_commands->Action("Headphones")->setProperty("helpContext", hcListening);
    m_commands->Action("KeepPlaying")->setProperty("helpContext", hcRoomsAndFades);
    m_commands->Action("SchemeSettings")->setProperty("helpContext", hcRoomsAndFades);
    // These are the same six minute counts as the Sleep rows. SetSleepTimer and the sleep timer's
    // OnChanged walk this list too, so a new choice needs a row here and an entry in each of these
    // lists.
    for (int choice : {0, 15, 30, 45, 60, 90})
        m_commands->Action(QStringLiteral("Sleep%1").arg(choice))->setProperty("helpContext", hcSleepTimer);
    m_commands->Action("PlayScheme")->setIcon(TransportIcon(true));
    m_commands->Action("StopScheme")->setIcon(TransportIcon(false));
    // Stored as BeforeUpdate on the map. ActionList1Update enables the scheme panel only while a
    // scheme is selected, refreshes its empty hint and updates the music page's enabling.
    m_commands->BeforeUpdate = [this] { ActionList1Update(); };
    // The scheme panel receives the Play and Stop actions themselves. Play is checkable, and
    // WirePanels follows its toggled signal to turn the sleep timer off when the scene stops.
    scheme->BindTransport(m_commands->Action("PlayScheme"), m_commands->Action("StopScheme"));
    // The Mute row has no handler, since a row's handler takes no argument. Its triggered signal
    // brings the new check state, which is passed here to MuteSchemeSampleExecute, with Guarded
    // reporting any failure through m_prompts.
    QAction* mute = m_commands->Action("MuteSchemeSample");
    connect(mute, &QAction::triggered, this,
            [this, scheme](bool checked) { Guarded(m_prompts, [&] { scheme->MuteSchemeSampleExecute(checked); }); });
}

// Lays the commands out as menus and pop-ups by name. A menu line is a command name, "-" for a
// separator, or a title with its own list for a submenu, as with Frequency, Category and Stop
// After. Fill adds lines to an existing menu; Popup builds a named menu, returns it and attaches
// it to the given widget, or to none when that is nullptr. Every name must have been added in
// BuildCommands.
void TfrmMain::BuildMenus()
{
    // Used twice, for the Title menu and for the scheme list's pop-up, so both stay alike.
    const std::vector<TMenuLine> titles = {"NewScheme", "RenameScheme", "DeleteScheme", "-", "ExportAmbitone",
                                           "ImportAmbitone"};
    const std::vector<TMenuLine> ambitone = {
        "PlayScheme", "StopScheme", "-",
        "PlaySchemeSample", "RenameRowSample", "RemoveSample", "-", "SetSoundPattern",
        {"Frequency", {"RandomizeSample", "RepeatOnPlay"}}, "RowVariation", "RowTakes", "-", "MuteSchemeSample",
        "SoloSchemeSample", "UnmuteAllSchemeSample", "-", "SampleFixEndingPop", "-", "ClearAllSchemeSamples", "-",
        "SchemeSettings", "RenderToFile"};
    // Shared by the Samples menu and the sound tree's pop-up.
    const std::vector<TMenuLine> samples = {
        "PlaySample", "UseSample", "DeleteSample", "-",
        {"Category", {"NewCategory", "NewSubCategory", "RemoveCategory", "-", "ImportCategory", "ExportCategory"}},
        "-", "FixEndingPop", "-", "ImportSamples", "ExportSample"};
    // The rows' pop-up holds the Ambitone menu's row commands, without the transport, Pattern,
    // Frequency, Settings and Render.
    const std::vector<TMenuLine> schemePopup = {"PlaySchemeSample", "RenameRowSample", "RemoveSample", "-",
                                                "RowVariation", "RowTakes", "-",
                                                "MuteSchemeSample",
                                                "SoloSchemeSample", "UnmuteAllSchemeSample", "-",
                                                "SampleFixEndingPop", "-", "ClearAllSchemeSamples"};

    QMenuBar* bar = menuBar();
    // The File menu holds Exit1 alone.
    m_commands->Fill(bar->addMenu(QStringLiteral("&File")), {"Exit1"});
    m_commands->Fill(bar->addMenu(QStringLiteral("&Title")), titles);
    m_commands->Fill(bar->addMenu(QStringLiteral("&Ambitone")), ambitone);
    QMenu* samplesMenu = bar->addMenu(QStringLiteral("&Samples"));
    samplesMenu->setToolTipsVisible(true); // why Use Sample cannot be had
    m_commands->Fill(samplesMenu, samples);
    m_commands->Fill(bar->addMenu(QStringLiteral("&View")), {"ViewAmbitone", "ViewMusic"});
    // Options is filled in steps so that the device submenu from m_listening sits between
    // Headphones and the separator before Keep Playing.
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setToolTipsVisible(true); // why Headphones cannot be had
    m_commands->Fill(options, {"Headphones"});
    options->addMenu(m_listening->DeviceMenu(options));
    options->addSeparator();
    m_commands->Fill(options, {"KeepPlaying"});
    m_commands->Fill(options,
                     {{"Stop After", {"Sleep0", "-", "Sleep15", "Sleep30", "Sleep45", "Sleep60", "Sleep90"}}});
    m_commands->Fill(bar->addMenu(QStringLiteral("&Help")), {"HelpContents", "GettingStarted", "-", "AddStarterSounds", "-", "AboutAmbitone"});

    // Each pop-up is registered under its own name and attached to its widget: the scheme list,
    // the sound tree, the play list and the song grid.
    m_commands->Popup("SchemeListPopup", titles, m_schemeList->SchemeList);
    // Tooltips are turned on so that this pop-up, like the Samples menu, shows why Use Sample is
    // off.
    m_commands->Popup("SamplePopup", samples, m_catalog->SoundTree)->setToolTipsVisible(true);
    // Remove stays disabled here, since its rule always returns false.
    m_commands->Popup("PlayListPopup", {"NewPlayList", "RemovePlayList"}, m_musicPage->PlayList);
    // The music page receives the four song actions themselves, the same ones its pop-up lists
    // next.
    m_musicPage->BindSongCommands(m_commands->Action("PlaySongSample"), m_commands->Action("StopSongSample"),
                                  m_commands->Action("InsertNewSong"), m_commands->Action("RemoveSong"));
    m_commands->Popup("MusicPopup", {"PlaySongSample", "StopSongSample", "InsertNewSong", "RemoveSong"},
                      m_musicPage->SongGrid);
    // The rows' pop-ups hang on the rows, which come and go with the scheme.
    m_schemePanel->BindRowCommands(m_commands->Popup("SchemePopup", schemePopup, nullptr),
                                   m_commands->Popup("FreqPopup", {"RandomizeSample", "RepeatOnPlay", "RowVariation"}, nullptr),
                                   m_commands->Action("MuteSchemeSample"), m_commands->Action("SetSoundPattern"));
}
