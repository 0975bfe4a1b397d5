// The Import Sound dialog: which files it lists, what OK hands to the
// import, auditioning on its own channel, and what its going does to the
// mixer.
#include "catalog_support.h"

#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "base/clock.h"
#include "catalog/frm_sound_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <sstream>

namespace {

// Import Sound dialog tests, built on the main window's mixer, with helpers that make folders of
// tones and pick files the way a user does.
class TSoundDialogTest : public TCatalogTest {
protected:
    // A folder of its own holding the files named, each a short tone.
    QString Folder(const QString& name, const QStringList& waves)
    {
        const QString folder = TempPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        // Each file's pitch is raised by 100 before use, so the first tone is 400 and no two files
        // hold the same sound.
        int pitch = 300;
        for (const QString& wave : waves)
            WriteFile(name + "/" + wave, ToneWave(2205, pitch += 100)); // 0.1 s each
        return folder;
    }

    // A main window whose loopback device renders on demand and whose
    // mixer polls on a clock moved by hand, so that a play can be run to
    // its end.
    TfrmMain& OpenRendering()
    {
        // The loopback renderer is kept so that Run can pull audio through the mixer. The factory
        // runs only when the window sets up its sound.
        TMainWindowEnvironment environment = Environment();
        environment.SoundBackend = [this] {
            TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
            Renderer = loopback.Renderer;
            return std::move(loopback.Backend);
        };
        Window = std::make_unique<TfrmMain>(environment);
        return *Window;
    }

    void Run(int ms)
    {
        // 441 stereo frames, two int16 samples each, make 10 ms at 44100 Hz. Each step renders
        // that much and advances the clock by the same 10 ms, so the mixer's polls see time pass
        // in step with the audio. Run(50) makes five steps; Run(15) makes two.
        std::vector<int16_t> frames(2 * 441);
        for (int t = 0; t < ms; t += 10) {
            Renderer->Render(frames.data(), 441);
            Clock.Advance(10);
        }
    }

    static QWidget* FindByAccessibleName(const QWidget& root, const QString& name)
    {
        // The first match in findChildren order is returned, or null when no widget carries the
        // name.
        for (QWidget* widget : root.findChildren<QWidget*>())
            if (widget->accessibleName() == name)
                return widget;
        return nullptr;
    }
    static QStringList Names(const QListWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    static int Row(const QListWidget* list, const QString& name)
    {
        // The match is exact and case-sensitive; a missing name gives -1.
        const auto found = list->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? -1 : list->row(found.first());
    }
    // A click on a file: it becomes the current item, alone selected.
    static void Click(TfrmSoundDialog& dialog, const QString& name)
    {
        // ClearAndSelect leaves only this file selected. UpdateActions is called directly so that
        // Play, Stop and OK follow the new selection before the checks.
        dialog.FileList->setCurrentRow(Row(dialog.FileList, name), QItemSelectionModel::ClearAndSelect);
        dialog.UpdateActions();
    }
    static void CtrlClick(TfrmSoundDialog& dialog, const QString& name)
    {
        // Select adds to what is already selected, as Ctrl does, and the file clicked last becomes
        // current.
        dialog.FileList->setCurrentRow(Row(dialog.FileList, name), QItemSelectionModel::Select);
        dialog.UpdateActions();
    }

    // Set only by OpenRendering and null otherwise, so Run must come after OpenRendering.
    ILoopbackRenderer* Renderer = nullptr;
};

} // namespace

TEST_F(TSoundDialogTest, LooksLikeAnImportToolWindowCentredOnTheMainWindow)
{
    TfrmMain& form = Open();
    // Placed after its first show, which restores the stored placement,
    // and on the screen, so that nothing pushes the dialog aside.
    form.show();
    // The window is moved to a known place on screen after its first show, so the centring below
    // is measured against a fixed position.
    form.move(10, 5);
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Import Sound");
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
    EXPECT_EQ(dialog.size(), QSize(415, 312));
    // The fixed size must not be smaller than the layout needs, or widgets would be clipped.
    const QSize least = dialog.layout()->minimumSize();
    EXPECT_LE(least.width(), 415);
    EXPECT_LE(least.height(), 312);
    const QPoint offset = dialog.frameGeometry().center() - form.frameGeometry().center();
    // The two centres may lie up to 2 pixels apart, which leaves room for rounding.
    EXPECT_LE(offset.manhattanLength(), 2);

    for (const char* name :
         {"Places", "Folders", "File list", "Play", "Stop", "Volume", "Even out loudness", "OK", "Cancel"})
        EXPECT_NE(FindByAccessibleName(dialog, name), nullptr) << name;
    EXPECT_EQ(dialog.FileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog.PlayButton->defaultAction(), dialog.PlaySound);
    EXPECT_EQ(dialog.StopButton->defaultAction(), dialog.StopSound);
    EXPECT_EQ(dialog.PlaySound->text(), "Play");
    EXPECT_EQ(dialog.StopSound->text(), "Stop");
    EXPECT_TRUE(dialog.PlaySound->isCheckable());
    EXPECT_EQ(dialog.Volume->orientation(), Qt::Horizontal);
    EXPECT_EQ(dialog.Volume->minimum(), 0);
    EXPECT_EQ(dialog.Volume->maximum(), 100);
    EXPECT_EQ(dialog.Volume->value(), 100);
    EXPECT_EQ(dialog.Volume->toolTip(), "Volume");
    EXPECT_TRUE(dialog.OkButton->isDefault());
    // Both panes get their share of the width: nothing squeezed to nothing.
    EXPECT_GE(dialog.Directory->width(), 140);
    EXPECT_GE(dialog.FileList->width(), 180);
}

TEST_F(TSoundDialogTest, ListsOnlySoundFilesWhateverTheCaseSortedByName)
{
    TfrmMain& form = Open();
    // "wav" with no dot, the hidden ".hidden.wav", "clip.wave" and the directory "folder.wav" must
    // stay off the list. The other sound extensions are listed by name alone, even though their
    // content is text. The sort ignores case, so bell, clip and Creek come first.
    const QString folder = Folder("mixed", {"Rain.wav", "THUNDER.WAV", "clip.Wav", "clip.wave", "wav", ".hidden.wav"});
    for (const char* other : {"Creek.FLAC", "owl.mp3", "voice.opus", "sea.ogg", "bell.aiff", "cover.jpg"})
        WriteText(QString("mixed/") + other, "listed by name alone");
    WriteText("mixed/notes.txt", "not a sound");
    WriteText("mixed/noext", "not a sound");
    ASSERT_TRUE(QDir().mkpath(folder + "/folder.wav")); // a directory, not a file

    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    EXPECT_EQ(dialog.CurrentDirectory(), folder);
    EXPECT_EQ(Names(dialog.FileList), QStringList({"bell.aiff", "clip.Wav", "Creek.FLAC", "owl.mp3", "Rain.wav",
                                                   "sea.ogg", "THUNDER.WAV", "voice.opus"}));
    for (int i = 0; i < dialog.FileList->count(); ++i)
        EXPECT_FALSE(dialog.FileList->item(i)->icon().isNull()) << i;
    // A fresh list has no file chosen: nothing to play or import yet.
    EXPECT_EQ(dialog.FileList->currentItem(), nullptr);
    EXPECT_FALSE(dialog.PlaySound->isEnabled());
    EXPECT_FALSE(dialog.StopSound->isEnabled());
    EXPECT_FALSE(dialog.OkButton->isEnabled());

    // Another folder replaces the list; an empty one leaves it empty.
    dialog.SetCurrentDirectory(Folder("empty", {}));
    EXPECT_EQ(dialog.FileList->count(), 0);
}

TEST_F(TSoundDialogTest, TheDirectoryListDrivesTheFileListAndShowsNoHiddenFolders)
{
    TfrmMain& form = Open();
    const QString folder = Folder("tree", {"top.wav"});
    const QString sub = Folder("tree/sub", {"inner.wav", "Second.WAV"});
    // This hidden folder must not show in the directory view.
    Folder("tree/.secret", {"hidden.wav"});

    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    auto* model = qobject_cast<QFileSystemModel*>(dialog.Directory->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->filePath(dialog.Directory->currentIndex()), folder);

    // The folders arrive from the model's thread.
    const QModelIndex folderIndex = model->index(folder);
    // The model loads in the background. Waiting up to five seconds for exactly one child also
    // shows that .secret is left out.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(folderIndex), 1, 5000);
    EXPECT_EQ(model->fileName(model->index(0, 0, folderIndex)), "sub");

    // Choosing a folder in the directory view refills the file list, and going back restores the
    // earlier list.
    dialog.Directory->setCurrentIndex(model->index(sub));
    EXPECT_EQ(dialog.CurrentDirectory(), sub);
    EXPECT_EQ(Names(dialog.FileList), QStringList({"inner.wav", "Second.WAV"}));
    dialog.Directory->setCurrentIndex(folderIndex);
    EXPECT_EQ(Names(dialog.FileList), QStringList({"top.wav"}));
}

TEST_F(TSoundDialogTest, ThePlaceListHoldsRealFoldersAndMovesTheDirectoryList)
{
    TfrmMain& form = Open();
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    QStringList places;
    // Places are read from the item data, the real paths, rather than from the shown text.
    for (int i = 0; i < dialog.DriveComboBox1->count(); ++i)
        places << dialog.DriveComboBox1->itemData(i).toString();
    ASSERT_GE(places.size(), 1);
    EXPECT_EQ(places.first(), "/");
    EXPECT_TRUE(places.contains(QDir::homePath()));
    // removeDuplicates returns how many it removed, so 0 means each place appears once.
    EXPECT_EQ(places.removeDuplicates(), 0);
    for (const QString& place : places) {
        EXPECT_TRUE(QFileInfo(place).isDir()) << place.toStdString();
        for (const char* system : {"/proc", "/sys", "/dev", "/run"})
            EXPECT_FALSE(place == system || place.startsWith(QString(system) + "/")) << place.toStdString();
    }

    // A folder shows the place that holds it; choosing a place goes there.
    const QString folder = Folder("somewhere", {"a.wav"});
    dialog.SetCurrentDirectory(folder);
    const QString shown = dialog.DriveComboBox1->currentData().toString();
    // The place shown is the filesystem root or a folder that holds this one.
    EXPECT_TRUE(shown == "/" || folder.startsWith(shown + "/")) << shown.toStdString();
    const int home = dialog.DriveComboBox1->findData(QDir::homePath());
    // activated is emitted as a user's choice would emit it, so the dialog's own handler moves the
    // view.
    emit dialog.DriveComboBox1->activated(home);
    EXPECT_EQ(dialog.CurrentDirectory(), QDir::homePath());
    EXPECT_EQ(dialog.DriveComboBox1->currentIndex(), home);

    // The place is the tree's one top node, its neighbours hidden.
    auto* model = qobject_cast<QFileSystemModel*>(dialog.Directory->model());
    const QModelIndex homeIndex = model->index(QDir::homePath());
    const QModelIndex root = dialog.Directory->rootIndex();
    EXPECT_EQ(homeIndex.parent(), root);
    // When home is the root itself it has no neighbours, so there is nothing to check for hiding.
    if (QDir::homePath() != "/") {
        // The test waits until the model lists more than one entry under the root, so the hiding
        // check covers real neighbours.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(root) > 1, 5000);
        for (int row = 0; row < model->rowCount(root); ++row)
            EXPECT_EQ(dialog.Directory->isRowHidden(row, root), row != homeIndex.row())
                << model->fileName(model->index(row, 0, root)).toStdString();
    }
}

TEST_F(TSoundDialogTest, OpensInTheFolderLastUsedOrTheNearestOneLeft)
{
    TfrmMain& form = Open();
    const QString folder = Folder("last", {"a.wav"});
    {
        // The folder set here is saved when this dialog is destroyed at the end of the block, and
        // that is where the second dialog opens.
        TfrmSoundDialog first(&form, form.Sound().WaveMixer(), Prompts);
        first.SetCurrentDirectory(folder);
    }
    TfrmSoundDialog second(&form, form.Sound().WaveMixer(), Prompts);
    EXPECT_EQ(second.CurrentDirectory(), folder);
    EXPECT_EQ(Names(second.FileList), QStringList({"a.wav"}));
    // A folder that is gone: its nearest ancestor still there.
    second.SetCurrentDirectory(folder + "/gone/deeper");
    EXPECT_EQ(second.CurrentDirectory(), folder);
}

TEST_F(TSoundDialogTest, OkHandsOverTheSelectedFilesInListOrder)
{
    TfrmMain& form = Open();
    const QString folder = Folder("ok", {"a.wav", "B.WAV", "c.wav"});
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);

    // Nothing selected: OK is off, and a click on it changes nothing.
    dialog.OkButtonClick();
    EXPECT_TRUE(dialog.SelectedFiles.isEmpty());
    EXPECT_EQ(dialog.result(), 0);

    Click(dialog, "c.wav");
    CtrlClick(dialog, "a.wav");
    EXPECT_TRUE(dialog.OkButton->isEnabled());
    dialog.OkButtonClick();
    // The files come in list order, a before c, although c was clicked first.
    EXPECT_EQ(dialog.SelectedFiles, QStringList({folder + "/a.wav", folder + "/c.wav"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(TSoundDialogTest, ImportingThroughTheMainWindowFilesTheChosenSamplesUnfiled)
{
    Open();
    const QString folder = Folder("import", {"Rain.wav", "THUNDER.WAV", "clip.Wav"});

    // Cancel first: nothing comes in.
    Prompts.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<TfrmSoundDialog&>(d);
        dialog.SetCurrentDirectory(folder);
        Click(dialog, "Rain.wav");
        dialog.CancelButton->click();
        return dialog.result();
    });
    EXPECT_TRUE(Ui().Trigger("ImportSamples"));
    EXPECT_EQ(Prompts.Texts("dialog"), QStringList({"Import Sound"}));
    EXPECT_EQ(Unfiled()->childCount(), 0);
    EXPECT_EQ(SoundRows(), 0);

    Prompts.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<TfrmSoundDialog&>(d);
        dialog.SetCurrentDirectory(folder);
        Click(dialog, "THUNDER.WAV");
        CtrlClick(dialog, "clip.Wav");
        dialog.OkButtonClick();
        return dialog.result();
    });
    EXPECT_TRUE(Ui().Trigger("ImportSamples"));
    // The nodes follow the list order, which ignores case: clip.Wav before THUNDER.WAV, though
    // THUNDER.WAV was clicked first.
    EXPECT_EQ(Labels(Unfiled()), QStringList({"clip.Wav", "THUNDER.WAV"}));
    ASSERT_EQ(SoundRows(), 2);
    QStringList rows;
    // Every imported row sits under category -1, and the names read in table order match the tree.
    for (Tables().tblSounds->First(); !Tables().tblSounds->Eof(); Tables().tblSounds->Next()) {
        rows << QString::fromStdString(Tables().tblSoundsName->AsString());
        EXPECT_EQ(Tables().tblSoundsCategory->AsInteger(), -1);
    }
    EXPECT_EQ(rows, QStringList({"clip.Wav", "THUNDER.WAV"}));
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

TEST_F(TSoundDialogTest, AFileTheLoaderRejectsIsReportedAndThePreviousSoundKept)
{
    TfrmMain& form = Open();
    const QString folder = Folder("bad", {"good.wav"});
    WriteText("bad/broken.wav", "RIFF, but not really");
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    dialog.show();

    Click(dialog, "good.wav");
    const uint32_t goodBytes = dialog.SampleChannel->Wave().DataBytes();
    // The tone's 2205 frames at two bytes each give 4410 data bytes. The failures below must leave
    // exactly this many in the channel.
    EXPECT_EQ(goodBytes, 2205u * 2);
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());

    Click(dialog, "broken.wav");
    // The rejected file raises a single error, and the channel keeps the sound it held before.
    EXPECT_EQ(Prompts.Texts("error"), QStringList({"Invalid wave file..."}));
    EXPECT_EQ(dialog.SampleChannel->Wave().DataBytes(), goodBytes);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    // A file gone since it was listed: its own message, the dialog goes on.
    QFile::remove(folder + "/good.wav");
    Click(dialog, "good.wav");
    ASSERT_EQ(Prompts.Texts("error").size(), 2);
    EXPECT_TRUE(Prompts.Texts("error").last().startsWith("Cannot open file"))
        << Prompts.Texts("error").last().toStdString();
    EXPECT_EQ(dialog.SampleChannel->Wave().DataBytes(), goodBytes);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(TSoundDialogTest, AFileOfAnotherFormatIsNotAuditionedAndPlaySaysWhy)
{
    TfrmMain& form = Open();
    const QString folder = Folder("formats", {"one.wav"});
    MakeSound("formats/Creek.flac", 0.2);
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    // The tooltip is saved so it can be shown to return once a WAV is current again.
    const QString playTip = dialog.PlaySound->toolTip();

    Click(dialog, "one.wav");
    const uint32_t held = dialog.SampleChannel->Wave().DataBytes();
    // one.wav is playing when the FLAC is chosen. The checks below show that choosing the FLAC
    // releases Play and loads nothing.
    dialog.PlaySoundExecute();
    Click(dialog, "Creek.flac");
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    EXPECT_FALSE(dialog.PlaySound->isEnabled());
    EXPECT_EQ(dialog.PlaySound->toolTip(), "Only WAV files can be heard before they are imported");
    EXPECT_EQ(dialog.SampleChannel->Wave().DataBytes(), held);
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());

    Click(dialog, "one.wav");
    EXPECT_TRUE(dialog.PlaySound->isEnabled());
    EXPECT_EQ(dialog.PlaySound->toolTip(), playTip);
}

TEST_F(TSoundDialogTest, EvenOutLoudnessIsRememberedAndLevelsWhatComesIn)
{
    const QString folder = Folder("level", {"loud.wav"});
    const TBytes original = ToneWave(22050, 440, 22050, 30000);
    WriteFile("level/loud.wav", original);
    // Ticks the box (or not), picks the file and confirms; tells what the
    // box showed on opening.
    bool shown = false;
    auto importWith = [&](bool on) {
        Prompts.AnswerDialog([&, on](QDialog& d) {
            auto& dialog = static_cast<TfrmSoundDialog&>(d);
            shown = dialog.chkEvenLoudness->isChecked();
            dialog.chkEvenLoudness->setChecked(on);
            dialog.SetCurrentDirectory(folder);
            Click(dialog, "loud.wav");
            dialog.OkButtonClick();
            return dialog.result();
        });
        EXPECT_TRUE(Ui().Trigger("ImportSamples"));
    };
    auto lastImage = [&] {
        // The newest import is the last child of Unfiled, and its stored image is read back.
        Tables().tblSounds->GotoBookmark(CatalogNodeData(Unfiled()->child(Unfiled()->childCount() - 1))->Bookmark);
        return Tables().tblSounds->ReadBlob("Sound");
    };
    Open();
    // On the first opening the box is unticked. Ticking it changes the stored bytes, while leaving
    // it unticked stores the file as it was, and each opening shows the choice made last time.
    importWith(true);
    EXPECT_FALSE(shown);
    EXPECT_NE(lastImage(), original);
    importWith(false);
    EXPECT_TRUE(shown);
    EXPECT_EQ(lastImage(), original);
    importWith(true);

    // A new window shows it ticked, as it was left.
    CloseAndDestroy();
    Open();
    // The setting outlives the window, since it is read back from the reopened catalogue.
    EXPECT_TRUE(Catalog().EvenLoudness());
    importWith(false);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

TEST_F(TSoundDialogTest, PlayAndStopFollowTheCurrentFileAndThePlay)
{
    TfrmMain& form = Open();
    const QString folder = Folder("play", {"one.wav", "two.wav"});
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    // The dialog's channel plays through the main window's own wave mixer rather than a mixer of
    // its own.
    ASSERT_NE(dialog.SampleChannel->Mixer(), nullptr);
    EXPECT_EQ(dialog.SampleChannel->Mixer(), Window->Sound().WaveMixer());
    EXPECT_FALSE(dialog.PlaySound->isEnabled());

    Click(dialog, "one.wav");
    EXPECT_TRUE(dialog.PlaySound->isEnabled());
    EXPECT_FALSE(dialog.StopSound->isEnabled()); // nothing plays yet

    dialog.PlayButton->click();
    EXPECT_TRUE(dialog.PlaySound->isChecked());
    EXPECT_TRUE(dialog.StopSound->isEnabled());
    EXPECT_TRUE(dialog.SampleChannel->IsPlaying());

    // Play again while pressed: the sound starts over, the button stays down.
    dialog.PlayButton->click();
    EXPECT_TRUE(dialog.PlaySound->isChecked());
    EXPECT_TRUE(dialog.SampleChannel->IsPlaying());

    dialog.StopButton->click();
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    EXPECT_FALSE(dialog.StopSound->isEnabled());
    EXPECT_FALSE(dialog.SampleChannel->IsPlaying());

    // A double click plays; another file loaded cuts the play off.
    emit dialog.FileList->itemDoubleClicked(dialog.FileList->currentItem());
    EXPECT_TRUE(dialog.PlaySound->isChecked());
    Click(dialog, "two.wav");
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    EXPECT_FALSE(dialog.SampleChannel->IsPlaying());

    // Leaving the folder stops what plays there.
    dialog.PlaySoundExecute();
    ASSERT_TRUE(dialog.PlaySound->isChecked());
    // Moving to another folder stops the sound, and Play goes off because the new folder has no
    // file chosen.
    dialog.SetCurrentDirectory(Folder("elsewhere", {}));
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    EXPECT_FALSE(dialog.SampleChannel->IsPlaying());
    EXPECT_FALSE(dialog.PlaySound->isEnabled());
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

TEST_F(TSoundDialogTest, TheEndOfThePlayReleasesPlay)
{
    TfrmMain& form = OpenRendering();
    const QString folder = Folder("end", {"short.wav"}); // 0.1 s
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    dialog.SetCurrentDirectory(folder);
    Click(dialog, "short.wav");
    dialog.PlaySoundExecute();
    ASSERT_TRUE(dialog.PlaySound->isChecked());

    // Fifty milliseconds into a 100 ms sound, Play is still pressed.
    Run(50);
    EXPECT_TRUE(dialog.PlaySound->isChecked());
    int ms = 50;
    // The loop steps 10 ms at a time, up to two seconds, and stops once Play is released.
    for (; ms < 2000 && dialog.PlaySound->isChecked(); ms += 10)
        Run(10);
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    // Play must not be released before the sound's 100 ms, nor later than two end polls after
    // that.
    EXPECT_GE(ms, 100);
    EXPECT_LE(ms, 100 + 2 * TMMDSWaveMixer::EndPollMs);
    // UpdateActions is called directly, so Stop and Play reflect the state after the release.
    dialog.UpdateActions();
    EXPECT_FALSE(dialog.StopSound->isEnabled());
    EXPECT_TRUE(dialog.PlaySound->isEnabled());
}

TEST_F(TSoundDialogTest, VolumeMovesTheSoundAlongZKeepingXAndY)
{
    TfrmMain& form = Open();
    TfrmSoundDialog dialog(&form, form.Sound().WaveMixer(), Prompts);
    TMMVector3D& position = dialog.SampleChannel->Sound3D().Position();
    // At the starting volume of 100, Z is 0. X and Y are then set to show that volume changes
    // leave them alone.
    EXPECT_EQ(double(position.Z()), 0.0);
    position.SetX(2);
    position.SetY(-3);

    // Z is (100 - slider) / 10: a slider of 50 gives 5, 0 gives 10, 75 gives 2.5 and 100 gives 0.
    const std::vector<std::pair<int, double>> cases{{50, 5.0}, {0, 10.0}, {75, 2.5}, {100, 0.0}};
    for (const auto& [slider, z] : cases) {
        dialog.Volume->setValue(slider);
        EXPECT_DOUBLE_EQ(double(position.Z()), z) << slider;
        EXPECT_DOUBLE_EQ(double(position.X()), 2.0) << slider;
        EXPECT_DOUBLE_EQ(double(position.Y()), -3.0) << slider;
    }

    // Also while the channel sounds, when the platform answers for it.
    const QString folder = Folder("volume", {"v.wav"});
    dialog.SetCurrentDirectory(folder);
    Click(dialog, "v.wav");
    dialog.PlaySoundExecute();
    // Once playing, the sound is attached, so the same slider now drives the live 3D position. The
    // checks allow a small tolerance there.
    ASSERT_TRUE(dialog.SampleChannel->Sound3D().Attached());
    dialog.Volume->setValue(50);
    EXPECT_NEAR(double(dialog.SampleChannel->Sound3D().Position().Z()), 5.0, 1e-6);
    EXPECT_NEAR(double(dialog.SampleChannel->Sound3D().Position().X()), 2.0, 1e-6);
    // The playing sound also carries these fixed distances and a cone facing along Z.
    EXPECT_EQ(dialog.SampleChannel->Sound3D().MinDistance(), 1.0f);
    EXPECT_EQ(dialog.SampleChannel->Sound3D().MaxDistance(), 1000000000.0f);
    EXPECT_NEAR(double(dialog.SampleChannel->Sound3D().ConeOrientation().Z()), 1.0, 1e-6);
}

TEST_F(TSoundDialogTest, TheDialogsGoingFreesItsChannelAndStopsTheMixer)
{
    TfrmMain& form = Open();
    const QString folder = Folder("going", {"g.wav"});
    {
        const std::vector<uint8_t> image = ToneWave(22050);
        std::istringstream in(std::string(image.begin(), image.end()));
        // The window's preview channel plays alongside the dialog's, so the effect of the dialog's
        // going on it can be seen.
        Preview()->Wave().LoadFromStream(in);
    }
    Preview()->Play();
    ASSERT_TRUE(Preview()->IsPlaying());

    auto dialog = std::make_unique<TfrmSoundDialog>(&form, form.Sound().WaveMixer(), Prompts);
    dialog->SetCurrentDirectory(folder);
    Click(*dialog, "g.wav");
    dialog->PlaySoundExecute();
    TMMDSSoundBuffer* dialogBuffer = &dialog->SampleChannel->SoundBuffer();
    // This tells whether the dialog's buffer is still among the mixer's buffers.
    auto listed = [&] {
        for (size_t i = 0; i < Window->Sound().WaveMixer()->BufferCount(); ++i)
            if (Window->Sound().WaveMixer()->Buffer(i) == dialogBuffer)
                return true;
        return false;
    };
    EXPECT_TRUE(listed());
    EXPECT_TRUE(Preview()->IsPlaying());

    // Destroying the dialog takes its buffer off the mixer and closes the mixer, which also
    // silences the window's preview.
    dialog.reset();
    EXPECT_FALSE(listed());
    EXPECT_FALSE(Window->Sound().WaveMixer()->IsOpen());
    EXPECT_FALSE(Preview()->IsPlaying());
    // The window's preview plays again: the device opens anew.
    Preview()->Play();
    EXPECT_TRUE(Preview()->IsPlaying());
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

TEST_F(TSoundDialogTest, WithoutASoundDeviceFilesAreStillCheckedAndImportedButNothingPlays)
{
    TfrmMain& form = Open();
    const QString folder = Folder("silent", {"quiet.wav"});
    WriteText("silent/broken.wav", "no sound here");
    // A null mixer stands for a missing sound device.
    TfrmSoundDialog dialog(&form, nullptr, Prompts);
    dialog.SetCurrentDirectory(folder);

    Click(dialog, "quiet.wav");
    EXPECT_FALSE(dialog.PlaySound->isEnabled());
    dialog.PlaySoundExecute();
    EXPECT_FALSE(dialog.PlaySound->isChecked());
    Click(dialog, "broken.wav");
    EXPECT_EQ(Prompts.Texts("error"), QStringList({"Invalid wave file..."}));
    dialog.Volume->setValue(0);
    // Without a device the slider still moves Z: a value of 0 gives 10.
    EXPECT_DOUBLE_EQ(double(dialog.SampleChannel->Sound3D().Position().Z()), 10.0);

    Click(dialog, "quiet.wav");
    // The import path works without sound: OK still hands over the chosen file.
    dialog.OkButtonClick();
    EXPECT_EQ(dialog.SelectedFiles, QStringList({folder + "/quiet.wav"}));
}
