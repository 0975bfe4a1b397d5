#pragma once
// The folder side and the file list of a file-choosing dialog, as the
// Import Sound and Music Browser dialogs both show them: a tool window in
// the window's look with a "Folders" pane (the places list over the folder
// tree of one place) beside a pane of the current folder's files of the
// dialog's kind, a Play and Stop row for hearing a file first, and OK and
// Cancel under both. The dialog adds its own controls under the file list
// and beside the buttons; each kind of dialog reopens where the last one of
// its kind was left in this run.
//
// Contract: user-interface thread. What a folder change raises is shown
// through the prompts and goes no further.

#include <QIcon>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class IPrompts;
class QComboBox;
class QDialog;
class QFileSystemModel;
class QListWidget;
class QAction;
class QListWidgetItem;
class QPushButton;
class QTreeView;
class QVBoxLayout;
class QWidget;

class TFolderFileChooser : public QObject {
    Q_OBJECT

public:
    struct TKind {
        QString FilesCaption;                       // the file pane's header
        std::function<bool(const QString& name)> Lists; // whether a file of this name is listed
        QIcon Icon;                                 // beside each file name; none when null
        bool Several = false;                       // several files may be chosen at once
        const char* Name = "";                      // the kind, whose last folder is kept
    };


    // Builds the panes and the buttons into the dialog's layout and shows
    // the last folder of the kind, the home folder the first time.
    TFolderFileChooser(QDialog* dialog, IPrompts& prompts, TKind kind);

    QComboBox* Places = nullptr;
    QTreeView* Tree = nullptr;
    QListWidget* Files = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    // Where the dialog puts its controls under the file list.
    QVBoxLayout* FileLayout = nullptr;
    // Where the dialog puts a control left of OK.
    class QHBoxLayout* ButtonRow = nullptr;

    // Hands the controls to the dialog's own names for them.
    void Share(QComboBox*& places, QTreeView*& tree, QListWidget*& files, QPushButton*& ok,
               QPushButton*& cancel) const;
    // The dialog at its classic size, or what a larger font needs.
    void FitTo(QSize classic) const;

    QString CurrentDirectory() const { return m_currentDirectory; }
    // Shows the folder, or its nearest existing ancestor, and lists its
    // files. The places list follows to the place that holds it, and the
    // tree opens to it and keeps it in view until the user scrolls.
    void SetCurrentDirectory(const QString& path);
    // The full path of a listed file.
    QString PathOf(const QListWidgetItem* item) const;
    // Play (checkable) and Stop actions with these object names and hints,
    // and their buttons, in a row under the file list; the dialog may add
    // more to the row returned.
    class QHBoxLayout* AddTransport(QAction*& play, const char* playName, const QString& playHint, QAction*& stop,
                                    const char* stopName, const QString& stopHint, class QToolButton*& playButton,
                                    class QToolButton*& stopButton);
    // Runs a handler: what it raises is shown through the prompts, and the
    // enabling rules run after it.
    void Run(const std::function<void()>& work);

signals:
    // Before the list is filled again: what plays belongs to the list that goes.
    void ListChanging();
    // After every change of folder or handler run, and whenever the
    // application falls idle: enabling rules run again.
    void Changed();

private:
    QWidget* BuildPlacePane(QWidget* dialog);
    QWidget* BuildFilePane(QWidget* dialog);
    void ConnectSignals();
    // Shows a folder without touching the tree's root: for moves made
    // inside the tree.
    void ShowDirectory(const QString& path);
    void FillFileList();
    void ShowPlace(int place);
    void RevealCurrent();

    QDialog* m_dialog;
    IPrompts& m_prompts;
    TKind m_kind;
    QFileSystemModel* m_model = nullptr;
    QString m_currentDirectory;
    QString m_placePath;          // the folder of the place the tree shows
    bool m_revealCurrent = false; // until the user scrolls the tree
};
