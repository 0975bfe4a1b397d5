// The visible set of a table: reading columns, building the one query per
// change, placing written rows in index order, and following a master.

#include "store/table_impl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void SkipSpaces(const std::string& text, size_t& at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
}

[[noreturn]] void RaiseBadFilter(const std::string& text)
{
    RaiseStoreError("Filter expression incorrectly formed: '" + text + "' (expected <Column> = <integer>)");
}

} // namespace

// Accepts a name made of letters, digits and underscores that does not start with a digit, then
// '=', then an optional sign and digits, with spaces allowed around each part. Example: "
// PlayListNo = -3 " gives Column "PlayListNo" and Value -3. Text of only spaces yields no term,
// and any other shape raises.
std::optional<TFilterTerm> ParseFilter(const std::string& text)
{
    size_t at = 0;
    SkipSpaces(text, at);
    if (at == text.size())
        return std::nullopt;
    TFilterTerm term;
    const size_t nameStart = at;
    while (at < text.size() && IsNameChar(text[at]))
        ++at;
    term.Column = text.substr(nameStart, at - nameStart);
    if (term.Column.empty() || std::isdigit(static_cast<unsigned char>(term.Column[0])))
        RaiseBadFilter(text);
    SkipSpaces(text, at);
    if (at == text.size() || text[at] != '=')
        RaiseBadFilter(text);
    ++at;
    SkipSpaces(text, at);
    // A '+' is stepped over before the number starts because from_chars takes a leading '-' but
    // not a '+'. This lets "X = +5" parse as 5.
    if (at < text.size() && text[at] == '+')
        ++at;
    const size_t numberStart = at;
    if (at < text.size() && text[at] == '-')
        ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    // from_chars reports invalid_argument when no digits were scanned, as in "X =" or "X = -". It
    // reports result_out_of_range beyond the int64_t range, as with twenty nines. Both cases raise
    // the same formed-filter error.
    auto result = std::from_chars(text.data() + numberStart, text.data() + at, term.Value);
    if (result.ec != std::errc() || result.ptr != text.data() + at)
        RaiseBadFilter(text);
    SkipSpaces(text, at);
    // Anything after the number except spaces raises. For example, "A = 1 AND B = 2" stops at 'A'
    // after the 1.
    if (at != text.size())
        RaiseBadFilter(text);
    return term;
}

void TTable::TImpl::CheckActive() const
{
    if (!Active())
        RaiseStoreError("Cannot perform this operation on a closed table (" + Self.TableName() + ")");
}

void TTable::TImpl::Raise(const TEvent& event)
{
    if (!event)
        return;
    // A handler may replace the very event that is running.
    TEvent handler = event;
    handler(Self);
}

void TTable::TImpl::ReadColumns()
{
    struct TInfo {
        std::string Name, Type;
        int Pk;
    };
    std::vector<TInfo> infos;
    {
        auto stmt = Db.Prepare("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
        stmt.Bind(1, Self.TableName());
        while (stmt.Step())
            infos.push_back({stmt.Text(0), stmt.Text(1), static_cast<int>(stmt.Int(2))});
    }
    if (infos.empty()) {
        // Let SQLite word the failure ("no such table: ...").
        auto probe = Db.Prepare("SELECT 1 FROM " + QuoteName(Self.TableName()));
        RaiseStoreError("no such table: " + Self.TableName());
    }
    // pk is a column's position in the primary key, or 0 when the column is not part of it.
    // Counting positive entries tells a lone key from a composite one. A key of (A, B) gives 2, so
    // neither column is treated as the rowid even if declared INTEGER.
    const long pkCount = std::count_if(infos.begin(), infos.end(), [](const TInfo& i) { return i.Pk > 0; });
    Columns.clear();
    SelectColumns.clear();
    RowIdColumn = -1;
    // rowid always comes first, so result column 0 is the row id and SelectColumns[i] is result
    // column i + 1. ReadRow relies on this layout.
    SelectList = "rowid";
    for (const auto& info : infos) {
        // Only a lone INTEGER key is SQLite's row number, handed out by the store.
        const bool rowIdKey = info.Pk == 1 && pkCount == 1 && SameName(info.Type, "INTEGER");
        TColumn column{info.Name, TFieldType::Blob, 0};
        column.Type = FieldTypeFromDecl(info.Type, rowIdKey, column.Size);
        if (rowIdKey) {
            RowIdColumn = static_cast<int>(Columns.size()); // read once, as the rowid
        } else if (column.Type != TFieldType::Blob) {
            SelectColumns.push_back(static_cast<int>(Columns.size()));
            SelectList += ", " + QuoteName(info.Name);
        }
        Columns.push_back(std::move(column));
    }
}

// On the first call, creates one TField per column in column order and places any fields that
// already existed after them; later calls keep that list. Every call then resolves each field's
// column by name again, so a reopen raises if a field's column has gone. A lookup field only
// checks that its key field exists.
void TTable::TImpl::BindFields()
{
    auto& fields = Self.m_fields;
    if (!FieldsBuilt) {
        std::vector<std::unique_ptr<TField>> built;
        for (size_t i = 0; i < Columns.size(); ++i) {
            const auto& column = Columns[i];
            built.emplace_back(new TField(Self, column.Name, column.Type, column.Size, static_cast<int>(i)));
        }
        // Lookup fields were added before the first open; they come last.
        for (auto& field : fields)
            built.push_back(std::move(field));
        fields = std::move(built);
        FieldsBuilt = true;
    }
    for (auto& field : fields) {
        if (field->m_lookupTable)
            RequireColumn(field->m_lookupKeyField);
        else
            field->m_column = RequireColumn(field->FieldName());
    }
}

// Comparison goes through SameName, and the first matching column wins. The result is -1 when no
// column matches, which RequireColumn turns into an error.
int TTable::TImpl::ColumnIndex(const std::string& name) const
{
    for (size_t i = 0; i < Columns.size(); ++i)
        if (SameName(Columns[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

int TTable::TImpl::RequireColumn(const std::string& name) const
{
    const int column = ColumnIndex(name);
    if (column < 0)
        RaiseStoreError(Self.TableName() + ": Field '" + name + "' not found");
    return column;
}

// An empty name yields no key columns, so Load orders by rowid alone. Otherwise the name is looked
// up among this table's indexes without regard to case, and the stored spelling is passed to
// index_info, which lists the key columns in key order. A key on an expression has a NULL name and
// raises.
std::vector<int> TTable::TImpl::ResolveIndex(const std::string& indexName)
{
    if (indexName.empty())
        return {};
    std::string realName;
    {
        auto stmt = Db.Prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE"
                               " AND tbl_name = ? COLLATE NOCASE");
        stmt.Bind(1, indexName);
        stmt.Bind(2, Self.TableName());
        if (!stmt.Step())
            RaiseStoreError(Self.TableName() + ": Index '" + indexName + "' not found");
        realName = stmt.Text(0);
    }
    std::vector<int> keys;
    auto stmt = Db.Prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    stmt.Bind(1, realName);
    while (stmt.Step()) {
        if (stmt.IsNull(0))
            RaiseStoreError(Self.TableName() + ": Index '" + indexName + "' is on an expression");
        keys.push_back(RequireColumn(stmt.Text(0)));
    }
    return keys;
}

void TTable::TImpl::CheckFilterColumn(const std::optional<TFilterTerm>& filter) const
{
    if (filter)
        RequireColumn(filter->Column);
}

// Parameters are appended after any already in params, so FetchVisible can put the rowid first.
// The filter term is used only while Filtered is set and a term exists; the master term is added
// whenever a master is linked. With both, the result is "<filter column> = ? AND <detail field> =
// ?", with the filter value and then the master value bound.
std::string TTable::TImpl::WhereSql(std::vector<TValue>& params, bool& noRows) const
{
    std::string where;
    noRows = false;
    if (Filtered && Filter) {
        where = QuoteName(Columns[RequireColumn(Filter->Column)].Name) + " = ?";
        params.emplace_back(Filter->Value);
    }
    if (Master) {
        TValue value = MasterValue();
        // No master row: no detail rows, and nothing to ask SQLite.
        noRows = std::holds_alternative<std::monostate>(value);
        if (!where.empty())
            where += " AND ";
        where += QuoteName(DetailField) + " = ?";
        params.push_back(std::move(value));
    }
    return where;
}

// The row set is emptied and sized to the column count first. A master without a current row
// therefore leaves this table empty, not showing rows from the previous load.
void TTable::TImpl::Load()
{
    Rows.Reset(static_cast<int>(Columns.size()));
    std::vector<TValue> params;
    bool noRows = false;
    const std::string where = WhereSql(params, noRows);
    if (noRows)
        return;
    std::string sql = "SELECT " + SelectList + " FROM " + QuoteName(Self.TableName());
    if (!where.empty())
        sql += " WHERE " + where;
    sql += " ORDER BY ";
    for (int key : KeyColumns)
        sql += QuoteName(Columns[key].Name) + ", ";
    // rowid as the final key breaks ties between equal key values. This makes the order total and
    // identical to the one Less applies in memory.
    sql += "rowid";
    auto stmt = Db.Prepare(sql);
    for (size_t i = 0; i < params.size(); ++i)
        stmt.Bind(static_cast<int>(i + 1), params[i]);
    while (stmt.Step())
        Rows.AppendFrom(stmt, SelectColumns, RowIdColumn);
}

// Reads one row by rowid under the same filter and master conditions as Load. A row that no longer
// satisfies them comes back empty, just like a deleted row. rowId is the first parameter because
// "rowid = ?" is the first placeholder.
std::optional<TRow> TTable::TImpl::FetchVisible(int64_t rowId)
{
    std::vector<TValue> params{rowId};
    bool noRows = false;
    const std::string where = WhereSql(params, noRows);
    if (noRows)
        return std::nullopt;
    std::string sql = "SELECT " + SelectList + " FROM " + QuoteName(Self.TableName()) + " WHERE rowid = ?";
    if (!where.empty())
        sql += " AND " + where;
    auto stmt = Db.Prepare(sql);
    for (size_t i = 0; i < params.size(); ++i)
        stmt.Bind(static_cast<int>(i + 1), params[i]);
    if (!stmt.Step())
        return std::nullopt;
    return ReadRow(stmt);
}

// The rowid key column receives the same value as RowId. Blob columns are not selected and keep a
// default-constructed TValue.
TRow TTable::TImpl::ReadRow(const TStatement& stmt) const
{
    TRow row;
    row.RowId = stmt.Int(0);
    row.Values.resize(Columns.size());
    if (RowIdColumn >= 0)
        row.Values[RowIdColumn] = row.RowId;
    for (size_t i = 0; i < SelectColumns.size(); ++i)
        row.Values[SelectColumns[i]] = stmt.Value(static_cast<int>(i + 1));
    return row;
}

// True when the visible row sorts before the probe in index order.
bool TTable::TImpl::Less(const TRow& probe, size_t row) const
{
    // Key columns are compared in index order, and the first unequal pair decides. Equal keys fall
    // back to rowid, matching the ORDER BY in Load.
    for (int key : KeyColumns) {
        const int order = CompareValues(Rows.Value(row, key), probe.Values[key]);
        if (order != 0)
            return order < 0;
    }
    return Rows.RowId(row) < probe.RowId;
}

// A binary search for the first row that does not sort before the given row. Keys 1, 3, 3, 5 with
// rowids 10 to 13 and a row with key 3 and rowid 20 give 3: rows 0 to 2 sort before it and row 3
// does not. This requires Rows to be in the order Load produced.
int TTable::TImpl::InsertPoint(const TRow& row) const
{
    size_t low = 0, high = Rows.Size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (Less(row, middle))
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<int>(low);
}

int TTable::TImpl::FindRow(int64_t rowId) const
{
    return Rows.Find(rowId);
}

// Bof is set even when rows exist, while Eof is set only for an empty set. Pos -1 means there is
// no current row.
void TTable::TImpl::ToFirst()
{
    Pos = Rows.Empty() ? -1 : 0;
    Bof = true;
    Eof = Rows.Empty();
}

// The row id is taken before Load replaces the rows, then looked up again. If keepRow is false, or
// the row is no longer visible, the table goes to its first row. Scrolled runs in every case, so
// details and AfterScroll see the new current row.
void TTable::TImpl::Reload(bool keepRow)
{
    const int64_t rowId = keepRow ? CurrentRowId() : 0;
    Load();
    const int at = rowId > 0 ? FindRow(rowId) : -1;
    if (at >= 0) {
        Pos = at;
        Eof = Bof = false;
    } else {
        ToFirst();
    }
    Scrolled();
}

// While editing or inserting, values come from Buffer, so unposted changes are what a detail
// table's MasterValue reads. Column -1, or no current row, gives monostate.
TValue TTable::TImpl::CurrentValue(int column) const
{
    if (column < 0)
        return std::monostate{};
    if (Editing())
        return Buffer.Values[column];
    if (Pos >= 0)
        return Rows.Value(static_cast<size_t>(Pos), column);
    return std::monostate{};
}

// Insert and Inactive both give 0, because a new row has no rowid until posted. Reload treats 0 as
// no row to return to.
int64_t TTable::TImpl::CurrentRowId() const
{
    if (State == TTableState::Edit)
        return Buffer.RowId;
    if (State == TTableState::Browse && Pos >= 0)
        return Rows.RowId(static_cast<size_t>(Pos));
    return 0;
}

// If MasterField is not a master column, ColumnIndex gives -1 and CurrentValue gives monostate.
// This acts exactly like a master with no current row: WhereSql then reports no rows.
TValue TTable::TImpl::MasterValue() const
{
    if (!Master || !Master->Active())
        return std::monostate{};
    const auto& master = *Master->m_impl;
    return master.CurrentValue(master.ColumnIndex(MasterField));
}

void TTable::TImpl::PostPending()
{
    if (Editing())
        Self.Post();
}

// Dirty non-blob columns come first in column order, then columns with pending bytes, then columns
// with pending zero blobs. WriteSql and WriteBuffer both walk this one list, so placeholders and
// bound values line up. Blob values travel only through the two pending maps, which is why their
// Dirty flags are not read here.
std::vector<int> TTable::TImpl::ChangedColumns() const
{
    std::vector<int> columns;
    for (size_t i = 0; i < Columns.size(); ++i)
        if (Dirty[i] && Columns[i].Type != TFieldType::Blob)
            columns.push_back(static_cast<int>(i));
    for (const auto& blob : PendingBlobs)
        columns.push_back(blob.first);
    for (const auto& blob : PendingZeroBlobs)
        columns.push_back(blob.first);
    return columns;
}

// An insert with no changed columns uses DEFAULT VALUES, since an empty column list is not valid
// SQL. For Name and a zero-blob Sound, an insert reads "(Name, Sound) VALUES (?, zeroblob(?))" and
// an update reads "SET Name = ?, Sound = zeroblob(?) WHERE rowid = ?".
std::string TTable::TImpl::WriteSql(const std::vector<int>& columns, bool insert) const
{
    const std::string table = QuoteName(Self.TableName());
    if (insert && columns.empty())
        return "INSERT INTO " + table + " DEFAULT VALUES";
    std::string names, marks;
    for (int c : columns) {
        const std::string separator = names.empty() ? "" : ", ";
        // zeroblob() is kept as a count until it reaches the file.
        const std::string mark = PendingZeroBlobs.count(c) ? "zeroblob(?)" : "?";
        names += separator + QuoteName(Columns[c].Name) + (insert ? "" : " = " + mark);
        marks += separator + mark;
    }
    if (insert)
        return "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    return "UPDATE " + table + " SET " + names + " WHERE rowid = ?";
}

// An edit that changed nothing returns the row's id without running a statement. Values are bound
// in ChangedColumns order, and for an update the last parameter is the rowid. An insert returns
// the new rowid. An update that touched no row means the row is gone, which raises.
int64_t TTable::TImpl::WriteBuffer()
{
    const bool insert = State == TTableState::Insert;
    const std::vector<int> columns = ChangedColumns();
    if (!insert && columns.empty())
        return Buffer.RowId;
    // A single statement is its own transaction.
    auto stmt = Db.Prepare(WriteSql(columns, insert));
    int param = 1;
    for (int c : columns) {
        auto blob = PendingBlobs.find(c);
        auto zeros = PendingZeroBlobs.find(c);
        if (blob != PendingBlobs.end())
            stmt.BindBlob(param++, blob->second);
        else if (zeros != PendingZeroBlobs.end())
            stmt.BindInt(param++, zeros->second);
        else
            stmt.Bind(param++, Buffer.Values[c]);
    }
    if (!insert)
        stmt.BindInt(param, Buffer.RowId);
    stmt.Run();
    sqlite3* db = Db.Handle();
    if (insert)
        return sqlite3_last_insert_rowid(db);
    if (sqlite3_changes(db) == 0)
        RaiseStoreError(Self.TableName() + ": Record not found (it was deleted)");
    return Buffer.RowId;
}

// Dirty is sized to the current column count, so its indexes match Columns for the next edit.
void TTable::TImpl::DropBuffer()
{
    Buffer = TRow{};
    Dirty.assign(Columns.size(), false);
    PendingBlobs.clear();
    PendingZeroBlobs.clear();
}

// Details are moved first, so an AfterScroll handler sees detail tables already following the new
// row.
void TTable::TImpl::Scrolled()
{
    NotifyDetails(true);
    Raise(Self.AfterScroll);
}

void TTable::TImpl::NotifyDetails(bool force)
{
    if (Details.empty())
        return;
    // A handler may link or unlink tables while this runs.
    const std::vector<TTable*> details = Details;
    for (TTable* detail : details)
        if (detail->Active())
            detail->m_impl->MasterMoved(force);
}

// Unless forced, an unchanged master value leaves the rows as they are, for example when the
// master edits a field other than the link. Otherwise a pending edit here is posted under the old
// link before the rows are replaced. Scrolled then passes the move on to this table's own details.
void TTable::TImpl::MasterMoved(bool force)
{
    TValue value = MasterValue();
    if (!force && value == LinkValue)
        return;
    PostPending();
    LinkValue = std::move(value);
    Load();
    ToFirst();
    Scrolled();
}

// Removes this table from its master's Details so the master stops notifying it. Does nothing when
// no master is linked.
void TTable::TImpl::Unlink()
{
    if (!Master)
        return;
    auto& siblings = Master->m_impl->Details;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &Self), siblings.end());
    Master = nullptr;
}
