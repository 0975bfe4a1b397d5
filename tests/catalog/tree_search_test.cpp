// The search box above the tree: only matching samples and the categories
// on the way to them show; Escape gives back the whole tree as it was.
#include "catalog_support.h"

#include "scheme/scheme_panel.h"

#include <QKeySequence>

namespace {

class TTreeSearchTest : public TCatalogTest {
protected:
    // Unfiled: Rain, wind; Weather (closed) > Storms (closed): Thunder
    // roll, RAIN heavy; Birds (open): Robin.
    void MakeLibrary()
    {
        Start();
        QStringList paths;
        for (const char* name : {"Rain.wav", "wind.wav", "Thunder roll.wav", "RAIN heavy.wav", "Robin.wav"})
            paths << WriteFile(name, ToneWave(100));
        Catalog().ImportSampleFiles(paths);
        QTreeWidgetItem* weather = NewCategory("Weather");
        QTreeWidgetItem* storms = NewCategory("Storms", weather);
        QTreeWidgetItem* birds = NewCategory("Birds");
        Drag(Find("Thunder roll.wav"), storms);
        Drag(Find("RAIN heavy.wav"), storms);
        Drag(Find("Robin.wav"), birds);
        storms->setExpanded(false);
        weather->setExpanded(false);
        birds->setExpanded(true);
        Unfiled()->setExpanded(true);
    }
    // The nodes shown (not hidden themselves nor under a hidden node), by
    // label, depth first; "+" marks an open category.
    QStringList Shown()
    {
        QStringList shown;
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
            bool visible = true;
            for (const QTreeWidgetItem* up = *it; up; up = up->parent())
                visible = visible && !up->isHidden();
            if (visible)
                shown << ((*it)->isExpanded() ? "+" : "") + (*it)->text(0);
        }
        return shown;
    }
};

} // namespace

TEST_F(TTreeSearchTest, ShowsOnlyMatchingSamplesAndTheirCategoriesAndEscapeGivesBackTheTree)
{
    MakeLibrary();
    QLineEdit* box = Ui().Find<QLineEdit>("Search samples");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->placeholderText(), "Search samples");
    const QStringList everything = Shown();
    EXPECT_EQ(everything, QStringList({"+Unfiled", "Rain.wav", "wind.wav", "Weather", "Storms", "Thunder roll.wav",
                                       "RAIN heavy.wav", "+Birds", "Robin.wav"}));
    struct TCase {
        QString Text;
        QStringList Shown;
    };
    const TCase cases[] = {
        {"rain", {"+Unfiled", "Rain.wav", "+Weather", "+Storms", "RAIN heavy.wav"}},
        {"ROB", {"+Birds", "Robin.wav"}},
        {" o", {"+Weather", "+Storms", "Thunder roll.wav", "+Birds", "Robin.wav"}}, // trimmed: "o"
        {"storms", {}}, // a category's own name does not count
        {"nothing like it", {}},
    };
    for (const TCase& test : cases) {
        box->setText(test.Text);
        EXPECT_EQ(Shown(), test.Shown) << test.Text.toStdString();
    }

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(Shown(), everything);

    // A sample imported while searching shows only when it matches.
    box->setText("rain");
    Catalog().ImportSampleFiles({WriteFile("Rainfall.wav", ToneWave(90)), WriteFile("Gust.wav", ToneWave(90))});
    EXPECT_EQ(Shown(), QStringList({"+Unfiled", "Rain.wav", "Rainfall.wav", "+Weather", "+Storms", "RAIN heavy.wav"}));
}

TEST_F(TTreeSearchTest, ASampleTheSearchHidesIsNeverActedOn)
{
    MakeLibrary();
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    QTest::keyClick(Ui().Find<QLineEdit>("TitleEdit"), Qt::Key_Return);
    Tree()->setCurrentItem(Find("wind.wav"));
    Ui().Update();
    ASSERT_TRUE(Ui().Enabled("DeleteSample"));
    Ui().Find<QLineEdit>("Search samples")->setText("rain");
    Ui().Update();
    for (const char* command : {"DeleteSample", "ExportSample", "UseSample", "PlaySample"})
        EXPECT_FALSE(Ui().Enabled(command)) << command;
    // Nor by its keys.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Prompts.Clear();
    Tree()->setFocus();
    for (QKeySequence key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_E)})
        QTest::keySequence(Tree(), key);
    EXPECT_TRUE(Prompts.Records().empty());
    EXPECT_EQ(Window->SchemePanel().RowCount(), 0);
    // What is shown and selected is acted on.
    Tree()->setCurrentItem(Find("Rain.wav"));
    Ui().Update();
    EXPECT_TRUE(Ui().Enabled("DeleteSample"));
    EXPECT_TRUE(Ui().Trigger("UseSample"));
    EXPECT_EQ(Window->SchemePanel().RowCount(), 1);
}

TEST_F(TTreeSearchTest, CtrlFReachesTheBoxAndReturnGoesOnToTheTree)
{
    MakeLibrary();
    Tree()->setFocus();
    QTest::keySequence(Tree(), QKeySequence::Find);
    QLineEdit* box = Ui().Find<QLineEdit>("Search samples");
    EXPECT_EQ(QApplication::focusWidget(), box);
    QTest::keyClicks(box, "robin");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Tree());
}
