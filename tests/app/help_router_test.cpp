// The help topics and their window: every context reaches its own topic and
// no link in the compiled-in help leads nowhere.
#include "app/help_router.h"

#include "support/window_driver.h"

#include "music_page/music_page.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// What the user must find for each context.
const std::map<int, QString> kExpectedTitles = {
    {10, "Getting Started"},     {20, "The Keyboard"},
    {90, "The Titles List"},     {100, "The Sample Library"},
    {130, "The Frequency Page"}, {140, "The Frequency Slider"},
    {145, "Repeating a Sample"}, {150, "The Location Page"},
    {160, "Motion Patterns"},    {170, "Variation"},
    {172, "Takes"},
    {200, "Music Play Lists"},   {210, "Headphones and the Output Device"},
    {220, "Render to File"},     {230, "Stop After: the Sleep Timer"},
    {240, "Media Keys"},         {250, "Sharing Ambitones and Categories"},
};

// Turns a qrc URL into a resource path by putting ':' before its path, so qrc:/help/index.html is
// read from :/help/index.html. A page that cannot be opened gives an empty string, which the link
// walk below treats as a failure.
QString ReadResource(const QUrl& url)
{
    QFile file(':' + url.path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Collects every double-quoted href value in document order, keeping duplicates. Single-quoted or
// unquoted attributes are not matched.
QStringList LinksOf(const QString& html)
{
    // Static, so the pattern is compiled once and shared by every call. It is case-insensitive, so
    // HREF matches too.
    static const QRegularExpression href(R"re(href\s*=\s*"([^"]*)")re", QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    for (auto it = href.globalMatch(html); it.hasNext();)
        links << it.next().captured(1);
    return links;
}

} // namespace

// One router is driven through every context in the table. Each call must succeed, show the title
// the table expects and keep Window() the same pointer, so topics replace one another in a single
// window instead of opening new ones.
TEST(HelpRouter, EveryContextOpensItsOwnTopicInOneWindow)
{
    QWidget owner;
    THelpRouter router(&owner);
    QWidget* window = router.Window();
    for (const auto& [context, title] : kExpectedTitles) {
        SCOPED_TRACE(context);
        EXPECT_TRUE(router.ShowContext(context));
        EXPECT_EQ(router.CurrentTopicTitle(), title);
        EXPECT_EQ(router.Window(), window);
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), "Ambitone Help");
}

// Topic 140 is shown before each unknown context. The contents title afterwards proves that the
// lookup falls back to the contents, not that it leaves the last topic in place. The values
// include 141, next to a known context, and a negative number.
TEST(HelpRouter, UnknownContextShowsContents)
{
    QWidget owner;
    THelpRouter router(&owner);
    for (int context : {0, 1, 99, 141, -90}) {
        SCOPED_TRACE(context);
        router.ShowContext(140);
        EXPECT_TRUE(router.TopicFor(context).isEmpty());
        EXPECT_FALSE(router.ShowContext(context));
        EXPECT_EQ(router.CurrentTopicTitle(), "Ambitone Help");
    }
}

// Works in two parts. First the contents page is checked against the compiled-in pages and the
// context table. Then a breadth-first walk from the contents follows every link.
TEST(HelpRouter, EveryLinkResolvesAndContentsListsEveryTopic)
{
    THelpRouter router(nullptr);
    const QUrl contents(THelpRouter::ContentsTopic());
    const QString contentsHtml = ReadResource(contents);
    const QStringList contentsLinks = LinksOf(contentsHtml);
    // Every page compiled in is a topic the contents lists, and every
    // context leads to its own.
    QStringList pages = QDir(":/help").entryList({"*.html"});
    // The contents is not a topic it must list itself, so it is taken out before the comparison.
    pages.removeOne(contents.fileName());
    // There must be at least one page for each context in the table.
    ASSERT_GE(pages.size(), int(kExpectedTitles.size()));
    for (const QString& page : pages)
        EXPECT_TRUE(contentsLinks.contains(page)) << page.toStdString();
    // Only links after the first "<ul>" count as the topic list, so links in the page's heading
    // are not taken for its first entry.
    const QStringList listed = LinksOf(contentsHtml.mid(contentsHtml.indexOf("<ul>")));
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.first().toStdString(), "getting_started.html") << "a newcomer's topic comes first";
    // Filenames go into a set. If two contexts mapped to the same page, the set would end up
    // smaller than the table's entry count.
    QSet<QString> contextTopics;
    for (const auto& entry : kExpectedTitles)
        contextTopics << QUrl(router.TopicFor(entry.first)).fileName();
    EXPECT_EQ(contextTopics.size(), int(kExpectedTitles.size())) << "two contexts share a topic";

    // Every link of every topic, followed from the contents, finds its page.
    QList<QUrl> toRead{contents};
    // Holds the paths already checked. The queue may hold a page more than once, and the repeats
    // are dropped when they are taken off it.
    QSet<QString> read;
    while (!toRead.isEmpty()) {
        const QUrl topic = toRead.takeFirst();
        // Pages are keyed by path, which leaves out any fragment, so a.html and a.html#part are
        // checked once as one page.
        if (read.contains(topic.path()))
            continue;
        read << topic.path();
        SCOPED_TRACE(topic.toString().toStdString());
        const QString html = ReadResource(topic);
        ASSERT_FALSE(html.isEmpty());
        QTextDocument document;
        document.setHtml(html);
        // QTextDocument reads the page's title element into DocumentTitle, so every page must have
        // a non-empty title.
        EXPECT_FALSE(document.metaInformation(QTextDocument::DocumentTitle).isEmpty());
        if (topic != contents) {
            EXPECT_TRUE(LinksOf(html).contains("index.html")) << "every topic leads back";
        }
        for (const QString& link : LinksOf(html)) {
            // A link is resolved against the page that holds it, as a browser would do. For
            // example, repeat.html on qrc:/help/index.html becomes qrc:/help/repeat.html. A link
            // to any other scheme fails the next check.
            const QUrl target = topic.resolved(QUrl(link));
            EXPECT_EQ(target.scheme(), "qrc") << link.toStdString();
            EXPECT_TRUE(QFile::exists(':' + target.path())) << link.toStdString();
            toRead << target;
        }
    }
    // The walk must have read each compiled-in page plus the contents. A page no link reaches
    // would make the count come up short.
    EXPECT_EQ(read.size(), pages.size() + 1);
}

// Checks the window's history. The sequence is contents, then a topic, then contents again; Back
// then returns to the topic.
TEST(HelpRouter, LinksAndButtonsNavigate)
{
    THelpRouter router(nullptr);
    router.ShowContents();
    auto* browser = router.Window()->findChild<QTextBrowser*>();
    auto* contents = router.Window()->findChild<QPushButton*>("contentsButton");
    auto* back = router.Window()->findChild<QPushButton*>("backButton");
    // All three are needed below. The buttons are found by object name and the browser by type.
    ASSERT_TRUE(browser && contents && back);
    // Following a link the way a click does: relative to the page shown.
    browser->setSource(browser->source().resolved(QUrl("repeat.html")));
    EXPECT_EQ(router.CurrentTopicTitle(), "Repeating a Sample");
    contents->click();
    EXPECT_EQ(router.CurrentTopicTitle(), "Ambitone Help");
    // Back is enabled only once the history holds an earlier page.
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(router.CurrentTopicTitle(), "Repeating a Sample");
}

// The lookup starts at the widget and climbs its parents, returning the first non-zero
// helpContext, or 0 when there is none. With only top set, the result is 90. With page at 130 and
// row at 0, the row is passed over and the result is 130. Once the slider has 140 of its own, that
// value wins.
TEST(HelpRouter, FindHelpContextWalksUpTheParents)
{
    QWidget top;
    auto* page = new QWidget(&top);
    auto* row = new QWidget(page);
    auto* slider = new QWidget(row);
    EXPECT_EQ(THelpRouter::FindHelpContext(slider), 0);
    EXPECT_EQ(THelpRouter::FindHelpContext(nullptr), 0);
    top.setProperty("helpContext", 90);
    EXPECT_EQ(THelpRouter::FindHelpContext(slider), 90);
    page->setProperty("helpContext", 130);
    row->setProperty("helpContext", 0); // no context: the walk goes on past it
    EXPECT_EQ(THelpRouter::FindHelpContext(slider), 130);
    slider->setProperty("helpContext", 140);
    EXPECT_EQ(THelpRouter::FindHelpContext(slider), 140);
}

using THelpKeyTest = TWindowTest;

TEST_F(THelpKeyTest, F1OnTheMusicPageAndInTheDeviceMenuShowsItsTopic)
{
    Show();
    THelpRouter& help = Window->HelpRouter();
    // Switches to the music page so the play list is shown and can take the focus.
    ASSERT_TRUE(Ui().Trigger("ViewMusic"));
    auto* playLists = Ui().Find("PlayList");
    playLists->setFocus();
    // F1 goes to the focused play list, whose pane leads to "Music Play Lists".
    QTest::keyClick(playLists, Qt::Key_F1);
    EXPECT_EQ(help.CurrentTopicTitle().toStdString(), "Music Play Lists");

    // An open menu holds the keys: F1 there is answered for the menu.
    auto* devices = Ui().Find<QMenu>("OutputDeviceMenu");
    ASSERT_TRUE(devices);
    devices->popup(Window->mapToGlobal(QPoint(10, 10)));
    // An open popup takes the keys, so this makes sure the F1 below reaches the menu.
    ASSERT_EQ(QApplication::activePopupWidget(), devices);
    QTest::keyClick(devices, Qt::Key_F1);
    EXPECT_EQ(help.CurrentTopicTitle().toStdString(), "Headphones and the Output Device");
    // Answering F1 also closes the menu, leaving no popup open.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // An item of its own topic, under the mouse, speaks for itself.
    QMenu options(Window.get());
    options.addAction("Headphones (3D audio)");
    QAction* sleep = options.addAction("15 Minutes");
    // The helpContext is set on the action itself. It is answered only while that item is the
    // active one, as set just below.
    sleep->setProperty("helpContext", 230);
    options.popup(Window->mapToGlobal(QPoint(10, 10)));
    options.setActiveAction(sleep);
    QTest::keyClick(&options, Qt::Key_F1);
    EXPECT_EQ(help.CurrentTopicTitle().toStdString(), "Stop After: the Sleep Timer");
}

// For each dialog, open() runs the commands that bring it up. The AnswerDialog callback then runs
// while the dialog is shown, presses F1 inside it, checks the help window and rejects the dialog.
TEST_F(THelpKeyTest, F1InAModalDialogShowsItsTopicInFrontOfIt)
{
    Show();
    const struct {
        const char* Title;
        std::function<void()> Open;
    } dialogs[] = {
        {"Render to File",
         [this] {
             ASSERT_TRUE(Ui().Trigger("NewScheme"));
             ASSERT_TRUE(Ui().Trigger("RenderToFile"));
         }},
        {"Music Play Lists",
         [this] {
             ASSERT_TRUE(Ui().Trigger("ViewMusic"));
             ASSERT_TRUE(Ui().Trigger("NewPlayList"));
             QTest::keyClick(Window->MusicPage().SongEdit, Qt::Key_Return);
             Window->MusicPage().SongGridEditButtonClick(0);
         }},
    };
    for (const auto& [title, open] : dialogs) {
        SCOPED_TRACE(title);
        // A QPointer becomes null if the help window is deleted, which the check after the dialog
        // closes would catch.
        QPointer<QWidget> help = Window->HelpRouter().Window();
        bool answered = false;
        Prompts.AnswerDialog([&](QDialog& dialog) {
            // As exec shows it: modal over the whole program.
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F1);
            EXPECT_EQ(Window->HelpRouter().CurrentTopicTitle().toStdString(), title);
            // Not blocked by the dialog: it stands in front of it.
            EXPECT_TRUE(help->isVisible());
            // The help window must be a transient child of the dialog, which keeps it in front of
            // the dialog and out of the dialog's block.
            EXPECT_TRUE(dialog.windowHandle()->isAncestorOf(help->windowHandle(), QWindow::IncludeTransients));
            answered = true;
            dialog.hide();
            // Rejecting the dialog makes the command end without doing anything.
            return int(QDialog::Rejected);
        });
        open();
        // Proves that the dialog was actually shown, so the checks inside the callback really ran.
        ASSERT_TRUE(answered);
        // The dialog is gone; the help stays, beside the main window.
        ASSERT_TRUE(help);
        // Once the dialog is gone, the help window is parented to the main window again and stays
        // visible.
        EXPECT_EQ(help->parentWidget(), Window.get());
        EXPECT_TRUE(help->isVisible());
    }
}
