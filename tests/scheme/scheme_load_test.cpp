// Loading a scheme: a catalogue that will not open again deletes nothing
// and is tried again at the next leave, and a sample the wave loader
// refuses is left out, and named, by the window and by Render to File alike.
#include "scheme_rows_fixture.h"

#include "app/render_dialog.h"
#include "store/edit_scope.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

int StoredSchemeRows(TDatabase& database)
{
    TTable data(database, "SchemeData");
    data.Open();
    return data.RecordCount();
}

} // namespace

TEST_F(TSchemeRowsTest, ACatalogueThatWillNotOpenAgainDeletesNoRowsAndIsTriedAgain)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    CreateScheme("Gamma");
    Use("owl.wav");
    Open("Beta");
    Use("rain.wav");
    Open("Alpha");
    ASSERT_EQ(StoredSchemeRows(Tables().Database), 4);

    // Leaving a scheme closes the catalogue and opens it again, which fails
    // while its table is away.
    Tables().Database.Exec("ALTER TABLE SoundCatalog RENAME TO SoundCatalogAway");
    Open("Beta");
    Open("Gamma");
    EXPECT_EQ(Prompts.Texts("error").size(), 2) << Prompts.Texts("error").join('\n').toStdString();
    EXPECT_EQ(StoredSchemeRows(Tables().Database), 4) << "no scheme lost a row";

    Tables().Database.Exec("ALTER TABLE SoundCatalogAway RENAME TO SoundCatalog");
    Open("Beta");
    EXPECT_TRUE(Tables().tblSounds->Active());
    EXPECT_EQ(Rows(), 1);
    Open("Gamma");
    EXPECT_EQ(Rows(), 1);
    Open("Alpha");
    EXPECT_EQ(Rows(), 2);
}

TEST_F(TSchemeRowsTest, ASampleThatWillNotLoadIsLeftOutOfTheWindowAndTheRenderAlike)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    TTable& sounds = *Tables().tblSounds;
    sounds.GotoBookmark(Panel().Rows().Entry(1).Sound);
    {
        TEditScope edit(sounds, TEditScope::Edit);
        sounds.WriteBlob("Sound", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'j', 'u', 'n', 'k'});
        edit.Post();
    }
    Reopen("Alpha");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Prompts.Texts("message"),
              QStringList{"These samples of the ambitone could not be loaded and were left out:\n\n"
                          "wind.wav: Error reading wave file"});

    const QString path = TempPath("alpha.wav");
    Prompts.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<TfrmRenderDialog&>(d);
        dialog.SetLengthSeconds(2);
        dialog.edtFile->setText(path);
        dialog.btnRender->click();
        while (dialog.Rendering())
            QCoreApplication::processEvents();
        return dialog.result();
    });
    ASSERT_TRUE(Ui().Trigger("RenderToFile"));
    EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << Prompts.Texts("error").join('\n').toStdString();
    EXPECT_EQ(Prompts.Texts("warning"),
              QStringList{"These samples of the ambitone could not be loaded and were left out of the render:\n\n"
                          "wind.wav: Error reading wave file"});
    EXPECT_TRUE(QFile::exists(path));
}
