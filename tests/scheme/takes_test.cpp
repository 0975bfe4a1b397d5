// A row's takes as the user sets them: the Takes pop-up by keyboard alone,
// the count beside the row's name, and samples dropped from the library.
#include "scheme_rows_fixture.h"

#include "audio/ds_channel.h"
#include "audio/sound_services.h"
#include "playback/row_takes_store.h"
#include "playback/scheme_session.h"
#include "scheme/takes_dialog.h"
#include "ui/sample_drag.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

class TTakesTest : public TSchemeRowsTest {
protected:
    // The library's RecordNo of a sample, by its name.
    int32_t SoundNo(const QString& sample)
    {
        TTable& sounds = *Tables().tblSounds;
        for (sounds.First(); !sounds.Eof(); sounds.Next())
            if (QString::fromStdString(Tables().tblSoundsName->AsString()) == sample)
                return static_cast<int32_t>(Tables().tblSoundsRecordNo->AsInteger());
        ADD_FAILURE() << "no sample " << sample.toStdString();
        return 0;
    }
    void SelectInLibrary(const QString& sample)
    {
        auto* tree = Ui().Find<TSoundTree>("SoundTree");
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == sample)
                tree->setCurrentItem(*it);
    }
    // Row `row`'s takes and settings as stored.
    std::vector<TRowTake> StoredTakes(int row)
    {
        Tables().tblData->GotoBookmark(Panel().Rows().Entry(row).Data);
        return ReadRowTakes(*Tables().tblData);
    }
    TRowTakeSettings StoredSettings(int row)
    {
        Tables().tblData->GotoBookmark(Panel().Rows().Entry(row).Data);
        return ReadRowTakeSettings(*Tables().tblData);
    }
    // Tab (at most once round the pop-up) until `name` has the keyboard.
    void TabTo(const char* name)
    {
        for (int i = 0; i < 16; ++i) {
            QWidget* focus = Keys->focusWidget();
            ASSERT_NE(focus, nullptr);
            if (focus->objectName() == QLatin1String(name))
                return;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        FAIL() << name << " is not reached by Tab";
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(Keys->focusWidget(), key, modifiers);
    }
    QWidget* Keys = nullptr;
    // Samples dropped on `target` at `at`, as a drag from the library brings them.
    void Drop(QWidget* target, QPoint at, const std::vector<int64_t>& samples)
    {
        QMimeData mime;
        mime.setData(QString::fromLatin1(SampleDragMimeType), SampleDragData(samples));
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    std::vector<int32_t> SoundNos(const std::vector<TRowTake>& takes)
    {
        std::vector<int32_t> sounds;
        for (const TRowTake& take : takes)
            sounds.push_back(take.SoundNo);
        return sounds;
    }
};

} // namespace

TEST_F(TTakesTest, ThePopUpSetsTheTakesByKeyboardAlone)
{
    Start();
    Use("rain.wav");
    const int32_t rain = SoundNo("rain.wav"), wind = SoundNo("wind.wav"), owl = SoundNo("owl.wav");
    // The row loops while the scheme plays, so that a change is heard at once.
    Row(0).FreqSlider->setValue(100);
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    Panel().SelectRow(0);
    ASSERT_TRUE(Ui().Trigger("RowTakes"));
    auto* takes = Ui().Find<TfrmTakes>("frmTakes");
    ASSERT_NE(takes, nullptr);
    // The keys go where the pop-up has its keyboard focus.
    Keys = takes;
    EXPECT_EQ(takes->focusWidget(), takes->TakeList);
    EXPECT_EQ(takes->TakeList->topLevelItemCount(), 1);

    // Add takes every sample selected in the library at once.
    SelectInLibrary("wind.wav");
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    tree->findItems("owl.wav", Qt::MatchExactly | Qt::MatchRecursive).value(0)->setSelected(true);
    TabTo("AddTake");
    Press(Qt::Key_Space);
    EXPECT_EQ(SoundNos(StoredTakes(0)), (std::vector<int32_t>{rain, wind, owl}));
    EXPECT_EQ(Row(0).NameLabel->text(), QStringLiteral("rain.wav \u00d73"));
    EXPECT_EQ(takes->TakeList->topLevelItem(2)->text(0), "owl.wav");
    // The playing row picks from them from its next firing.
    EXPECT_EQ(SoundNos(Row(0).Row->Record().Takes), (std::vector<int32_t>{rain, wind, owl}));
    EXPECT_EQ(Row(0).Row->Takes().size(), 3u);

    // Up on wind makes it the row's own sample: its SoundNo in the store.
    TabTo("TakeList");
    Press(Qt::Key_Up); // owl was added last and is selected: wind
    TabTo("TakeUp");
    Press(Qt::Key_Space);
    EXPECT_EQ(SoundNos(StoredTakes(0)), (std::vector<int32_t>{wind, rain, owl}));
    EXPECT_EQ(Stored("SoundNo"), (std::vector<int32_t>{wind}));
    EXPECT_EQ(Row(0).NameLabel->text(), QStringLiteral("wind.wav \u00d73"));
    // The playing row was built again on its new takes and loops on.
    EXPECT_EQ(Row(0).Row, &Window->Session().Row(0));
    EXPECT_TRUE(Row(0).Row->Channel().IsPlaying());

    // Play hears the selected take on the library's preview.
    TabTo("PlayTake");
    Press(Qt::Key_Space);
    EXPECT_TRUE(Window->Sound().SampleChannel()->IsPlaying());

    TabTo("TakeWeight");
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Keys->focusWidget(), "3");
    Press(Qt::Key_Return);
    EXPECT_EQ(StoredTakes(0).at(0).Weight, 3);

    TabTo("TakeList");
    Press(Qt::Key_End); // owl
    TabTo("RemoveTake");
    Press(Qt::Key_Space);
    EXPECT_EQ(SoundNos(StoredTakes(0)), (std::vector<int32_t>{wind, rain}));
    EXPECT_EQ(Row(0).NameLabel->text(), QStringLiteral("wind.wav \u00d72"));

    TabTo("TakeOrder");
    Press(Qt::Key_Down); // Random to Shuffle
    EXPECT_EQ(StoredSettings(0).Order, TTakeOrder::Shuffle);
    EXPECT_EQ(Row(0).Row->Record().TakeSettings.Order, TTakeOrder::Shuffle);
    EXPECT_FALSE(takes->AvoidRepeats->isEnabled()) << "only a random pick avoids repeats";

    const QPointer<TfrmTakes> shown = takes;
    Press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    // Opened again, the ambitone shows its takes from the store.
    Reopen("Alpha");
    EXPECT_EQ(Row(0).NameLabel->text(), QStringLiteral("wind.wav \u00d72"));
    EXPECT_EQ(SoundNos(Panel().Rows().Entry(0).Takes), (std::vector<int32_t>{wind, rain}));
}

TEST_F(TTakesTest, SamplesDroppedOnARowsNameBecomeItsTakesAndElsewhereNewRows)
{
    Start();
    Use("rain.wav");
    const int32_t rain = SoundNo("rain.wav"), wind = SoundNo("wind.wav"), owl = SoundNo("owl.wav");
    QWidget* rows = Row(0).NameLabel->parentWidget();
    Drop(rows, Row(0).NameLabel->geometry().center(), {wind, owl});
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(SoundNos(StoredTakes(0)), (std::vector<int32_t>{rain, wind, owl}));
    EXPECT_EQ(Row(0).NameLabel->text(), QStringLiteral("rain.wav \u00d73"));

    // Below the rows: a new row, as Use Sample places it.
    Drop(rows, QPoint(rows->width() / 2, rows->height() - 3), {owl});
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Stored("SoundNo"), (std::vector<int32_t>{rain, owl}));
    EXPECT_EQ(Row(1).NameLabel->text(), "owl.wav");

    // The pop-up takes drops too, and says when the row is full.
    Panel().SelectRow(1);
    ASSERT_TRUE(Ui().Trigger("RowTakes"));
    auto* takes = Ui().Find<TfrmTakes>("frmTakes");
    ASSERT_NE(takes, nullptr);
    Drop(takes, takes->TakeList->geometry().center(), std::vector<int64_t>(70, wind));
    EXPECT_EQ(StoredTakes(1).size(), MaxTakes);
    EXPECT_TRUE(takes->Note->isVisibleTo(takes));
    EXPECT_TRUE(takes->Note->text().contains("64")) << takes->Note->text().toStdString();

    // A row taken out takes its extra takes out of the store with it.
    Tables().tblData->GotoBookmark(Panel().Rows().Entry(0).Data);
    const int32_t rowNo = static_cast<int32_t>(Tables().tblDataRecordNo->AsInteger());
    ASSERT_EQ(ReadExtraTakes(Tables().Database, rowNo).size(), 2u);
    Panel().RemoveRow(0);
    EXPECT_TRUE(ReadExtraTakes(Tables().Database, rowNo).empty());
}

TEST_F(TTakesTest, AnEndlessLoopingRowSaysSoWhereALoopShowsItsMark)
{
    Start();
    Use("rain.wav");
    Row(0).FreqSlider->setValue(100);
    EXPECT_FALSE(Row(0).EndIcon->pixmap().isNull()) << "a plain loop shows its mark";
    TRowTakeSettings endless = Panel().Rows().TakeSettings(0);
    endless.Endless = true;
    Panel().Rows().SetTakeSettings(0, endless);
    EXPECT_EQ(Row(0).EndIcon->text(), QStringLiteral("\u221e endless"));
    EXPECT_TRUE(StoredSettings(0).Endless);
    // At "Seldom" it loops no more, and shows what any row there shows.
    Row(0).FreqSlider->setValue(0);
    EXPECT_TRUE(Row(0).EndIcon->text().isEmpty());
    EXPECT_FALSE(Row(0).EndIcon->pixmap().isNull());
}
