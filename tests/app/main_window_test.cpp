// The shell: first run, start-up from existing tables, the command map and its
// enabling rules, hints, timers, settings and the error guard.
#include "support/window_driver.h"

#include "app/command_map.h"
#include "app/help_router.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/mixer_errors.h"
#include "audio/sound_services.h"
#include "catalog/catalog_panel.h"
#include "playback/scheduler.h"
#include "playback/sleep_timer.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_panel.h"
#include "store/database.h"
#include "store/library_tables.h"
#include "support/wave_image.h"
#include "ui/accessible.h"
#include "ui/hints.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/mixer_slider.h"
#include "ui/window_settings.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QCheckBox>
#include <QFile>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <functional>
#include <sstream>

namespace {

// Appends a scheme row with the given name and loop period and posts it to the table.
void AddScheme(TLibraryTables& tables, const std::string& name, int loopPeriod)
{
    tables.tblSchemes->Append();
    tables.tblSchemesName->SetAsString(name);
    tables.tblSchemesLoopPeriod->SetAsInteger(loopPeriod);
    tables.tblSchemes->Post();
}

} // namespace

using TMainWindowTest = TWindowTest;


// A first run starts with no data directory. Opening the window must create the database file and
// all six tables, show no error, and start with empty lists, no open scheme and no selected row.
TEST_F(TMainWindowTest, FirstRunCreatesTheDataDirectoryAndSixTables)
{
    ASSERT_FALSE(std::filesystem::exists(DataDir));
    TfrmMain& form = Open();
    EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << Prompts.Texts("error").join("; ").toStdString();
    EXPECT_TRUE(std::filesystem::exists(DataDir / "Ambitone.db"));
    for (const char* table : {"Schemes", "SchemeData", "SoundCatalog", "SoundCategory", "PlayListNames",
                              "MusicPlayList"})
        EXPECT_TRUE(Tables().Database.TableExists(table)) << table;
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 0);
    EXPECT_EQ(Ui().Find<QListWidget>("PlayList")->count(), 0);
    EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), -1);
    EXPECT_EQ(Window->SchemePanel().SelectedRow(), -1);
    EXPECT_EQ(Ui().Find<TLedNumber>("lblLoopLength")->Value(), 0);
    EXPECT_EQ(form.windowTitle(), "Ambitone");
    Ui().Update();
    EXPECT_FALSE(Ui().Find("PropGroup")->isEnabled());
    // The scheme data table has filtering switched on with an empty filter.
    EXPECT_EQ(Tables().tblData->Filter(), "");
    EXPECT_TRUE(Tables().tblData->Filtered());
}

// The first block writes three schemes and one play list. Resetting the window closes it, and the
// second Open reads the tables back.
TEST_F(TMainWindowTest, StartUpListsSchemesInRecordOrderWithTheCursorOnTheLast)
{
    {
        Open();
        AddScheme(Tables(), "Rain", 60);
        AddScheme(Tables(), "Harbour", 180);
        AddScheme(Tables(), "Forest", 120);
        Tables().tblPlayList->Append();
        Tables().tblPlayListName->SetAsString("Evening");
        Tables().tblPlayList->Post();
        Window.reset();
    }
    Open();
    ASSERT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 3);
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->item(0)->text(), "Rain");
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->item(2)->text(), "Forest");
    EXPECT_TRUE(Ui().Find<QListWidget>("SchemeList")->selectedItems().isEmpty());
    // The table cursor rests on the last record, so its name and loop length (120) are shown.
    // Still, no item is selected and no scheme counts as open.
    EXPECT_EQ(Tables().tblSchemesName->AsString(), "Forest");
    EXPECT_EQ(Ui().Find<TLedNumber>("lblLoopLength")->Value(), 120);
    EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), -1);
    ASSERT_EQ(Ui().Find<QListWidget>("PlayList")->count(), 1);
    EXPECT_EQ(Ui().Find<QListWidget>("PlayList")->item(0)->text(), "Evening");
    // Each item carries the bookmark of its own row.
    Tables().tblSchemes->GotoBookmark(TSchemeListPanel::ItemBookmark(Ui().Find<QListWidget>("SchemeList")->item(1)));
    EXPECT_EQ(Tables().tblSchemesName->AsString(), "Harbour");
}

// A database is first created, then the window is closed.
TEST_F(TMainWindowTest, AStartUpFailureIsShownAndTheWindowOpensWithWhatWasDone)
{
    {
        Open();
        Window.reset();
    }
    // Schemes present but another table gone: nothing is created, opening fails.
    sqlite3* db = nullptr;
    // SQLite matches table names without regard to case, so dropping soundcatalog removes
    // SoundCatalog.
    ASSERT_EQ(sqlite3_open((DataDir / "Ambitone.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE soundcatalog", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // Because the Schemes table exists, no tables are created and opening SoundCatalog fails.
    // Exactly one error names it. Tables opened before the failure stay active, and the steps
    // after it are skipped.
    Open();
    QStringList errors = Prompts.Texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("SoundCatalog", Qt::CaseInsensitive)) << errors[0].toStdString();
    EXPECT_FALSE(Tables().Database.TableExists("SoundCatalog"));
    EXPECT_TRUE(Tables().tblSchemes->Active());
    EXPECT_TRUE(Tables().tblData->Active());
    EXPECT_FALSE(Tables().tblCategory->Active()); // the steps after the failure were skipped
}

TEST_F(TMainWindowTest, EveryActionHasItsCaptionAndCategory)
{
    Open();
    struct TRow {
        const char* Name;
        const char* Category;
        const char* Caption;
    };
    const TRow rows[] = {
        {"NewScheme", "Scheme", "New"},
        {"RenameScheme", "Scheme", "Rename"},
        {"DeleteScheme", "Scheme", "Delete"},
        {"ExportAmbitone", "Scheme", "Export..."},
        {"ImportAmbitone", "Scheme", "Import..."},
        {"UseSample", "Samples", "Use Sample"},
        {"RemoveSample", "Scheme", "Remove"},
        {"RenameRowSample", "Scheme", "Rename Sample"},
        {"ClearAllSchemeSamples", "Scheme", "Clear"},
        {"MuteSchemeSample", "Scheme", "Mute"},
        {"SoloSchemeSample", "Scheme", "Solo"},
        {"UnmuteAllSchemeSample", "Scheme", "Unmute All"},
        {"RandomizeSample", "Scheme", "Randomize"},
        {"RepeatOnPlay", "Location", "Repeat on Play"},
        {"SetSoundPattern", "Location", "Pattern"},
        {"RowVariation", "Scheme", "Variation..."},
        {"RowTakes", "Scheme", "Takes..."},
        {"SchemeSettings", "Scheme", "Settings..."},
        {"RenderToFile", "Scheme", "Render to File..."},
        {"PlayScheme", "Scheme", "Play"},
        {"StopScheme", "Scheme", "Stop"},
        {"PlaySchemeSample", "Scheme", "Play Sample"},
        {"SampleFixEndingPop", "Scheme", "Fix Ending Pop"},
        {"FixEndingPop", "Samples", "Fix Ending Pop"},
        {"NewCategory", "Samples", "New"},
        {"NewSubCategory", "Samples", "New Sub"},
        {"RemoveCategory", "Samples", "Remove"},
        {"ImportSamples", "Samples", "Import Samples..."},
        {"PlaySample", "Samples", "Play Sample"},
        {"DeleteSample", "Samples", "Delete"},
        {"ExportSample", "Samples", "Export Sample..."},
        {"ImportCategory", "Samples", "Import..."},
        {"ExportCategory", "Samples", "Export..."},
        {"NewPlayList", "Playlist", "New"},
        {"RemovePlayList", "Playlist", "Remove"},
        {"InsertNewSong", "Playlist", "New"},
        {"RemoveSong", "Playlist", "Delete"},
        {"PlaySongSample", "Playlist", "Play"},
        {"StopSongSample", "Playlist", "Stop"},
        {"Headphones", "Options", "Headphones (3D audio)"},
        {"KeepPlaying", "Options", "Keep Playing When Switching"},
        {"Sleep0", "Options", "Off"},
        {"Sleep15", "Options", "15 Minutes"},
        {"Sleep30", "Options", "30 Minutes"},
        {"Sleep45", "Options", "45 Minutes"},
        {"Sleep60", "Options", "60 Minutes"},
        {"Sleep90", "Options", "90 Minutes"},
        {"ViewAmbitone", "View", "Ambitone"},
        {"ViewMusic", "View", "Musical Environment"},
        {"HelpContents", "Help", "&Contents\tF1"},
        {"GettingStarted", "Help", "Getting Started"},
        {"AddStarterSounds", "Help", "Add Starter Sounds"},
        {"AboutAmbitone", "Help", "About..."},
    };
    // The counts must match and every row must be found, so each action is listed here and there
    // are no extra actions.
    EXPECT_EQ(Window->Commands().Actions().size(), std::size(rows));
    for (const TRow& row : rows) {
        QAction* action = Ui().Action(row.Name);
        ASSERT_NE(action, nullptr) << row.Name;
        EXPECT_EQ(action->text(), row.Caption) << row.Name;
        EXPECT_EQ(action->property("category").toString(), row.Category) << row.Name;
    }
    EXPECT_TRUE(Ui().Action("MuteSchemeSample")->isCheckable());
    // HintLongPart gives the long part of a hint, which is the part used as the status tip. The
    // tool tip below holds the short part.
    EXPECT_EQ(HintLongPart(Ui().Action("UseSample")->statusTip()), "Place selected sample into the current ambitone.");
    EXPECT_EQ(Ui().Action("ExportCategory")->toolTip(), "Export Category");
}

TEST_F(TMainWindowTest, MenusHoldTheirItemsInOrder)
{
    Open();
    // In these lists "-" is a separator and a bracketed name is a submenu, which SubMenu then
    // opens by its title.
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().TopMenu("File")), QStringList({"Exit1"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().TopMenu("Title")),
              QStringList({"NewScheme", "RenameScheme", "DeleteScheme", "-", "ExportAmbitone", "ImportAmbitone"}));
    QMenu* ambitone = Ui().TopMenu("Ambitone");
    EXPECT_EQ(TWindowDriver::MenuItems(ambitone),
              QStringList({"PlayScheme", "StopScheme", "-", "PlaySchemeSample", "RenameRowSample", "RemoveSample", "-",
                           "SetSoundPattern", "[Frequency]", "RowVariation", "RowTakes",
                           "-", "MuteSchemeSample", "SoloSchemeSample", "UnmuteAllSchemeSample", "-",
                           "SampleFixEndingPop", "-", "ClearAllSchemeSamples", "-", "SchemeSettings",
                           "RenderToFile"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().SubMenu(ambitone, "Frequency")), QStringList({"RandomizeSample", "RepeatOnPlay"}));
    const QStringList samples = {"PlaySample", "UseSample",    "DeleteSample",  "-", "[Category]", "-",
                                 "FixEndingPop", "-", "ImportSamples", "ExportSample"};
    const QStringList category = {"NewCategory", "NewSubCategory", "RemoveCategory", "-", "ImportCategory",
                                  "ExportCategory"};
    // The Samples menu and the sample popup share one list, so the popup must hold the same items
    // in the same order.
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().TopMenu("Samples")), samples);
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().SubMenu(Ui().TopMenu("Samples"), "Category")), category);
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().TopMenu("Options")),
              QStringList({"Headphones", "[Output Device]", "-", "KeepPlaying", "[Stop After]"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().TopMenu("Help")), QStringList({"HelpContents", "GettingStarted", "-", "AddStarterSounds", "-", "AboutAmbitone"}));

    EXPECT_EQ(TWindowDriver::MenuItems(Ui().Popup("SchemeListPopup")),
              QStringList({"NewScheme", "RenameScheme", "DeleteScheme", "-", "ExportAmbitone", "ImportAmbitone"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().Popup("SchemePopup")),
              QStringList({"PlaySchemeSample", "RenameRowSample", "RemoveSample", "-", "RowVariation", "RowTakes", "-",
                           "MuteSchemeSample",
                           "SoloSchemeSample", "UnmuteAllSchemeSample", "-", "SampleFixEndingPop", "-",
                           "ClearAllSchemeSamples"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().Popup("FreqPopup")),
              QStringList({"RandomizeSample", "RepeatOnPlay", "RowVariation"}));
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().Popup("SamplePopup")), samples);
    EXPECT_EQ(TWindowDriver::MenuItems(Ui().SubMenu(Ui().Popup("SamplePopup"), "Category")), category);
}

// A scheme row exists, but no scheme is open, so commands that need an open scheme or a selected
// row stay off. Commands that need nothing are on.
TEST_F(TMainWindowTest, EnablingFollowsTheSelection)
{
    Open();
    AddScheme(Tables(), "Rain", 60);
    for (const char* command : {"RenameScheme", "DeleteScheme", "ExportAmbitone", "RemoveSample", "PlaySchemeSample",
                                "MuteSchemeSample", "SoloSchemeSample", "RepeatOnPlay", "SetSoundPattern",
                                "ClearAllSchemeSamples", "UseSample"})
        EXPECT_FALSE(Ui().Enabled(command)) << command;
    for (const char* command : {"NewScheme", "ImportAmbitone", "HelpContents", "UnmuteAllSchemeSample",
                                "ImportSamples", "NewCategory", "ImportCategory"})
        EXPECT_TRUE(Ui().Enabled(command)) << command;
    EXPECT_FALSE(Ui().Find("PropGroup")->isEnabled());
    EXPECT_FALSE(Ui().Find("SongGrid")->isEnabled());

    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    // Opening a scheme and selecting one of its rows turns on the row commands and the property
    // group.
    Window->SchemePanel().SelectRow(0); // a row of the open scheme is selected
    for (const char* command : {"RenameScheme", "DeleteScheme", "ExportAmbitone", "RemoveSample", "PlaySchemeSample",
                                "MuteSchemeSample", "SoloSchemeSample", "RepeatOnPlay", "SetSoundPattern"})
        EXPECT_TRUE(Ui().Enabled(command)) << command;
    EXPECT_TRUE(Ui().Find("PropGroup")->isEnabled());
    // UseSample also needs a sample node selected in the sound tree, so it stays off.
    EXPECT_FALSE(Ui().Enabled("UseSample")); // no sample node selected in the tree
}

TEST_F(TMainWindowTest, HintsPutTheirLongPartInTheStatusBar)
{
    TfrmMain& form = Open();
    form.show();
    QWidget* list = Ui().Find("SchemeList");
    // The list's hint goes to the status bar instead of its tool tip.
    EXPECT_EQ(list->toolTip(), "");
    // Enter and Leave are sent directly, as a mouse crossing the widget would send them. Leave
    // clears the message.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(list, &enter);
    EXPECT_EQ(form.statusBar()->currentMessage(), "Available ambitones.");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    EXPECT_EQ(form.statusBar()->currentMessage(), "");
    // A hint without a bar goes to the status bar whole.
    QCoreApplication::sendEvent(Ui().Find("MasterVolumeSlider"), &enter);
    EXPECT_EQ(form.statusBar()->currentMessage(), "Main Volume");
    // Menu items report their hints the same way.
    Ui().Action("ExportCategory")->showStatusText(&form);
    EXPECT_EQ(form.statusBar()->currentMessage(), "Export the selected Ambitone category.");
}

TEST_F(TMainWindowTest, TimersAndPagesStartAsTheProgramNeedsThem)
{
    Open();
    // The scheduler's second and motion tick are the playback timers, on the
    // window's clock: the motion tick runs from start-up, the second only
    // while playing, once a second.
    TScheduler& scheduler = Window->SchemePanel().Scheduler();
    EXPECT_FALSE(scheduler.Playing());
    EXPECT_TRUE(scheduler.MotionRunning());
    // After Play, 999 ms are not yet a second, but one more millisecond makes the play time 1. The
    // LED shows the same value.
    scheduler.Play();
    Clock.Advance(999);
    EXPECT_EQ(scheduler.PlayTime(), 0);
    Clock.Advance(1);
    EXPECT_EQ(scheduler.PlayTime(), 1);
    EXPECT_EQ(Ui().Find<TLedNumber>("Play time")->Value(), 1);
    auto* scroll = Window->CatalogPanel().ScrollTimer;
    // The catalog's scroll timer is set to 10 ms and stays idle until something starts it.
    EXPECT_EQ(scroll->interval(), 10);
    EXPECT_FALSE(scroll->isActive());
    auto* pages = Ui().Find<QTabWidget>("PageControl");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Ambitone");
    EXPECT_EQ(pages->tabText(1), "Musical Environment");
    EXPECT_EQ(pages->currentIndex(), 0); // the View menu shows the other
    // The tab bar is hidden, so the View menu commands are the only way between the two pages.
    EXPECT_FALSE(pages->tabBar()->isVisible());
}

TEST_F(TMainWindowTest, PlacementAndSplittersStartAtTheirFirstRunValuesAndComeBack)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TfrmMain& form = Open();
        form.show();
        QCoreApplication::processEvents();
        // Three quarters of the screen (its frame within it), centred.
        EXPECT_NEAR(form.width(), screen.width() * 3 / 4, 8);
        EXPECT_NEAR(form.height(), screen.height() * 3 / 4, 8);
        EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 4);
        form.resize(screen.width() - 40, screen.height() - 60);
        form.move(20, 30);
        QCoreApplication::processEvents();
        // The splitters must be set while the window is shown, so the positions are applied and
        // saved when it closes.
        SetSplitterPosition(Ui().Find<QSplitter>("MainSpit"), 540);
        SetSplitterPosition(Ui().Find<QSplitter>("SchemesSplitPanel"), 110);
        SetSplitterPosition(Ui().Find<QSplitter>("MusicSplitPanel"), 300);
        CloseAndDestroy();
    }
    EXPECT_EQ(Settings->value("MainSpit").toInt(), 540);
    EXPECT_EQ(Settings->value("SchemesSplitPanel").toInt(), 110);
    EXPECT_EQ(Settings->value("MusicSplitPanel").toInt(), 300);
    // The saved value holds the left, top, width and height, so the width followed by the height
    // must appear in it.
    const QString saved = QStringLiteral("%1,%2").arg(screen.width() - 40).arg(screen.height() - 60);
    EXPECT_TRUE(Settings->value("MainForm").toString().contains(saved)) << Settings->value("MainForm").toString().toStdString();
    {
        TfrmMain& form = Open();
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.size(), QSize(screen.width() - 40, screen.height() - 60));
        // SplitterPosition reports a restored position even before the splitter has been laid out,
        // for example the music page's splitter, whose page is not shown.
        EXPECT_EQ(SplitterPosition(Ui().Find<QSplitter>("MainSpit")), 540);
        EXPECT_EQ(SplitterPosition(Ui().Find<QSplitter>("SchemesSplitPanel")), 110);
        EXPECT_EQ(SplitterPosition(Ui().Find<QSplitter>("MusicSplitPanel")), 300);
        CloseAndDestroy();
    }
    // A place saved on a larger screen, or on one since unplugged, comes
    // back whole on this one.
    for (const QRect& away : {QRect(screen.right() + 500, 100, 700, 500), QRect(20, 20, 3000, 2000)}) {
        Settings->setValue("MainForm", QStringLiteral("%1,%2,%3,%4,normal")
                                           .arg(away.x())
                                           .arg(away.y())
                                           .arg(away.width())
                                           .arg(away.height()));
        TfrmMain& form = Open();
        form.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.contains(form.frameGeometry())) << away.x() << " " << away.width();
        CloseAndDestroy();
    }
}

TEST_F(TMainWindowTest, AtALargeFontOnASmallScreenEveryControlIsWithinReach)
{
    const QFont before = QApplication::font();
    // A font two and a half times larger makes the content bigger than a small screen can hold.
    QFont large = before;
    large.setPointSizeF(before.pointSizeF() * 2.5);
    QApplication::setFont(large);
    TfrmMain& form = Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's frame still fits the screen, so the pages must scroll instead of the window
    // growing.
    EXPECT_TRUE(screen.contains(form.frameGeometry()));
    // The pages scroll to bring what lies beyond the window into view.
    auto* pages = Ui().Find<QScrollArea>("PageScroll");
    for (const char* name : {"PlaySchemeButton", "StopSchemeButton", "SoundTree", "SearchBox", "chkPlaySample"}) {
        QWidget* control = Ui().Find(name);
        // With zero margins, ensureWidgetVisible scrolls just far enough to bring the control into
        // view. Its top-left pixel must then lie inside the viewport.
        pages->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(&form, QPoint(0, 0)), control->size());
        EXPECT_TRUE(form.rect().intersects(shown)) << name;
        EXPECT_TRUE(pages->viewport()->rect().contains(
            QRect(control->mapTo(pages->viewport(), QPoint(0, 0)), QSize(1, 1))))
            << name;
    }
    EXPECT_TRUE(form.statusBar()->isVisible());
    EXPECT_TRUE(form.rect().contains(form.statusBar()->geometry()));
    // The application font is global and would carry into later tests.
    QApplication::setFont(before);
}

TEST_F(TMainWindowTest, ExitWritesTheOpenSchemeBackAsClosingDoes)
{
    {
        TfrmMain& form = Open();
        form.show();
        ASSERT_TRUE(Ui().Trigger("NewScheme"));
        // Ends the title edit so the new scheme is stored under its name before the loop length is
        // changed.
        Window->SchemeListPanel().TitleEditExit();
        Window->SchemePanel().Scheduler().SetLoopLength(120); // the loop length the user set
        // Exit must write the open scheme back as closing the window does. The reopened table then
        // shows the loop length of 120.
        Ui().Action("Exit1")->trigger();
        Window.reset();
    }
    Open();
    ASSERT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 1);
    EXPECT_EQ(Tables().tblSchemesLoopPeriod->AsInteger(), 120);
}

// Closing the window with no schemes must not create an empty scheme row.
TEST_F(TMainWindowTest, ClosingWithNoSchemesAddsNoRow)
{
    Open().show();
    CloseAndDestroy();
    Open();
    EXPECT_EQ(Tables().tblSchemes->RecordCount(), 0);
}

TEST_F(TMainWindowTest, AnErrorEscapingAnEventIsShownAndTheProgramGoesOn)
{
    TfrmMain& form = Open();
    // The exception escapes a timer callback inside the event loop. processEvents runs the
    // callback, and the guard must show exactly its message.
    QTimer::singleShot(0, &form, [] { throw EStoreError("disk I/O error"); });
    QCoreApplication::processEvents();
    ASSERT_EQ(Prompts.Texts("error"), QStringList({"disk I/O error"}));
    // The window still answers commands afterwards.
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 1);
}

TEST_F(TMainWindowTest, F1OpensTheTopicOfTheFocusedPane)
{
    TfrmMain& form = Open();
    form.show();
    ASSERT_TRUE(Ui().Trigger("NewScheme")); // the scheme panel takes the focus only with a scheme open
    Window->SchemeListPanel().TitleEditExit();
    Ui().Update();
    // The window must be active for setFocus to hand it the focus, which the assert then checks.
    QApplication::setActiveWindow(&form);
    struct TCase {
        const char* Control;
        int Context;
    };
    for (TCase c : {TCase{"SchemeList", 90}, TCase{"SoundTree", 100}, TCase{"chkCounter", 130}}) {
        QWidget* focus = Ui().Find(c.Control);
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        form.HelpForFocus();
        ASSERT_NE(form.HelpRouter().Window(), nullptr);
        // A fresh router shows the expected context, so the test compares titles without holding
        // its own copy of them.
        THelpRouter reference(nullptr);
        reference.ShowContext(c.Context);
        EXPECT_EQ(form.HelpRouter().CurrentTopicTitle(), reference.CurrentTopicTitle()) << c.Context;
    }
    // The Help Contents command must show the same page as ShowContents.
    ASSERT_TRUE(Ui().Trigger("HelpContents"));
    THelpRouter reference(nullptr);
    reference.ShowContents();
    EXPECT_EQ(form.HelpRouter().CurrentTopicTitle(), reference.CurrentTopicTitle());
    auto* topic = form.HelpRouter().Window()->findChild<QWidget*>("helpBrowser");
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->accessibleName(), "Help topic");
}

// The test environment has no output mixer. The slider therefore shows no error and rests disabled
// in the middle of 0 .. 2. Its hint is still given as a tool tip.
TEST_F(TMainWindowTest, WithoutAnOutputMixerTheVolumeSliderRestsDisabledInTheMiddle)
{
    Open();
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
    EXPECT_FALSE(Ui().Find<TMMMixerSlider>("MasterVolumeSlider")->isEnabled());
    EXPECT_EQ(Ui().Find<TMMMixerSlider>("MasterVolumeSlider")->minimum(), 0);
    EXPECT_EQ(Ui().Find<TMMMixerSlider>("MasterVolumeSlider")->maximum(), 2);
    EXPECT_EQ(Ui().Find<TMMMixerSlider>("MasterVolumeSlider")->value(), 1);
    EXPECT_EQ(Ui().Find<TMMMixerSlider>("MasterVolumeSlider")->toolTip(), "Main Volume");
}

TEST_F(TMainWindowTest, TheWindowOwnsTheMixerWithItsSettingsAndAPreviewChannel)
{
    Open();
    TMMDSWaveMixer* mixer = Window->Sound().WaveMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->Level(), TMMDSLevel::prNormal);
    EXPECT_EQ(mixer->SpeakerConfiguration(), TMMDSSpeakerConfig::scQuad);
    EXPECT_EQ(mixer->BitLength(), TMMBits::b16Bit);
    EXPECT_EQ(mixer->SampleRate(), 44100);
    EXPECT_EQ(mixer->Mode(), TMMMode::mMultiChannel);
    EXPECT_TRUE(mixer->Use3D());
    // The mixer is configured at start-up but not opened. The first play opens it.
    EXPECT_FALSE(mixer->IsOpen()); // opened by the first play
    TMMDSMixChannel* preview = Window->Sound().SampleChannel();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Sound3D().ConeOrientation().Z(), -1);

    // A sample played on the preview channel opens the device and sounds.
    std::istringstream in(ToneWaveString(1000));
    // A tone is loaded into the preview channel's wave from a stream. Playing it must open the
    // mixer and leave the channel playing.
    preview->Wave().LoadFromStream(in);
    preview->Play();
    EXPECT_TRUE(mixer->IsOpen());
    EXPECT_TRUE(preview->IsPlaying());
}

TEST_F(TMainWindowTest, WithoutASoundDeviceTheWindowOpensAndSaysWhy)
{
    TMainWindowEnvironment environment = Environment();
    // The backend factory throws a sound error, as on a machine without a sound device. The window
    // must show one message, keep no mixer and carry on with the rest of the start.
    environment.SoundBackend = []() -> std::unique_ptr<ISoundBackend> { throw EDirectSoundError(0x88780078); };
    Window = std::make_unique<TfrmMain>(environment);
    EXPECT_EQ(Prompts.Texts("error"), QStringList({"No driver"}));
    EXPECT_EQ(Window->Sound().WaveMixer(), nullptr);
    EXPECT_TRUE(Window->Tables().tblSchemes->Active()); // the rest of the start went on
    // Schemes still open and keep their loop, with nothing to play them on.
    TWindowDriver ui(*Window);
    ASSERT_TRUE(ui.Trigger("NewScheme"));
    // A new scheme still gets its default loop length of 60 with nothing to play it on.
    EXPECT_EQ(ui.Find<TLedNumber>("lblLoopLength")->Value(), 60);
}

TEST_F(TMainWindowTest, EveryReachableControlHasAnAccessibleName)
{
    TfrmMain& form = Show();
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Names starting with "qt_" belong to Qt's own child widgets, so only the program's named
        // controls must carry an accessible name.
        const bool named = !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_");
        if (IsReachableControl(widget) && named) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        }
    }
    // Screen readers and automation find the main controls by these names.
    const std::pair<const char*, const char*> names[] = {
        {"Titles", "SchemeList"},
        {"Sound Sample Library", "SoundTree"},
        {"Autoplay samples", "chkPlaySample"},
        {"Show samples' timer progress", "chkCounter"},
        {"Main Volume", "MasterVolumeSlider"},
        {"Loop length", "lblLoopLength"},
        {"Play list", "PlayList"},
    };
    for (const auto& [name, object] : names) {
        // FindWidget looks up controls by accessible name, and each name must lead to the expected
        // object.
        QWidget* widget = Ui().FindWidget(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->objectName(), object) << name;
    }
    EXPECT_EQ(Ui().Find("Titles")->accessibleDescription(), "Available ambitones.");
    EXPECT_EQ(Ui().Find("Autoplay samples")->accessibleDescription(),
              "Automatically play selections from the sample library when they receive focus.");
}

TEST_F(TMainWindowTest, StopAfterTurnsOffWhenTheSceneStopsOrItsSchemeCloses)
{
    Open();
    ImportToneAndSelectIt();
    // Two schemes are created, each with the imported sample placed and a frequency set, so that
    // playing either one has something to sound.
    for (const char* title : {"Dusk", "Dawn"}) {
        ASSERT_TRUE(Ui().Trigger("NewScheme"));
        Ui().Find<QLineEdit>("TitleEdit")->setText(title);
        Window->SchemeListPanel().TitleEditExit();
        // Each has something to play.
        ASSERT_TRUE(Ui().Trigger("UseSample"));
        Window->SchemePanel().Slot(0).FreqSlider->setValue(50);
    }
    auto* list = Ui().Find<QListWidget>("SchemeList");
    auto* left = Ui().Find<QLabel>("lblSleep");
    const struct {
        const char* What;
        std::function<void()> Do;
        bool StillCounting;
    } cases[] = {
        {"Play pressed again", [&] { Ui().Trigger("PlayScheme"); }, true},
        {"Stop", [&] { Ui().Trigger("StopScheme"); }, false},
        {"another title opened", [&] { list->setCurrentRow(list->currentRow() == 0 ? 1 : 0); }, false},
        {"a new title", [&] { Ui().Trigger("NewScheme"); }, false},
        {"the open title deleted",
         [&] {
             Prompts.AnswerYes();
             Ui().Trigger("DeleteScheme");
         },
         false},
    };
    // Each case starts playing, sets a 30-minute stop, lets one minute pass, does its action and
    // lets another minute pass. A timer still counting then shows 28:00 left, and a stopped one
    // shows nothing and has Off checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Deleting the open title or starting a new one can leave no current row, so row 0 is
        // selected again before playing.
        if (list->currentRow() < 0)
            list->setCurrentRow(0);
        Ui().Update();
        ASSERT_TRUE(Ui().Trigger("PlayScheme"));
        ASSERT_TRUE(Ui().Trigger("Sleep30"));
        Clock.Advance(60000);
        c.Do();
        QCoreApplication::processEvents();
        Clock.Advance(60000);
        EXPECT_EQ(Window->SleepTimer().Running(), c.StillCounting);
        EXPECT_EQ(left->text(), c.StillCounting ? "Stops in 28:00" : "");
        EXPECT_EQ(Ui().Action("Sleep0")->isChecked(), !c.StillCounting);
        EXPECT_EQ(Ui().Action("Sleep30")->isChecked(), c.StillCounting);
        // Stops playback and turns the timer off so the next case starts from the same state.
        Ui().Trigger("StopScheme");
        Ui().Trigger("Sleep0");
    }
}
