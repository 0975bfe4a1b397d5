// The window by keyboard: the shortcuts, the keys that act on the focused
// pane, Space, the arrow keys on the location graph, and the panes that say
// what to do while empty.
#include "scheme/scheme_rows_fixture.h"

#include "app/command_map.h"
#include "playback/playback_row.h"
#include "playback/scheduler.h"
#include "scheme/location_graph.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/sample_slot.h"
#include "ui/empty_hint.h"
#include "ui/widgets/drawn_tab_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>

namespace {

// Extends the rows fixture for keyboard work: a window that really holds the focus, key presses
// aimed at one widget, and readers for the prompts asked, a pane's empty hint and the scheduler's
// playback rows.
class TKeyboardTest : public TSchemeRowsTest {
protected:
    // Focus and key checks need the window to be the active one, so Start waits for it. A failed
    // ASSERT here returns from Start only, not from the test that called it.
    void Start()
    {
        TSchemeRowsTest::Start();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    void Press(QWidget* target, QKeySequence key)
    {
        // Focus comes before the key because the shortcuts under test act on the focused pane's
        // own selection; each case names that pane by the widget it focuses.
        target->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(target, key);
    }
    // Every prompt shown since the last Clear, with its file dialog's title.
    QString Asked()
    {
        // Each record becomes "kind: text title filename" and records are joined by " | ". A
        // confirm with no file dialog leaves two trailing spaces, such as "confirm: Remove ... ?
        // ", which is why tests that compare the whole string trim it first.
        QStringList asked;
        for (const auto& record : Prompts.Records())
            asked << record.Kind + ": " + record.Text + " " + record.Options.Title + " " + record.Options.FileName;
        return asked.join(" | ");
    }
    // Null when the host has no hint label, so callers check the pointer before reading its
    // visibility.
    QLabel* Hint(QWidget* host) { return host->findChild<QLabel*>("EmptyHint"); }
    // The scheduler's playback row, read and written directly so a test can set timing or read
    // coordinates without going through the row's widgets.
    TPlaybackRow& Record(int row) { return *Panel().Scheduler().Rows().at(size_t(row)); }
};

} // namespace

// Delete and Ctrl+E each go to three panes in turn; the prompt that appears shows whose selection
// the key acted on.
TEST_F(TKeyboardTest, EachPaneGivesF2DeleteAndCtrlEToItsOwnSelection)
{
    Start();
    Use("owl.wav");
    Panel().SelectRow(0);
    auto* list = Ui().Find<QListWidget>("SchemeList");
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    struct TCase {
        const char* Pane;
        QWidget* Target;
        QKeySequence Key;
        // Only a part of the prompt text is matched: the ambitone's title, the sample's name, or a
        // word from the file dialog.
        const char* Asked; // the question asked, or the dialog opened, in part
    };
    const TCase cases[] = {
        {"titles", list, QKeySequence(Qt::Key_Delete), "Alpha"},
        {"rows", Row(0).FreqSlider, QKeySequence(Qt::Key_Delete), "Remove \"owl.wav\""},
        {"library", tree, QKeySequence(Qt::Key_Delete), "owl.wav"}, // the selected sample
        {"titles", list, QKeySequence(Qt::CTRL | Qt::Key_E), "Export Ambitone"},
        {"rows", Row(0).FreqSlider, QKeySequence(Qt::CTRL | Qt::Key_E), "Export Ambitone"},
        {"library", tree, QKeySequence(Qt::CTRL | Qt::Key_E), "save"},
    };
    for (const TCase& c : cases) {
        Prompts.Clear(); // unscripted, every question is answered No and every file dialog cancelled
        Press(c.Target, c.Key);
        const QString asked = Asked();
        // On failure the message names the pane, the key and every prompt that was asked, so a key
        // that reached the wrong pane is visible at once.
        EXPECT_TRUE(asked.contains(c.Asked)) << c.Pane << " " << c.Key.toString().toStdString() << ": "
                                             << asked.toStdString();
    }
    // Nothing was answered yes: everything is still there.
    EXPECT_EQ(Rows(), 1);
    // The titles list still holds its two entries, so the Delete sent to it was refused as well.
    EXPECT_EQ(list->count(), 2);

    Press(list, QKeySequence(Qt::Key_F2));
    EXPECT_TRUE(Ui().Find<QLineEdit>("TitleEdit")->isVisible());
    // Return closes the title editor before F2 goes to the row, so the row's name editor is not
    // opened while the title editor still has the focus.
    QTest::keyClick(Ui().Find<QLineEdit>("TitleEdit"), Qt::Key_Return);
    Press(Row(0).FreqSlider, QKeySequence(Qt::Key_F2));
    EXPECT_TRUE(Panel().txtEditName->isVisible());
    EXPECT_EQ(Panel().txtEditName->text(), "owl.wav");
}

// Clicking a row's name moves the keyboard to that row's slider, and renaming keeps it there.
TEST_F(TKeyboardTest, AClickedOrRenamedRowHasTheKeyboard)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    // The owl fires on its own clock: its frequency slider gives way to
    // its timing.
    Record(1).Variation.Timing = TRowTiming::Between;
    Record(1).Variation.GapMin = 5;
    Record(1).Variation.GapMax = 9;
    ShowSampleSlot(Row(1));
    auto* titles = Ui().Find<QListWidget>("SchemeList");
    auto* editor = Ui().Find<QLineEdit>("txtEditName");
    // Checks both sliders: with its timing set to Between, the owl row's frequency slider gives
    // way, so its gain slider may be the one that takes the focus. Returns -1 when no row slider
    // is focused.
    auto focusedRow = [&] {
        QWidget* focus = QApplication::focusWidget();
        for (int i = 0; i < Rows(); ++i)
            if (focus == Row(i).FreqSlider || focus == Row(i).GainSlider)
                return i;
        return -1;
    };
    for (int row : {1, 0}) {
        // The focus is moved away before each click, so the check proves that the click itself
        // moved the focus to the row.
        titles->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(Row(row).NameLabel, Qt::LeftButton);
        EXPECT_EQ(Panel().SelectedRow(), row);
        EXPECT_EQ(focusedRow(), row) << "clicked row " << row;
    }
    // F2 renames the row's sample, not the ambitone; Enter gives the row
    // the keyboard back, and Delete asks about the sample by its new name.
    QTest::mouseClick(Row(1).NameLabel, Qt::LeftButton);
    // The focus sits on row 1's slider after the click, so F2 acts on that row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_FALSE(Ui().Find<QLineEdit>("TitleEdit")->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, "Barn owl");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(focusedRow(), 1);
    // Cleared so that the comparison below sees only the Delete question.
    Prompts.Clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(Asked().trimmed(), "confirm: Remove \"Barn owl\" from this ambitone?");
    EXPECT_EQ(Rows(), 2); // answered No
    // Escape cancels a rename: the name stays, in the row and the library.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    // No selectAll this time: the typed text would be added to the name, and Escape must throw it
    // away whole.
    QTest::keyClicks(editor, "Tawny");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(focusedRow(), 1);
    EXPECT_EQ(Row(1).NameLabel->text(), "Barn owl");
    EXPECT_EQ(Tables().tblSoundsName->AsString(), "Barn owl");
    // On the Location page a click gives the graph the keyboard, whose
    // arrows move the row clicked.
    Panel().TabSet->setCurrentIndex(1);
    titles->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(Row(0).NameLabel, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Panel().Graph);
    const float x = Record(0).CoordX;
    QTest::keyClick(Panel().Graph, Qt::Key_Left);
    // Only a change is checked; the size and direction of a step are pinned down by
    // ArrowKeysOnTheGraphPlaceTheSelectedRow.
    EXPECT_NE(Record(0).CoordX, x);
}

TEST_F(TKeyboardTest, CtrlNMakesAnAmbitoneReadyToBeNamedAndMenusShowTheKeys)
{
    Start();
    Press(Ui().Find<TSoundTree>("SoundTree"), QKeySequence(Qt::CTRL | Qt::Key_N));
    auto* edit = Ui().Find<QLineEdit>("TitleEdit");
    ASSERT_TRUE(edit->hasFocus());
    // The heading shows the new title, and follows it as it is typed.
    auto* heading = Ui().Find<QLabel>("lblAmbitoneTitle");
    EXPECT_EQ(heading->text(), "New Ambitone");
    QTest::keyClicks(edit, "Dawn Chorus");
    EXPECT_EQ(heading->text(), "Dawn Chorus");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->findItems("Dawn Chorus", Qt::MatchExactly).size(), 1);

    // Shortcuts as QKeySequence::toString writes them, so Delete shows as "Del". Play and Stop
    // share Space.
    const std::pair<const char*, const char*> shown[] = {
        {"NewScheme", "Ctrl+N"},     {"RenameScheme", "F2"},      {"DeleteScheme", "Del"},
        {"ImportSamples", "Ctrl+I"}, {"ExportAmbitone", "Ctrl+E"}, {"PlayScheme", "Space"},
        {"StopScheme", "Space"},     {"Exit1", "Ctrl+Q"},
    };
    for (const auto& [command, key] : shown)
        EXPECT_EQ(Ui().Action(command)->shortcut().toString(), key) << command;
    // Help's F1 is shown in the action's text after a tab, not set as the action's shortcut.
    EXPECT_TRUE(Ui().Action("HelpContents")->text().endsWith("\tF1"));

    // Ctrl+Q quits as the menu's Exit does, the open ambitone written back.
    Use("rain.wav");
    Press(Ui().Find<QListWidget>("SchemeList"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(Window->isVisible());
    // One SoundNo entry is stored: the rain row was written back while the window closed.
    EXPECT_EQ(Stored("SoundNo").size(), 1u);
    EXPECT_EQ(Ui().MenuItems(Ui().TopMenu("Ambitone")).mid(0, 2), QStringList({"PlayScheme", "StopScheme"}));
}

// Space toggles play from lists, sliders and a checkbox, but a text field keeps it as a typed
// character.
TEST_F(TKeyboardTest, SpacePlaysAndStopsFromAnyControlButATextField)
{
    Start();
    Use("rain.wav");
    Row(0).FreqSlider->setValue(50);
    QWidget* controls[] = {Ui().Find<QListWidget>("SchemeList"), Ui().Find<TSoundTree>("SoundTree"),
                           Row(0).FreqSlider, Ui().Find<QCheckBox>("chkCounter")};
    for (QWidget* control : controls) {
        // Space would normally toggle a focused checkbox; an unchanged state after two presses
        // shows that the window took the key instead.
        const bool counter = Ui().Find<QCheckBox>("chkCounter")->isChecked();
        Press(control, QKeySequence(Qt::Key_Space));
        EXPECT_TRUE(Panel().PlayButtonDown()) << control->objectName().toStdString();
        Press(control, QKeySequence(Qt::Key_Space));
        EXPECT_FALSE(Panel().PlayButtonDown()) << control->objectName().toStdString();
        EXPECT_EQ(Ui().Find<QCheckBox>("chkCounter")->isChecked(), counter) << "the focused control kept the key";
    }
    Ui().Trigger("RenameScheme");
    auto* edit = Ui().Find<QLineEdit>("TitleEdit");
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_FALSE(Panel().PlayButtonDown());
    // In the title editor Space types a space and leaves playback stopped.
    EXPECT_TRUE(edit->text().endsWith(' '));
}

TEST_F(TKeyboardTest, ArrowKeysOnTheGraphPlaceTheSelectedRow)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    Ui().Find<QTabBar>("TabSet")->setCurrentIndex(1);
    auto* graph = Ui().Find<TLocationGraph>("Graph");
    graph->setFocus(Qt::TabFocusReason);
    // PageDown steps the selection through the rows; with nothing selected, the first press picks
    // row 0.
    QTest::keyClick(graph, Qt::Key_PageDown); // no row selected: the first
    ASSERT_EQ(Panel().SelectedRow(), 0);
    QTest::keyClick(graph, Qt::Key_PageDown);
    ASSERT_EQ(Panel().SelectedRow(), 1);
    const float x = Record(1).CoordX, z = Record(1).CoordZ;
    struct TStep {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        float Dx, Dz; // the graph's left edge is the listener's right, +X
    };
    // Plain arrows move 0.5 and Shift+arrows 2.5. Left raises X and Down raises Z, as the graph is
    // drawn from the listener's side.
    const TStep steps[] = {{Qt::Key_Left, Qt::NoModifier, 0.5f, 0},
                           {Qt::Key_Down, Qt::NoModifier, 0, 0.5f},
                           {Qt::Key_Right, Qt::ShiftModifier, -2.5f, 0},
                           {Qt::Key_Up, Qt::ShiftModifier, 0, -2.5f}};
    float wantX = x, wantZ = z;
    for (const TStep& step : steps) {
        QTest::keyClick(graph, step.Key, step.Modifiers);
        wantX += step.Dx;
        wantZ += step.Dz;
        EXPECT_FLOAT_EQ(Record(1).CoordX, wantX);
        EXPECT_FLOAT_EQ(Record(1).CoordZ, wantZ);
    }
    EXPECT_FLOAT_EQ(Record(0).CoordX, x) << "the other row stays";
    // Thirty Shift+Left presses would add 75 to X with no bound; X stops at 10.0 instead.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(graph, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(Record(1).CoordX, 10.0f) << "the marker stops at the graph's edge";

    // The graph shows that it has the focus.
    auto ringPixels = [&] {
        const QImage image = graph->grab().toImage();
        int lime = 0;
        for (int y = 0; y < image.height(); ++y)
            lime += image.pixelColor(1, y) == QColor(0, 255, 0);
        return lime;
    };
    const int focused = ringPixels();
    Ui().Find<QListWidget>("SchemeList")->setFocus();
    // Focused, the ring covers more than half the height; once the focus moves away, fewer than a
    // quarter of the pixels in that column stay lime.
    EXPECT_GT(focused, graph->height() / 2);
    EXPECT_LT(ringPixels(), graph->height() / 4);

    // So do a row's sliders, which their rows' own sheet would leave bare.
    for (QWidget* slider : {static_cast<QWidget*>(Row(0).FreqSlider), static_cast<QWidget*>(Row(0).GainSlider)}) {
        Ui().Find<QTabBar>("TabSet")->setCurrentIndex(0);
        auto whiteAtEdge = [&] {
            const QImage image = slider->grab().toImage();
            int white = 0;
            for (int column = 0; column < image.width(); ++column)
                white += image.pixelColor(column, 0) == Qt::white || image.pixelColor(column, 1) == Qt::white;
            return white;
        };
        Ui().Find<QListWidget>("SchemeList")->setFocus();
        const int bare = whiteAtEdge();
        slider->setFocus();
        // With the focus on the slider, the white edge must exceed the bare count by more than
        // half the slider's width.
        EXPECT_GT(whiteAtEdge(), slider->width() / 2 + bare) << slider->objectName().toStdString();
    }
}

TEST_F(TKeyboardTest, EmptyPanesSayWhatToDoUntilTheyHoldSomething)
{
    Show();
    auto* list = Ui().Find<QListWidget>("SchemeList");
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    QWidget* rows = Panel().FreqScroll->viewport();
    // isVisibleTo asks about the hint against its host, so the check holds whether or not the host
    // itself is on screen.
    auto shown = [&](QWidget* host) { return Hint(host) && Hint(host)->isVisibleTo(host); };
    Ui().Update();
    EXPECT_TRUE(shown(list->viewport()));
    EXPECT_TRUE(shown(tree->viewport()));
    EXPECT_FALSE(shown(rows)) << "no ambitone is open";
    // Each empty pane names the command and key that would fill it.
    EXPECT_EQ(Hint(list->viewport())->text(), "Make an ambitone: Title > New (Ctrl+N)");
    EXPECT_EQ(Hint(tree->viewport())->text(), "Import sounds (Ctrl+I) or drop files here");

    CreateScheme("Alpha");
    Ui().Update();
    EXPECT_FALSE(shown(list->viewport()));
    EXPECT_TRUE(shown(rows));
    EXPECT_EQ(Hint(rows)->text(), "Select a sample in the library, then Samples > Use Sample");
    // The disabled action's tooltip gives the reason it cannot be used.
    EXPECT_TRUE(Ui().Action("UseSample")->toolTip().contains("No sample is selected"));

    Window->CatalogPanel().ImportSampleFiles({WriteFile("rain.wav", ToneWave(2205, 300))});
    EXPECT_FALSE(shown(tree->viewport()));
    Use("rain.wav");
    EXPECT_FALSE(shown(rows));
}

TEST_F(TKeyboardTest, UseSampleSaysWhyItCannotBeHad)
{
    Show();
    Window->CatalogPanel().ImportSampleFiles({WriteFile("rain.wav", ToneWave(2205, 300))});
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == "rain.wav")
            tree->setCurrentItem(*it);
    EXPECT_FALSE(Ui().Enabled("UseSample"));
    EXPECT_TRUE(Ui().Action("UseSample")->toolTip().contains("No ambitone is open"));
    CreateScheme("Alpha");
    EXPECT_TRUE(Ui().Enabled("UseSample"));
    // Once it is enabled, the tooltip falls back to the plain description with no reason added.
    EXPECT_EQ(Ui().Action("UseSample")->toolTip(), "Place selected sample into the current ambitone.");
}

TEST_F(TKeyboardTest, RowNamesWidenWithTheFontAndShowTheWholeNameAsTooltip)
{
    Start();
    Use("rain.wav");
    // Row metrics come from the font: at 8 points the name column is at least 95 wide and a row at
    // least 20 high, and both grow at 16 points.
    const TRowMetrics seed = RowMetrics(QFontMetrics(QFont("DejaVu Sans", 8)));
    const TRowMetrics large = RowMetrics(QFontMetrics(QFont("DejaVu Sans", 16)));
    EXPECT_GE(seed.NameWidth, 95);
    EXPECT_GE(seed.Height, 20);
    EXPECT_GT(large.NameWidth, seed.NameWidth);
    EXPECT_GT(large.Height, seed.Height);
    for (const QFont& font : {QFont("DejaVu Sans", 8), QFont("DejaVu Sans", 16)}) {
        const QFontMetrics metrics(font);
        // A typical name such as "Distant Thunder" must fit the name column at each font size.
        EXPECT_LE(metrics.horizontalAdvance("Distant Thunder"), RowMetrics(metrics).NameWidth);
        EXPECT_LE(metrics.height(), RowMetrics(metrics).Height);
    }

    Row(0).NameLabel->setProperty("caption", "A rather long name for a recording of rain on a tin roof");
    // Growing the panel by one pixel forces a new layout, so the long caption is measured against
    // the real column width.
    Panel().resize(Panel().size() + QSize(1, 0)); // laid out again
    QApplication::processEvents();
    Window->SchemePanel().SampleRenamed(Panel().Rows().Entry(0).Sound,
                                        "A rather long name for a recording of rain on a tin roof");
    Ui().Find<QTabBar>("TabSet")->setCurrentIndex(1); // laid out again, on the Location page
    // A name too long for its column is cut short with an ellipsis, while the tooltip keeps the
    // whole name.
    EXPECT_TRUE(Row(0).NameLabel->text().endsWith(QChar(0x2026))) << Row(0).NameLabel->text().toStdString();
    EXPECT_EQ(Row(0).NameLabel->toolTip(), "A rather long name for a recording of rain on a tin roof");
    // The cut label still ends inside the Location page's viewport.
    EXPECT_LE(Row(0).NameLabel->geometry().right(), Panel().LocationScroll->viewport()->width());
}

TEST_F(TKeyboardTest, TabVisitsThePanesInOrderAndEveryRow)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    auto* list = Ui().Find<QListWidget>("SchemeList");
    list->setFocus();
    QStringList visited;
    // Fifteen Tab presses: the fourteen stops once each and then back to SchemeList, which shows
    // that the order wraps around. Each row adds a FreqSlider and GainSlider pair.
    for (int i = 0; i < 15; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        visited << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, QStringList({"SchemeList", "FreqSlider", "GainSlider", "FreqSlider", "GainSlider", "chkCounter",
                                    "TabSet", "UpButton", "DownButton", "PlaySchemeButton", "StopSchemeButton",
                                    "SearchBox", "SoundTree", "chkPlaySample", "SchemeList"}));
}
