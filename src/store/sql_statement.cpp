/*
 * Turns SQLite failures into the store's exception types and wraps one prepared statement for
 * binding, stepping and reading columns. A TStatement either borrows a cached statement, marked
 * busy through the flag it is given, or owns one outright. Its destructor resets and unbinds a
 * borrowed statement and clears the flag so the cache can hand it out again, and finalizes an
 * owned one. Binds and Step send every failure through RaiseSqliteError, which picks the exception
 * from the result code and the system errno. Column readers describe the row that the last Step
 * returned true for.
 */
#include "store/sql_statement.h"

#include "store/database.h"

#include <cctype>
#include <cerrno>

void RaiseStoreError(const std::string& message)
{
    throw EStoreError(message);
}

void RaiseSqliteError(sqlite3* db)
{
    // With no connection there is no code or message to read, so a null handle is reported as out
    // of memory.
    if (!db)
        throw EStoreError("out of memory");
    RaiseSqliteError(sqlite3_errcode(db), sqlite3_system_errno(db), sqlite3_errmsg(db));
}

void RaiseSqliteError(int code, int systemErrno, const std::string& message)
{
    // SQLite reports a quota as a failed write of its own kind; only the
    // errno behind it tells it from damage.
    if (systemErrno == EDQUOT)
        throw EStoreQuotaError();
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT (517) masks to
    // SQLITE_BUSY (5) and still raises EStoreBusyError.
    switch (code & 0xff) {
    case SQLITE_FULL:
        throw EStoreFullError();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EStoreBusyError();
    default:
        throw EStoreError(message);
    }
}

// Each embedded quote is doubled inside the surrounding quotes, so my"col becomes "my""col".
std::string QuoteName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Differing lengths are unequal before any byte is compared. Each byte goes through unsigned char
// so that bytes above 127 reach tolower as valid values. "Name" and "NAME" match.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

TStatement::TStatement(sqlite3* db, sqlite3_stmt* stmt, bool* inUse) : m_db(db), m_stmt(stmt), m_inUse(inUse) {}

TStatement::TStatement(TStatement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_inUse(other.m_inUse)
{
    // A null statement makes the source's destructor return at once, so the statement is reset or
    // finalized only once.
    other.m_stmt = nullptr;
    other.m_inUse = nullptr;
}

TStatement::~TStatement()
{
    if (!m_stmt)
        return;
    // A borrowed statement is reset and unbound before its flag clears, so the next borrower
    // starts with no pending row and no old parameters.
    if (m_inUse) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        *m_inUse = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
}

void TStatement::Bind(int index, const TValue& value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        rc = sqlite3_bind_null(m_stmt, index);
    else if (auto* i = std::get_if<int64_t>(&value))
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    else if (auto* d = std::get_if<double>(&value))
        rc = sqlite3_bind_double(m_stmt, index, *d);
    else {
        const auto& s = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the
        // TValue living on.
        rc = sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK)
        RaiseSqliteError(m_db);
}

void TStatement::BindInt(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        RaiseSqliteError(m_db);
}

void TStatement::BindBlob(int index, const std::vector<uint8_t>& bytes)
{
    // A zero-length bind with a null pointer would store NULL, not an empty value.
    int rc = bytes.empty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                           : sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        RaiseSqliteError(m_db);
}

bool TStatement::Step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message and errno are read before the reset, so they describe the failed step. The reset
    // leaves the statement reusable after the throw.
    std::string message = sqlite3_errmsg(m_db);
    const int systemErrno = sqlite3_system_errno(m_db);
    sqlite3_reset(m_stmt);
    RaiseSqliteError(rc, systemErrno, message);
}

void TStatement::Run()
{
    // Steps until SQLITE_DONE and discards any rows. A failure on any step throws.
    while (Step()) {
    }
}

int TStatement::Type(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

double TStatement::Real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string_view TStatement::TextView(int column) const
{
    // Text is fetched before its byte count, so the length matches the UTF-8 text just produced. A
    // NULL column gives an empty view.
    const auto* text = sqlite3_column_text(m_stmt, column);
    if (!text)
        return {};
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

bool TStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t TStatement::Int(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string TStatement::Text(int column) const
{
    return std::string(TextView(column));
}

std::vector<uint8_t> TStatement::Blob(int column) const
{
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    // SQLite also returns a null pointer for a zero-length blob, so NULL and empty both read as an
    // empty vector.
    if (!data)
        return {};
    return std::vector<uint8_t>(data, data + sqlite3_column_bytes(m_stmt, column));
}

TValue TStatement::Value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    default:
        // Text, or stray bytes in a non-blob column, which are shown as text.
        return Text(column);
    }
}
