// The help and about windows wear the main window's black and lime, with
// text that reads.
#include "support/window_driver.h"
#include "support/window_look.h"

#include "app/help_router.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

using TWindowLookTest = TWindowTest;

TEST_F(TWindowLookTest, HelpAndAboutAreBlackWithReadableText)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("HelpContents"));
    QWidget* help = Window->HelpRouter().Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    ExpectBlackAndReadable(help, "help");

    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        shown = about != nullptr;
        if (!about)
            return;
        ExpectBlackAndReadable(about, "about");
        about->reject();
    });
    ASSERT_TRUE(Ui().Trigger("AboutAmbitone"));
    EXPECT_TRUE(shown);
}
