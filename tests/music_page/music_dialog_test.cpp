// The Music Browser: which files it lists and accepts, auditioning on its own
// chain (latching Play, volume, seeking) and its result codes.
#include "music/music_chain.h"
#include "music_page/frm_music_dialog.h"
#include "support/mp3_files.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace mp3fixtures;

// The files are made once for the whole suite in a shared folder: a one-second stereo song, a mono
// song renamed to an upper-case extension, a text file named like a song, and a text file that the
// list must leave out.
class TMusicDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TTempDir;
        MakeMp3(s_dir->Path(), "Song", 44100, 2, 440, 660); // 1 s
        // MakeMp3 returns the path it wrote; the rename means the list must match the extension
        // whatever its case.
        std::filesystem::rename(MakeMp3(s_dir->Path(), "other", 22050, 1, 550, 0), s_dir->Path() / "Other.MP3");
        // Listed because of its name, but it must be refused once it is opened.
        std::ofstream(s_dir->Path() / "notes.mp3") << "not a song, only words\n";
        std::ofstream(s_dir->Path() / "readme.txt") << "Song.mp3 is a tone\n";
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        // On the loopback device nothing reaches hardware; sound is mixed only when RenderLoopback
        // is called, and the virtual clock runs posted work only when the test tells it to.
        Dialog = std::make_unique<TfrmMusicDialog>(nullptr, Clock, Prompts, TWaveOutDevice::Loopback);
        Dialog->SetCurrentDirectory(Folder());
    }

    static QString Folder() { return QString::fromStdString(s_dir->Path().string()); }
    static QString PathOf(const QString& name) { return QDir(Folder()).filePath(name); }

    // A click on a file of the list, then the idle moment.
    void Click(const QString& name)
    {
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after a failure here.
        const auto found = Dialog->FileList->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        Dialog->FileList->setCurrentItem(found.first());
        // UpdateActions stands in for the idle moment in which the dialog refreshes which actions
        // are enabled.
        Dialog->UpdateActions();
    }
    void Play()
    {
        Dialog->PlayButton->click();
        Dialog->UpdateActions();
    }

    // Mixes `ms` of the loopback device while the refills run; the largest
    // sample mixed.
    int RenderPeak(int ms)
    {
        // 441 frames is 10 ms at 44100 Hz, which matches the t += 10 step; each frame holds
        // LoopbackChannels interleaved samples.
        std::vector<int16_t> mix(441 * TMMWaveOut::LoopbackChannels);
        int peak = 0;
        for (int t = 0; t < ms; t += 10) {
            // The loop stops as soon as RenderLoopback returns false, so the peak covers only what
            // was mixed up to then.
            if (!Dialog->Chain().Output.RenderLoopback(mix.data(), 441))
                break;
            // The refills are posted to the virtual clock and run here, between one mix and the
            // next.
            Clock.RunPosted();
            for (int16_t sample : mix)
                peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    }

    static TTempDir* s_dir;
    TVirtualClock Clock;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMusicDialog> Dialog;
};

TTempDir* TMusicDialogTest::s_dir = nullptr;

} // namespace

TEST_F(TMusicDialogTest, IsAToolWindowCentredOnItsParentWithNamedControls)
{
    QWidget parent;
    parent.setGeometry(40, 30, 800, 600);
    parent.show();
    TfrmMusicDialog dialog(&parent, Clock, Prompts, TWaveOutDevice::Loopback);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Music Browser");
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
    const QPoint offset = dialog.frameGeometry().center() - parent.frameGeometry().center();
    // Centred to within 2 pixels of Manhattan distance, which leaves room for rounding of odd
    // sizes.
    EXPECT_LE(offset.manhattanLength(), 2);
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.DriveComboBox1, dialog.Directory, dialog.FileList,
                                                            dialog.PlayButton, dialog.StopButton, dialog.Slider,
                                                            dialog.VolumeSlider, dialog.OkButton, dialog.CancelButton})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_EQ(dialog.VolumeSlider->toolTip(), "Volume");
    EXPECT_TRUE(dialog.OkButton->isDefault());
    EXPECT_EQ(dialog.FileList->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(TMusicDialogTest, ListsMp3FilesInAnyCaseAndHandsOutTheCurrentOnesPath)
{
    QStringList names;
    for (int i = 0; i < Dialog->FileList->count(); ++i)
        names << Dialog->FileList->item(i)->text();
    // Case-insensitive order: n, O, S. A case-sensitive sort would put "notes.mp3" last, because
    // 'n' comes after 'O' and 'S'. readme.txt is not listed.
    EXPECT_EQ(names, QStringList({"notes.mp3", "Other.MP3", "Song.mp3"}));
    EXPECT_TRUE(Dialog->SelectedFile().isEmpty());
    EXPECT_FALSE(Dialog->PlaySong->isEnabled());

    Click("Other.MP3");
    EXPECT_EQ(Dialog->SelectedFile(), PathOf("Other.MP3"));
}

TEST_F(TMusicDialogTest, ATextFileNamedMp3IsRefusedAndTheChainKeepsItsSong)
{
    Click("notes.mp3");
    EXPECT_EQ(Prompts.Texts("message"), QStringList({"Invalid MP3 file!"}));
    EXPECT_FALSE(Dialog->PlaySong->isEnabled());
    // The refused file leaves nothing loaded in the chain.
    EXPECT_TRUE(Dialog->Chain().Source.Empty());

    Click("Song.mp3");
    // A second refusal shows a second message, and the song loaded before it stays in the chain.
    Click("notes.mp3");
    EXPECT_EQ(Prompts.Texts("message").size(), 2);
    EXPECT_FALSE(Dialog->PlaySong->isEnabled());
    EXPECT_EQ(Dialog->Chain().Source.FileName(), PathOf("Song.mp3").toStdString());
    // A double click on it plays nothing.
    emit Dialog->FileList->itemDoubleClicked(Dialog->FileList->currentItem());
    EXPECT_FALSE(Dialog->Chain().Playing());
    EXPECT_FALSE(Dialog->PlayButton->isChecked());
}

TEST_F(TMusicDialogTest, AValidFileIsLoadedWithTheSliderOverItsFrames)
{
    Click("Song.mp3");
    EXPECT_TRUE(Prompts.Texts("message").isEmpty());
    EXPECT_TRUE(Dialog->PlaySong->isEnabled());
    EXPECT_EQ(Dialog->Chain().Source.FileName(), PathOf("Song.mp3").toStdString());
    // One slider step per MPEG layer 3 frame of the file.
    EXPECT_EQ(Dialog->Slider->maximum(), CountLayer3Frames(s_dir->Path() / "Song.mp3"));
}

TEST_F(TMusicDialogTest, PlayLatchesUntilStopAndStaysDownWhenTheSongEnds)
{
    Click("Other.MP3");
    EXPECT_FALSE(Dialog->StopSong->isEnabled());
    Play();
    EXPECT_TRUE(Dialog->PlayButton->isChecked());
    EXPECT_TRUE(Dialog->Chain().Playing());
    EXPECT_TRUE(Dialog->StopSong->isEnabled());

    Dialog->StopButton->click();
    Dialog->UpdateActions();
    EXPECT_FALSE(Dialog->Chain().Playing());
    EXPECT_FALSE(Dialog->PlayButton->isChecked());
    EXPECT_FALSE(Dialog->StopSong->isEnabled());

    // A double click plays too, and the half-second song runs out by itself.
    emit Dialog->FileList->itemDoubleClicked(Dialog->FileList->currentItem());
    Dialog->UpdateActions();
    EXPECT_TRUE(Dialog->Chain().Playing());
    RenderPeak(1500);
    Dialog->UpdateActions();
    EXPECT_FALSE(Dialog->Chain().Playing());
    // Play stays checked after the song ends by itself; only Stop releases it.
    EXPECT_TRUE(Dialog->PlayButton->isChecked());
    EXPECT_TRUE(Dialog->StopSong->isEnabled());
}

TEST_F(TMusicDialogTest, SelectingAnotherFileWhilePlayingStopsTheFirst)
{
    Click("Song.mp3");
    Play();
    RenderPeak(100);
    ASSERT_TRUE(Dialog->Chain().Playing());

    Click("Other.MP3");
    EXPECT_FALSE(Dialog->Chain().Playing());
    EXPECT_FALSE(Dialog->PlayButton->isChecked());
    // The new file is loaded in place of the first one, and the slider is re-ranged to the new
    // file's frame count.
    EXPECT_EQ(Dialog->Chain().Source.FileName(), PathOf("Other.MP3").toStdString());
    EXPECT_EQ(Dialog->Slider->maximum(), CountLayer3Frames(s_dir->Path() / "Other.MP3"));
}

TEST_F(TMusicDialogTest, VolumeSliderSilencesAtZeroAndLeavesTheToneAtItsMaximum)
{
    // lame keeps the tone's 12000 peak within a few percent; the device's
    // dither may add a step to silence.
    const struct {
        int Position;
        int Low, High;
    } cases[] = {{0, 0, 2}, {16384, 11000, 13500}, {8192, 5500, 6750}};
    EXPECT_EQ(Dialog->VolumeSlider->maximum(), 16384);
    // The slider starts at the chain's own volume, so the two cannot disagree before the first
    // move.
    EXPECT_EQ(Dialog->VolumeSlider->value(), Dialog->Chain().Volume.Volume());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Position);
        // Each round clicks the song again and ends with Stop, so every measurement starts from a
        // fresh Play.
        Click("Song.mp3");
        Dialog->VolumeSlider->setValue(c.Position);
        EXPECT_EQ(Dialog->Chain().Volume.Volume(), c.Position);
        Play();
        const int peak = RenderPeak(300);
        EXPECT_GE(peak, c.Low);
        EXPECT_LE(peak, c.High);
        Dialog->StopButton->click();
    }
}

TEST_F(TMusicDialogTest, MovingTheSliderWhilePlayingSeeksTheSource)
{
    Click("Song.mp3");
    Play();
    RenderPeak(50);
    const int32_t before = Dialog->Chain().Source.Position();
    // The source must still be short of frame 25, so the seek to 25 can be seen as a forward move.
    ASSERT_LT(before, 25);
    // The slider stays where the user left it while the song plays.
    EXPECT_EQ(Dialog->Slider->value(), 0);
    EXPECT_FALSE(Dialog->HiTimer->isActive());

    // While the slider is held down a value change only moves the handle; the seek happens when it
    // is let go.
    Dialog->Slider->setSliderDown(true);
    Dialog->Slider->setValue(25);
    EXPECT_EQ(Dialog->Chain().Source.Position(), before); // not while dragged
    Dialog->Slider->setSliderDown(false);                 // let go
    EXPECT_GE(Dialog->Chain().Source.Position(), 25);
    EXPECT_TRUE(Dialog->Chain().Playing());
    // A peak above 10000 shows the tone, which peaks near 12000, still sounding after the seek.
    EXPECT_GT(RenderPeak(50), 10000);

    // To the last frame: the queued audio from before goes, so the song
    // ends well before the ring (over 200 ms) could have played out.
    Dialog->Slider->setValue(Dialog->Slider->maximum() - 1);
    RenderPeak(120);
    EXPECT_FALSE(Dialog->Chain().Playing());
}

TEST_F(TMusicDialogTest, ASeekWhileStoppedDoesNotSilenceTheNextPlay)
{
    Click("Song.mp3");
    Play();
    RenderPeak(50);
    Dialog->StopButton->click();
    Dialog->Slider->setValue(20);

    Play();
    EXPECT_TRUE(Dialog->Chain().Playing());
    // A peak above 10000 shows the earlier seek did not leave the output silent.
    EXPECT_GT(RenderPeak(100), 10000);
}

TEST_F(TMusicDialogTest, OkAndCancelCloseWithTheirResults)
{
    const struct {
        // A pointer to member, so one loop can click either button on a fresh dialog.
        QPushButton* TfrmMusicDialog::*Button;
        int Result;
    } cases[] = {{&TfrmMusicDialog::OkButton, QDialog::Accepted}, {&TfrmMusicDialog::CancelButton, QDialog::Rejected}};
    for (const auto& c : cases) {
        TfrmMusicDialog dialog(nullptr, Clock, Prompts, TWaveOutDevice::Loopback);
        // Rejected equals 0, which a new dialog already reports, so the result starts at -1 and
        // only a click can set it.
        dialog.setResult(-1);
        (dialog.*c.Button)->click();
        EXPECT_EQ(dialog.result(), c.Result);
    }
}

TEST_F(TMusicDialogTest, ClickingTheChosenFileAgainStopsThePreviewAndChecksItAgain)
{
    // A copy of its own, spoiled between two clicks.
    TTempDir dir;
    // A copy, so spoiling it later leaves the shared Song.mp3 unharmed for the other tests.
    std::filesystem::copy_file(s_dir->Path() / "Song.mp3", dir.Path() / "Tune.mp3");
    Dialog->SetCurrentDirectory(QString::fromStdString(dir.Path().string()));
    // Shown so that the list has laid-out item rectangles that a real mouse click can hit.
    Dialog->show();
    auto clickTune = [this] {
        QListWidgetItem* item = Dialog->FileList->item(0);
        // A real click rather than setCurrentItem, because setting the item that is already
        // current changes nothing, while a click on it still reaches the dialog.
        QTest::mouseClick(Dialog->FileList->viewport(), Qt::LeftButton, {},
                          Dialog->FileList->visualItemRect(item).center());
        Dialog->UpdateActions();
    };
    clickTune();
    Play();
    ASSERT_TRUE(Dialog->Chain().Playing());
    clickTune();
    EXPECT_FALSE(Dialog->Chain().Playing());
    EXPECT_FALSE(Dialog->PlayButton->isChecked());
    // The second click checked the file again and found it still valid, so Play stays enabled.
    EXPECT_TRUE(Dialog->PlaySong->isEnabled());

    // The same name now holds text, so the third click must read the file again and refuse it.
    std::ofstream(dir.Path() / "Tune.mp3", std::ios::trunc) << "not a song any more\n";
    clickTune();
    EXPECT_EQ(Prompts.Texts("message"), QStringList({"Invalid MP3 file!"}));
    EXPECT_FALSE(Dialog->PlaySong->isEnabled());
}
