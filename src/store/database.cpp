/*
 * Wraps one SQLite connection to a file in a chosen directory, opened on first use through Handle
 * and closed by Disconnect, SetDirectory or the destructor. Prepared statements are cached by
 * their SQL text and lent out with an in-use flag; a second use of the same text while the first
 * is still out gets a statement of its own. CreateTable writes a table, its indexes and a row of
 * an info table holding its description and full-text settings, which TableDescription and
 * TableFullText read back. TStoreTransaction wraps a savepoint that is rolled back unless Commit
 * runs first. Registered tables are closed on Disconnect and detached on destruction.
 */
#include "store/database.h"

#include "store/sql_statement.h"
#include "store/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace {

// Descriptions and full-text settings live beside the tables they describe.
constexpr const char* InfoTable = "_TableInfo";

// Prepare passes the InUse flag's address to the TStatement it returns, and lends Stmt out again
// only while the flag is false.
struct TCachedStatement {
    sqlite3_stmt* Stmt = nullptr;
    bool InUse = false;
};

// Joins with newlines: {"a", "b"} gives "a\nb", and an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& words)
{
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty())
            joined += '\n';
        joined += word;
    }
    return joined;
}

// Splits on newlines, the reverse of JoinLines except that a trailing empty word is lost: "a\n"
// gives {"a"}, and an empty string gives an empty list.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The string's bytes as they are, for binding as a blob.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string DeclaredType(const TFieldDef& field)
{
    switch (field.Type) {
    case TFieldType::AutoInc:
        return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case TFieldType::String:
        // A sized string becomes VARCHAR: a Size of 40 gives "VARCHAR(40)", while a Size of 0 or
        // less gives "TEXT".
        return field.Size > 0 ? "VARCHAR(" + std::to_string(field.Size) + ")" : "TEXT";
    case TFieldType::Integer:
        return "INTEGER";
    case TFieldType::SmallInt:
        return "SMALLINT";
    case TFieldType::Word:
        return "WORD";
    case TFieldType::Float:
        return "DOUBLE";
    case TFieldType::Boolean:
        return "BOOLEAN";
    case TFieldType::Blob:
        return "BLOB";
    }
    // A type value outside the cases falls back to BLOB.
    return "BLOB";
}

// Compares names with SameName, the same comparison AddMissingColumns uses.
bool IsAutoIncField(const TTableDef& def, const std::string& name)
{
    return std::any_of(def.Fields.begin(), def.Fields.end(), [&](const TFieldDef& f) {
        return f.Type == TFieldType::AutoInc && SameName(f.Name, name);
    });
}

std::string CreateTableSql(const TTableDef& def)
{
    // The table and field names go through QuoteName; the columns follow the order of def.Fields,
    // each as its name and declared type.
    std::string sql = "CREATE TABLE " + QuoteName(def.Name) + " (";
    for (size_t i = 0; i < def.Fields.size(); ++i) {
        if (i > 0)
            sql += ", ";
        sql += QuoteName(def.Fields[i].Name) + " " + DeclaredType(def.Fields[i]);
    }
    // The key column is the primary index already; any other primary field
    // becomes a table constraint.
    for (const auto& index : def.Indexes)
        if (index.Primary && !IsAutoIncField(def, index.Field))
            sql += ", PRIMARY KEY (" + QuoteName(index.Field) + ")";
    return sql + ")";
}

std::string CreateIndexSql(const TTableDef& def, const TIndexDef& index)
{
    // A unique index gets UNIQUE; each index covers a single field.
    return std::string("CREATE ") + (index.Unique ? "UNIQUE " : "") + "INDEX " + QuoteName(index.Name) + " ON " +
           QuoteName(def.Name) + " (" + QuoteName(index.Field) + ")";
}

} // namespace

// The write-ahead log kept on disk between writes.
constexpr int64_t JournalSizeLimit = int64_t{64} << 20;

// Shared state behind TDatabase: the connection, its statement cache and the registered tables.
struct TDatabase::TImpl {
    std::filesystem::path Directory;
    // In milliseconds; kept while closed, so that Connect applies it to each new connection.
    int BusyTimeout = 5000;
    sqlite3* Db = nullptr;
    // Node-based, so a borrowed statement's in-use flag keeps its address.
    std::unordered_map<std::string, std::unique_ptr<TCachedStatement>> Statements;
    // Filled by RegisterTable and emptied by UnregisterTable; the database does not own these
    // tables.
    std::vector<TTable*> Tables;

    void FinalizeStatements()
    {
        // Every cached statement is finalized before the connection closes, and the cache empties
        // so no pointer outlives it.
        for (auto& entry : Statements)
            sqlite3_finalize(entry.second->Stmt);
        Statements.clear();
    }

    void CloseConnection()
    {
        FinalizeStatements();
        if (Db) {
            // _v2 defers the close should a statement still be alive somewhere.
            sqlite3_close_v2(Db);
            Db = nullptr;
        }
    }
};

TDatabase::TDatabase() : m_impl(std::make_unique<TImpl>()) {}

TDatabase::~TDatabase()
{
    // Tables are detached rather than closed, since the database itself is going; the list is
    // cleared before the connection closes.
    for (TTable* table : m_impl->Tables)
        table->DetachDatabase();
    m_impl->Tables.clear();
    m_impl->CloseConnection();
}

void TDatabase::Disconnect()
{
    // Tables are closed but stay registered; the next Handle call reconnects.
    for (TTable* table : m_impl->Tables)
        table->Close();
    m_impl->CloseConnection();
}

void TDatabase::SetDirectory(const std::filesystem::path& directory)
{
    // Setting the same directory keeps the connection; a different one closes it, and the next use
    // opens the file in the new place.
    if (directory == m_impl->Directory)
        return;
    Disconnect();
    m_impl->Directory = directory;
}

const std::filesystem::path& TDatabase::Directory() const
{
    return m_impl->Directory;
}

std::filesystem::path TDatabase::FilePath() const
{
    return m_impl->Directory / FileName;
}

bool TDatabase::Connected() const
{
    return m_impl->Db != nullptr;
}

void TDatabase::Connect()
{
    if (m_impl->Db)
        return;
    // An empty directory raises an error instead of opening FileName relative to the working
    // directory.
    if (m_impl->Directory.empty())
        RaiseStoreError("The database has no directory");
    sqlite3* db = nullptr;
    // The file is created if it does not exist.
    int rc = sqlite3_open_v2(FilePath().string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle, which carries the message and must be closed;
        // without one, only the code is turned into text.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int systemErrno = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close(db);
        RaiseSqliteError(rc, systemErrno, message);
    }
    m_impl->Db = db;
    try {
        // The helper tool may have the file open at the same moment.
        sqlite3_busy_timeout(db, m_impl->BusyTimeout);
        // In WAL mode readers go on while one writer writes, and NORMAL syncs less often than
        // FULL.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        // A checkpoint leaves the log at most this long on disk, instead of
        // as long as the largest write ever made (a second copy of it).
        Exec("PRAGMA journal_size_limit=" + std::to_string(JournalSizeLimit));
        // Reads map the file instead of copying its pages: a walk over the
        // catalogue's rows is mostly page reads. Writes still go through the
        // journal as before.
        Exec("PRAGMA mmap_size=268435456");
    } catch (...) {
        m_impl->CloseConnection();
        throw;
    }
}

sqlite3* TDatabase::Handle()
{
    // Opens the connection on demand, so any caller may get the open's errors here.
    Connect();
    return m_impl->Db;
}

void TDatabase::Exec(const std::string& sql)
{
    sqlite3* db = Handle();
    char* error = nullptr;
    // The message from sqlite3_exec comes first, then the handle's; the former is freed either
    // way.
    if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        RaiseSqliteError(rc, sqlite3_system_errno(db), message);
    }
}

void TDatabase::SetBusyTimeout(int milliseconds)
{
    // Stored for later connections and applied at once to an open one.
    m_impl->BusyTimeout = milliseconds;
    if (m_impl->Db)
        sqlite3_busy_timeout(m_impl->Db, milliseconds);
}

// The checkpoint's result is not checked, so a busy log raises nothing here.
void TDatabase::Checkpoint()
{
    // A reader of another program that outwaits the busy timeout leaves the
    // log for the next checkpoint, which SQLite runs by itself.
    sqlite3_wal_checkpoint_v2(Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// A savepoint rather than BEGIN, so that a scope may sit inside another.
TStoreTransaction::TStoreTransaction(TDatabase& database) : m_database(database)
{
    // Nested scopes stack savepoints of the same name; each RELEASE or ROLLBACK TO acts on the
    // innermost one.
    m_database.Exec("SAVEPOINT ambitone_write");
}

TStoreTransaction::~TStoreTransaction()
{
    // A committed scope leaves the file as Commit left it.
    if (!m_open)
        return;
    try {
        sqlite3* db = m_database.Handle();
        // ROLLBACK TO undoes the scope's writes but keeps the savepoint, so RELEASE must follow to
        // remove it; errors from both are ignored.
        sqlite3_exec(db, "ROLLBACK TO ambitone_write", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE ambitone_write", nullptr, nullptr, nullptr);
    } catch (...) {
        // No connection left: nothing of the scope reached the file.
    }
}

void TStoreTransaction::Commit()
{
    if (!m_open)
        return;
    // If RELEASE fails, m_open stays set and the destructor rolls the scope back.
    m_database.Exec("RELEASE ambitone_write");
    m_open = false;
}

TStatement TDatabase::Prepare(const std::string& sql)
{
    sqlite3* db = Handle();
    // operator[] adds an empty entry for new text, which is filled below or erased on failure.
    auto& cached = m_impl->Statements[sql];
    // A free cached statement is lent out again without being prepared anew.
    if (cached && !cached->InUse) {
        cached->InUse = true;
        return TStatement(db, cached->Stmt, &cached->InUse);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        // Only a placeholder made by this call is erased; a busy cached statement stays.
        if (!cached)
            m_impl->Statements.erase(sql);
        RaiseSqliteError(db);
    }
    if (cached) // the cached one is busy in an outer call: this one is temporary
        return TStatement(db, stmt, nullptr);
    // The first statement prepared for a text becomes the cached one, lent out at once.
    cached = std::make_unique<TCachedStatement>();
    cached->Stmt = stmt;
    cached->InUse = true;
    return TStatement(db, stmt, &cached->InUse);
}

void TDatabase::RegisterTable(TTable* table)
{
    m_impl->Tables.push_back(table);
}

void TDatabase::UnregisterTable(TTable* table)
{
    auto& tables = m_impl->Tables;
    // Removes every entry for the table.
    tables.erase(std::remove(tables.begin(), tables.end(), table), tables.end());
}

bool TDatabase::TableExists(const std::string& tableName)
{
    // The name matches without regard to case.
    auto stmt = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    stmt.Bind(1, tableName);
    // True when the query yields a row.
    return stmt.Step();
}

void TDatabase::CreateTable(const TTableDef& def)
{
    // BEGIN IMMEDIATE takes the write lock before any statement runs; SQLite refuses it while a
    // transaction is already open, such as a TStoreTransaction's savepoint.
    Exec("BEGIN IMMEDIATE");
    try {
        Exec(CreateTableSql(def));
        for (const auto& index : def.Indexes)
            if (!index.Primary)
                Exec(CreateIndexSql(def, index));
        // The info table is made the first time any table is created.
        Exec(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteName(InfoTable) +
             " (\"TableName\" TEXT PRIMARY KEY COLLATE NOCASE, \"Description\" TEXT, \"StopWords\" TEXT,"
             " \"SpaceChars\" BLOB, \"IncludeChars\" BLOB, \"IndexedFields\" TEXT, \"Encrypted\" BOOLEAN,"
             " \"Password\" TEXT)");
        {
            // With INSERT OR REPLACE, a table created again under the same name replaces its info
            // row instead of failing.
            auto stmt = Prepare(std::string("INSERT OR REPLACE INTO ") + QuoteName(InfoTable) +
                                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            const auto& ft = def.FullText;
            stmt.Bind(1, def.Name);
            stmt.Bind(2, def.Description);
            stmt.Bind(3, JoinLines(ft.StopWords));
            auto space = Bytes(ft.SpaceChars), include = Bytes(ft.IncludeChars);
            stmt.BindBlob(4, space);
            stmt.BindBlob(5, include);
            stmt.Bind(6, JoinLines(ft.IndexedFields));
            // Stored as 1 or 0.
            stmt.BindInt(7, ft.Encrypted ? 1 : 0);
            stmt.Bind(8, ft.Password);
            stmt.Run();
        }
        Exec("COMMIT");
    } catch (...) {
        // Any failure undoes the table, its indexes and its info row together before the error
        // goes on.
        sqlite3_exec(m_impl->Db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

int TDatabase::AddMissingColumns(const TTableDef& def)
{
    std::vector<std::string> present;
    {
        auto stmt = Prepare("SELECT name FROM pragma_table_info(?)");
        stmt.Bind(1, def.Name);
        while (stmt.Step())
            present.push_back(stmt.Text(0));
    }
    if (present.empty())
        RaiseStoreError("no such table: " + def.Name);
    std::vector<const TFieldDef*> missing;
    // A field with no present column under SameName is missing; existing columns are never changed
    // or dropped.
    for (const TFieldDef& field : def.Fields)
        if (std::none_of(present.begin(), present.end(),
                         [&](const std::string& name) { return SameName(name, field.Name); }))
            missing.push_back(&field);
    if (missing.empty())
        return 0;
    // All columns are added in one transaction, so a failure leaves none of them.
    Exec("BEGIN IMMEDIATE");
    try {
        for (const TFieldDef* field : missing) {
            // A key cannot be added to a table that has rows.
            if (field->Type == TFieldType::AutoInc)
                RaiseStoreError("cannot add the key column " + field->Name + " to " + def.Name);
            Exec("ALTER TABLE " + QuoteName(def.Name) + " ADD COLUMN " + QuoteName(field->Name) + " " +
                 DeclaredType(*field));
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_impl->Db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // The count of columns added: two new fields give 2.
    return static_cast<int>(missing.size());
}

std::string TDatabase::TableDescription(const std::string& tableName)
{
    if (!TableExists(tableName))
        RaiseStoreError("no such table: " + tableName);
    // A database with no info table yet gives an empty description.
    if (!TableExists(InfoTable))
        return {};
    auto stmt = Prepare(std::string("SELECT \"Description\" FROM ") + QuoteName(InfoTable) + " WHERE \"TableName\" = ?");
    stmt.Bind(1, tableName);
    // Also empty when the table has no info row.
    return stmt.Step() ? stmt.Text(0) : std::string();
}

TFullTextParams TDatabase::TableFullText(const std::string& tableName)
{
    if (!TableExists(tableName))
        RaiseStoreError("no such table: " + tableName);
    TFullTextParams params;
    // A missing info table or row gives default params.
    if (!TableExists(InfoTable))
        return params;
    auto stmt = Prepare(std::string("SELECT \"StopWords\", \"SpaceChars\", \"IncludeChars\", \"IndexedFields\","
                                    " \"Encrypted\", \"Password\" FROM ") +
                        QuoteName(InfoTable) + " WHERE \"TableName\" = ?");
    stmt.Bind(1, tableName);
    if (!stmt.Step())
        return params;
    // CreateTable stores these lists with JoinLines, so they come back as written, except for
    // trailing empty words.
    params.StopWords = SplitLines(stmt.Text(0));
    auto space = stmt.Blob(1), include = stmt.Blob(2);
    params.SpaceChars.assign(space.begin(), space.end());
    params.IncludeChars.assign(include.begin(), include.end());
    params.IndexedFields = SplitLines(stmt.Text(3));
    params.Encrypted = stmt.Int(4) != 0;
    params.Password = stmt.Text(5);
    return params;
}
