/*
 * Builds the shared half of a file-choosing dialog into a given QDialog and keeps the places list,
 * the folder tree and the file list in step with one current folder. The constructor lays out the
 * places-and-tree pane beside the file pane, wires the signals, then opens at the folder last
 * shown for the kind. Moves arrive through SetCurrentDirectory, which may re-root the tree at
 * another place, or ShowDirectory, used for moves inside the tree; both record the folder for the
 * kind and refill the file list, which emits Changed. m_revealCurrent keeps the tree's current
 * folder scrolled into view while the model loads, until the user scrolls.
 */
#include "ui/folder_file_chooser.h"

#include "ui/error_guard.h"
#include "ui/file_places.h"
#include "ui/hints.h"
#include "ui/panel_style.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QHash>
#include <QToolButton>

#include <tuple>
#include <utility>

namespace {

// On top of the window's look: the dialog's slim lime sliders.
const char* const kChooserStyle = R"(
QDialog { background: black; }
QSlider::groove:horizontal { height: 4px; background: #1f5f1f; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #3f9f3f; border-radius: 2px; }
QSlider::handle:horizontal { width: 8px; margin: -5px 0; background: lime; border-radius: 2px; }
)";

// The folder each kind of dialog was left in, for its next opening.
QString& LastDirectory(const char* kind)
{
    // The map lives for the whole run and is shared by every chooser. operator[] inserts an empty
    // string for a kind not seen yet, which the constructor reads as "start at the home folder".
    static QHash<QString, QString> folders;
    return folders[QString::fromLatin1(kind)];
}

} // namespace

TFolderFileChooser::TFolderFileChooser(QDialog* dialog, IPrompts& prompts, TKind kind)
    : QObject(dialog), m_dialog(dialog), m_prompts(prompts), m_kind(std::move(kind))
{
    dialog->setWindowFlag(Qt::Tool);
    dialog->setAttribute(Qt::WA_StyledBackground, true);
    // A window takes no font from its parent; it gets the main window's.
    if (QWidget* parent = dialog->parentWidget())
        dialog->setFont(parent->font());
    dialog->setStyleSheet(QString::fromLatin1(WindowStyleSheet()) + QString::fromLatin1(kChooserStyle));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(6);
    // The stretch factors split spare width 4 to 5: of 90 extra pixels the folders pane gets 40
    // and the files pane 50.
    columns->addWidget(BuildPlacePane(dialog), 4);
    columns->addWidget(BuildFilePane(dialog), 5);

    OkButton = new QPushButton(QStringLiteral("OK"), dialog);
    OkButton->setObjectName("OkButton");
    // As the default button, OK is pressed by Enter anywhere in the dialog.
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    CancelButton->setObjectName("CancelButton");
    ButtonRow = new QHBoxLayout;
    ButtonRow->setSpacing(6);
    ButtonRow->addStretch(1);
    ButtonRow->addWidget(OkButton);
    ButtonRow->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addLayout(columns, 1);
    layout->addLayout(ButtonRow);

    // The signals are connected only after both panes exist, since they use Places, Tree and
    // m_model. The places list is filled before the first folder is set because FollowPlace looks
    // the folder up in it.
    ConnectSignals();
    FillPlaceList(Places);
    const QString last = LastDirectory(m_kind.Name);
    SetCurrentDirectory(last.isEmpty() ? QDir::homePath() : last);
}

QWidget* TFolderFileChooser::BuildPlacePane(QWidget* dialog)
{
    auto* pane = new QWidget(dialog);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(PaneHeader(QStringLiteral("Folders"), pane));
    Places = MakePlaceList(pane);
    layout->addWidget(Places);
    // The model is parented to the chooser rather than to a pane, so it lives exactly as long as
    // the chooser that reads it.
    m_model = new QFileSystemModel(this);
    Tree = MakeFolderTree(pane, m_model);
    layout->addWidget(Tree, 1);
    return pane;
}

QWidget* TFolderFileChooser::BuildFilePane(QWidget* dialog)
{
    auto* pane = new QWidget(dialog);
    FileLayout = new QVBoxLayout(pane);
    FileLayout->setContentsMargins(0, 0, 0, 0);
    FileLayout->setSpacing(3);
    FileLayout->addWidget(PaneHeader(m_kind.FilesCaption, pane));
    Files = new QListWidget(pane);
    Files->setObjectName("FileList");
    // With Several, Shift and Ctrl extend the selection; otherwise one click replaces it.
    Files->setSelectionMode(m_kind.Several ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    Files->setUniformItemSizes(true);
    if (!m_kind.Icon.isNull())
        Files->setIconSize(QSize(16, 16));
    FileLayout->addWidget(Files, 1);
    return pane;
}

void TFolderFileChooser::ConnectSignals()
{
    // Each handler goes through Run, so what it raises reaches the prompts and Changed still
    // follows.
    connect(Places, &QComboBox::activated, this, [this](int place) { Run([&] { ShowPlace(place); }); });
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            Run([&] { ShowDirectory(m_model->filePath(current)); });
    });
    // aboutToBlock fires each time the event loop is about to wait, so Changed is emitted whenever
    // the application falls idle. instance() can be null when no dispatcher exists, hence the
    // check.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { emit Changed(); });
    // Folders arrive from the model's own thread: the place's siblings are
    // hidden as they come.
    connect(m_model, &QFileSystemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // The place's siblings are rows directly under the tree's root, so inserts deeper in the
        // tree are ignored.
        if (parent == Tree->rootIndex())
            HideSiblingsOfPlace(Tree, m_model, m_placePath);
    });
    // The tree fills and sorts itself as the model reads, which moves the
    // current folder about: it is kept in view until the user scrolls.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] { RevealCurrent(); });
    connect(m_model, &QFileSystemModel::layoutChanged, this, [this] { RevealCurrent(); });
    connect(m_model, &QFileSystemModel::rowsInserted, this, [this] { RevealCurrent(); });
    // actionTriggered fires for user actions on the scroll bar, not for scrollTo, so only the
    // user's own scrolling stops the reveal.
    connect(Tree->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_revealCurrent = false; });
}

void TFolderFileChooser::SetCurrentDirectory(const QString& path)
{
    const QString folder = ExistingFolder(path);
    const QString placePath = FollowPlace(Places, folder);
    // The tree is re-rooted only when the folder lies under a different place, so a move within
    // the same place keeps what the user has expanded.
    if (placePath != m_placePath) {
        m_placePath = placePath;
        ShowPlaceInTree(Tree, m_model, placePath);
    }
    // ShowDirectory does nothing when the folder is already current, but the tree below is still
    // brought into line.
    ShowDirectory(folder);

    // The tree follows: the folder's ancestors open, the folder chosen.
    const QModelIndex index = m_model->index(folder);
    if (!index.isValid())
        return; // a folder the tree does not show (a hidden one) is still listed
    for (QModelIndex up = index.parent(); up.isValid() && up != Tree->rootIndex(); up = up.parent())
        Tree->expand(up);
    Tree->expand(index);
    Tree->setCurrentIndex(index);
    // The flag is raised again so that a newly set folder is revealed even after the user has
    // scrolled.
    m_revealCurrent = true;
    RevealCurrent();
}

void TFolderFileChooser::Share(QComboBox*& places, QTreeView*& tree, QListWidget*& files, QPushButton*& ok,
                               QPushButton*& cancel) const
{
    places = Places;
    tree = Tree;
    files = Files;
    ok = OkButton;
    cancel = CancelButton;
}

void TFolderFileChooser::FitTo(QSize classic) const
{
    // Each dimension grows separately: a classic 400×300 with a minimum hint of 420×280 gives
    // 420×300.
    m_dialog->resize(classic.expandedTo(m_dialog->minimumSizeHint()));
}

QString TFolderFileChooser::PathOf(const QListWidgetItem* item) const
{
    // The item holds only the file name, so the path is rebuilt from the current folder. A null
    // item gives an empty string.
    return item ? QDir(m_currentDirectory).filePath(item->text()) : QString();
}

void TFolderFileChooser::RevealCurrent()
{
    if (m_revealCurrent && Tree->currentIndex().isValid())
        Tree->scrollTo(Tree->currentIndex());
}

void TFolderFileChooser::ShowDirectory(const QString& path)
{
    const QString folder = CleanAbsolute(path);
    // A repeat of the current folder changes nothing: no refill, no Changed.
    if (folder == m_currentDirectory)
        return;
    m_currentDirectory = folder;
    // Recorded on every move, so the next dialog of this kind reopens here even if this one is
    // cancelled.
    LastDirectory(m_kind.Name) = folder;
    const QModelIndex index = m_model->index(folder);
    if (index.isValid())
        Tree->expand(index);
    FillFileList();
}

void TFolderFileChooser::FillFileList()
{
    // Emitted while the old items still exist, so listeners can act on them before the list is
    // cleared.
    emit ListChanging();
    // Keeps the list's own signals, such as a change of current item during clear and refill, from
    // reaching handlers midway. Changed at the end reports the change once.
    QSignalBlocker quiet(Files);
    Files->clear();
    // Only plain files, sorted by name without regard to case.
    const QFileInfoList entries = QDir(m_currentDirectory).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // A kind without a Lists filter lists nothing.
        if (m_kind.Lists && m_kind.Lists(name))
            Files->addItem(new QListWidgetItem(m_kind.Icon, name));
    }
    // After a refill no file is current, so nothing stays chosen from the previous folder.
    Files->setCurrentItem(nullptr);
    emit Changed();
}

void TFolderFileChooser::ShowPlace(int place)
{
    // Ignores indexes outside the list, such as -1.
    if (place < 0 || place >= Places->count())
        return;
    // Clearing the place path makes SetCurrentDirectory re-root the tree even when the same place
    // is chosen again.
    m_placePath.clear(); // the tree starts over at the place chosen
    SetCurrentDirectory(Places->itemData(place).toString());
}

void TFolderFileChooser::Run(const std::function<void()>& work)
{
    ::Guarded(&m_prompts, work);
    emit Changed();
}

QHBoxLayout* TFolderFileChooser::AddTransport(QAction*& play, const char* playName, const QString& playHint,
                                              QAction*& stop, const char* stopName, const QString& stopHint,
                                              QToolButton*& playButton, QToolButton*& stopButton)
{
    play = new QAction(TransportIcon(true), QStringLiteral("Play"), this);
    play->setObjectName(playName);
    play->setCheckable(true);
    SetHint(play, playHint);
    stop = new QAction(TransportIcon(false), QStringLiteral("Stop"), this);
    stop->setObjectName(stopName);
    SetHint(stop, stopHint);

    QWidget* pane = Files->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    // Pairs each out-pointer with its action and object name, so one loop builds and hands back
    // both buttons.
    const std::tuple<QToolButton**, QAction*, const char*> buttons[] = {{&playButton, play, "PlayButton"},
                                                                        {&stopButton, stop, "StopButton"}};
    for (const auto& [button, action, name] : buttons) {
        *button = new QToolButton(pane);
        (*button)->setObjectName(name);
        (*button)->setDefaultAction(action);
        (*button)->setIconSize(QSize(16, 16));
        row->addWidget(*button);
    }
    // Appended after whatever the dialog has already added to the file pane, so the row sits below
    // those controls.
    FileLayout->addLayout(row);
    return row;
}
