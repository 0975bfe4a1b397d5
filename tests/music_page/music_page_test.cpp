// The music page through the window: play lists and their rename, songs
// chosen through the Music Browser, deleting, playing on the offline device,
// the View menu, and a computer without the MPEG decoder library.
#include "support/mp3_files.h"
#include "support/window_driver.h"

#include "music/mpeg_library.h"
#include "music/music_chain.h"
#include "music_page/frm_music_dialog.h"
#include "music_page/music_page.h"
#include "store/library_tables.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>

namespace {

class TMusicPageTest : public TWindowTest {
protected:
    TMusicPage& Page() { return Window->MusicPage(); }
    QListWidget* Lists() { return Page().PlayList; }
    // The total number of rows changed on the connection since it was opened; two equal readings
    // mean nothing was written in between.
    int Changes() { return sqlite3_total_changes(Tables().Database.Handle()); }
    // A play list named as the user types it.
    void NewList(const QString& name)
    {
        // NewPlayList opens the inline editor on the new list; Return commits the typed name.
        ASSERT_TRUE(Ui().Trigger("NewPlayList"));
        Page().SongEdit->setText(name);
        QTest::keyClick(Page().SongEdit, Qt::Key_Return);
    }
    // The user's part in the Music Browser: the file chosen, then OK (or
    // Cancel when `ok` is false).
    void AnswerBrowser(const std::filesystem::path& file, bool ok = true)
    {
        // The answer is queued before the page opens the browser, so file and ok are captured by
        // value. A file that is not listed leaves nothing selected, but the chosen result is still
        // returned.
        Prompts.AnswerDialog([file, ok](QDialog& dialog) {
            auto& browser = static_cast<TfrmMusicDialog&>(dialog);
            browser.SetCurrentDirectory(QString::fromStdString(file.parent_path().string()));
            const auto found = browser.FileList->findItems(QString::fromStdString(file.filename().string()),
                                                           Qt::MatchExactly);
            if (!found.isEmpty()) {
                browser.FileList->setCurrentItem(found.front());
                browser.FileListClick();
            }
            return ok ? QDialog::Accepted : QDialog::Rejected;
        });
    }
    // A new song of the selected play list with `file`, as New and the
    // ellipsis give it.
    void AddSong(const std::filesystem::path& file)
    {
        ASSERT_TRUE(Ui().Trigger("InsertNewSong"));
        AnswerBrowser(file);
        // The ellipsis on the last row, the row New just added, opens the browser that the queued
        // answer fills in.
        Page().SongGridEditButtonClick(Page().SongGrid->rowCount() - 1);
    }
    void NewScheme(const QString& title)
    {
        ASSERT_TRUE(Ui().Trigger("NewScheme"));
        Ui().Find<QLineEdit>("TitleEdit")->setText(title);
        QTest::keyClick(Ui().Find<QLineEdit>("TitleEdit"), Qt::Key_Return);
    }
    // Column 1 holds the scheme drop-down as a cell widget; the result is null when the cell has
    // no widget or one of another type.
    QComboBox* SchemeBox(int row) { return qobject_cast<QComboBox*>(Page().SongGrid->cellWidget(row, 1)); }
    std::filesystem::path Mp3(const std::string& name, double hz)
    {
        return mp3fixtures::MakeMp3(TempPath("").toStdString(), name, 11025, 1, hz, hz);
    }
    // The loudest sample of `ms` of the song player's output.
    int Render(int ms)
    {
        // Requires the decoder, since Chain() is null without it.
        TMusicChain& chain = *Page().Chain();
        std::vector<int16_t> out(441 * TMMWaveOut::LoopbackChannels);
        int peak = 0;
        // The loop stops as soon as the chain stops playing. Each 441-frame mix is matched by 10
        // ms of virtual clock, so the refills posted to it fall due.
        for (int t = 0; t < ms && chain.Playing(); t += 10) {
            chain.Output.RenderLoopback(out.data(), 441);
            Clock.Advance(10);
            for (int16_t s : out)
                peak = std::max(peak, std::abs(int(s)));
        }
        return peak;
    }
};

} // namespace

TEST_F(TMusicPageTest, PlayListsAreMadeRenamedAndCutToThirtyCharacters)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    // Empty, each pane says what to do: make a play list, then add songs.
    auto hint = [](QWidget* view) {
        auto* label = view->findChild<QLabel*>("EmptyHint");
        return label && label->isVisibleTo(view) ? label->text() : QString();
    };
    EXPECT_TRUE(hint(Lists()->viewport()).startsWith("Make a play list")) << hint(Lists()->viewport()).toStdString();
    // No play list yet, so the song pane gives no hint of its own.
    EXPECT_EQ(hint(Page().SongGrid->viewport()), "");
    NewList("Evening");
    Ui().Update();
    EXPECT_EQ(hint(Lists()->viewport()), "");
    EXPECT_TRUE(hint(Page().SongGrid->viewport()).startsWith("Add a song with New"));
    ASSERT_TRUE(Ui().Trigger("NewPlayList"));
    ASSERT_EQ(Lists()->count(), 2);
    // The new list is added at the end and selected, and the editor opens filled with the default
    // name.
    EXPECT_EQ(Lists()->currentRow(), 1);
    EXPECT_EQ(Lists()->item(1)->text(), "New Play List");
    EXPECT_TRUE(Page().SongEdit->isVisible());
    EXPECT_EQ(Page().SongEdit->text(), "New Play List");
    const int before = Changes();
    QTest::keyClick(Page().SongEdit, Qt::Key_Return);
    // Committing the name unchanged must leave the total change count where it was.
    EXPECT_EQ(Changes(), before) << "the same name writes nothing";
    EXPECT_FALSE(Ui().Enabled("RemovePlayList"));

    const QString forty(40, QLatin1Char('x'));
    Page().PlayListDblClick();
    Page().SongEdit->setText(forty);
    QTest::keyClick(Page().SongEdit, Qt::Key_Return);
    EXPECT_EQ(Lists()->item(1)->text(), forty);
    EXPECT_EQ(Tables().tblPlayListName->AsString(), std::string(30, 'x'));
    Page().FillFromTable();
    // The list shows what was typed until it is refilled from the table, which keeps only 30
    // characters: forty x's are shown at first, and thirty after FillFromTable.
    EXPECT_EQ(Lists()->item(1)->text(), QString(30, QLatin1Char('x')));
}

TEST_F(TMusicPageTest, SongsAreChosenInTheBrowserShownByNameAndDeletedOnlyOnYes)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    Ui().Find<QLineEdit>("TitleEdit")->setText("Forest");
    QTest::keyClick(Ui().Find<QLineEdit>("TitleEdit"), Qt::Key_Return);
    Page().SongGrid->setFocus();
    // No play list exists, so there is nothing to add a song to.
    EXPECT_FALSE(Ui().Enabled("InsertNewSong"));
    NewList("Evening");
    EXPECT_FALSE(Ui().Enabled("PlaySongSample")) << "an empty list";
    const auto rain = Mp3("rain", 440);
    // Cancelling the browser stores nothing.
    ASSERT_TRUE(Ui().Trigger("InsertNewSong"));
    AnswerBrowser(rain, false);
    // The edit button of row 0 opens the browser, which answers Cancel, so no song row is stored.
    Page().SongGridEditButtonClick(0);
    EXPECT_TRUE(Tables().tblSongs->IsEmpty());
    AddSong(rain);
    ASSERT_FALSE(Tables().tblSongs->IsEmpty());
    EXPECT_EQ(Tables().tblSongsMusicPath->AsString(), rain.string());
    ASSERT_EQ(Page().SongGrid->rowCount(), 1);
    EXPECT_EQ(Page().SongGrid->item(0, 0)->text(), "rain.mp3");
    EXPECT_TRUE(Ui().Enabled("PlaySongSample"));

    // A scheme chosen beside the song is stored by its number.
    auto* scheme = qobject_cast<QComboBox*>(Page().SongGrid->cellWidget(0, 1));
    ASSERT_NE(scheme, nullptr);
    const int forest = scheme->findText("Forest");
    // Forest must be found past the first entry.
    ASSERT_GT(forest, 0);
    scheme->setCurrentIndex(forest);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted by hand here.
    emit scheme->activated(forest);
    // The song stores the number of the scheme record, not its title.
    EXPECT_EQ(Tables().tblSongsSchemeNo->AsInteger(), Tables().tblSchemesRecordNo->AsInteger());
    EXPECT_EQ(Page().SongGrid->item(0, 1)->text(), "Forest");

    Page().SongGrid->setCurrentCell(0, 0);
    // The No answers the removal's confirmation, so the row stays.
    Prompts.AnswerNo();
    ASSERT_TRUE(Ui().Trigger("RemoveSong"));
    EXPECT_EQ(Page().SongGrid->rowCount(), 1);
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("RemoveSong"));
    EXPECT_EQ(Page().SongGrid->rowCount(), 0);
    EXPECT_TRUE(Tables().tblSongs->IsEmpty());
}

TEST_F(TMusicPageTest, PlayRestartsTheSameSongAndSwitchesToAnother)
{
    Show();
    NewList("Evening");
    const auto low = Mp3("low", 220), high = Mp3("high", 880);
    AddSong(low);
    AddSong(high);
    ASSERT_NE(Page().Chain(), nullptr);
    TMusicChain& chain = *Page().Chain();
    int loads = 0;
    // Each load of the source fires the change handler, so an unchanged count shows that no load
    // took place.
    chain.Source.SetOnChange([&](auto&...) { ++loads; });

    Page().SongGrid->setCurrentCell(0, 0);
    ASSERT_TRUE(Ui().Trigger("PlaySongSample"));
    EXPECT_EQ(chain.Source.FileName(), low.string());
    // A peak above 1000 shows that the low song is actually heard.
    EXPECT_GT(Render(200), 1000);
    EXPECT_TRUE(Ui().Enabled("StopSongSample"));
    const int loadsOfLow = loads;
    ASSERT_TRUE(Ui().Trigger("PlaySongSample"));
    EXPECT_EQ(loads, loadsOfLow) << "the same song is not loaded again";
    EXPECT_TRUE(chain.Playing());

    Page().SongGrid->setCurrentCell(1, 0);
    ASSERT_TRUE(Ui().Trigger("PlaySongSample"));
    EXPECT_EQ(chain.Source.FileName(), high.string());
    EXPECT_TRUE(chain.Playing());
    ASSERT_TRUE(Ui().Trigger("StopSongSample"));
    EXPECT_FALSE(chain.Playing());
    EXPECT_FALSE(Ui().Enabled("StopSongSample"));
}

TEST_F(TMusicPageTest, TheViewMenuChoosesThePageAndTheChoiceIsKept)
{
    Show();
    auto* pages = Ui().Find<QTabWidget>("PageControl");
    EXPECT_EQ(pages->currentIndex(), 0);
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(Ui().Action("ViewMusic")->isChecked());
    EXPECT_FALSE(Ui().Action("ViewAmbitone")->isChecked());
    CloseAndDestroy();
    Show();
    EXPECT_EQ(Ui().Find<QTabWidget>("PageControl")->currentIndex(), 1);
}

TEST_F(TMusicPageTest, WithoutTheDecoderLibraryTheWindowStartsAndCannotPlay)
{
    // An empty library from the loader makes the window start without a decoder; the normal loader
    // is put back right after Show so that later loads are unaffected, while this page keeps what
    // it found when it started.
    SetMpegLibraryLoader([] { return std::unique_ptr<IMpegDecoderLibrary>(); });
    ResetMpegLibrary();
    Show();
    SetMpegLibraryLoader(nullptr);
    ResetMpegLibrary();
    EXPECT_EQ(Page().Chain(), nullptr);
    EXPECT_TRUE(Page().lblNoDecoder->isVisibleTo(&Page()));
    EXPECT_TRUE(Prompts.Texts("error").contains("Unable to load the MPEG decoder library"));
    NewList("Evening");
    EXPECT_FALSE(Ui().Enabled("PlaySongSample"));
    // Songs can still be added to a play list; only playing them is off.
    EXPECT_TRUE(Ui().Enabled("InsertNewSong"));
}

TEST_F(TMusicPageTest, TheSplitterComesBackWhereItWasLeftAndADragIsKept)
{
    Settings->setValue("MusicSplitPanel", 300);
    Show();
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    QSplitter* split = Page().MusicSplitPanel;
    // The wait lets the layout settle before the sizes are read.
    QTest::qWait(50);
    EXPECT_EQ(split->sizes().front(), 300);
    // The two sizes add up to the width less the handle, so the second pane takes the rest, as a
    // drag would leave it.
    split->setSizes({200, split->width() - split->handleWidth() - 200}); // where a drag leaves it
    CloseAndDestroy();
    // The first pane's width is written back when the window closes.
    EXPECT_EQ(Settings->value("MusicSplitPanel").toInt(), 200);
}

TEST_F(TMusicPageTest, PlayOnTheNewRowDoesNotPlayTheSongBeforeIt)
{
    Show();
    NewList("Evening");
    AddSong(Mp3("rain", 440));
    ASSERT_TRUE(Ui().Trigger("InsertNewSong"));
    EXPECT_FALSE(Ui().Enabled("PlaySongSample"));
    // Called directly, past the disabled action: the new row has no file, so nothing may play, not
    // even the song in the row above.
    Page().PlaySongSampleExecute();
    EXPECT_FALSE(Page().Chain()->Playing());
}

TEST_F(TMusicPageTest, TheSchemeDropDownOffersSchemesMadeSinceOnEveryRowAndKeys)
{
    Show();
    NewList("Evening");
    AddSong(Mp3("rain", 440));
    NewScheme("Forest");
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    QTableWidget* grid = Page().SongGrid;
    // The stored row's drop-down, then the new row's (no file yet), opened
    // from the keyboard.
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        if (row == 1) {
            ASSERT_TRUE(Ui().Trigger("InsertNewSong"));
        }
        QComboBox* box = SchemeBox(row);
        ASSERT_NE(box, nullptr);
        grid->setFocus();
        grid->setCurrentCell(row, 1);
        // F2 on the focused cell opens the drop-down from the keyboard.
        QTest::keyClick(grid, Qt::Key_F2);
        EXPECT_TRUE(box->view()->isVisible());
        // Forest was made after the song row, and both the stored row and the new one must offer
        // it.
        EXPECT_GT(box->findText("Forest"), 0);
        box->hidePopup();
    }
    // Chosen on the new row, the scheme stores the song before it has a file.
    QComboBox* box = SchemeBox(1);
    const int forest = box->findText("Forest");
    box->setCurrentIndex(forest);
    emit box->activated(forest);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 1)->text(), "Forest");
    // The song is stored with an empty path once a scheme is chosen on it.
    EXPECT_EQ(Tables().tblSongsMusicPath->AsString(), "");
}

TEST_F(TMusicPageTest, AMusicPathLongerThanTheFieldIsRefusedNotCut)
{
    Show();
    NewList("Evening");
    const auto song = Mp3("tone", 440);
    const std::string folder = TempPath("").toStdString();
    const struct {
        size_t Length;
        bool Kept;
    } cases[] = {{251, false}, {250, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        const std::filesystem::path file = folder + std::string(c.Length - folder.size() - 4, 'x') + ".mp3";
        ASSERT_EQ(file.string().size(), c.Length);
        std::filesystem::copy_file(song, file);
        auto stored = [this] {
            int count = 0;
            // The rows are counted by walking the table, because IsEmpty only tells none from
            // some.
            Tables().tblSongs->ForEachRow([&](const TRowView&) { ++count; });
            return count;
        };
        const int before = stored();
        // Cleared each round, so the warning count belongs to this round's file only.
        Prompts.Clear();
        AddSong(file);
        EXPECT_EQ(Prompts.Texts("warning").size(), c.Kept ? 0 : 1);
        EXPECT_EQ(stored(), before + (c.Kept ? 1 : 0));
        if (c.Kept) {
            EXPECT_EQ(Tables().tblSongsMusicPath->AsString(), file.string());
        }
    }
}

TEST_F(TMusicPageTest, GridLinesAndTheClickedColumnShowOnTheBlackGrid)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    NewList("Evening");
    const auto rain = Mp3("rain", 440);
    AddSong(rain);
    AddSong(rain);
    QTableWidget* grid = Page().SongGrid;
    grid->setCurrentCell(0, 0);
    const QColor desktop = QApplication::palette().color(QPalette::Base);
    // The check below compares against the desktop's base colour, which must be lighter than gray
    // 60 to be told apart from the grid's black.
    ASSERT_GT(qGray(desktop.rgb()), 60) << "the desktop's window colour must differ from the grid's black";
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        if (column == 0) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
        } else {
            // Column 1 is clicked on its drop-down, which covers the whole cell.
            QTest::mouseClick(SchemeBox(0), Qt::LeftButton); // the drop-down over the whole cell
            SchemeBox(0)->hidePopup();
        }
        const QImage shot = grid->viewport()->grab().toImage();
        const int x = grid->columnViewportPosition(column) + 2;
        // The lowest pixel row of row 0, two pixels into the column, must be lighter than gray 40,
        // which on the black grid means a grid line is drawn there.
        EXPECT_GT(qGray(shot.pixel(x, grid->rowViewportPosition(0) + grid->rowHeight(0) - 1)), 40) << "grid line";
        // Row 1 of the clicked column must show the desktop's base colour.
        EXPECT_EQ(QColor(shot.pixel(x, grid->rowViewportPosition(1) + 2)), desktop) << "the clicked column";
    }
}

TEST_F(TMusicPageTest, DeletingTheNewRowAsksLikeAnyOther)
{
    Show();
    NewList("Evening");
    ASSERT_TRUE(Ui().Trigger("InsertNewSong"));
    Prompts.AnswerNo();
    ASSERT_TRUE(Ui().Trigger("RemoveSong"));
    // The new row is confirmed with the same question as a stored row.
    EXPECT_EQ(Prompts.Texts("confirm"), QStringList({"Remove song from play list?"}));
    EXPECT_EQ(Page().SongGrid->rowCount(), 1);
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("RemoveSong"));
    EXPECT_EQ(Page().SongGrid->rowCount(), 0);
}
