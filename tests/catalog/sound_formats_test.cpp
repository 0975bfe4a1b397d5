// Sounds in the formats people have: dropped on the tree they come in named
// as the user knows them, a damaged one is named while the rest go in, and
// each sample's tooltip tells its length and format.
#include "catalog_support.h"

#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "scheme/sample_slot.h"
#include <QLineEdit>
#include <QHelpEvent>
#include <QToolTip>

namespace {

using TSoundFormatsTest = TCatalogTest;

} // namespace

TEST_F(TSoundFormatsTest, FlacMp3AndWavDroppedComeInUnderUnfiledAndADamagedFileIsNamed)
{
    Start();
    QTreeWidgetItem* category = NewCategory("Night");
    const QStringList paths{MakeSound("Creek.flac", 1), MakeSound("Owl.mp3", 1, 44100, 1),
                            WriteText("damaged.flac", "fLaC but nothing more"), WriteText("notes.txt", "x"),
                            WriteFile("Rain.wav", ToneWave(2205))};
    DropFiles(paths, Tree()->visualItemRect(category).center());

    EXPECT_EQ(Labels(Unfiled()), QStringList({"Creek", "Owl", "Rain.wav"}));
    EXPECT_EQ(category->childCount(), 0);
    EXPECT_EQ(SoundRows(), 3);
    const QStringList messages = Prompts.Texts("message");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("damaged.flac")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("notes.txt"));
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}

TEST_F(TSoundFormatsTest, ASamplesTooltipTellsItsLengthRateChannelsAndBits)
{
    Start();
    struct TCase {
        QString File;
        QString Tip;
    };
    const TCase cases[] = {
        {MakeSound("Creek.flac", 2.5, 48000, 2, 24), "2.5 s, 48000 Hz, stereo, 24-bit"},
        {MakeSound("Drone.flac", 75, 8000, 1), "1:15, 8000 Hz, mono, 16-bit"},
        {MakeSound("Hall.flac", 0.5, 22050, 4), "0.5 s, 22050 Hz, stereo, 16-bit"}, // mixed down to play
        {WriteFile("Tone.wav", ToneWave(2205)), "0.1 s, 22050 Hz, mono, 16-bit"},
    };
    QStringList files;
    for (const TCase& test : cases)
        files << test.File;
    Catalog().ImportSampleFiles(files);
    ASSERT_EQ(Unfiled()->childCount(), 4);
    EXPECT_EQ(Prompts.Texts("message"),
              QStringList{"These files were converted:\n\n\"Hall.flac\" was mixed down from 4 channels to stereo."});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Catalog().SampleToolTip(Unfiled()->child(i)), cases[i].Tip) << i;
    EXPECT_EQ(Catalog().SampleToolTip(Unfiled()), "");
    EXPECT_EQ(Catalog().SampleToolTip(NewCategory("Night")), "");

    // Asked by the tree when the pointer rests on the sample.
    QTreeWidgetItem* creek = Unfiled()->child(0);
    const QPoint at = Tree()->visualItemRect(creek).center();
    QHelpEvent help(QEvent::ToolTip, at, Tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Tree()->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), cases[0].Tip);
    QToolTip::hideText();
}

// A 24-bit sound is kept at its depth, and the sound device, which takes
// 8 and 16 bits, plays it at 16.
TEST_F(TSoundFormatsTest, ADeepSoundPlaysInTheOpenAmbitone)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    Window->SchemeListPanel().TitleEdit->setText("Deep");
    Window->SchemeListPanel().TitleEditExit();
    Catalog().ImportSampleFiles({MakeSound("Stereo24.flac", 1, 44100, 2, 24), MakeSound("Mono24.flac", 1, 48000, 1, 24)});
    auto* tree = Ui().Find<TSoundTree>("SoundTree");
    for (const char* name : {"Stereo24", "Mono24"}) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == name)
                tree->setCurrentItem(*it);
        ASSERT_TRUE(Ui().Trigger("UseSample")) << name;
        Window->SchemePanel().SelectRow(Window->SchemePanel().RowCount() - 1);
        ASSERT_TRUE(Ui().Trigger("PlaySchemeSample"));
        EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << name << ": " << Prompts.Texts("error").join(" | ").toStdString();
        EXPECT_GT(RenderPeak(300), 1000) << name;
    }
}
