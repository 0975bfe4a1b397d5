/*
 * Opens the main window on a given data directory, selects the scheme with the given title, and
 * writes it back `count` times, each time after changing every row's X coordinate and the loop
 * length. It returns 2 and says why on stderr when no scheme has that title or the scheme has no
 * rows. Once the scheme is open it prints "Ready", and after the loop it copies each error prompt
 * to stderr and returns 0.
 */
#include "crash/write_back_driver.h"

#include "app/frm_main.h"
#include "audio/backends/sound_backend.h"
#include "audio/mixer_control.h"
#include "base/clock.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_panel.h"
#include "support/scripted_prompts.h"

#include <QListWidget>
#include <QSettings>

#include <cstdio>
#include <filesystem>

int RunWriteBackDriver(const std::string& dataDir, const std::string& title, int count)
{
    TScriptedPrompts prompts;
    TVirtualClock clock;
    QSettings settings(QString::fromStdString((std::filesystem::path(dataDir) / "settings.ini").string()),
                       QSettings::IniFormat);
    TMainWindowEnvironment environment;
    environment.DataDirectory = dataDir;
    environment.Prompts = &prompts;
    environment.Settings = &settings;
    environment.Clock = &clock;
    // No mixer backend, and a loopback sound backend instead of a device.
    environment.MixerBackend = [] { return std::unique_ptr<IMixerBackend>(); };
    environment.SoundBackend = [] { return CreateOpenAlLoopbackBackend().Backend; };
    environment.MusicOffline = true;
    environment.StarterContent = false;
    environment.PublishPlayer = false;
    TfrmMain window(environment);

    auto* list = window.findChild<QListWidget*>("SchemeList");
    const auto items =
        list ? list->findItems(QString::fromStdString(title), Qt::MatchExactly) : QList<QListWidgetItem*>();
    if (items.isEmpty()) {
        std::fprintf(stderr, "no scheme titled \"%s\"\n", title.c_str());
        return 2;
    }
    // Selecting the item opens that scheme in the panel, which the row check below relies on.
    list->setCurrentItem(items.front(), QItemSelectionModel::ClearAndSelect);
    TSchemePanel& panel = window.SchemePanel();
    if (panel.RowCount() == 0) {
        std::fprintf(stderr, "the scheme has no rows\n");
        return 2;
    }
    std::puts("Ready");
    // Flushed so that a reader on a pipe sees "Ready" before the write-backs start, as piped
    // stdout is otherwise buffered.
    std::fflush(stdout);
    for (int n = 1; n <= count; ++n) {
        for (int i = 0; i < panel.RowCount(); ++i)
            panel.Slot(i).Row->Record().CoordX = n;
        panel.Scheduler().SetLoopLength(10 + n);
        panel.WriteBack();
    }
    for (const auto& text : prompts.Texts("error"))
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return 0;
}
