// The real message boxes and file dialogs: what Enter and Esc answer, and
// that each one reads, black and lime, under the main window's style.
#include "support/window_look.h"

#include "ui/export_dialog.h"
#include "ui/panel_style.h"
#include "ui/prompts.h"
#include "ui/stoppable_work.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class TQtPromptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Styled as the main window is: its sheet reaches every box it parents.
        Window.setStyleSheet(QString::fromLatin1(WindowStyleSheet()));
        UseWindowFont(&Window);
        Window.resize(400, 300);
    }
    // Runs `user` on the box once it is up, then `ask` until the box closes.
    template <class F>
    auto WhileShown(const std::function<void(QWidget&)>& user, F ask)
    {
        bool reached = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            reached = box != nullptr;
            if (box) {
                QCoreApplication::processEvents();
                user(*box);
            }
            if (QApplication::activeModalWidget() == box && box)
                static_cast<QDialog*>(box)->reject();
        });
        auto result = ask();
        EXPECT_TRUE(reached) << "no box was shown";
        return result;
    }
    static void Press(QWidget& box, Qt::Key key)
    {
        // The key goes where the keyboard is: the box's focused button.
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, key);
    }

    QMainWindow Window;
    TQtPrompts Prompts{&Window};
};

} // namespace

TEST_F(TQtPromptsTest, EnterAndEscNeverTakeTheDestructiveAnswer)
{
    const QStringList choices = {"Delete", "Move", "Cancel"};
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Esc");
        auto press = [key](QWidget& box) { Press(box, key); };
        EXPECT_FALSE(WhileShown(press, [&] { return Prompts.Confirm("Delete ambitone titled \"Rain\"?"); }));
        EXPECT_EQ(WhileShown(press, [&] { return Prompts.ChooseButton("Confirm", "Remove?", choices); }), 2);
    }
}

TEST_F(TQtPromptsTest, EveryBoxAndFileDialogIsBlackWithReadableText)
{
    QTemporaryDir folder;
    QFile(folder.filePath("rain.wav")).open(QIODevice::WriteOnly);
    TFileDialogOptions options = FileDialogOptions("Export Sample", "Windows Sound File (*.wav)", "wav");
    options.Directory = folder.path();
    options.MustExist = false;

    const std::pair<const char*, std::function<void()>> asks[] = {
        {"message", [&] { Prompts.ShowMessage("The scheme was exported."); }},
        {"error", [&] { Prompts.ShowError("Error reading wave file"); }},
        {"warning", [&] { Prompts.ShowWarning("The file is corrupt."); }},
        {"confirm", [&] { Prompts.Confirm("Remove 'rain.wav' from the sound catalog?"); }},
        {"choose", [&] { Prompts.ChooseButton("Confirm", "Delete or move?", {"Delete", "Move", "Cancel"}); }},
        {"open", [&] { Prompts.OpenFileName(options); }},
        {"save", [&] { Prompts.SaveFileName(options); }},
    };
    for (const auto& [what, ask] : asks) {
        WhileShown(
            [&](QWidget& box) {
                QTest::qWait(50); // the file dialog lists its folder from a worker
                ExpectBlackAndReadable(&box, what);
            },
            [&] {
                ask();
                return 0;
            });
    }
}

// Logout or Ctrl+C during an import: the work stops at its next step as
// Cancel would, and the end comes after it has unwound, never under it.
TEST_F(TQtPromptsTest, AnEndAskedForDuringLongWorkStopsItAndComesOnceItHasUnwound)
{
    int ended = 0;
    {
        const std::unique_ptr<IProgress> progress = Prompts.BeginProgress("Import", 10);
        TfrmExportDialog package(&Window, "Import Ambitone", 10);
        EXPECT_TRUE(progress->Step(1, "one"));
        EXPECT_NO_THROW(package.Poll());
        TStoppableWork::RequestEnd([&] { ++ended; });
        EXPECT_FALSE(progress->Step(2, "two"));
        EXPECT_THROW(package.Poll(), EProgressCancelled);
        QCoreApplication::processEvents();
        EXPECT_EQ(ended, 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(TStoppableWork::StopRequested());
    TStoppableWork::RequestEnd([&] { ++ended; }); // with nothing running, at once
    EXPECT_EQ(ended, 2);
}
