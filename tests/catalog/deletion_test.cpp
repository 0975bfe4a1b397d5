// Deleting a sample tells which ambitones lose their rows with it.
#include "catalog_support.h"

#include <QLineEdit>

namespace {

class TSampleDeletionTest : public TCatalogTest {
protected:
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
};

} // namespace

TEST_F(TSampleDeletionTest, TheQuestionNamesTheAmbitonesThatUseTheSample)
{
    Start();
    Catalog().ImportSampleFiles({WriteFile("rain.wav", ToneWave(100)), WriteFile("owl.wav", ToneWave(100)),
                                 WriteFile("wind.wav", ToneWave(100))});
    NewScheme("Night Garden", {"owl.wav", "rain.wav"});
    NewScheme("Gone", {"rain.wav"});
    Prompts.AnswerYes();
    ASSERT_TRUE(Ui().Trigger("DeleteScheme")); // its rows stay in the store, its title does not
    NewScheme("Rain on the Cabin", {"rain.wav", "rain.wav"});
    NewScheme("Quiet", {});

    const struct {
        const char* Sample;
        const char* Question;
    } cases[] = {
        {"rain.wav", "Remove 'rain.wav' from the sound catalog?\n\nUsed in: Night Garden, Rain on the Cabin"},
        {"owl.wav", "Remove 'owl.wav' from the sound catalog?\n\nUsed in: Night Garden"},
        {"wind.wav", "Remove 'wind.wav' from the sound catalog?"},
    };
    for (const auto& c : cases) {
        Prompts.Clear();
        Select(Find(c.Sample));
        Prompts.AnswerNo();
        ASSERT_TRUE(Ui().Trigger("DeleteSample"));
        EXPECT_EQ(Prompts.Texts("confirm"), QStringList{c.Question});
    }
    EXPECT_EQ(SoundRows(), 3);
}
