// The open ambitone's room and fades travel in the package the window
// exports, and the ambitone the window imports opens with them.
#include "scheme_rows_fixture.h"

#include "package/scheme_package.h"
#include "playback/scheme_session.h"
#include "playback/scheme_settings.h"
#include "scheme/scheme_list_panel.h"

TEST_F(TSchemeRowsTest, AnExportedAmbitoneKeepsItsRoomAndFades)
{
    Start();
    Use("rain.wav");
    const TSchemeSettings forest{TRoom::Forest, 2000, 5000};
    Panel().Session().SetSettings(forest); // chosen, not yet written back
    const QString path = TempPath("alpha.amx");
    Prompts.AnswerFile(path);
    ASSERT_TRUE(Ui().Trigger("ExportAmbitone"));
    EXPECT_EQ(ParseSchemePackage(ReadPackageContent(path.toStdString())).Settings, forest);

    Open("Beta");
    Prompts.AnswerFile(path);
    ASSERT_TRUE(Ui().Trigger("ImportAmbitone"));
    ASSERT_TRUE(Prompts.Texts("warning").isEmpty());
    EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), 2);
    EXPECT_EQ(Panel().Session().Settings(), forest);
    EXPECT_EQ(ReadSchemeSettings(*Tables().tblSchemes), forest);
}
