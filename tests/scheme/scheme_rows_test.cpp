// The rows of an open scheme in the window: placing samples, the two
// encodings through the store, rows whose sound is gone or damaged, taking
// rows out, selection and mute colours, and playing from the tool bar.
#include "scheme_rows_fixture.h"

#include "audio/ds_channel.h"
#include "audio/level_connector.h"
#include "catalog/catalog_node.h"
#include "catalog/catalog_panel.h"
#include "catalog/sound_tree.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/row_dialogs.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "store/library_tables.h"
#include "ui/widgets/led_number.h"
#include "ui/window_settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSpinBox>
#include <QToolButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QScrollArea>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <functional>


// Two samples used in turn become two rows in the order used, and both start at Seldom (value 0).
// While every row is at Seldom, Play is refused with a status message. Once a slider is moved, its
// hint goes away for good, and the rows reach the store with Freq 0 and PatternSpeed 1.
TEST_F(TSchemeRowsTest, AUsedSampleIsTheLastRowAtTheSeldomEndAndIsStoredSo)
{
    Start();
    EXPECT_FALSE(Ui().Enabled("ClearAllSchemeSamples"));
    Use("rain.wav");
    Use("owl.wav");
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(1).NameLabel->text(), "owl.wav");
    EXPECT_EQ(Row(1).FreqSlider->geometry().top(), 25);
    EXPECT_EQ(Row(1).FreqSlider->value(), 0);
    EXPECT_FALSE(Row(1).PeriodDisplay->isVisible());
    EXPECT_EQ(Row(1).EndIcon->property("bitmap").toInt(), 1);
    EXPECT_EQ(Panel().SelectedRow(), -1);
    EXPECT_TRUE(Ui().Enabled("ClearAllSchemeSamples"));
    // At "Seldom" it never plays: the new row says how to hear it, on its
    // track right of the thumb, and Play says why nothing would sound
    // instead of running a silent clock.
    Window->resize(QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(20, 40));
    QCoreApplication::processEvents();
    // The rows as wide as the window lets them be.
    SetSplitterPosition(Ui().Find<QSplitter>("MainSpit"), Window->width());
    SetSplitterPosition(Ui().Find<QSplitter>("SchemesSplitPanel"), 0);
    QCoreApplication::processEvents();
    TFreqSlider* slider = Row(1).FreqSlider;
    // Counts bright green pixels with little red in the right third of the slider's image. That
    // third is the track right of a thumb at 0, where the hint is drawn. More than 8 such pixels
    // means the hint is drawn, and 0 means it is not.
    auto written = [&] {
        const QImage shot = slider->grab().toImage();
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() * 2 / 3; x < shot.width(); ++x)
                lit += qGreen(shot.pixel(x, y)) > 180 && qRed(shot.pixel(x, y)) < 100;
        return lit;
    };
    EXPECT_EQ(slider->HintText(), "Slide towards Often to hear it");
    EXPECT_GT(written(), 8);
    EXPECT_TRUE(Ui().Trigger("PlayScheme"));
    // The trigger itself succeeds, but neither the panel's button nor the checkable action stays
    // down, so no playback clock was started.
    EXPECT_FALSE(Panel().PlayButtonDown());
    EXPECT_FALSE(Ui().Action("PlayScheme")->isChecked());
    EXPECT_EQ(Window->statusBar()->currentMessage(),
              "Nothing in \"Alpha\" would play: every sample is at Seldom. Slide one towards Often to hear it.");
    // At 50 the row would play, so the hint disappears and Play goes down. Stop has to come before
    // the scheme is switched below.
    slider->setValue(50);
    EXPECT_EQ(slider->HintText(), "");
    EXPECT_EQ(written(), 0);
    EXPECT_TRUE(Ui().Trigger("PlayScheme"));
    EXPECT_TRUE(Panel().PlayButtonDown());
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    slider->setValue(0); // moved once, it says no more
    EXPECT_EQ(slider->HintText(), "");
    // Leaving Alpha writes its rows back, and opening it again reads them from tblData. Freq is 0,
    // not 50, because the slider was moved back before the switch.
    Open("Beta");
    Open("Alpha");
    EXPECT_EQ(Stored("Freq"), std::vector<int32_t>({0, 0}));
    EXPECT_EQ(Stored("PatternSpeed"), std::vector<int32_t>({1, 1}));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0).NameLabel->text(), "rain.wav");
}

// The slider value is stored by way of the period it shows for the current loop length, so
// rounding can shift it by one. Loop 60, slider 34 gives a period of 40 s, and 100 - Round(40 / 60
// x 100) = 100 - 67 = 33. The ends 0 and 100 come back unchanged, and with a loop length of 0 the
// value is stored as set.
TEST_F(TSchemeRowsTest, FrequencyIsStoredThroughTheDisplayedPeriod)
{
    Start();
    Use("rain.wav");
    struct TCase {
        int Loop, Slider, Stored;
    };
    for (TCase c : {TCase{60, 50, 50}, TCase{60, 34, 33}, TCase{61, 50, 51}, TCase{60, 1, 2}, TCase{60, 0, 0},
                    TCase{60, 100, 100}, TCase{0, 34, 34}}) {
        SCOPED_TRACE(testing::Message() << "loop " << c.Loop << ", slider " << c.Slider);
        Panel().Scheduler().SetLoopLength(c.Loop);
        // A QSlider emits no change when given the value it already holds, so the slider is first
        // moved to a different value (1 when the target is 0, otherwise 0).
        Row(0).FreqSlider->setValue(c.Slider == 0 ? 1 : 0); // a real move each time
        Row(0).FreqSlider->setValue(c.Slider);
        // Only a trip through the store shows the converted value, both in the table and on the
        // slider read back from it.
        Reopen("Alpha");
        EXPECT_EQ(Stored("Freq"), std::vector<int32_t>({c.Stored}));
        EXPECT_EQ(Row(0).FreqSlider->value(), c.Stored);
    }
}

// A scheme opened after another shows its rows in controls the other left
// behind: nothing of the old rows may show through, and what no row took is
// hidden and unnamed once the window has answered.
TEST_F(TSchemeRowsTest, ASchemeOpenedAfterAnotherShowsNothingOfTheOldRows)
{
    Start();
    // Beta gets one row at 50. Alpha then gets two rows carrying states a reused control could
    // keep: an Often end icon on row 0, a selection, and a mute on row 1.
    Open("Beta");
    Use("wind.wav");
    Row(0).FreqSlider->setValue(50);
    Open("Alpha");
    Use("rain.wav");
    Use("owl.wav");
    Row(0).FreqSlider->setValue(100); // the "Often" end icon
    Panel().SelectRow(0);
    Row(1).Row->Channel().SetMuted(true);
    Panel().SelectRow(0);

    Open("Beta");
    ASSERT_EQ(Rows(), 1);
    TSampleSlot& row = Row(0);
    EXPECT_EQ(row.NameLabel->text(), "wind.wav");
    EXPECT_EQ(row.FreqSlider->accessibleName(), "wind.wav");
    EXPECT_EQ(row.FreqSlider->value(), 50);
    // A value of 50 is inside the range, so the row shows no end icon at all, unlike the Often
    // icon that row 0 of Alpha had.
    EXPECT_TRUE(row.EndIcon->pixmap().isNull()); // no end icon left over
    EXPECT_FALSE(row.NameLabel->property("selected").toBool());
    // The level connector has to follow the channel of Beta's session row, not the channel of the
    // row that used this slot before.
    EXPECT_EQ(row.LevelConnector->Channel(), static_cast<ILevelSource*>(&row.Row->Channel()));
    // Events are processed first so that hiding and renaming the leftover controls has taken
    // effect before widgets are looked up by Alpha's sample names.
    QCoreApplication::processEvents();
    EXPECT_EQ(Ui().FindWidget("rain.wav"), nullptr);
    EXPECT_EQ(Ui().FindWidget("owl.wav"), nullptr);
    // Every slider under the scroll area's widget is counted, and exactly one may be visible; the
    // one kept for Alpha's second row must be hidden.
    int shown = 0;
    for (auto* slider : Panel().FreqScroll->widget()->findChildren<TFreqSlider*>())
        shown += slider->isVisible();
    EXPECT_EQ(shown, 1);

    // Alpha comes back whole, its mute gone with the channels.
    Open("Alpha");
    // Row 0 was left at 100, so its bitmap is the Often one. The mute lived only on the channel,
    // which Beta's session replaced, so row 1 comes back unmuted.
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0).EndIcon->property("bitmap").toInt(), 0);
    EXPECT_EQ(Row(1).NameLabel->text(), "owl.wav");
    EXPECT_FALSE(Row(1).NameLabel->property("muted").toBool());
    EXPECT_TRUE(Row(1).NameLabel->isVisible());
}

TEST_F(TSchemeRowsTest, RandomizeAndPositionsComeBackFromTheStore)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    Open("Beta");
    // Settings as an import or another version could have left them.
    TTable& data = *Tables().tblData;
    // With the filter cleared, First lands on the row stored first, which is Alpha's rain row,
    // while Alpha is not open to overwrite it.
    data.SetFilter("");
    data.First();
    data.Edit();
    Tables().tblDataRandomize->SetAsBoolean(true);
    Tables().tblDataCoordX->SetAsFloat(0.1);
    data.Post();
    Open("Alpha");
    EXPECT_TRUE(Row(0).FreqSlider->Randomize());
    EXPECT_FALSE(Row(1).FreqSlider->Randomize());
    Panel().SelectRow(1);
    Row(1).FreqSlider->setValue(50);
    ASSERT_TRUE(Ui().Trigger("RandomizeSample"));
    Reopen("Alpha");
    // After the round trip both rows carry the flag. CoordX comes back as the float value nearest
    // 0.1 rather than the double 0.1.
    data.First();
    EXPECT_TRUE(Tables().tblDataRandomize->AsBoolean());
    EXPECT_EQ(Tables().tblDataCoordX->AsFloat(), double(0.1f)); // single precision on the way
    data.Next();
    EXPECT_TRUE(Tables().tblDataRandomize->AsBoolean());
}

TEST_F(TSchemeRowsTest, ARowWhoseSoundIsGoneIsDroppedAndADamagedOneIsLeftOutWithAMessage)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    Use("owl.wav");
    Open("Beta");
    TTable& sounds = *Tables().tblSounds;
    // rain.wav was imported first, so it is the first sound record. Its blob is replaced with 64
    // bytes that are not a wave.
    sounds.First(); // rain.wav: damaged
    sounds.Edit();
    const std::vector<uint8_t> junk(64, 0x55);
    sounds.WriteBlob("Sound", junk);
    sounds.Post();
    sounds.Next(); // wind.wav: gone
    sounds.Delete();
    // Clearing the prompts makes the count below cover only what opening Alpha reports.
    Prompts.Clear();
    Open("Alpha");
    // Only owl is shown. The row for the deleted sound is dropped without a word, and the damaged
    // rain row is left out with one message that names it.
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0).NameLabel->text(), "owl.wav");
    ASSERT_EQ(Prompts.Texts("message").size(), 1);
    EXPECT_TRUE(Prompts.Texts("message")[0].contains("rain.wav"));
    // The missing sound's row is gone from the store; the damaged one stays.
    EXPECT_EQ(Stored("Freq").size(), 2u);
}

TEST_F(TSchemeRowsTest, RemovingRowZeroOfThreeMovesTheOthersUpAndAsksFirst)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    Use("owl.wav");
    Panel().SelectRow(0);
    Prompts.AnswerNo();
    ASSERT_TRUE(Ui().Trigger("RemoveSample"));
    ASSERT_TRUE(Ui().Trigger("RemoveSample")); // closed without an answer: No
    // Both confirmations name the selected row's sample, and after two No answers all three rows
    // remain.
    EXPECT_EQ(Prompts.Texts("confirm"), QStringList(2, "Remove \"rain.wav\" from this ambitone?"));
    EXPECT_EQ(Rows(), 3);

    // The owl channel is kept by address to show that the row moves up with its channel rather
    // than being rebuilt.
    TMMDSMixChannel* owl = &Row(2).Row->Channel();
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("RemoveSample"));
    // After a Yes, the selection is cleared and owl moves from slot 2 to slot 1. It takes row 1's
    // top of 25 and tag 1, and its channel keeps its identity with the tag renumbered.
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Panel().SelectedRow(), -1);
    EXPECT_EQ(Row(1).NameLabel->text(), "owl.wav");
    EXPECT_EQ(Row(1).FreqSlider->geometry().top(), 25);
    EXPECT_EQ(Row(1).FreqSlider->property("tag").toInt(), 1);
    EXPECT_EQ(&Row(1).Row->Channel(), owl);
    EXPECT_EQ(owl->Tag(), 1);
    EXPECT_EQ(Stored("Freq").size(), 2u);
}

TEST_F(TSchemeRowsTest, ClearEmptiesThePanelAndTheNextSampleIsAtTheTop)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    ASSERT_TRUE(Ui().Trigger("ClearAllSchemeSamples")); // unanswered: nothing goes
    EXPECT_EQ(Rows(), 2);
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("ClearAllSchemeSamples"));
    EXPECT_EQ(Prompts.Texts("confirm").back(), "Clear all samples from this ambitone?");
    EXPECT_EQ(Rows(), 0);
    // With no rows the frequency scroll area stays shown, and the next sample used takes the first
    // row's top of 5.
    EXPECT_TRUE(Ui().Find("FreqScroll")->isVisible());
    EXPECT_TRUE(Stored("Freq").empty());
    Use("owl.wav");
    EXPECT_EQ(Row(0).FreqSlider->geometry().top(), 5);
}

TEST_F(TSchemeRowsTest, SelectionSoloUnmuteAndTheMuteCheckMark)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    // An unselected, unmuted name is drawn in lime on black. The selected one uses the palette's
    // Highlight background and HighlightedText text.
    const QColor lime(0, 255, 0), highlight = QApplication::palette().color(QPalette::HighlightedText);
    Panel().SelectRow(0);
    EXPECT_EQ(LabelBackground(0), QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(LabelBackground(1), QColor(Qt::black));
    EXPECT_EQ(LabelText(0), highlight);
    EXPECT_EQ(LabelText(1), lime);
    EXPECT_EQ(QApplication::focusWidget(), Row(0).FreqSlider); // on the Frequency page only
    // Solo on the selected row 0 mutes every other row, which turns row 1's name red and mutes its
    // channel.
    ASSERT_TRUE(Ui().Trigger("SoloSchemeSample"));
    EXPECT_EQ(LabelText(0), highlight);
    EXPECT_EQ(LabelText(1), QColor(Qt::red));
    EXPECT_TRUE(Row(1).Row->Channel().Muted());
    Panel().SelectRow(1);
    // Opening the pop-up sets the Mute check mark from the selected row: checked for muted row 1,
    // unchecked for row 0.
    Panel().SchemePopupPopup();
    EXPECT_TRUE(Ui().Action("MuteSchemeSample")->isChecked());
    Panel().SelectRow(0); // the first row as well
    Panel().SchemePopupPopup();
    EXPECT_FALSE(Ui().Action("MuteSchemeSample")->isChecked());
    Panel().SelectRow(1);
    Panel().SchemePopupPopup();
    // Unmute All clears row 1's channel mute and the red, but leaves the check mark as the last
    // pop-up set it.
    ASSERT_TRUE(Ui().Trigger("UnmuteAllSchemeSample"));
    EXPECT_EQ(LabelText(0), lime);
    EXPECT_FALSE(Row(1).Row->Channel().Muted());
    EXPECT_TRUE(Ui().Action("MuteSchemeSample")->isChecked()); // only the pop-up brings the mark in step
    Panel().SchemePopupPopup();
    ASSERT_TRUE(Ui().Trigger("MuteSchemeSample")); // the check mark turns on, and so does the mute
    EXPECT_TRUE(Row(1).Row->Channel().Muted());
    EXPECT_EQ(LabelText(1), QColor(Qt::red));

    // On the Location page the names go along and the slider keeps no focus.
    Ui().Find<QTabBar>("TabSet")->setCurrentIndex(1);
    // On the Location tab the name labels are moved into the Location scroll area's widget.
    EXPECT_EQ(Row(0).NameLabel->parentWidget(), Ui().Find<QScrollArea>("LocationScroll")->widget());
    // Focus is moved away first, so that the check shows that selecting a row on this page does
    // not move focus to the slider.
    Ui().Find("SchemeList")->setFocus();
    Panel().SelectRow(0);
    EXPECT_NE(QApplication::focusWidget(), Row(0).FreqSlider);
}

TEST_F(TSchemeRowsTest, PlayFiresARowLoopsOneAtTheOftenEndAndStopSilences)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    Row(0).FreqSlider->setValue(100); // continuous
    Row(1).FreqSlider->setValue(95);  // every 3 s of the 60 s loop
    Row(1).Row->Channel().SetMuted(true); // heard only through its state
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    EXPECT_TRUE(Ui().Find<QAbstractButton>("PlaySchemeButton")->isChecked());
    // The looping row 0 sounds at once. Row 1, muted and not yet due, has not fired.
    EXPECT_GT(RenderPeak(200), 1000); // the looping row sounds
    EXPECT_TRUE(Row(0).Row->Channel().IsPlaying());
    EXPECT_FALSE(Row(1).Row->Channel().IsPlaying());
    Ui().Find<QCheckBox>("chkCounter")->setChecked(true);
    // These 1800 and the 200 above make two seconds of the row's three-second period.
    RenderPeak(1800);
    // Two of the row's three seconds: two thirds of the slider in blue.
    EXPECT_EQ(Row(1).FreqSlider->ProgressWidth(), int(std::lround(2.0 / 3 * Row(1).FreqSlider->width())));
    EXPECT_EQ(Row(0).FreqSlider->ProgressWidth(), 0); // a looping row has no timer
    // A further 1000 brings the clock to 3 s, the period for 95, so row 1 fires despite its mute
    // and its progress restarts at 0. The Play time counter then reads 3.
    RenderPeak(1000);
    EXPECT_TRUE(Row(1).Row->Channel().IsPlaying()); // fired at 3 s
    EXPECT_EQ(Row(1).FreqSlider->ProgressWidth(), 0); // the firing erased it
    EXPECT_EQ(Ui().Find<TLedNumber>("Play time")->Value(), 3);
    // A slider taken off the end while playing stops its loop at once, and
    // back at the end starts it again.
    Row(0).FreqSlider->setValue(99);
    EXPECT_FALSE(Row(0).Row->Channel().IsPlaying());
    Row(0).FreqSlider->setValue(100);
    EXPECT_TRUE(Row(0).Row->Channel().IsPlaying());
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    EXPECT_LE(RenderPeak(200), 1); // silence
    EXPECT_FALSE(Row(0).Row->Channel().IsPlaying());
    EXPECT_FALSE(Row(1).Row->Channel().IsPlaying());
    EXPECT_FALSE(Ui().Find<QAbstractButton>("PlaySchemeButton")->isChecked());
}

// A second press of Play while playing must not toggle it off. Both times the action and button
// stay down, and SampleFixEndingPop is disabled while playing.
TEST_F(TSchemeRowsTest, PlayPressedWhilePlayingStaysDown)
{
    Start();
    Use("rain.wav");
    Panel().SelectRow(0);
    Row(0).FreqSlider->setValue(50);
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(Ui().Trigger("PlayScheme")) << press;
        EXPECT_TRUE(Ui().Action("PlayScheme")->isChecked()) << press;
        EXPECT_TRUE(Panel().PlayButtonDown()) << press;
        EXPECT_FALSE(Ui().Enabled("SampleFixEndingPop")) << press;
    }
}

TEST_F(TSchemeRowsTest, AFurtherMoveAtTheOftenEndRestartsTheLoop)
{
    Start();
    Use("rain.wav");
    Row(0).FreqSlider->setValue(100);
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    // The record is held by reference, so Elapsed is read live after each clock advance and move.
    const TPlaybackRow& record = Row(0).Row->Record();
    TFreqSlider* slider = Row(0).FreqSlider;
    // With the value at 100 the thumb sits at the right end, so this point is 5 pixels in from the
    // slider's right edge on its middle line.
    const QPoint thumb = slider->rect().center() + QPoint(slider->width() / 2 - 5, 0);
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"End", [&] { QTest::keyClick(slider, Qt::Key_End); }},
        {"Right", [&] { QTest::keyClick(slider, Qt::Key_Right); }},
        {"Page Up", [&] { QTest::keyClick(slider, Qt::Key_PageUp); }},
        {"drag on past the end",
         [&] {
             QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
             QTest::mouseMove(slider, thumb + QPoint(30, 0));
             QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(30, 0));
         }},
    };
    // Each move leaves the value at 100, so QSlider reports no value change. Even so, the loop's
    // Elapsed must drop from 2 back to 0.
    for (const auto& [name, move] : moves) {
        Clock.Advance(2000);
        ASSERT_EQ(record.Elapsed, 2) << name;
        move();
        EXPECT_EQ(slider->value(), 100) << name;
        EXPECT_EQ(record.Elapsed, 0) << name;
    }
}

TEST_F(TSchemeRowsTest, TheWheelScrollsTheRowsAndNeverMovesASlider)
{
    Start();
    // Forty rows are more than the scroll area can show, which the nonzero scroll bar maximum
    // confirms.
    for (int i = 0; i < 40; ++i)
        Use("rain.wav");
    QCoreApplication::processEvents();
    QScrollBar* bar = Panel().FreqScroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const TPlaybackRow& record = Row(2).Row->Record();
    // Both of row 2's sliders are tried, with and without keyboard focus, since a focused QSlider
    // would otherwise take the wheel.
    for (QSlider* slider : {static_cast<QSlider*>(Row(2).FreqSlider), static_cast<QSlider*>(Row(2).GainSlider)})
        for (bool focused : {false, true}) {
            SCOPED_TRACE(slider->objectName().toStdString() + (focused ? " focused" : ""));
            bar->setValue(0);
            if (focused)
                slider->setFocus();
            const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
            // An angle delta of -120 is one notch downwards, sent straight to the slider under the
            // pointer.
            QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(slider, &wheel);
            // The notch must scroll the rows while the slider, the record's SliderPosition and its
            // Gain variation all stay at 0.
            EXPECT_GT(bar->value(), 0);
            EXPECT_EQ(slider->value(), 0);
            EXPECT_EQ(record.SliderPosition, 0);
            EXPECT_EQ(record.Variation.Gain, 0);
        }
}

TEST_F(TSchemeRowsTest, CatalogueChangesReachTheRows)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    // A rename in the tree shows on the row at once.
    TCatalogPanel& catalog = Window->CatalogPanel();
    QTreeWidgetItem* owl = nullptr;
    for (QTreeWidgetItemIterator it(catalog.SoundTree); *it; ++it)
        if ((*it)->text(0) == "owl.wav")
            owl = *it;
    ASSERT_NE(owl, nullptr);
    // The tree's edit handler is called directly with the new name, as finishing an in-place edit
    // would call it.
    catalog.SoundTreeEdited(owl, "Barn owl");
    EXPECT_EQ(Row(1).NameLabel->text(), "Barn owl");
    // A sample deleted from the library leaves the scheme too.
    catalog.SoundTree->setCurrentItem(owl);
    Prompts.AnswerYes();
    // Deleting owl from the library with a Yes answer removes its row from the panel and from
    // tblData.
    ASSERT_TRUE(Ui().Trigger("DeleteSample"));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0).NameLabel->text(), "rain.wav");
    EXPECT_EQ(Stored("Freq").size(), 1u);
}

TEST_F(TSchemeRowsTest, RandomizeIsForSlidersInsideTheirRangeAndRestoresTheSetPeriod)
{
    Start();
    Use("rain.wav");
    Panel().SelectRow(0);
    // At either end there is no range to vary within, so RandomizeSample stays disabled.
    for (int position : {0, 100}) {
        Row(0).FreqSlider->setValue(position);
        EXPECT_FALSE(Ui().Enabled("RandomizeSample")) << position;
    }
    Row(0).FreqSlider->setValue(34); // a period of 40 s in the 60 s loop
    ASSERT_TRUE(Ui().Trigger("RandomizeSample"));
    EXPECT_TRUE(Row(0).FreqSlider->Randomize());
    EXPECT_TRUE(Ui().Enabled("RandomizeSample"));
    EXPECT_TRUE(Ui().Action("RandomizeSample")->isChecked());
    Row(0).Row->Record().SliderPosition = 80; // where a randomized firing left it
    ASSERT_TRUE(Ui().Trigger("RandomizeSample"));
    EXPECT_FALSE(Row(0).FreqSlider->Randomize());
    // The value comes back from the stored period, not from position 80. Round(40 / 60 x 100) =
    // 67, and 100 - 67 = 33, while the display keeps 40.
    EXPECT_EQ(Row(0).FreqSlider->value(), 33); // 100 - Round(40 / 60 x 100)
    EXPECT_EQ(Row(0).PeriodDisplay->Value(), 40);
}

namespace {

// A pop-up at least as large as its layout asks, showing every caption whole.
bool CaptionsFit(QWidget* dialog)
{
    // The dialog must be at least 136 by 144. Each visible button or label must be at least as
    // wide as its size hint and lie inside the dialog. Each failing control is reported by name,
    // and the result combines all of them.
    bool fit = dialog->width() >= 136 && dialog->height() >= 144;
    for (QWidget* control : dialog->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)) && control->isVisible() &&
            control->objectName() != "CloseButton") { // a glyph, not a caption
            const QRect at(control->mapTo(dialog, QPoint(0, 0)), control->size());
            const bool whole = control->width() >= control->sizeHint().width() && dialog->rect().contains(at);
            EXPECT_TRUE(whole) << control->objectName().toStdString();
            fit = fit && whole;
        }
    return fit;
}

} // namespace

TEST_F(TSchemeRowsTest, TheRepeatDialogWritesWhenItGoesAndThePatternDialogAtEachClick)
{
    Start();
    Use("rain.wav");
    Panel().SelectRow(0);
    TPlaybackRow& record = Row(0).Row->Record();
    ASSERT_TRUE(Ui().Trigger("RepeatOnPlay"));
    auto* repeat = Window->findChild<TfrmRepeatDialog*>("frmRepeatDialog");
    ASSERT_NE(repeat, nullptr);
    EXPECT_TRUE(CaptionsFit(repeat));
    EXPECT_EQ(repeat->MethodGroup->checkedId(), 0);
    repeat->MethodGroup->button(2)->click();
    repeat->RepeatCount->setValue(7);
    // Choices in the Repeat dialog reach the record only when the dialog loses activation, which
    // is sent here by hand.
    EXPECT_EQ(record.RepeatMethod, 0); // nothing yet
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(repeat, &deactivate);
    EXPECT_EQ(record.RepeatMethod, 2);
    EXPECT_EQ(record.RepeatCount, 7);
    // Flushing deferred deletes shows that deactivation also disposes of the dialog rather than
    // just hiding it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Window->findChild<TfrmRepeatDialog*>(), nullptr);

    ASSERT_TRUE(Ui().Trigger("SetSoundPattern"));
    // Opening the Pattern dialog switches the tab bar to page 1, Location.
    EXPECT_EQ(Ui().Find<QTabBar>("TabSet")->currentIndex(), 1);
    auto* pattern = Window->findChild<TfrmSoundPattern*>("frmSoundPattern");
    ASSERT_NE(pattern, nullptr);
    EXPECT_TRUE(CaptionsFit(pattern));
    // Unlike Repeat, each click in the Pattern dialog is written to the record immediately.
    pattern->PatternGroup->button(1)->click(); // Circle
    pattern->SpeedGroup->button(4)->click();
    pattern->chkReverse->click();
    EXPECT_EQ(record.Pattern, 1); // before the dialog closes
    EXPECT_EQ(record.PatternSpeed, 4);
    EXPECT_TRUE(record.ReversePattern);
    pattern->CloseButton->click();
    // Escape closes a pop-up too.
    ASSERT_TRUE(Ui().Trigger("RepeatOnPlay"));
    // A QPointer becomes null when its object is destroyed, so the check after Escape proves the
    // dialog is gone.
    QPointer<TfrmRepeatDialog> again = Window->findChild<TfrmRepeatDialog*>("frmRepeatDialog");
    ASSERT_NE(again, nullptr);
    QTest::keyClick(again->RepeatCount, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(again.isNull());
    Reopen("Alpha");
    // After the round trip, the stored columns hold repeat method 2, count 7 and pattern 1.
    EXPECT_EQ(Stored("RepeatPatten"), std::vector<int32_t>({2}));
    EXPECT_EQ(Stored("Repeat"), std::vector<int32_t>({7}));
    EXPECT_EQ(Stored("Pattern"), std::vector<int32_t>({1}));
}

TEST_F(TSchemeRowsTest, RenamingFromTheRowChangesTheLibraryTheLabelAndTheNode)
{
    Start();
    Use("owl.wav");
    Panel().SelectRow(0);
    int posts = 0;
    // Every post to tblSounds is counted, so the unchanged first entry can be told apart from the
    // rename.
    Tables().tblSounds->AfterPost = [&](TTable&) { ++posts; };
    // The first pass enters the name the row already has, and the second enters a new one. Both
    // times the editor shows the old name and is hidden after Return.
    for (const QString& text : {QString("owl.wav"), QString("Tawny owl")}) {
        QTest::mouseDClick(Row(0).NameLabel, Qt::LeftButton);
        auto* editor = Ui().Find<QLineEdit>("txtEditName");
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->text(), "owl.wav");
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(editor->isVisible());
    }
    EXPECT_EQ(posts, 1); // the same text changed nothing
    EXPECT_EQ(Row(0).NameLabel->text(), "Tawny owl");
    // After the post, tblSounds is on owl's record, so its name field shows the new name. The tree
    // node is searched recursively to find it renamed too.
    EXPECT_EQ(Tables().tblSoundsName->AsString(), "Tawny owl");
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    EXPECT_FALSE(tree->findItems("Tawny owl", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}
