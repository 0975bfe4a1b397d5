// Bringing sound files in: the names kept, the files checked, the order, the
// rows and nodes under "Unfiled", progress and cancelling, files dropped
// from a file manager, every format the import takes.
#include "catalog_support.h"

#include "catalog/catalog_error.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Import tests that also read back the bytes stored for a sample node.
class TSampleImportTest : public TCatalogTest {
protected:
    std::vector<uint8_t> StoredImage(QTreeWidgetItem* node)
    {
        // The table is left on the node's record, so any field read afterwards belongs to that
        // sample.
        Tables().tblSounds->GotoBookmark(CatalogNodeData(node)->Bookmark);
        return Tables().tblSounds->ReadBlob("Sound");
    }
};

} // namespace

// The two names differ in case to show that both are kept exactly as written, in the order they
// were given.
TEST_F(TSampleImportTest, FilesArriveUnderUnfiledInTheOrderGivenWithTheirBytes)
{
    Start();
    const auto rain = ToneWave(300, 440), thunder = ToneWave(500, 90);
    // Unfiled is collapsed first, so that the check below shows the import expands it.
    Unfiled()->setExpanded(false);
    Catalog().ImportSampleFiles({WriteFile("Rain.wav", rain), WriteFile("THUNDER.WAV", thunder)});

    EXPECT_EQ(Labels(Unfiled()), QStringList({"Rain.wav", "THUNDER.WAV"}));
    EXPECT_TRUE(Unfiled()->isExpanded());
    EXPECT_EQ(StoredImage(Unfiled()->child(0)), rain);
    EXPECT_EQ(StoredImage(Unfiled()->child(1)), thunder);
    // tblSounds is still on the last imported row, THUNDER.WAV, which is filed under -1 like every
    // Unfiled row here.
    EXPECT_EQ(Tables().tblSoundsCategory->AsInteger(), -1);
    const TCatalogNodeData* data = CatalogNodeData(Unfiled()->child(1));
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->IsCategory);
    // The node's record number matches that current row, so node and row refer to the same sample.
    EXPECT_EQ(data->RecordNo, Tables().tblSoundsRecordNo->AsInteger());
    EXPECT_EQ(Ui().Find<QLabel>("lblRecordCount")->text(), "2 samples");
    // No busy cursor is left behind once the import ends.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The same file again is another sample of the same name.
    Catalog().ImportSampleFiles({TempPath("Rain.wav")});
    EXPECT_EQ(Labels(Unfiled()), QStringList({"Rain.wav", "THUNDER.WAV", "Rain.wav"}));
    EXPECT_TRUE(Unfiled()->isExpanded());

    // The reopened window reads the nodes back from the store and must give the same order,
    // duplicate name included.
    CloseAndDestroy();
    Start();
    EXPECT_EQ(Labels(Unfiled()), QStringList({"Rain.wav", "THUNDER.WAV", "Rain.wav"}));
}

// notes.txt, clip.wave and noextension are passed over without a word. Every other file that fails
// is listed in the single message, in the order given: the broken and empty WAVs, the missing
// FLAC, the m4a and WMA formats, and the pipe.
TEST_F(TSampleImportTest, OtherNamesAreSkippedSilentlyAndFilesThatCannotBeReadAreNamedOnce)
{
    Start();
    // A pipe is refused without waiting for a writer.
    const QString pipe = TempPath("pipe.wav");
    // The pipe has no writer, so opening it to read would block. The import has to recognise it
    // before opening.
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const QStringList paths{WriteText("notes.txt", "hello"),
                            WriteFile("clip.wave", ToneWave(100)),
                            WriteFile("noextension", ToneWave(100)),
                            WriteText("broken.wav", "not a wave"),
                            WriteFile("clip.Wav", ToneWave(100)),
                            WriteFile("empty.wav", {}),
                            TempPath("missing.flac"),
                            WriteText("song.m4a", "ftypM4A"),
                            pipe,
                            WriteText("voice.WMA", "asf"),
                            WriteFile("ok.wav", ToneWave(120))};
    Catalog().ImportSampleFiles(paths);
    EXPECT_EQ(Labels(Unfiled()), QStringList({"clip.Wav", "ok.wav"}));
    EXPECT_EQ(SoundRows(), 2);
    // A failed file leaves no record half edited.
    EXPECT_FALSE(Tables().tblSounds->IsEditing());
    const QStringList messages = Prompts.Texts("message");
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages[0].split('\n', Qt::SkipEmptyParts);
    // Seven lines: the heading plus one for each of the six files that failed.
    ASSERT_EQ(lines.size(), 7) << messages[0].toStdString();
    EXPECT_EQ(lines[0], "These files were not imported:");
    const char* const named[] = {"broken.wav: ",           "empty.wav: ",
                                 "missing.flac: ",         "song.m4a: this kind of sound file is not read",
                                 "pipe.wav: it is a pipe", "voice.WMA: this kind of sound file is not read"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(lines[i + 1].startsWith(named[i])) << lines[i + 1].toStdString();
        // The text after each name must be more than five characters longer than the name, so
        // every line carries a reason.
        EXPECT_GT(lines[i + 1].size(), QString(named[i]).size() + 5) << "no reason given";
    }
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

// Cancelling at step one stops before long.flac is decoded; cancelling at step two stops partway
// through decoding it. In both cases only a.wav stays and c.wav never starts.
TEST_F(TSampleImportTest, ProgressCanBeCancelledBetweenFilesOrWithinOneAndTheFilesDoneStay)
{
    // Steps: a.wav starts (0), long.flac starts (100), then moves within
    // itself (101..199) as it is decoded.
    struct TCase {
        int CancelAfter;
        QString LastStep;
    };
    // The progress total is 300, a hundred for each of the three files. Each step text begins with
    // its position.
    const TCase cases[] = {{1, "100 Importing long.flac (2 of 3)"}, {2, "Importing long.flac (2 of 3)"}};
    const QString a = WriteFile("a.wav", ToneWave(100)), c = WriteFile("c.wav", ToneWave(100));
    // A four-second mono FLAC is long enough that decoding reports steps inside the file.
    const QString flac = MakeSound("long.flac", 4, 44100, 1);
    for (const TCase& test : cases) {
        Start();
        Prompts.Clear();
        Prompts.CancelProgressAfter(test.CancelAfter);
        Catalog().ImportSampleFiles({a, flac, c});
        EXPECT_EQ(Labels(Unfiled()), QStringList{"a.wav"}) << test.CancelAfter;
        EXPECT_EQ(SoundRows(), 1);
        EXPECT_EQ(Ui().Find<QLabel>("lblRecordCount")->text(), "1 samples");
        EXPECT_EQ(Prompts.Texts("progress"), QStringList{"Importing samples 300"});
        const QStringList steps = Prompts.Texts("step");
        ASSERT_GE(steps.size(), test.CancelAfter + 1);
        EXPECT_EQ(steps[0], "0 Importing a.wav (1 of 3)");
        const QString last = steps[test.CancelAfter];
        EXPECT_TRUE(last.endsWith(test.LastStep)) << last.toStdString();
        if (test.CancelAfter == 2) {
            // A position past 100 shows the cancel came while long.flac was being decoded.
            EXPECT_GT(last.section(' ', 0, 0).toInt(), 100) << last.toStdString();
        }
        CloseAndDestroy();
        // The data directory is removed so that the next case starts from an empty catalogue.
        std::filesystem::remove_all(DataDir);
    }
}

TEST_F(TSampleImportTest, FilesDroppedAnywhereOnTheTreeLandUnderUnfiled)
{
    Start();
    QTreeWidgetItem* category = NewCategory("Weather");
    // The drop point is the centre of the category's row. The check below shows the category still
    // gets nothing.
    const QPoint onCategory = Tree()->visualItemRect(category).center();

    QMimeData mime;
    // The text file and the remote URL are left out. Only the local WAV files come in, in the
    // order they were dropped.
    mime.setUrls({QUrl::fromLocalFile(WriteFile("wind.wav", ToneWave(100))),
                  QUrl::fromLocalFile(WriteText("readme.txt", "x")),
                  QUrl::fromLocalFile(WriteFile("hail.WAV", ToneWave(100))),
                  QUrl(QStringLiteral("https://example.invalid/remote.wav"))});
    QDragEnterEvent enter(onCategory, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onCategory), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &drop);

    EXPECT_EQ(Labels(Unfiled()), QStringList({"wind.wav", "hail.WAV"}));
    EXPECT_EQ(category->childCount(), 0);

    // Text that is not a file list is refused.
    QMimeData text;
    text.setText("wind.wav");
    QDragEnterEvent refused(onCategory, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}
