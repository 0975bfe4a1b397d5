/*
 * Keeps a list of scheme titles in step with the Schemes table, one item per record, and turns
 * what the user does with it into signals that the scheme panel answers by writing back or
 * building rows. Each item stores its record number under Qt::UserRole, and ItemBookmark reads it
 * back. m_openSchemeIndex records which row is loaded. While a TProgramSelection guard holds
 * m_programSelection, selection changes that panel code makes do not reach SelectionChanged. A
 * hidden line edit is placed over the selected row to rename it. The event filter passes that
 * field's keys and focus loss to TitleEditKeyPress and TitleEditExit, which store the name and
 * emit TitleChanged.
 */
#include "scheme/scheme_list_panel.h"

#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "ui/error_guard.h"
#include "ui/empty_hint.h"
#include "ui/hints.h"
#include "ui/panel_style.h"
#include "ui/prompts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Makes list selection changes that the panel itself causes invisible to
// the selection handler.
class TProgramSelection {
public:
    // Remembers the flag's value before setting it, so nested guards restore the outer value: if
    // the flag was already true, the destructor leaves it true.
    explicit TProgramSelection(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~TProgramSelection() { m_flag = m_old; }
    TProgramSelection(const TProgramSelection&) = delete;
    TProgramSelection& operator=(const TProgramSelection&) = delete;

private:
    // Refers to the panel's own flag, so the guard must not outlive the panel.
    bool& m_flag;
    bool m_old;
};

// Only RecordNo is stored with the item, so ItemBookmark rebuilds a bookmark that holds just that
// number.
QListWidgetItem* TitleItem(const std::string& name, TBookmark bookmark)
{
    auto* item = new QListWidgetItem(QString::fromStdString(name));
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(bookmark.RecordNo));
    return item;
}

} // namespace

TSchemeListPanel::TSchemeListPanel(TLibraryTables& tables, IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_tables(tables), m_prompts(prompts)
{
    setObjectName("TitlesPane");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = Column(this);
    layout->addWidget(PaneHeader(QStringLiteral("Titles"), this));
    SchemeList = new QListWidget(this);
    SchemeList->setObjectName("SchemeList");
    SchemeList->setAccessibleName(QStringLiteral("Titles"));
    SchemeList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Titles stay readable however the rows beside them press: the window
    // scrolls first.
    SchemeList->setMinimumWidth(std::max(100, SchemeList->fontMetrics().averageCharWidth() * 14));
    SchemeList->setUniformItemSizes(true);
    SchemeList->setProperty("helpContext", 90);
    SchemeList->setContextMenuPolicy(Qt::CustomContextMenu);
    SetHint(SchemeList, QStringLiteral("|Available ambitones."));
    // Lets character keys reach SchemeListKeyPress before the list moves its selection on them.
    SchemeList->installEventFilter(this);
    layout->addWidget(SchemeList, 1);
    // Selections made under a TProgramSelection guard are dropped here, so adding or reselecting
    // rows from code does not open a scheme again.
    connect(SchemeList, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_programSelection)
            return;
        Guarded(&m_prompts, [this] { SelectionChanged(); });
    });
    connect(SchemeList, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded(&m_prompts, [this] { RenameSchemeExecute(); }); });

    TitleEdit = new QLineEdit(this);
    TitleEdit->setObjectName("TitleEdit");
    TitleEdit->setAccessibleName(QStringLiteral("Title"));
    TitleEdit->setFrame(false);
    // Stays hidden until RenameSchemeExecute places it over the selected title.
    TitleEdit->hide();
    TitleEdit->installEventFilter(this);
    // textEdited fires only for typing, not for setText, so filling the field in
    // RenameSchemeExecute emits nothing. The m_renaming check also drops edits made outside a
    // rename.
    connect(TitleEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_renaming)
            emit TitleTyped(text);
    });
    // The condition is false while the title field is shown, so the hint does not appear behind a
    // new scheme's first title.
    m_emptyHint = new TEmptyHint(SchemeList->viewport(), QStringLiteral("Make an ambitone: Title > New (Ctrl+N)"),
                                 [this] { return SchemeList->count() == 0 && !TitleEdit->isVisible(); },
                                 SchemeList->model());

    // Every new Schemes record gets its default LoopPeriod here. The destructor clears the hook so
    // the table never calls a destroyed panel.
    m_tables.tblSchemes->OnNewRecord = [this](TTable& t) { tblSchemesNewRecord(t); };
}

TSchemeListPanel::~TSchemeListPanel()
{
    m_tables.tblSchemes->OnNewRecord = nullptr;
}

// Appends without clearing the list, so it is meant for an empty list. The walk leaves the Schemes
// cursor at Eof.
void TSchemeListPanel::FillFromTable()
{
    TTable& table = *m_tables.tblSchemes;
    // The seed's 16-pixel titles, taller when the window's font needs it.
    SchemeList->setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }").arg(TitleHeight()));
    TitleEdit->setFixedHeight(TitleHeight());
    // Sized from the list's current width. RenameSchemeExecute sizes it again each time it opens,
    // because the list may have resized since.
    TitleEdit->setFixedWidth(SchemeList->width());
    for (table.First(); !table.Eof(); table.Next())
        SchemeList->addItem(TitleItem(table.FieldByName("Name").AsString(), table.GetBookmark()));
}

bool TSchemeListPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SchemeList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Character keys only: Tab, Enter and Escape carry text too, and
        // Tab moves the focus without reloading anything.
        if (!key->text().isEmpty() && key->text().front().isPrint())
            Guarded(&m_prompts, [&] { SchemeListKeyPress(key); });
        return false; // the list still acts on the key
    }
    if (watched == TitleEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            Guarded(&m_prompts, [&] { TitleEditKeyPress(key); });
            // Swallows only Enter, Return and Escape once they are handled. Every other key, which
            // TitleEditKeyPress ignores, still reaches the field.
            return key->isAccepted() &&
                   (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
        }
        // Leaving the field commits the name just as Enter does.
        if (event->type() == QEvent::FocusOut)
            Guarded(&m_prompts, [this] { TitleEditExit(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TSchemeListPanel::SelectionChanged()
{
    // A list box always keeps its selection: a Ctrl+click that would
    // clear it leaves the open scheme selected.
    if (SchemeList->selectedItems().isEmpty() && m_openSchemeIndex >= 0 &&
        m_openSchemeIndex < SchemeList->count()) {
        TProgramSelection quiet(m_programSelection);
        // The guard keeps this reselection from entering SelectionChanged again, so the open
        // scheme is not reloaded.
        SchemeList->setCurrentRow(m_openSchemeIndex, QItemSelectionModel::ClearAndSelect);
        return;
    }
    SchemeListClick();
}

TBookmark TSchemeListPanel::ItemBookmark(const QListWidgetItem* item)
{
    // A null item gives a default bookmark, the same value SelectedSchemeBookmark returns without
    // a selection.
    return item ? TBookmark{item->data(Qt::UserRole).toLongLong()} : TBookmark{};
}

int TSchemeListPanel::SelectedSchemeIndex() const
{
    const QList<QListWidgetItem*> selected = SchemeList->selectedItems();
    // The list is single-selection, so the first selected item is the only one; -1 means none.
    return selected.isEmpty() ? -1 : SchemeList->row(selected.front());
}

bool TSchemeListPanel::SchemeListCheck() const
{
    return SelectedSchemeIndex() >= 0;
}

TBookmark TSchemeListPanel::SelectedSchemeBookmark() const
{
    const int selected = SelectedSchemeIndex();
    return selected < 0 ? TBookmark{} : ItemBookmark(SchemeList->item(selected));
}

// Clicking the scheme that is already open does nothing. Otherwise playback is stopped and the
// rows are requested before m_openSchemeIndex moves, so slots of LoadRequested still see the
// previous index.
void TSchemeListPanel::SchemeListClick()
{
    int selected = SelectedSchemeIndex();
    if (selected < 0 || selected == m_openSchemeIndex)
        return;
    emit SchemeChanging();
    emit LoadRequested();
    m_openSchemeIndex = selected;
    emit TitleChanged(SchemeList->item(selected)->text());
}

QString TSchemeListPanel::SelectedSchemeTitle() const
{
    const int selected = SelectedSchemeIndex();
    return selected < 0 ? QString() : SchemeList->item(selected)->text();
}

// Unlike a click, this emits no SchemeChanging, and it sends the title before the load request.
void TSchemeListPanel::AddImportedScheme(TBookmark scheme, const QString& title)
{
    QListWidgetItem* item = TitleItem(title.toStdString(), scheme);
    {
        // The quiet guard stops the new selection from running SchemeListClick, which would emit a
        // second LoadRequested.
        TProgramSelection quiet(m_programSelection);
        SchemeList->addItem(item);
        SchemeList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }
    m_openSchemeIndex = SchemeList->row(item);
    emit TitleChanged(title);
    emit LoadRequested();
}

void TSchemeListPanel::AddStoredSchemes(const std::vector<std::pair<TBookmark, QString>>& schemes)
{
    // An empty batch changes neither the list nor the Schemes cursor.
    if (schemes.empty())
        return;
    m_tables.tblSchemes->GotoBookmark(schemes.front().first); // the loop display shows its loop
    AddImportedScheme(schemes.front().first, schemes.front().second);
    // The remaining schemes are appended without being selected, so only the first opens.
    for (size_t i = 1; i < schemes.size(); ++i)
        SchemeList->addItem(TitleItem(schemes[i].second.toStdString(), schemes[i].first));
}

void TSchemeListPanel::ReopenScheme(TBookmark scheme)
{
    // Does nothing when some scheme is already open, so it cannot replace a scheme the user has
    // chosen.
    if (SchemeList->count() == 0 || m_openSchemeIndex >= 0)
        return;
    // Falls back to row 0 when the bookmark is invalid or matches no item. If several items match,
    // the last one wins.
    int row = 0;
    for (int i = 0; i < SchemeList->count(); ++i)
        if (scheme.IsValid() && ItemBookmark(SchemeList->item(i)) == scheme)
            row = i;
    SchemeList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); // opens it, as a click does
}

TBookmark TSchemeListPanel::OpenSchemeBookmark() const
{
    return m_openSchemeIndex >= 0 && m_openSchemeIndex < SchemeList->count()
               ? ItemBookmark(SchemeList->item(m_openSchemeIndex))
               : TBookmark{};
}

void TSchemeListPanel::SchemeListKeyPress(QKeyEvent* /*event*/)
{
    // Typing reloads the selected scheme before the list acts on the key; if
    // the list then moves its selection, that change opens the new one.
    if (SelectedSchemeIndex() < 0)
        return;
    // Only the selected scheme is reloaded, and m_openSchemeIndex is left as it is.
    emit LoadRequested();
}

void TSchemeListPanel::NewSchemeExecute()
{
    // The open scheme's rows are written back before the cursor moves to the appended record.
    emit UnloadRequested();
    TTable& schemes = *m_tables.tblSchemes;
    {
        // The Append scope sets off OnNewRecord, so LoopPeriod is 60 before the name is set.
        TEditScope append(schemes, TEditScope::Append);
        m_tables.tblSchemesName->SetAsString("New Ambitone");
        append.Post();
    }

    // Reads the name and bookmark after Post, while the cursor is still on the new record.
    QListWidgetItem* item = TitleItem(m_tables.tblSchemesName->AsString(), schemes.GetBookmark());
    {
        TProgramSelection quiet(m_programSelection);
        SchemeList->addItem(item);
        SchemeList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }
    m_openSchemeIndex = SchemeList->row(item);
    // Limits the Data rows to the new scheme directly instead of emitting LoadRequested: record
    // number 7, for example, gives the filter "SchemeNo = 7".
    m_tables.tblData->SetFilter("SchemeNo = " + std::to_string(m_tables.tblSchemesRecordNo->AsInteger()));
    emit TitleChanged(item->text());
    // A new scheme goes straight into renaming, with "New Ambitone" selected in the field.
    RenameSchemeExecute();
}

int TSchemeListPanel::TitleHeight() const
{
    // Never under 16 pixels: a font 13 pixels high gives 17, and one 10 pixels high gives 16.
    return std::max(16, SchemeList->fontMetrics().height() + 4);
}

void TSchemeListPanel::RenameSchemeExecute()
{
    int selected = SelectedSchemeIndex();
    if (selected < 0)
        return;
    QListWidgetItem* item = SchemeList->item(selected);
    // Scrolls first so visualItemRect gives the row's place in the viewport. The point is then
    // mapped to panel coordinates, because the field is a child of the panel, not of the list.
    SchemeList->scrollToItem(item);
    QRect rect = SchemeList->visualItemRect(item);
    QPoint topLeft = SchemeList->viewport()->mapTo(this, rect.topLeft());
    TitleEdit->setFixedSize(SchemeList->width(), TitleHeight());
    TitleEdit->move(topLeft);
    TitleEdit->setText(item->text());
    // Set before the field shows so its first keystrokes reach TitleTyped.
    m_renaming = true;
    TitleEdit->show();
    TitleEdit->raise();
    TitleEdit->setFocus(Qt::OtherFocusReason);
    TitleEdit->selectAll();
}

void TSchemeListPanel::TitleEditKeyPress(QKeyEvent* event)
{
    // Enter ends the edit and Escape cancels it; both are swallowed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        TitleEditExit();
    } else if (event->key() == Qt::Key_Escape) {
        event->accept();
        TitleEditCancel();
    } else {
        event->ignore();
    }
}

void TSchemeListPanel::TitleEditExit()
{
    if (!m_renaming)
        return;
    // Cleared before HideTitleEdit moves the focus, so the FocusOut that follows returns at once
    // instead of committing twice.
    m_renaming = false;
    QString text = TitleEdit->text();
    TTable& schemes = *m_tables.tblSchemes;
    // Writes only when the text differs from the name on the current Schemes record. This relies
    // on the cursor being on the selected scheme, and an unchanged name just hides the field.
    if (schemes.Active() && !schemes.IsEmpty() && text.toStdString() != m_tables.tblSchemesName->AsString()) {
        TEditScope edit(schemes, TEditScope::Edit);
        // The field object cuts the stored name to its width; the list and
        // the label show the text as typed.
        m_tables.tblSchemesName->SetAsString(text.toStdString());
        edit.Post();
        // With no selection, the row is -1, item gives null, and only the record is renamed.
        if (QListWidgetItem* item = SchemeList->item(SelectedSchemeIndex()))
            item->setText(text);
        emit TitleChanged(text);
    }
    HideTitleEdit();
}

void TSchemeListPanel::TitleEditCancel()
{
    if (!m_renaming)
        return;
    m_renaming = false;
    // The stored name is not touched; only the heading is told the old text again.
    if (QListWidgetItem* item = SchemeList->item(SelectedSchemeIndex()))
        emit TitleTyped(item->text()); // the heading as it was
    HideTitleEdit();
}

void TSchemeListPanel::HideTitleEdit()
{
    // The list takes the keyboard back before the field goes, so that the
    // focus does not fall to the next pane.
    if (TitleEdit->hasFocus())
        SchemeList->setFocus(Qt::OtherFocusReason);
    TitleEdit->hide();
}

void TSchemeListPanel::DeleteSchemeExecute()
{
    int selected = SelectedSchemeIndex();
    TTable& schemes = *m_tables.tblSchemes;
    if (selected < 0 || schemes.IsEmpty())
        return;
    // The name in the prompt comes from the Schemes cursor, not from the list item.
    QString name = QString::fromStdString(m_tables.tblSchemesName->AsString());
    // Only an explicit Yes deletes: a box closed without an answer is No.
    if (!m_prompts.Confirm(QStringLiteral("Delete ambitone titled \"%1\"?").arg(name)))
        return;
    // The rows are written back before their record goes.
    emit UnloadRequested();
    schemes.Delete();
    {
        TProgramSelection quiet(m_programSelection);
        // takeItem hands the item over to the caller, so it is deleted here. Clearing the
        // selection under the guard keeps the list from opening a neighbouring scheme.
        delete SchemeList->takeItem(selected);
        SchemeList->clearSelection();
        SchemeList->setCurrentRow(-1, QItemSelectionModel::Clear);
    }
    m_openSchemeIndex = -1;
    emit TitleChanged(QString()); // nothing of it stays over the rows
}

void TSchemeListPanel::tblSchemesNewRecord(TTable& table)
{
    // The default that tblSchemesAfterScroll in the scheme panel passes to ResetLoop for a new
    // scheme.
    table.FieldByName("LoopPeriod").SetAsInteger(60);
}
