// A row's own level and how it varies, as the user sets them on the rows:
// the gain slider and the "Variation" pop-up.
#include "scheme_rows_fixture.h"

#include "audio/ds_channel.h"
#include "playback/row_takes_store.h"
#include "playback/scheme_session.h"
#include "scheme/variation_dialog.h"
#include "store/library_tables.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <set>

TEST_F(TSchemeRowsTest, TheGainSliderSetsTheRowsLevelAndReadsItOutInDecibels)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    TGainSlider* gain = Row(1).GainSlider;
    EXPECT_EQ(gain->accessibleName(), "owl.wav level");
    EXPECT_EQ(gain->accessibleDescription(), "0.0 dB");
    // The keyboard reaches it, and its focus selects the row.
    gain->setFocus();
    EXPECT_EQ(Panel().SelectedRow(), 1);
    EXPECT_TRUE(gain->hasFocus());
    const struct {
        Qt::Key Key;
        int Presses;
        double Gain;
        const char* Read;
    } moves[] = {
        {Qt::Key_Left, 6, -6, "-6.0 dB"},
        {Qt::Key_PageDown, 20, -60, "-60.0 dB"},
        {Qt::Key_End, 1, 12, "+12.0 dB"},
    };
    for (const auto& move : moves) {
        for (int i = 0; i < move.Presses; ++i)
            QTest::keyClick(gain, move.Key);
        EXPECT_EQ(Row(1).Row->Record().Variation.Gain, move.Gain) << move.Read;
        EXPECT_EQ(gain->accessibleDescription(), move.Read);
        EXPECT_TRUE(gain->toolTip().contains(move.Read)) << gain->toolTip().toStdString();
        // The channel takes it at once, a sounding firing too (a level
        // above 0 dB as a boost on top of no attenuation).
        EXPECT_EQ(Row(1).Row->Channel().Volume(), std::min(move.Gain, 0.0) * 100) << move.Read;
    }
    EXPECT_EQ(Row(0).Row->Record().Variation.Gain, 0);
    // By mouse every decibel can be had: the thumb dragged from +12 across
    // the slider stops at each level, and writes it beside itself.
    auto lit = [&](QRect area) {
        const QImage shot = gain->grab().toImage();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGreen(shot.pixel(x, y)) > 200 && qRed(shot.pixel(x, y)) < 100;
        return count;
    };
    const int middle = gain->height() / 2;
    const QRect farHalf(0, 0, gain->width() / 2, gain->height()); // away from the thumb at +12
    const int quiet = lit(farHalf);
    QTest::mousePress(gain, Qt::LeftButton, {}, QPoint(gain->width() - 3, middle));
    ASSERT_TRUE(gain->isSliderDown());
    std::set<int> reached;
    for (int x = gain->width() - 3; x >= 0; --x) {
        QTest::mouseMove(gain, QPoint(x, middle));
        reached.insert(gain->value());
        if (x == gain->width() - 8) {
            EXPECT_GT(lit(farHalf), quiet + 20) << "the level is written while dragged";
        }
    }
    QTest::mouseRelease(gain, Qt::LeftButton, {}, QPoint(0, middle));
    EXPECT_EQ(reached.size(), 73u) << "-60 to +12 dB, each";
    EXPECT_EQ(Row(1).Row->Record().Variation.Gain, -60);
    QTest::keyClick(gain, Qt::Key_End);
    // Written back with the row, and shown again when the scheme opens.
    Reopen("Alpha");
    EXPECT_EQ(Row(1).Row->Record().Variation.Gain, 12);
    EXPECT_EQ(Row(1).GainSlider->value(), 12);
}

TEST_F(TSchemeRowsTest, TheVariationCommandEditsTheSelectedRowAndEscapeCloses)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    // The owl loops while the scheme plays, until it is put on its own clock.
    Row(1).FreqSlider->setValue(100);
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    Clock.Advance(1000);
    ASSERT_TRUE(Row(1).Row->Channel().Looping());
    Panel().SelectRow(1);
    ASSERT_TRUE(Ui().Trigger("RowVariation"));
    QPointer<TfrmVariation> dialog = Window->findChild<TfrmVariation*>("frmVariation");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->isVisible());
    TPlaybackRow& record = Row(1).Row->Record();
    TSampleSlot& row = Row(1);
    // Each timing mode shows where the slider was, and the slider is out of use.
    const struct {
        int Mode;
        std::function<void()> Set;
        QString Shown;
    } modes[] = {
        {1, [&] { dialog->GapMax->setValue(9.5); }, "3-9.5 s"},
        {2, [&] { dialog->PerMinute->setValue(12); }, "12/min"},
        {0, [] {}, ""},
    };
    for (const auto& mode : modes) {
        dialog->TimingGroup->button(mode.Mode)->click();
        mode.Set();
        EXPECT_EQ(static_cast<int>(record.Variation.Timing), mode.Mode);
        EXPECT_EQ(row.TimingLabel->text(), mode.Shown);
        EXPECT_EQ(row.TimingLabel->isVisible(), !mode.Shown.isEmpty()) << mode.Mode;
        EXPECT_EQ(row.FreqSlider->isEnabled(), mode.Shown.isEmpty()) << mode.Mode;
        EXPECT_EQ(row.EndIcon->isVisible(), mode.Shown.isEmpty()) << "the loop's end icon, " << mode.Mode;
        if (mode.Mode == 1) {
            EXPECT_FALSE(row.Row->Channel().Looping());
        }
    }
    // Spreads and scatter reach the record at once, within their limits.
    dialog->PitchSpread->setValue(2.5);
    dialog->ScatterAngle->setValue(400);
    dialog->Gain->setValue(-6);
    EXPECT_EQ(record.Variation.PitchSpread, 2.5);
    EXPECT_EQ(record.Variation.ScatterAngle, 360);
    EXPECT_EQ(record.Variation.Gain, -6);
    EXPECT_EQ(row.GainSlider->value(), -6);
    EXPECT_EQ(Row(0).Row->Record().Variation, TRowVariation{});
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST_F(TSchemeRowsTest, AVariationFieldIsCheckedWhenEnteredNotWhileTyped)
{
    Start();
    Use("owl.wav");
    Panel().SelectRow(0);
    ASSERT_TRUE(Ui().Trigger("RowVariation"));
    TfrmVariation* dialog = Window->findChild<TfrmVariation*>("frmVariation");
    ASSERT_NE(dialog, nullptr);
    const TRowVariation& v = Row(0).Row->Record().Variation;
    auto type = [&](QDoubleSpinBox* box, const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    dialog->TimingGroup->button(int(TRowTiming::Between))->click();
    type(dialog->GapMin, "2");
    type(dialog->GapMax, "12");
    EXPECT_EQ(v.GapMin, 2);
    EXPECT_EQ(v.GapMax, 12) << "a 1 on its way to 12 is not raised to the shortest gap";
    type(dialog->GapMin, "15");
    EXPECT_EQ(v.GapMin, 15);
    EXPECT_EQ(v.GapMax, 15) << "checked once entered";
    EXPECT_EQ(dialog->GapMax->value(), 15);

    // Gaps too long for the rate: the pop-up says so, and the row shows
    // the rate it plays.
    dialog->TimingGroup->button(int(TRowTiming::OnAverage))->click();
    type(dialog->PerMinute, "6");
    type(dialog->GapMin, "8");
    EXPECT_TRUE(dialog->RateNote->isHidden());
    EXPECT_EQ(Row(0).TimingLabel->text(), "6/min");
    type(dialog->GapMin, "12");
    EXPECT_FALSE(dialog->RateNote->isHidden());
    EXPECT_EQ(dialog->RateNote->text(), "Gaps of at least 12 s leave room for only 5 firings a minute.");
    EXPECT_EQ(Row(0).TimingLabel->text(), "5/min");
}

TEST_F(TSchemeRowsTest, ALoopingRowIsMadeAnEndlessBedInTheVariationPopUpByKeyboard)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    Row(0).FreqSlider->setValue(100); // the rain loops; the owl does not
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    auto stored = [&](int row) {
        Tables().tblData->GotoBookmark(Panel().Rows().Entry(row).Data);
        return ReadRowTakeSettings(*Tables().tblData);
    };
    auto open = [&](int row) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the pop-up closed before
        Panel().SelectRow(row);
        EXPECT_TRUE(Ui().Trigger("RowVariation"));
        auto* shown = Window->findChild<TfrmVariation*>("frmVariation");
        // Mnemonics answer in the active window, as the pop-up is on a desktop.
        QApplication::setActiveWindow(shown);
        return shown;
    };
    TfrmVariation* dialog = open(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->Endless->isEnabled()) << "only a looping row can be endless";
    EXPECT_FALSE(dialog->SegmentMin->isEnabled());
    dialog->close();

    dialog = open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->Endless->isEnabled());
    for (QWidget* control :
         std::initializer_list<QWidget*>{dialog->Endless, dialog->SegmentMin, dialog->SegmentMax, dialog->CrossFade})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_FALSE(dialog->CrossFade->isEnabled()) << "until the row is endless";
    // Tab goes on from the scatter to it, and Space switches it on, with
    // stretches of 8 to 20 s and a 2 s crossfade.
    QTest::keyClick(dialog, Qt::Key_D, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->ScatterDistance);
    QTest::keyClick(dialog->ScatterDistance, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->Endless);
    QTest::keyClick(dialog->Endless, Qt::Key_Space);
    TRowTakeSettings expected;
    expected.Endless = true;
    EXPECT_EQ(stored(0), expected);
    EXPECT_EQ(Row(0).EndIcon->text(), QStringLiteral("\u221e endless")) << "the row says so where its loop mark was";
    EXPECT_EQ(dialog->SegmentMin->value(), 8);
    EXPECT_EQ(dialog->SegmentMax->value(), 20);
    EXPECT_EQ(dialog->CrossFade->value(), 2);
    ASSERT_TRUE(dialog->CrossFade->isEnabled());
    // Each field by its mnemonic, checked once entered.
    const struct {
        Qt::Key Mnemonic;
        const char* Typed;
        double SegmentMin, SegmentMax, CrossFade;
    } entries[] = {
        {Qt::Key_R, "30", 30, 30, 2}, // the longest stretch follows the shortest up
        {Qt::Key_U, "45", 30, 45, 2}, {Qt::Key_C, "0.5", 30, 45, 0.5},
        {Qt::Key_R, "4", 4, 45, 0.5}, {Qt::Key_C, "3", 4, 45, 3}, // held to 2 s when played: the pop-up says so
    };
    for (const auto& e : entries) {
        QTest::keyClick(dialog, e.Mnemonic, Qt::AltModifier);
        auto* box = qobject_cast<QDoubleSpinBox*>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr) << e.Typed;
        box->selectAll();
        QTest::keyClicks(box, e.Typed);
        QTest::keyClick(box, Qt::Key_Return);
        const TRowTakeSettings s = stored(0);
        EXPECT_EQ(s.SegmentMin, e.SegmentMin) << e.Typed;
        EXPECT_EQ(s.SegmentMax, e.SegmentMax) << e.Typed;
        EXPECT_EQ(s.CrossFade, e.CrossFade) << e.Typed;
    }
    EXPECT_FALSE(dialog->CrossFadeNote->isHidden());
    EXPECT_EQ(dialog->CrossFadeNote->text(), "Crossfades last at most half the shortest stretch: 2 s.");
    EXPECT_EQ(stored(1), TRowTakeSettings{}) << "the other row is untouched";
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Kept when the scheme is written back and opened again.
    Reopen("Alpha");
    EXPECT_TRUE(stored(0).Endless);
    EXPECT_EQ(stored(0).SegmentMax, 45);
    dialog = open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Endless->isChecked());
    EXPECT_EQ(dialog->CrossFade->value(), 3);
    // Switched off, the row loops again.
    dialog->Endless->setFocus();
    QTest::keyClick(dialog->Endless, Qt::Key_Space);
    EXPECT_FALSE(stored(0).Endless);
    EXPECT_FALSE(dialog->SegmentMin->isEnabled());
    EXPECT_TRUE(Row(0).EndIcon->text().isEmpty());
    EXPECT_FALSE(Row(0).EndIcon->pixmap().isNull()) << "the loop mark is back";
}
