/*
 * Drives a main window in tests through its commands, menus and widgets, and provides the window
 * test fixture around it. The fixture makes a temporary data directory and settings file, and
 * builds the window from an environment of test fakes. Its sound backend is an OpenAL loopback, so
 * Render can pull mixed audio while advancing the fake clock in step. The driver holds a reference
 * to the window, so every reset drops the driver before the window.
 */
#include "support/window_driver.h"

#include "app/application.h"
#include "app/command_map.h"
#include "audio/backends/sound_backend.h"
#include "audio/mixer_control.h"
#include "catalog/catalog_panel.h"
#include "support/wave_image.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <vector>

TLibraryTables& TWindowDriver::Tables() const
{
    return m_window.Tables();
}

// Looks for the window itself, then a child by object name, then any child by accessible name. It
// returns nullptr when nothing matches.
QWidget* TWindowDriver::FindWidget(const QString& name) const
{
    if (m_window.objectName() == name)
        return &m_window;
    if (auto* widget = m_window.findChild<QWidget*>(name))
        return widget;
    for (QWidget* widget : m_window.findChildren<QWidget*>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// A missing command records a non-fatal test failure and returns nullptr, which callers must allow
// for.
QAction* TWindowDriver::Action(const QString& name) const
{
    QAction* action = m_window.Commands().Action(name);
    EXPECT_NE(action, nullptr) << "no command " << name.toStdString();
    return action;
}

void TWindowDriver::Update() const
{
    m_window.UpdateActions();
}

bool TWindowDriver::Enabled(const QString& command) const
{
    // Actions are refreshed first, so the enabled state reflects the window as it is now.
    Update();
    QAction* action = Action(command);
    return action && action->isEnabled();
}

// A disabled or missing command is not triggered, and false is returned instead.
bool TWindowDriver::Trigger(const QString& command) const
{
    if (!Enabled(command))
        return false;
    Action(command)->trigger();
    return true;
}

QMenu* TWindowDriver::TopMenu(const QString& title) const
{
    for (QAction* action : m_window.menuBar()->actions())
        if (QString(action->text()).remove(u'&') == title)
            return action->menu();
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
}

QMenu* TWindowDriver::SubMenu(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->menu() && action->text() == title)
            return action->menu();
    ADD_FAILURE() << "no sub-menu " << title.toStdString();
    return nullptr;
}

QMenu* TWindowDriver::Popup(const QString& objectName) const
{
    auto* menu = m_window.findChild<QMenu*>(objectName);
    EXPECT_NE(menu, nullptr) << "no pop-up " << objectName.toStdString();
    return menu;
}

// Describes a menu as one entry per action: "-" for a separator, "[title]" for a sub-menu and the
// object name for anything else. A null menu gives an empty list.
QStringList TWindowDriver::MenuItems(const QMenu* menu)
{
    QStringList items;
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->isSeparator())
            items << "-";
        else if (action->menu())
            items << "[" + action->text() + "]";
        else
            items << action->objectName();
    }
    return items;
}

void TWindowTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    DataDir = std::filesystem::path(m_dir.path().toStdString()) / "user" / "Ambitone" / "Data";
    Settings = std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    // Prompts are installed on the application only when it is the program's own type, so a plain
    // application still runs the tests.
    if (auto* app = dynamic_cast<TAmbitoneApplication*>(QCoreApplication::instance()))
        app->SetPrompts(&Prompts);
}

void TWindowTest::TearDown()
{
    // The driver goes first because it refers to the window.
    m_driver.reset();
    Window.reset();
    if (auto* app = dynamic_cast<TAmbitoneApplication*>(QCoreApplication::instance()))
        app->SetPrompts(nullptr);
}

TMainWindowEnvironment TWindowTest::Environment()
{
    TMainWindowEnvironment environment;
    environment.DataDirectory = DataDir;
    environment.Prompts = &Prompts;
    environment.Settings = Settings.get();
    environment.Clock = &Clock;
    environment.MixerBackend = MixerBackend;
    environment.MusicOffline = true; // songs play on an offline device
    environment.PublishPlayer = PublishPlayer;
    environment.StarterContent = StarterContent;
    // The window calls this when it makes its sound backend. The loopback renderer is kept so that
    // Render can draw samples from it, and WrapSoundBackend may wrap the backend before the window
    // gets it.
    environment.SoundBackend = [this] {
        TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
        Loopback = loopback.Renderer;
        return WrapSoundBackend ? WrapSoundBackend(std::move(loopback.Backend)) : std::move(loopback.Backend);
    };
    return environment;
}

TfrmMain& TWindowTest::Open()
{
    m_driver.reset();
    Window.reset();
    Window = std::make_unique<TfrmMain>(Environment());
    m_driver = std::make_unique<TWindowDriver>(*Window);
    return *Window;
}

TfrmMain& TWindowTest::Show()
{
    TfrmMain& window = Open();
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
}

void TWindowTest::CloseAndDestroy()
{
    if (Window) {
        Window->close();
        m_driver.reset();
        Window.reset();
    }
}

void TWindowTest::ImportToneAndSelectIt()
{
    QFile tone(TempPath("tone.wav"));
    ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
    tone.write(QByteArray::fromStdString(ToneWaveString(2205)));
    tone.close();
    Window->CatalogPanel().ImportSampleFiles({tone.fileName()});
    auto* tree = Ui().Find<QTreeWidget>("SoundTree");
    // An exact, recursive match on the file name. If no item matches, value(0) gives nullptr and
    // the selection is cleared.
    tree->setCurrentItem(tree->findItems("tone.wav", Qt::MatchExactly | Qt::MatchRecursive).value(0));
}

std::vector<int16_t> TWindowTest::Render(int ms)
{
    std::vector<int16_t> mixed;
    // One 10 ms block is 441 frames of two interleaved samples, and the clock advances 10 ms per
    // block. A length that is not a multiple of 10 rounds up, so 25 ms renders three blocks.
    std::vector<int16_t> block(2 * 441);
    for (int done = 0; done < ms; done += 10) {
        // With no loopback, the block stays all zeros, so silence is appended and the clock still
        // advances.
        if (Loopback)
            Loopback->Render(block.data(), 441);
        mixed.insert(mixed.end(), block.begin(), block.end());
        Clock.Advance(10);
    }
    return mixed;
}

int TWindowTest::RenderPeak(int ms)
{
    int peak = 0;
    for (int16_t sample : Render(ms))
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}
