// Every window the program opens wears the main window's black and lime with
// text that reads, shows where the keyboard is, and grows with the desktop's
// font.
#include "support/wave_image.h"
#include "support/window_driver.h"
#include "support/window_look.h"

#include "app/about_box.h"
#include "app/frm_main.h"
#include "app/help_router.h"
#include "audio/sound_services.h"
#include "catalog/frm_sound_dialog.h"
#include "music_page/frm_music_dialog.h"
#include "playback/playback_row.h"
#include "scheme/row_dialogs.h"
#include "scheme/scheme_panel.h"
#include "scheme/scheme_rows_model.h"
#include "scheme/scheme_settings_dialog.h"
#include "scheme/takes_dialog.h"
#include "scheme/variation_dialog.h"
#include "ui/export_dialog.h"
#include "ui/frm_fix_pop_dialog.h"
#include "ui/panel_style.h"
#include "ui/prompts.h"
#include "ui/widgets/drawn_tab_bar.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/mixer_slider.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

using TWindowLookTest = TWindowTest;

namespace {

// Runs `open`, which may wait in a modal loop, hands the first window it
// shows to `check` and closes that window again.
void OnNewWindow(const std::function<void()>& open, const std::function<void(QWidget*)>& check)
{
    // Only windows that are not already visible when `open` runs count as new, so the main window
    // and any window still on screen are never handed to `check`.
    QWidgetList before;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            before.append(widget);
    bool seen = false;
    // The poll fires inside whatever event loop `open` enters, including a modal dialog's own
    // loop, so `check` can run while `open` has not yet returned.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Once `seen` is set, the rest of the list is skipped, so only the first new window is
            // checked and closed.
            if (seen || !widget->isVisible() || before.contains(widget))
                continue;
            seen = true;
            // The timer is stopped before `qWait`, because `qWait` spins the event loop and a
            // still-running poll would enter this handler again.
            poll.stop();
            QTest::qWait(100); // a file list fills, a layout settles
            check(widget);
            // Rejecting a dialog ends its modal loop, which lets a blocking `open` return; windows
            // that are not dialogs are only hidden.
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->hide();
        }
    });
    poll.start();
    open();
    // Windows shown without a modal loop, such as the menu, the tool tip and the `show()` calls,
    // appear after `open` returns, so the wait allows up to 300 × 10 ms, about three seconds.
    for (int i = 0; i < 300 && !seen; ++i)
        QTest::qWait(10);
    EXPECT_TRUE(seen) << "no window showed";
}

} // namespace

TEST_F(TWindowLookTest, HelpAndAboutAreBlackWithReadableText)
{
    Show();
    ASSERT_TRUE(Ui().Trigger("HelpContents"));
    QWidget* help = Window->HelpRouter().Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    ExpectBlackAndReadable(help, "help");

    bool shown = false;
    // The About box is modal and `Trigger` returns only once it closes, so the check is queued to
    // run from inside that modal loop. If no modal widget is active when the timer fires, `shown`
    // stays false and the test fails.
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

TEST_F(TWindowLookTest, MenusBoxesDialogsAndTipsAreBlackWithReadableText)
{
    Show();
    TQtPrompts boxes(Window.get());
    // A pop-up of a pane, as the panes make theirs.
    auto* menu = new QMenu(Window->centralWidget());
    menu->addAction(QStringLiteral("Play Sample"));
    menu->addAction(QStringLiteral("Use Sample"))->setEnabled(false);
    QAction* chosen = menu->addAction(QStringLiteral("Import Samples..."));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Export Sample..."))->setEnabled(false);
    // Holds the windows the lambdas build without a parent. Each new assignment destroys the one
    // before, and the last is destroyed when the test ends.
    std::unique_ptr<QWidget> owned;

    const struct {
        const char* Name;
        std::function<void()> Open;
    } windows[] = {
        {"menu",
         [&] {
             menu->popup(Window->mapToGlobal(QPoint(40, 40)));
             menu->setActiveAction(chosen);
         }},
        {"warning", [&] { boxes.ShowWarning(QStringLiteral("The sample could not be read.")); }},
        {"question", [&] { boxes.Confirm(QStringLiteral("Delete the ambitone \"Night Garden\"?")); }},
        {"file dialog",
         [&] {
             TFileDialogOptions options = FileDialogOptions(
                 QStringLiteral("Import Samples"), QStringLiteral("Wave files (*.wav)"), QStringLiteral("wav"));
             options.Directory = m_dir.path();
             boxes.OpenFileName(options);
         }},
        {"repair dialog",
         [&] {
             owned = std::make_unique<TfrmFixPopDialog>(nullptr, nullptr, Prompts, ToneWave(4000));
             owned->show();
         }},
        {"export progress",
         [&] {
             // The dialog is made as its own type first so `Step` can be called before ownership
             // passes to `owned`.
             auto* progress = new TfrmExportDialog(nullptr, QStringLiteral("Export Ambitone"), 10);
             owned.reset(progress);
             progress->Step(3, QStringLiteral("Rain"));
             progress->show();
         }},
        {"ambitone settings",
         [&] {
             owned = std::make_unique<TfrmSchemeSettings>(nullptr, TSchemeSettings{TRoom::Forest, 3000, 4000},
                                                          std::function<void(const TSchemeSettings&)>());
             owned->show();
         }},
        {"tool tip",
         [&] { QToolTip::showText(Window->mapToGlobal(QPoint(60, 60)), QStringLiteral("Play"), Window.get()); }},
    };
    for (const auto& window : windows) {
        // Labels any failure inside the loop with the window's name.
        SCOPED_TRACE(window.Name);
        OnNewWindow(window.Open, [&](QWidget* shown) {
            ExpectBlackAndReadable(shown, window.Name);
            if (auto* popup = qobject_cast<QMenu*>(shown))
                ExpectMenuReadable(popup, window.Name);
            if (auto* tip = qobject_cast<QLabel*>(shown)) {
                // A tool tip appears as a top-level `QLabel`, so its text contrast is measured on
                // its own. 4.5 is the ratio WCAG asks of normal text.
                EXPECT_GE(MeasureArea(tip->grab().toImage(), tip->rect()).Contrast, 4.5) << window.Name;
            }
        });
    }

    // The menu bar is measured on a grab of the whole main window, clipped to the bar's geometry.
    // A luminance below 0.05 means near black.
    const TPaintedArea bar = MeasureArea(Window->grab().toImage(), Window->menuBar()->geometry());
    EXPECT_LT(Luminance(bar.Background), 0.05) << "menu bar on " << bar.Background.name().toStdString();
    EXPECT_GE(bar.Contrast, 4.5) << "menu bar";
}

namespace {

// Factories for the control table: `Captioned` gives a control a caption, `Tabs` gives a tab bar
// two tabs, and `Plain` builds the control as it is.
template <class T> QWidget* Captioned(QWidget* parent)
{
    auto* control = new T(parent);
    control->setText(QStringLiteral("Reverse"));
    return control;
}

template <class T> QWidget* Tabs(QWidget* parent)
{
    auto* bar = new T(parent);
    bar->addTab(QStringLiteral("Frequency"));
    bar->addTab(QStringLiteral("Location"));
    return bar;
}

template <class T> QWidget* Plain(QWidget* parent)
{
    return new T(parent);
}

// A list whose current row is not selected: only the ring shows it.
QWidget* CurrentRow(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->addItems({QStringLiteral("Rain"), QStringLiteral("Wind")});
    // `NoUpdate` makes row 1 current without selecting it, so no selection colour can stand in for
    // the focus ring.
    list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    return list;
}

QWidget* VolumeSlider(QWidget* parent)
{
    auto* slider = new TMMMixerSlider(parent);
    slider->setEnabled(true); // as with a volume control to drive
    return slider;
}

} // namespace

TEST(TFocusRingTest, EveryKindOfControlShowsAWhiteRingWhileItHasTheKeyboard)
{
    const struct {
        const char* Name;
        QWidget* (*Make)(QWidget*);
    } controls[] = {
        {"push button", Captioned<QPushButton>}, {"tool button", Captioned<QToolButton>},
        {"check box", Captioned<QCheckBox>},     {"radio button", Captioned<QRadioButton>},
        {"line edit", Captioned<QLineEdit>},     {"spin box", Plain<QSpinBox>},
        {"combo box", Plain<QComboBox>},         {"list", Plain<QListWidget>},
        {"list's current row", CurrentRow},      {"tab bar", Tabs<QTabBar>},
        {"drawn tab bar", Tabs<TDrawnTabBar>},   {"slider", Plain<TRingedSlider>},
        {"volume slider", VolumeSlider},
    };
    for (const auto& kind : controls) {
        // Each kind gets a fresh dialog with the dialog style sheet, plus a second line edit that
        // focus can move to.
        QDialog host;
        host.setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
        auto* column = new QVBoxLayout(&host);
        QWidget* control = kind.Make(&host);
        auto* elsewhere = new QLineEdit(&host);
        column->addWidget(control);
        column->addWidget(elsewhere);
        host.show();
        host.activateWindow();
        // `setFocus` only takes effect in the active window, so the test waits for activation
        // before asking for focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host)) << kind.Name;
        control->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << kind.Name;
        // A view with a current item rings that item; other controls themselves.
        QRect area = control->geometry();
        // For a view with a valid current index, the area is that item's rectangle, mapped from
        // viewport coordinates into the host's. The empty plain list has no valid index, so the
        // whole control is measured.
        if (auto* view = qobject_cast<QAbstractItemView*>(control); view && view->currentIndex().isValid())
            area = QRect(view->viewport()->mapTo(&host, view->visualRect(view->currentIndex()).topLeft()),
                         view->visualRect(view->currentIndex()).size());
        // The same area is grabbed with focus and again after focus moves away, and `RingPixels`
        // compares the two images.
        const QImage focused = host.grab(area).toImage();
        elsewhere->setFocus();
        QApplication::processEvents();
        const QImage unfocused = host.grab(area).toImage();
        // A ring round at least half of it, or round a tab bar's current tab.
        EXPECT_GE(RingPixels(focused, unfocused), area.width() + area.height()) << kind.Name;
    }
}

namespace {

// The desktop asks for a large font.
class TLargeFontTest : public TWindowTest {
protected:
    void SetUp() override
    {
        // The desktop font is saved so `TearDown` can restore it. The large font is set before the
        // base `SetUp` so the window is built with it.
        m_desktop = QApplication::font();
        QFont large = m_desktop;
        large.setPointSizeF(14);
        QApplication::setFont(large);
        TWindowTest::SetUp();
    }
    void TearDown() override
    {
        TWindowTest::TearDown();
        // The font is restored only after the base teardown has destroyed the window.
        QApplication::setFont(m_desktop);
    }

private:
    QFont m_desktop;
};

} // namespace

TEST_F(TLargeFontTest, WindowTakesTheDesktopSizeAndNoDialogCutsACaption)
{
    Show();
    EXPECT_GE(Window->font().pointSizeF(), 14);

    // A default row, shared by the repeat, pattern and variation dialogs.
    TPlaybackRow record;
    QWidget* owner = Window.get();
    // A row for the Takes pop-up: a tone used in a new ambitone.
    ImportToneAndSelectIt();
    ASSERT_TRUE(Ui().Trigger("NewScheme"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(Ui().Trigger("UseSample"));
    const struct {
        const char* Name;
        std::function<QWidget*()> Make;
    } dialogs[] = {
        {"repair", [&] { return new TfrmFixPopDialog(owner, nullptr, Prompts, ToneWave(4000)); }},
        {"export",
         [&] {
             auto* progress = new TfrmExportDialog(owner, QStringLiteral("Export Ambitone"), 10);
             progress->Step(3, QStringLiteral("Rain"));
             return progress;
         }},
        {"about", [&] { return new TfrmAbout(owner); }},
        {"repeat", [&] { return new TfrmRepeatDialog(owner, record); }},
        {"pattern", [&] { return new TfrmSoundPattern(owner, record); }},
        {"variation", [&] { return new TfrmVariation(owner, record, {}); }},
        {"takes", [&] { return new TfrmTakes(owner, Window->SchemePanel().Rows(), 0, Prompts, {}, {}); }},
        {"import sound", [&] { return new TfrmSoundDialog(owner, Window->Sound().WaveMixer(), Prompts); }},
        {"music browser", [&] { return new TfrmMusicDialog(owner, Clock, Prompts, TWaveOutDevice::Loopback); }},
        {"ambitone settings",
         [&] { return new TfrmSchemeSettings(owner, {TRoom::Underwater, 12500, 600000}, {}); }},
    };
    for (const auto& dialog : dialogs) {
        // `QPointer` turns null if the widget is deleted before the loop ends. `delete` on that
        // null pointer then deletes nothing.
        QPointer<QWidget> shown = dialog.Make();
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown)) << dialog.Name;
        // Each dialog must inherit at least the 14-point font the application was given in
        // `SetUp`.
        EXPECT_GE(shown->font().pointSizeF(), 14) << dialog.Name;
        ExpectNothingClipped(shown, dialog.Name);
        delete shown.data(); // a row's pop-up may have closed and gone already
    }
}
