// The starter sounds and ambitones in the window: a new library is given
// them on its first start, an existing one is left alone, and Help > Add
// Starter Sounds adds what the library lacks beside whatever it holds.
#include "support/window_driver.h"

#include "app/help_router.h"
#include "catalog/catalog_panel.h"
#include "catalog/sound_tree.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "store/database.h"
#include "store/library_tables.h"
#include "store/table.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <sqlite3.h>

#include <map>
#include <string>

namespace {

class TStarterSoundsTest : public TWindowTest {
protected:
    // The rows of every table.
    std::map<std::string, int> Counts()
    {
        std::map<std::string, int> counts;
        for (TTable* table : Tables().All()) {
            const std::string sql = "SELECT COUNT(*) FROM \"" + table->TableName() + "\"";
            sqlite3_stmt* count = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(Tables().Database.Handle(), sql.c_str(), -1, &count, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_step(count), SQLITE_ROW);
            counts[table->TableName()] = sqlite3_column_int(count, 0);
            sqlite3_finalize(count);
        }
        return counts;
    }
    QStringList Titles()
    {
        QStringList titles;
        auto* list = Ui().Find<QListWidget>("SchemeList");
        for (int i = 0; i < list->count(); ++i)
            titles << list->item(i)->text();
        return titles;
    }
    QStringList TopLevelCategories()
    {
        QStringList names;
        auto* tree = Ui().Find<TSoundTree>("SoundTree");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            names << tree->topLevelItem(i)->text(0);
        return names;
    }
    void ShowAndSettle()
    {
        Show();
        QCoreApplication::processEvents(); // the posted first-start work
    }
};

} // namespace

TEST_F(TStarterSoundsTest, ANewLibraryGetsThemOnItsFirstStartAndAnExistingOneIsLeftAlone)
{
    StarterContent = true;
    ShowAndSettle();
    EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << Prompts.Texts("error").join("; ").toStdString();
    EXPECT_EQ(TopLevelCategories(), QStringList({"Unfiled", "Starter Sounds"}));
    for (const char* title : {"Night Garden", "Rain on the Cabin", "Seashore at Dawn"})
        EXPECT_TRUE(Titles().contains(title)) << title;
    // The first ambitone is open, its rows ready to play.
    EXPECT_EQ(Window->SchemeListPanel().SelectedSchemeTitle(), "Night Garden");
    EXPECT_GE(Window->SchemePanel().RowCount(), 4);
    // The status bar says what was added and what to press; hovering a
    // control shows its hint for a while, and the line comes back after it
    // until the user acts.
    const QString added = Window->statusBar()->currentMessage();
    EXPECT_TRUE(added.contains("press Space to play \"Night Garden\"")) << added.toStdString();
    for (const QString& tip : {QStringLiteral("Play|Play the ambitone."), QString()}) {
        QStatusTipEvent hover(tip);
        QCoreApplication::sendEvent(Window.get(), &hover);
    }
    EXPECT_EQ(Window->statusBar()->currentMessage(), added);
    QTest::keyClick(Ui().Find<QListWidget>("SchemeList"), Qt::Key_Down);
    EXPECT_NE(Window->statusBar()->currentMessage(), added);
    // Help > Getting Started tells what to do with them.
    ASSERT_TRUE(Ui().Trigger("GettingStarted"));
    EXPECT_EQ(Window->HelpRouter().CurrentTopicTitle(), "Getting Started");
    const auto firstStart = Counts();

    // Started again on the same library: nothing is added.
    CloseAndDestroy();
    ShowAndSettle();
    EXPECT_EQ(Counts(), firstStart);
    EXPECT_EQ(TopLevelCategories().count("Starter Sounds"), 1);
}

TEST_F(TStarterSoundsTest, AddStarterSoundsAddsWhatTheLibraryLacksAndTouchesNothingElse)
{
    ShowAndSettle();
    EXPECT_EQ(Titles(), QStringList()) << "tests start on an empty library";
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    Window->SchemeListPanel().TitleEdit->setText("Mine");
    Window->SchemeListPanel().TitleEditExit();
    const auto before = Counts();

    ASSERT_TRUE(Ui().Trigger("AddStarterSounds"));
    const auto once = Counts();
    EXPECT_GT(once.at("SoundCatalog"), before.at("SoundCatalog"));
    EXPECT_EQ(once.at("PlayListNames"), before.at("PlayListNames"));
    EXPECT_EQ(Titles().first(), "Mine");
    EXPECT_EQ(Titles().count("Night Garden"), 1);

    // A sample of the kit gone from the library: the second time adds it
    // back into the tree's "Starter Sounds", and nothing else.
    Tables().Database.Exec("DELETE FROM SoundCatalog WHERE Name = 'Fan'");
    Tables().tblSounds->Refresh();
    ASSERT_TRUE(Ui().Trigger("AddStarterSounds"));
    EXPECT_EQ(Counts(), once);
    EXPECT_EQ(TopLevelCategories(), QStringList({"Unfiled", "Starter Sounds"}));
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    EXPECT_EQ(tree->findItems("Fan", Qt::MatchRecursive).size(), 1);
    EXPECT_TRUE(Window->statusBar()->currentMessage().contains("Added 1 starter sounds"))
        << Window->statusBar()->currentMessage().toStdString();
    ASSERT_TRUE(Ui().Trigger("AddStarterSounds"));
    EXPECT_EQ(Counts(), once);
    EXPECT_EQ(Window->statusBar()->currentMessage(), "The library holds every starter sound and ambitone already.");
    EXPECT_EQ(Titles().count("Night Garden"), 1);
    EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << Prompts.Texts("error").join("; ").toStdString();
}

TEST_F(TStarterSoundsTest, AFailedAddLeavesTheSampleCountTrueAndNoLibraryDisablesIt)
{
    ShowAndSettle();
    // The store refuses the sixth sample, half-way through.
    Tables().Database.Exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON SoundCatalog "
                           "WHEN (SELECT COUNT(*) FROM SoundCatalog) > 5 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_TRUE(Ui().Trigger("AddStarterSounds"));
    EXPECT_EQ(Prompts.Texts("error").size(), 1);
    EXPECT_EQ(Counts().at("SoundCatalog"), 0);
    EXPECT_EQ(Ui().Find<QLabel>("lblRecordCount")->text(), "0 samples");

    // A library that would not open takes no starter content.
    CloseAndDestroy();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((DataDir / "Ambitone.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE soundcatalog", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ShowAndSettle();
    EXPECT_FALSE(Ui().Enabled("AddStarterSounds"));
}
