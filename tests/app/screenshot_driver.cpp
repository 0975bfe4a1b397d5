// Renders the main window offscreen to a PNG, over a scratch data directory
// with a few schemes and a filed sample catalogue in it, so that what a user
// sees can be looked at; optionally the Import Sound dialog, the Location
// page while the scheme plays, or the Takes pop-up of a row of three takes.
// Usage: screenshot_driver OUT.png [--dialog DIALOG.png] [--location LOCATION.png] [--takes TAKES.png]
//        [WIDTH HEIGHT]
#include "app/application.h"
#include "app/frm_main.h"
#include "app/qt_clock.h"
#include "support/scripted_prompts.h"
#include "support/wave_image.h"
#include "support/window_driver.h"
#include "audio/backends/sound_backend.h"
#include "audio/mixer_control.h"
#include "audio/sound_services.h"
#include "catalog/catalog_node.h"
#include "catalog/catalog_panel.h"
#include "playback/scheme_session.h"
#include "scheme/sample_slot.h"
#include "ui/widgets/drawn_tab_bar.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "scheme/scheme_rows_model.h"
#include "scheme/takes_dialog.h"
#include "catalog/frm_sound_dialog.h"
#include "catalog/sound_tree.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Half a second of a 16-bit mono tone as a RIFF WAVE file.
bool WriteTone(const QString& path, int pitch)
{
    const std::vector<uint8_t> image = ToneWave(11025, pitch);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size())) ==
               static_cast<qint64>(image.size());
}

QTreeWidgetItem* FindNode(const TfrmMain& form, const QString& label)
{
    const auto found = form.CatalogPanel().SoundTree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// A category as the user makes one: New (or New Sub under the selection),
// then the name typed over "New Category" and Enter.
QTreeWidgetItem* NewCategory(TfrmMain& form, const QString& name, QTreeWidgetItem* under = nullptr)
{
    if (under)
        form.CatalogPanel().SoundTree->setCurrentItem(under);
    form.CatalogPanel().NewCategoryExecute(under ? 1 : 0);
    QTreeWidgetItem* node = form.CatalogPanel().SoundTree->currentItem();
    for (QLineEdit* editor : form.CatalogPanel().SoundTree->findChildren<QLineEdit*>()) {
        if (!editor->isVisible())
            continue;
        editor->setText(name);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QApplication::processEvents(); // the view commits the edit from its queue
        break;
    }
    if (node && node->text(0) != name)
        form.CatalogPanel().SoundTreeEdited(node, name);
    return node;
}

void Move(TfrmMain& form, const QString& sample, QTreeWidgetItem* category)
{
    form.CatalogPanel().SoundTree->setCurrentItem(FindNode(form, sample));
    form.CatalogPanel().SoundTreeStartDrag();
    form.CatalogPanel().SoundTreeDragDrop(category);
    form.CatalogPanel().SoundTreeEndDrag();
}

void FillCatalogue(TfrmMain& form, const QString& folder)
{
    const std::vector<std::pair<const char*, double>> tones{{"Rain on Leaves.wav", 330},
                                                            {"Soft Drizzle.wav", 392},
                                                            {"Distant Thunder.wav", 110},
                                                            {"Wind in Pines.wav", 220},
                                                            {"Night Crickets.wav", 880},
                                                            {"Creek.wav", 523},
                                                            {"Owl.wav", 294}};
    QStringList paths;
    for (const auto& [name, pitch] : tones) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        if (WriteTone(path, pitch))
            paths << path;
    }
    form.CatalogPanel().ImportSampleFiles(paths);

    QTreeWidgetItem* weather = NewCategory(form, QStringLiteral("Weather"));
    QTreeWidgetItem* rain = NewCategory(form, QStringLiteral("Rain"), weather);
    QTreeWidgetItem* thunder = NewCategory(form, QStringLiteral("Thunder"), weather);
    QTreeWidgetItem* night = NewCategory(form, QStringLiteral("Night"));
    Move(form, QStringLiteral("Rain on Leaves.wav"), rain);
    Move(form, QStringLiteral("Soft Drizzle.wav"), rain);
    Move(form, QStringLiteral("Distant Thunder.wav"), thunder);
    Move(form, QStringLiteral("Wind in Pines.wav"), weather);
    Move(form, QStringLiteral("Night Crickets.wav"), night);

    weather->setExpanded(true);
    rain->setExpanded(true);
    thunder->setExpanded(false);
    night->setExpanded(false);
    form.CatalogPanel().UnfiledNode()->setExpanded(true);
    form.CatalogPanel().SoundTree->setCurrentItem(FindNode(form, QStringLiteral("Rain on Leaves.wav")));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TAmbitoneApplication app(argc, argv);
    QStringList positional;
    QString dialogOut;
    QString locationOut;
    QString takesOut;
    bool firstStart = false; // OUT shows the first start on a new library, its first ambitone playing
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--dialog") && i + 1 < arguments.size())
            dialogOut = arguments[++i];
        else if (arguments[i] == QLatin1String("--location") && i + 1 < arguments.size())
            locationOut = arguments[++i];
        else if (arguments[i] == QLatin1String("--takes") && i + 1 < arguments.size())
            takesOut = arguments[++i];
        else if (arguments[i] == QLatin1String("--first-start"))
            firstStart = true;
        else
            positional << arguments[i];
    }
    if (positional.isEmpty()) {
        std::fprintf(stderr, "usage: %s OUT.png [--dialog DIALOG.png] [--location LOCATION.png] [--first-start] [WIDTH HEIGHT]\n", argv[0]);
        return 1;
    }
    QTemporaryDir dir;
    // A home folder of its own, so that the dialog's folder tree shows a
    // tidy user's folders, not this machine's.
    const QString home = dir.filePath("listener");
    for (const char* folder : {"Documents", "Music", "Sounds/Field Recordings"})
        QDir().mkpath(QDir(home).filePath(QString::fromLatin1(folder)));
    qputenv("HOME", QFile::encodeName(home));
    TScriptedPrompts prompts;
    app.SetPrompts(&prompts);
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);

    // The program's own clock, so that a scheme played for the Location shot
    // counts and moves as it does for a user.
    TQtClock clock;
    TMainWindowEnvironment environment;
    environment.Clock = &clock;
    environment.DataDirectory = dir.filePath("Data").toStdString();
    environment.Prompts = &prompts;
    environment.Settings = &settings;
    environment.SoundBackend = [] { return CreateOpenAlLoopbackBackend().Backend; };
    environment.MixerBackend = [] { return std::unique_ptr<IMixerBackend>(); };
    environment.StarterContent = firstStart;
    if (firstStart && positional.size() >= 3) { // the window's size before the splitters are placed
        settings.setValue("MainForm", QStringLiteral("0,0,%1,%2,normal").arg(positional[1], positional[2]));
        settings.setValue("MainSpit", positional[1].toInt() * 62 / 100); // the library a little narrower
    }
    TfrmMain form(environment);
    form.show();
    if (firstStart) {
        int shot = 1;
        // The starter content comes once the window shows; then the first
        // ambitone plays for a few seconds, as after a press of Space.
        QTimer::singleShot(500, [&] {
            QTreeWidget* tree = form.CatalogPanel().SoundTree;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                tree->topLevelItem(i)->setExpanded(true);
            if (QTreeWidgetItem* water = FindNode(form, QStringLiteral("Water"))) {
                water->setExpanded(true);
                tree->setCurrentItem(water->child(0));
            }
            form.UpdateActions();
            TWindowDriver(form).Trigger("PlayScheme");
            QTimer::singleShot(4000, [&] {
                shot = form.grab().save(positional[0]) ? 0 : 1;
                TWindowDriver(form).Trigger("StopScheme");
                app.quit();
            });
        });
        app.exec();
        for (const QString& error : prompts.Texts("error"))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        return shot;
    }
    for (const char* title : {"Rain Forest", "Night Harbour", "Mountain Stream", "Thunderstorm"}) {
        TWindowDriver(form).Trigger("NewScheme");
        form.SchemeListPanel().TitleEdit->setText(title);
        form.SchemeListPanel().TitleEditExit();
    }
    const QString sounds = QDir(home).filePath("Sounds");
    FillCatalogue(form, sounds);
    form.SchemeListPanel().SchemeList->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    // The open scheme with a few samples placed and tuned.
    const std::pair<const char*, int> placed[] = {
        {"Rain on Leaves.wav", 100}, {"Distant Thunder.wav", 20}, {"Night Crickets.wav", 65}, {"Owl.wav", 40}};
    for (const auto& [name, position] : placed) {
        form.CatalogPanel().SoundTree->setCurrentItem(FindNode(form, QString::fromLatin1(name)));
        TWindowDriver(form).Trigger("UseSample");
        TSampleSlot& slot = form.SchemePanel().Slot(form.SchemePanel().RowCount() - 1);
        slot.FreqSlider->setValue(position);
    }
    form.SchemePanel().SelectRow(2);
    TWindowDriver(form).Trigger("RandomizeSample");
    form.SchemePanel().SelectRow(1);
    form.CatalogPanel().SoundTree->setCurrentItem(FindNode(form, QStringLiteral("Rain on Leaves.wav")));
    if (positional.size() >= 3)
        form.resize(positional[1].toInt(), positional[2].toInt());
    form.UpdateActions();

    const QString out = positional[0];
    std::unique_ptr<TfrmSoundDialog> dialog;
    int status = 1;
    // The Location page while the scheme plays: rain circling the listener,
    // the owl on the right, thunder far behind, the crickets ahead on the left.
    auto shootLocation = [&] {
        struct TPlace {
            float X, Z;
            int32_t Pattern;
        };
        const TPlace places[] = {{0, -6, 1}, {-3, -8, 0}, {-5, 4, 0}, {6, 1, 0}};
        for (int i = 0; i < form.SchemePanel().RowCount() && i < 4; ++i) {
            TPlaybackRow& record = form.SchemePanel().Slot(i).Row->Record();
            record.CoordX = places[i].X;
            record.CoordZ = places[i].Z;
            record.Pattern = places[i].Pattern;
            record.PatternSpeed = 2;
        }
        form.SchemePanel().TabSet->setCurrentIndex(1);
        form.SchemePanel().chkPattern->setChecked(true);
        form.SchemePanel().SelectRow(0);
        form.UpdateActions();
        TWindowDriver(form).Trigger("PlayScheme");
        QTimer::singleShot(2500, [&] {
            if (!form.grab().save(locationOut))
                status = 1;
            TWindowDriver(form).Trigger("StopScheme");
            app.quit();
        });
    };
    // The Takes pop-up of the rain, which picks among three rains, with the
    // keyboard on its list.
    auto shootTakes = [&] {
        TSchemeRowsModel& rows = form.SchemePanel().Rows();
        std::vector<TRowTake> takes = rows.Entry(0).Takes;
        for (const char* name : {"Soft Drizzle.wav", "Creek.wav"})
            if (const TCatalogNodeData* sample = CatalogNodeData(FindNode(form, QString::fromLatin1(name))))
                takes.push_back({static_cast<int32_t>(sample->Bookmark.RecordNo), 1});
        takes.back().Weight = 0.5;
        rows.SetTakes(0, takes);
        TRowTakeSettings picking = rows.TakeSettings(0);
        picking.AvoidRepeats = 1;
        rows.SetTakeSettings(0, picking);
        form.SchemePanel().SelectRow(0);
        form.UpdateActions();
        TWindowDriver(form).Trigger("RowTakes");
        auto* popup = form.findChild<TfrmTakes*>("frmTakes");
        if (!popup) {
            status = 1;
            app.quit();
            return;
        }
        popup->activateWindow();
        popup->TakeList->setCurrentItem(popup->TakeList->topLevelItem(1));
        popup->TakeList->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(500, [&, popup] {
            if (!popup->grab().save(takesOut) || !form.grab().save(out))
                status = 1;
            app.quit();
        });
    };
    QTimer::singleShot(200, [&] {
        form.UpdateActions();
        status = form.grab().save(out) ? 0 : 1;
        if (!takesOut.isEmpty()) {
            shootTakes();
            return;
        }
        if (dialogOut.isEmpty()) {
            if (locationOut.isEmpty())
                app.quit();
            else
                shootLocation();
            return;
        }
        dialog = std::make_unique<TfrmSoundDialog>(&form, form.Sound().WaveMixer(), prompts);
        dialog->SetCurrentDirectory(sounds);
        dialog->FileList->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
        dialog->show();
        // The directory list fills from the file system model's thread.
        QTimer::singleShot(500, [&] {
            dialog->UpdateActions();
            if (!dialog->grab().save(dialogOut))
                status = 1;
            dialog->close();
            if (locationOut.isEmpty())
                app.quit();
            else
                shootLocation();
        });
    });
    app.exec();
    dialog.reset();
    for (const QString& error : prompts.Texts("error"))
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return status;
}
