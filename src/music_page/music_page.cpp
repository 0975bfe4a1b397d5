/*
 * Keeps play lists and their songs in the library tables and lets the user edit and audition them.
 * The play list widget mirrors tblPlayList, and a click moves that table to the item's bookmark.
 * The song grid is then rebuilt from tblSongs and tblSchemes by ShowSongs. Every stored change
 * goes through a TEditScope (Edit or Append, then Post) and is followed by ShowSongs. A blank song
 * row added by New is "pending": it lives only in the grid until a file or scheme is chosen for
 * it, and DropPendingSong removes it. The page's own music chain plays samples; when it cannot be
 * made, m_chain stays null and each play and stop path tests it.
 */
#include "music_page/music_page.h"

#include "music/mpeg.h"
#include "music/music_chain.h"
#include "music_page/frm_music_dialog.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "ui/empty_hint.h"
#include "ui/error_guard.h"
#include "ui/panel_style.h"
#include "ui/prompts.h"
#include "ui/window_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Stored on each row's column-0 item; GoToSong turns it back into a bookmark, and ShowSongs
// matches it to reselect the table's current song.
constexpr int SongRole = Qt::UserRole; // a grid row's song RecordNo (0: not stored yet)

// Both the page's chain and each Music Browser it opens take this device, so an offline page sends
// all its sound to the loopback device instead of the system one.
TWaveOutDevice Device(bool offline)
{
    return offline ? TWaveOutDevice::Loopback : TWaveOutDevice::System;
}

// The "Scheme" cell's drop-down: it reads the schemes afresh whenever it is
// opened or reached, so a scheme made or renamed since the grid was filled
// is offered too.
class TSchemeBox : public QComboBox {
public:
    // Keeps a reference to the schemes table, which must outlive the box, and starts with schemeNo
    // chosen.
    TSchemeBox(TTable& schemes, int64_t schemeNo) : m_schemes(schemes)
    {
        setObjectName("SongSchemeBox");
        setAccessibleName(QStringLiteral("Ambitone of the song"));
        Refill(schemeNo);
    }

    // Refills with the current choice's RecordNo, so the chosen scheme stays chosen after the
    // reload.
    void showPopup() override
    {
        Refill(currentData().toLongLong());
        QComboBox::showPopup();
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // Back from its own list the choice is being made: the list stays.
        if (event->reason() != Qt::PopupFocusReason)
            Refill(currentData().toLongLong());
        QComboBox::focusInEvent(event);
    }

private:
    void Refill(int64_t schemeNo)
    {
        // Clearing and re-adding would otherwise emit currentIndexChanged for every step of the
        // rebuild.
        QSignalBlocker quiet(this);
        clear();
        // The blank entry carries 0 and stands for "no scheme"; SongSchemeChosen clears the field
        // for it.
        addItem(QString(), QVariant::fromValue<qlonglong>(0));
        // An inactive schemes table leaves only the blank entry.
        if (m_schemes.Active()) {
            const int name = m_schemes.ColumnIndex("Name");
            m_schemes.ForEachRow([&](const TRowView& row) {
                addItem(QString::fromUtf8(row.Text(name)), QVariant::fromValue<qlonglong>(row.Bookmark().RecordNo));
            });
        }
        // A scheme that no longer exists makes findData return -1, which max turns into 0: e.g.
        // schemeNo 7 after scheme 7 was deleted shows the blank entry.
        setCurrentIndex(std::max(0, findData(QVariant::fromValue<qlonglong>(schemeNo))));
    }

    TTable& m_schemes;
};

// The item's Qt::UserRole holds the play list's RecordNo, which PlayListClick turns back into a
// bookmark. The height of 16 is also the height PlayListDblClick gives the rename editor, so the
// editor exactly covers the row.
QListWidgetItem* PlayListItem(const QString& name, TBookmark bookmark)
{
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(bookmark.RecordNo));
    item->setSizeHint(QSize(0, 16));
    return item;
}

} // namespace

TMusicPage::TMusicPage(TLibraryTables& tables, IPrompts& prompts, IClock& clock, bool offline, QWidget* parent)
    : QWidget(parent), m_tables(tables), m_prompts(prompts), m_clock(clock), m_offline(offline)
{
    setObjectName("MusicPage");
    setProperty("helpContext", 200); // F1 anywhere on the page: the music topic
    setAttribute(Qt::WA_StyledBackground, true);
    MusicSplitPanel = new QSplitter(Qt::Horizontal, this);
    MusicSplitPanel->setObjectName("MusicSplitPanel");

    PlayListPanel = BlackPanel("PlayListPanel");
    auto* lists = Column(PlayListPanel);
    lists->addWidget(PaneHeader(QStringLiteral("Play Lists"), PlayListPanel));
    PlayList = new QListWidget(PlayListPanel);
    PlayList->setObjectName("PlayList");
    PlayList->setAccessibleName(QStringLiteral("Play list"));
    PlayList->setUniformItemSizes(true);
    PlayList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses on the list reach eventFilter, which re-reads the selection after the list has
    // moved it.
    PlayList->installEventFilter(this);
    lists->addWidget(PlayList, 1);
    SongEdit = new QLineEdit(PlayListPanel);
    SongEdit->setObjectName("SongEdit");
    SongEdit->setAccessibleName(QStringLiteral("Play list name"));
    SongEdit->setFrame(false);
    // The rename editor is a hidden child of the panel, placed over an item only while a rename is
    // in progress.
    SongEdit->hide();
    SongEdit->installEventFilter(this);
    // Each handler here runs inside Guarded with the page's prompts.
    connect(PlayList, &QListWidget::itemClicked, this, [this] { Guarded(&m_prompts, [this] { PlayListClick(); }); });
    connect(PlayList, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded(&m_prompts, [this] { PlayListDblClick(); }); });

    QWidget* songPane = BlackPanel("SongPane");
    auto* songs = Column(songPane);
    songs->addWidget(PaneHeader(QStringLiteral("Songs"), songPane));
    SongGrid = new QTableWidget(0, 2, songPane);
    SongGrid->setObjectName("SongGrid");
    SongGrid->setAccessibleName(QStringLiteral("Songs"));
    SongGrid->setHorizontalHeaderLabels({QStringLiteral("Music"), QStringLiteral("Ambitone")});
    SongGrid->verticalHeader()->hide();
    SongGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SongGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells change only through their controls (the ellipsis, the scheme box) or through
    // OpenCurrentCell, never through in-place editors.
    SongGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SongGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter handles resizes (column widths), F2 and Enter (opening the cell's control) and
    // focus leaving the grid (dropping a pending song).
    SongGrid->installEventFilter(this);
    // Lines and titles a shade of the lime, so that rows and columns show on
    // the black.
    SongGrid->setStyleSheet(QStringLiteral(
        "QTableWidget { gridline-color: #2f7f2f; }"
        "QHeaderView { background: #101010; }"
        "QHeaderView::section { background: #101010; color: lime; border: none; border-right: 1px solid #2f7f2f;"
        " border-bottom: 1px solid #2f7f2f; padding: 2px 4px; }"
        "QComboBox { background: black; color: lime; border: 1px solid #1f5f1f; padding: 0 4px; }"
        "QComboBox:focus { border: 2px solid white; padding: 0 3px; }"
        "QComboBox QAbstractItemView { background: black; color: lime; selection-background-color: #006000; }"
        "QToolButton { color: lime; background: #101010; border: 1px solid #1f5f1f; }"));
    connect(SongGrid, &QTableWidget::cellClicked, this,
            [this](int row, int column) { Guarded(&m_prompts, [&] { SongGridCellClick(row, column); }); });
    songs->addWidget(SongGrid, 1);
    lblNoDecoder = new QLabel(songPane);
    lblNoDecoder->setObjectName("lblNoDecoder");
    lblNoDecoder->setWordWrap(true);
    lblNoDecoder->hide();
    songs->addWidget(lblNoDecoder);
    auto* bar = new QHBoxLayout;
    SongTools = new QToolBar(songPane);
    SongTools->setObjectName("SongTools");
    SongTools->setAccessibleName(QStringLiteral("Song tools"));
    SongTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(SongTools);
    bar->addStretch(1);
    CheckBox1 = new QCheckBox(QStringLiteral("Fade between songs"), songPane);
    CheckBox1->setObjectName("CheckBox1");
    bar->addWidget(CheckBox1);
    songs->addLayout(bar);

    MusicSplitPanel->addWidget(PlayListPanel);
    MusicSplitPanel->addWidget(songPane);
    Column(this)->addWidget(MusicSplitPanel);
    // Empty, each pane says what to do.
    m_listsHint = new TEmptyHint(PlayList->viewport(),
                                 QStringLiteral("Make a play list: right-click here (or press the Menu key) and choose "
                                                "New."),
                                 [this] { return PlayList->count() == 0 && !SongEdit->isVisible(); }, PlayList->model());
    // The songs hint shows only once a play list is current; with none selected, an empty grid
    // needs no instructions.
    m_songsHint = new TEmptyHint(SongGrid->viewport(),
                                 QStringLiteral("Add a song with New below: choose its music, then the ambitone that "
                                                "plays with it."),
                                 [this] { return SongGrid->rowCount() == 0 && PlayList->currentRow() >= 0; },
                                 SongGrid->model());
    // Changing the current play list may leave the grid's row count unchanged, so the hint is
    // refreshed explicitly.
    connect(PlayList, &QListWidget::currentRowChanged, m_songsHint, &TEmptyHint::Refresh);

    // The song player: without the decoder library the page says so and
    // its Play stays disabled; everything else works.
    try {
        // If EMMMpegError is thrown, m_chain stays null. The page is still usable, and the play
        // checks below keep Play disabled and make Play and Stop do nothing.
        m_chain = std::make_unique<TMusicChain>(m_clock, Device(m_offline), 2048, 10);
    } catch (const EMMMpegError&) {
        lblNoDecoder->setText(QStringLiteral("Playing songs needs the MPEG decoder library (libmpg123), which "
                                             "could not be loaded. Install it to hear your play lists."));
        lblNoDecoder->show();
    }
}

TMusicPage::~TMusicPage() = default;

void TMusicPage::BindSongCommands(QAction* play, QAction* stop, QAction* insert, QAction* remove)
{
    // The actions appear on the tool bar in this order: play, stop, insert, remove.
    for (QAction* action : {play, stop, insert, remove})
        SongTools->addAction(action);
}

void TMusicPage::FillFromTable()
{
    // Rebuilds the whole list from the table, one item per row. Any text shown from an earlier
    // rename is replaced by the stored name.
    PlayList->clear();
    TTable& table = *m_tables.tblPlayList;
    const int name = table.ColumnIndex("Name");
    table.ForEachRow(
        [&](const TRowView& row) { PlayList->addItem(PlayListItem(QString::fromUtf8(row.Text(name)), row.Bookmark())); });
}

// ----- play lists

void TMusicPage::NewPlayListExecute()
{
    TTable& table = *m_tables.tblPlayList;
    {
        // The scope posts the new row before it closes, so the table's current row is the new play
        // list when the name and bookmark are read back below.
        TEditScope append(table, TEditScope::Append);
        m_tables.tblPlayListName->SetAsString("New Play List");
        append.Post();
    }
    // The name is read back from the field rather than reusing the literal, so the item shows what
    // was actually stored.
    QListWidgetItem* item = PlayListItem(QString::fromStdString(m_tables.tblPlayListName->AsString()),
                                         table.GetBookmark());
    PlayList->addItem(item);
    PlayList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    // The new list has no songs yet, and the rename editor opens straight away so the user can
    // name it.
    ShowSongs();
    PlayListDblClick();
}

void TMusicPage::PlayListClick()
{
    const QList<QListWidgetItem*> selected = PlayList->selectedItems();
    if (selected.isEmpty())
        return;
    // The pending row belongs to the list being left, so it goes before the table moves.
    DropPendingSong();
    m_tables.tblPlayList->GotoBookmark(TBookmark{selected.front()->data(Qt::UserRole).toLongLong()});
    ShowSongs();
}

void TMusicPage::PlayListDblClick()
{
    const QList<QListWidgetItem*> selected = PlayList->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem* item = selected.front();
    const QRect rect = PlayList->visualItemRect(item);
    const int edge = PlayList->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The item's top-left is mapped from the list's viewport into PlayListPanel, the editor's
    // parent. The width is the list's width less both frame edges, and the height matches the
    // items' 16.
    SongEdit->setGeometry(QRect(PlayList->viewport()->mapTo(PlayListPanel, rect.topLeft()),
                                QSize(PlayList->width() - 2 * edge, 16)));
    SongEdit->setText(item->text());
    // The flag makes SongEditExit act only once: pressing Enter hides the editor, which then loses
    // focus and calls it again.
    m_renaming = true;
    SongEdit->show();
    SongEdit->raise();
    SongEdit->setFocus(Qt::OtherFocusReason);
    SongEdit->selectAll();
}

void TMusicPage::SongEditExit()
{
    if (!m_renaming)
        return;
    m_renaming = false;
    SongEdit->hide();
    const QString text = SongEdit->text();
    // Unchanged text writes nothing. The edit below applies to the play list table's current row,
    // which the last click or New put on the selected list.
    if (text.toStdString() == m_tables.tblPlayListName->AsString())
        return;
    {
        TEditScope edit(*m_tables.tblPlayList, TEditScope::Edit);
        m_tables.tblPlayListName->SetAsString(text.toStdString()); // the field keeps 30 characters
        edit.Post();
    }
    const QList<QListWidgetItem*> selected = PlayList->selectedItems();
    if (!selected.isEmpty())
        selected.front()->setText(text); // as typed, until the list is filled again
}

bool TMusicPage::PlayListSelected() const
{
    return !PlayList->selectedItems().isEmpty();
}

// ----- songs

void TMusicPage::ShowSongs()
{
    // The grid is cleared and the pending flag reset before any early return, so an inactive table
    // or no selected list leaves an empty grid.
    m_pendingSong = false;
    SongGrid->setRowCount(0);
    TTable& songs = *m_tables.tblSongs;
    if (!PlayListSelected() || !songs.Active())
        return;
    // RecordNo to scheme name; a song whose SchemeNo is not here gets an empty name.
    std::map<int64_t, QString> schemes;
    {
        TTable& table = *m_tables.tblSchemes;
        const int name = table.ColumnIndex("Name");
        table.ForEachRow(
            [&](const TRowView& row) { schemes[row.Bookmark().RecordNo] = QString::fromUtf8(row.Text(name)); });
    }
    const int path = songs.ColumnIndex("MusicPath"), schemeNo = songs.ColumnIndex("SchemeNo");
    std::vector<TSong> rows;
    songs.ForEachRow([&](const TRowView& row) {
        rows.push_back({row.Bookmark().RecordNo, QString::fromUtf8(row.Text(path)), row.Integer(schemeNo)});
    });
    for (const TSong& song : rows)
        AddSongRow(song, schemes.count(song.SchemeNo) ? schemes[song.SchemeNo] : QString());
    // The table's current song is selected again in the rebuilt grid; an empty table selects
    // nothing.
    const TBookmark current = songs.IsEmpty() ? TBookmark{} : songs.GetBookmark();
    for (int r = 0; r < SongGrid->rowCount(); ++r)
        if (SongGrid->item(r, 0)->data(SongRole).toLongLong() == current.RecordNo)
            SongGrid->setCurrentCell(r, 0);
    // The new items lack the clicked column's colours until they are painted again.
    PaintClickedColumn();
}

void TMusicPage::AddSongRow(const TSong& song, const QString& schemeName)
{
    const int r = SongGrid->rowCount();
    SongGrid->insertRow(r);
    // The "Music" cell shows the file's name only; its ellipsis opens the
    // Music Browser.
    auto* music = new QTableWidgetItem(song.Path.isEmpty() ? QString() : QFileInfo(song.Path).fileName());
    music->setData(SongRole, QVariant::fromValue<qlonglong>(song.RecordNo));
    music->setToolTip(song.Path);
    SongGrid->setItem(r, 0, music);
    auto* cell = new QWidget;
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(2, 0, 0, 0);
    line->addStretch(1);
    auto* ellipsis = new QToolButton(cell);
    ellipsis->setObjectName("SongFileButton");
    ellipsis->setText(QStringLiteral("..."));
    ellipsis->setAccessibleName(QStringLiteral("Choose the song's file"));
    // The row is looked up when the button is clicked, since rows may have been removed or rebuilt
    // since this one was made.
    connect(ellipsis, &QToolButton::clicked, this, [this, cell] {
        const int at = RowOf(cell, 0);
        Guarded(&m_prompts, [&] { SongGridEditButtonClick(at); });
    });
    line->addWidget(ellipsis);
    SongGrid->setCellWidget(r, 0, cell);
    auto* scheme = new TSchemeBox(*m_tables.tblSchemes, song.SchemeNo);
    scheme->installEventFilter(this); // a click on it is a click on its cell
    connect(scheme, &QComboBox::activated, this, [this, scheme](int index) {
        const int at = RowOf(scheme, 1);
        Guarded(&m_prompts, [&] { SongSchemeChosen(at, static_cast<int32_t>(scheme->itemData(index).toLongLong())); });
    });
    SongGrid->setCellWidget(r, 1, scheme);
    // The item under the box holds the scheme's name as text and is what PaintClickedColumn
    // colours beneath the box.
    SongGrid->setItem(r, 1, new QTableWidgetItem(schemeName));
}

// Linear search over the grid's rows; it returns -1 when the widget is in no row of that column.
int TMusicPage::RowOf(const QWidget* cellWidget, int column) const
{
    // Rows come and go under a cell's controls, so they are looked up when used.
    for (int r = 0; r < SongGrid->rowCount(); ++r)
        if (SongGrid->cellWidget(r, column) == cellWidget)
            return r;
    return -1;
}

bool TMusicPage::GoToSong(int row)
{
    // GoToSong returns true only for a row in range whose RecordNo is valid and still in the
    // table; otherwise the table stays where it was. Callers treat false as "append a new song".
    if (row < 0 || row >= SongGrid->rowCount())
        return false;
    const TBookmark song{SongGrid->item(row, 0)->data(SongRole).toLongLong()};
    if (!song.IsValid() || !m_tables.tblSongs->BookmarkValid(song))
        return false;
    m_tables.tblSongs->GotoBookmark(song);
    return true;
}

void TMusicPage::DropPendingSong()
{
    if (!m_pendingSong)
        return;
    m_pendingSong = false;
    // The pending row is always the last one, because InsertNewSongExecute adds it after
    // rebuilding the grid.
    SongGrid->removeRow(SongGrid->rowCount() - 1);
}

void TMusicPage::InsertNewSongExecute()
{
    if (!PlayListSelected())
        return;
    DropPendingSong();
    // A new song is stored once it has a file or a scheme; left untouched,
    // it goes when the grid is left.
    ShowSongs();
    AddSongRow(TSong{}, QString());
    PaintClickedColumn();
    SongGrid->setCurrentCell(SongGrid->rowCount() - 1, 0);
    // The flag is set last, because ShowSongs clears it.
    m_pendingSong = true;
}

void TMusicPage::SongGridEditButtonClick(int row)
{
    if (!PlayListSelected())
        return;
    // The dialog lives only for this call and plays on its own chain with the page's device.
    TfrmMusicDialog dialog(window(), m_clock, m_prompts, Device(m_offline));
    const bool chosen = m_prompts.ExecDialog(dialog) == QDialog::Accepted;
    const QString path = dialog.SelectedFile();
    if (!chosen || path.isEmpty())
        return; // nothing chosen: the song stays as it was
    // A path cut to the field's width would name a file that is not there.
    if (path.toUcs4().size() > m_tables.tblSongsMusicPath->Size()) {
        m_prompts.ShowWarning(QStringLiteral("The path of \"%1\" is longer than the %2 characters a song can keep, so "
                                             "the song would not play. Move the file to a folder with a shorter "
                                             "path and choose it again.")
                                  .arg(QFileInfo(path).fileName())
                                  .arg(m_tables.tblSongsMusicPath->Size()));
        return;
    }
    TTable& songs = *m_tables.tblSongs;
    // The row's song, or a new one when the row is new or the list empty.
    const bool existing = GoToSong(row);
    {
        // A pending or stale row appends a new song with only its path set. After the post,
        // ShowSongs turns the pending row into a stored one.
        TEditScope scope(songs, existing ? TEditScope::Edit : TEditScope::Append);
        m_tables.tblSongsMusicPath->SetAsString(path.toStdString());
        scope.Post();
    }
    ShowSongs();
}

void TMusicPage::SongSchemeChosen(int row, int32_t schemeNo)
{
    TTable& songs = *m_tables.tblSongs;
    const bool existing = GoToSong(row);
    {
        TEditScope scope(songs, existing ? TEditScope::Edit : TEditScope::Append);
        // The blank entry carries 0, which clears the field instead of storing 0.
        if (schemeNo > 0)
            m_tables.tblSongsSchemeNo->SetAsInteger(schemeNo);
        else
            m_tables.tblSongsSchemeNo->Clear();
        scope.Post();
    }
    ShowSongs();
}

void TMusicPage::RemoveSongExecute()
{
    const int row = SongGrid->currentRow();
    // With no current row, nothing is asked or removed.
    if (row < 0)
        return;
    if (!m_prompts.Confirm(QStringLiteral("Remove song from play list?")))
        return;
    // A row with no stored song has nothing to delete; if it is the pending row, it is only taken
    // out of the grid.
    if (!GoToSong(row)) {
        DropPendingSong(); // the new song was never stored
        return;
    }
    m_tables.tblSongs->Delete();
    ShowSongs();
}

void TMusicPage::SongGridCellClick(int row, int column)
{
    // Leaving a new song untouched for another row drops it.
    if (m_pendingSong && row != SongGrid->rowCount() - 1)
        DropPendingSong();
    // Only in-range columns change the painted column; the table still moves to the row's song.
    if (column >= 0 && column < SongGrid->columnCount()) {
        m_clickedColumn = column;
        PaintClickedColumn();
    }
    GoToSong(row);
}

void TMusicPage::PaintClickedColumn()
{
    // A negative clicked column paints nothing.
    if (m_clickedColumn < 0)
        return;
    // The desktop's own window colours, not the page's black: the column
    // stands out and its text stays readable.
    const QPalette desktop = QApplication::palette();
    const QColor back = desktop.color(QPalette::Base), text = desktop.color(QPalette::Text);
    // Its open list takes the same colours, so its text stays readable.
    const QString boxStyle = QStringLiteral("QComboBox, QComboBox QAbstractItemView { background: %1; color: %2;"
                                            " selection-background-color: #006000; selection-color: white; }")
                                 .arg(back.name(), text.name());
    for (int r = 0; r < SongGrid->rowCount(); ++r) {
        if (QTableWidgetItem* item = SongGrid->item(r, m_clickedColumn)) {
            item->setBackground(back);
            item->setForeground(text);
        }
        // The drop-down covers its whole cell, so it takes the colour too.
        if (auto* box = qobject_cast<QComboBox*>(SongGrid->cellWidget(r, m_clickedColumn)))
            box->setStyleSheet(boxStyle);
    }
}

bool TMusicPage::PendingSongCurrent() const
{
    // True only while the pending row exists and is the grid's current row.
    return m_pendingSong && SongGrid->currentRow() == SongGrid->rowCount() - 1;
}

// ----- playing

bool TMusicPage::SongsAvailable() const
{
    return m_tables.tblSongs->Active() && PlayListSelected() && !m_tables.tblSongs->IsEmpty();
}

bool TMusicPage::PlaySongSampleUpdate() const
{
    // Play needs a chain, a selected list with stored songs, and a current row that is not the
    // pending one.
    return m_chain && SongsAvailable() && !PendingSongCurrent();
}

bool TMusicPage::StopSongSampleUpdate() const
{
    return m_chain && m_chain->Playing();
}

void TMusicPage::PlaySongSampleExecute()
{
    // The new row has no file yet: the table's current song is another one.
    if (!m_chain || PendingSongCurrent())
        return;
    // If the current row has no stored song, GoToSong leaves the table where it is, and the
    // table's current song plays.
    GoToSong(SongGrid->currentRow());
    m_chain->PlaySong(m_tables.tblSongsMusicPath->AsString());
}

void TMusicPage::StopSongSampleExecute()
{
    if (m_chain)
        m_chain->Stop();
}

// ----- the page

bool TMusicPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SongGrid && event->type() == QEvent::Resize) {
        SongPaneResize();
    } else if (event->type() == QEvent::MouseButtonPress && watched->objectName() == u"SongSchemeBox") {
        const int row = RowOf(static_cast<QWidget*>(watched), 1);
        Guarded(&m_prompts, [&] { SongGridCellClick(row, 1); });
    } else if (watched == SongGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded(&m_prompts, [this] { OpenCurrentCell(); });
            // F2 and Enter are consumed so the grid does not act on them too.
            return true;
        }
    } else if (watched == SongGrid && event->type() == QEvent::FocusOut && m_pendingSong &&
               !SongGrid->isAncestorOf(QApplication::focusWidget())) {
        DropPendingSong(); // an untouched new song goes when the grid is left
    } else if (watched == SongEdit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Guarded(&m_prompts, [this] { SongEditExit(); });
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            Guarded(&m_prompts, [this] { SongEditExit(); });
        }
    } else if (watched == PlayList && event->type() == QEvent::KeyPress) {
        // Any key re-reads the selection, as a click does.
        QMetaObject::invokeMethod(this, [this] { Guarded(&m_prompts, [this] { PlayListClick(); }); },
                                  Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TMusicPage::OpenCurrentCell()
{
    // The keys' way to the cell's controls, which the grid's own Tab passes by.
    const int row = SongGrid->currentRow(), column = SongGrid->currentColumn();
    if (row < 0)
        return;
    // Column 0 opens the Music Browser for the row. Any other column focuses the row's scheme box
    // and opens its list.
    if (column == 0) {
        SongGridEditButtonClick(row);
    } else if (auto* box = qobject_cast<QComboBox*>(SongGrid->cellWidget(row, 1))) {
        box->setFocus(Qt::TabFocusReason);
        box->showPopup();
    }
}

void TMusicPage::SongPaneResize()
{
    // Column 0 takes the grid's width less 100, never below 0. For example, a grid 400 pixels wide
    // gives 300 and 80, leaving 20.
    SongGrid->setColumnWidth(0, std::max(0, SongGrid->width() - 100));
    SongGrid->setColumnWidth(1, 80);
}

void TMusicPage::UpdateEnabled()
{
    // The grid is disabled while no play list is selected.
    SongGrid->setEnabled(PlayListSelected());
    m_listsHint->Refresh(); // a rename begun or ended changes no row
    m_songsHint->Refresh();
}

void TMusicPage::RestoreSettings(QSettings& settings)
{
    RestoreSplitterPosition(MusicSplitPanel, settings, "MusicSplitPanel", 282);
}

void TMusicPage::SaveSettings(QSettings& settings) const
{
    SaveSplitterPosition(MusicSplitPanel, settings, "MusicSplitPanel");
}
