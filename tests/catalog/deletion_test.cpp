// Deleting a sample tells which ambitones lose their rows with it.
#include "catalog_support.h"

#include "playback/row_takes_store.h"
#include "store/table.h"

#include <QLineEdit>

namespace {

// Catalogue window tests that also build ambitones from imported samples by triggering the same
// actions the user does.
class TSampleDeletionTest : public TCatalogTest {
protected:
    // The title is typed into TitleEdit and confirmed with Return. Each listed sample is then
    // selected and used in turn, so a name listed twice is used twice and an empty list leaves the
    // ambitone with no samples. Find takes the first node with the label, so of two samples with
    // the same name, the first is the one used.
    void NewScheme(const QString& title, const QStringList& samples)
    {
        ASSERT_TRUE(Ui().Trigger("NewScheme"));
        auto* edit = Ui().Find<QLineEdit>("TitleEdit");
        edit->setText(title);
        QTest::keyClick(edit, Qt::Key_Return);
        for (const QString& sample : samples) {
            Select(Find(sample));
            ASSERT_TRUE(Ui().Trigger("UseSample")) << sample.toStdString();
        }
    }
    // The record number comes from the catalogue node's bookmark. The sample must therefore be in
    // the tree under that label.
    int32_t SoundNo(const QString& sample) { return CatalogNodeData(Find(sample))->Bookmark.RecordNo; }
    // The open ambitone's current row gains the sample as its second take.
    int32_t GiveTheRowATake(const QString& sample)
    {
        // The row is whichever one tblDataRecordNo stands on at the call. That is why it is called
        // straight after the NewScheme whose row is meant to gain the take.
        const int32_t rowNo = Tables().tblDataRecordNo->AsInteger();
        WriteExtraTakes(Tables().Database, rowNo, {{SoundNo(sample), 2}});
        return rowNo;
    }
};

} // namespace

TEST_F(TSampleDeletionTest, TheQuestionNamesTheAmbitonesThatUseTheSample)
{
    Start();
    Catalog().ImportSampleFiles({WriteFile("rain.wav", ToneWave(100)), WriteFile("owl.wav", ToneWave(100)),
                                 WriteFile("wind.wav", ToneWave(100))});
    NewScheme("Night Garden", {"owl.wav", "rain.wav"});
    NewScheme("Gone", {"rain.wav"});
    // The Yes is queued before the trigger so that the deletion's own question is answered.
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("DeleteScheme")); // its rows stay in the store, its title does not
    NewScheme("Rain on the Cabin", {"rain.wav", "rain.wav"});
    NewScheme("Quiet", {});
    NewScheme("Windy Night", {"owl.wav"});
    GiveTheRowATake("wind.wav");

    const struct {
        const char* Sample;
        const char* Question;
    } cases[] = {
        {"rain.wav", "Remove 'rain.wav' from the sound catalog?\n\nUsed in: Night Garden, Rain on the Cabin"},
        {"owl.wav", "Remove 'owl.wav' from the sound catalog?\n\nUsed in: Night Garden, Windy Night"},
        {"wind.wav", "Remove 'wind.wav' from the sound catalog?\n\nUsed in: Windy Night"},
    };
    for (const auto& c : cases) {
        // Cleared on each pass, so that the confirm texts hold only this deletion's question.
        Prompts.Clear();
        Select(Find(c.Sample));
        Prompts.AnswerNo();
        ASSERT_TRUE(Ui().Trigger("DeleteSample"));
        EXPECT_EQ(Prompts.Texts("confirm"), QStringList{c.Question});
    }
    EXPECT_EQ(SoundRows(), 3);
}

// A row whose own sample goes keeps playing its next take, which becomes its
// own, also once the window has read the ambitone again.
TEST_F(TSampleDeletionTest, DeletingARowsFirstTakeLeavesTheNextInItsPlace)
{
    Start();
    Catalog().ImportSampleFiles({WriteFile("owl.wav", ToneWave(100)), WriteFile("wind.wav", ToneWave(100))});
    NewScheme("Windy Night", {"owl.wav"});
    const int32_t wind = SoundNo("wind.wav");
    const int32_t rowNo = GiveTheRowATake("wind.wav");
    Select(Find("owl.wav"));
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("DeleteSample"));
    TTable data(Tables().Database, "SchemeData");
    data.SetFilter("RecordNo = " + std::to_string(rowNo));
    data.SetFiltered(true);
    data.Open();
    ASSERT_FALSE(data.IsEmpty()) << "the row stays";
    EXPECT_EQ(ReadRowTakes(data), (std::vector<TRowTake>{{wind, 2}}));
}
