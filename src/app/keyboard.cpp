// The window's keys: the desktop's shortcuts on the commands that have one
// everywhere, the keys that act on whatever the focused pane has selected,
// and Space, which plays and stops the open ambitone from anywhere but a
// text field.
#include "app/command_map.h"
#include "app/frm_main.h"
#include "catalog/catalog_panel.h"
#include "music_page/music_page.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_panel.h"
#include "ui/error_guard.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableWidget>
#include <QTextEdit>

#include <functional>

namespace {

// A field that takes typed text keeps its keys: Space is a space there,
// Delete deletes a character. An item being renamed in a list or tree has
// such a field as its editor, which holds the focus.
bool TakesText(const QWidget* widget)
{
    if (!widget)
        return false;
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Space anywhere in the window, text fields apart, plays the open ambitone
// or stops it; a box over the window keeps its own Space.
class TSpaceKey : public QObject {
public:
    TSpaceKey(QWidget* window, std::function<void()> toggle)
        : QObject(window), m_window(window), m_toggle(std::move(toggle))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !widget ||
            widget->window() != m_window || TakesText(widget))
            return false;
        // Only the press acts: the release would otherwise let a focused
        // button or check box take the key after all.
        if (type == QEvent::KeyPress && !key->isAutoRepeat())
            m_toggle();
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_toggle;
};

} // namespace

void TfrmMain::BuildKeys()
{
    // Shortcuts the whole window answers.
    const std::pair<const char*, QKeySequence> everywhere[] = {
        {"NewScheme", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"ImportSamples", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& [name, key] : everywhere)
        m_commands->Action(name)->setShortcut(key);
    // F1 is answered by the topic of the focused control, or of the open
    // menu or box; the menu only names it, so that no shortcut competes.
    QAction* contents = m_commands->Action("HelpContents");
    contents->setText(contents->text() + QStringLiteral("\tF1"));

    // Keys whose command depends on the pane with the focus. The menus show
    // the key beside each command it may run; the pane's own shortcut runs it.
    const char* const shown[][2] = {
        {"RenameScheme", "F2"},       {"DeleteScheme", "Del"},   {"RemoveSample", "Del"},
        {"DeleteSample", "Del"},      {"RemoveCategory", "Del"}, {"RemoveSong", "Del"},
        {"ExportAmbitone", "Ctrl+E"}, {"ExportSample", "Ctrl+E"}, {"ExportCategory", "Ctrl+E"},
        {"PlayScheme", "Space"},      {"StopScheme", "Space"},
    };
    for (const auto& [name, key] : shown) {
        QAction* action = m_commands->Action(name);
        action->setShortcut(QKeySequence(QString::fromLatin1(key)));
        action->setShortcutContext(Qt::WidgetShortcut); // never the focus: shown, not fired
    }

    TCatalogPanel* catalog = m_catalog;
    auto librarySelection = [catalog](const char* forSample, const char* forCategory) {
        return [=]() -> QString {
            if (catalog->SampleSelected())
                return QString::fromLatin1(forSample);
            return catalog->CategorySelected() ? QString::fromLatin1(forCategory) : QString();
        };
    };
    auto fixed = [](const char* name) { return [name] { return QString::fromLatin1(name); }; };
    struct TPaneKey {
        QWidget* Pane;
        QKeySequence Key;
        std::function<QString()> Command;
    };
    const TPaneKey paneKeys[] = {
        {m_schemeList, QKeySequence(Qt::Key_F2), fixed("RenameScheme")},
        {m_schemeList, QKeySequence(Qt::Key_Delete), fixed("DeleteScheme")},
        {m_schemeList, QKeySequence(Qt::CTRL | Qt::Key_E), fixed("ExportAmbitone")},
        {m_schemePanel, QKeySequence(Qt::Key_F2), fixed("RenameRowSample")},
        {m_schemePanel, QKeySequence(Qt::Key_Delete), fixed("RemoveSample")},
        {m_schemePanel, QKeySequence(Qt::CTRL | Qt::Key_E), fixed("ExportAmbitone")},
        // F2 in the library is the tree's own: it edits the selected name.
        {m_catalog, QKeySequence(Qt::Key_Delete), librarySelection("DeleteSample", "RemoveCategory")},
        {m_catalog, QKeySequence(Qt::CTRL | Qt::Key_E), librarySelection("ExportSample", "ExportCategory")},
        {m_musicPage->SongGrid, QKeySequence(Qt::Key_Delete), fixed("RemoveSong")},
    };
    for (const TPaneKey& paneKey : paneKeys) {
        auto* shortcut = new QShortcut(paneKey.Key, paneKey.Pane);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command = paneKey.Command] {
            if (TakesText(QApplication::focusWidget()))
                return;
            m_commands->UpdateActions();
            QAction* action = m_commands->Action(command());
            if (action && action->isEnabled())
                action->trigger();
        });
    }

    qApp->installEventFilter(new TSpaceKey(this, [this] {
        Guarded(m_prompts, [this] {
            m_commands->UpdateActions();
            QAction* play = m_commands->Action("PlayScheme");
            QAction* stop = m_commands->Action("StopScheme");
            if (m_schemePanel->PlayButtonDown())
                stop->trigger();
            else if (play->isEnabled() && m_schemeList->OpenSchemeIndex() >= 0)
                play->trigger();
        });
    }));
}
