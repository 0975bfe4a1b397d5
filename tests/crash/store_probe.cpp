/*
 * Reads a store file through a separate SQLite connection and reduces it to a summary that
 * compares with ==. TConnection opens the file and returns every row of a query with each column
 * as raw bytes. ProbeStore takes the integrity verdict, then walks the tables in name order and
 * each table's rows in rowid order, folding every value into a per-table checksum with Mix.
 * QueryStore runs one query through a connection that closes when it returns.
 */
#include "crash/store_probe.h"

#include "base/error.h"

#include <sqlite3.h>

namespace {

class TConnection {
public:
    explicit TConnection(const std::filesystem::path& file)
    {
        // Read-write, as the program opens it: a killed writer's log is
        // recovered on the way in.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw EAmbitoneError("cannot open " + file.string() + ": " + sqlite3_errmsg(m_db));
        // Waits up to five seconds for a lock held by another connection rather than failing at
        // once as busy.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~TConnection() { sqlite3_close_v2(m_db); }

    std::vector<std::vector<std::string>> Query(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw EAmbitoneError(sql + ": " + sqlite3_errmsg(m_db));
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // A NULL column gives a null pointer, read as empty bytes; a number comes back as
                // its text, with the blob fetched before its length is asked.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                row.emplace_back(bytes ? bytes : "", size_t(sqlite3_column_bytes(stmt, i)));
            }
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw EAmbitoneError(sql + ": " + sqlite3_errmsg(m_db));
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
};

// FNV-1a over each value and its length, so that moved bytes show.
void Mix(uint64_t& sum, const std::string& bytes)
{
    // Appending a NUL and the length keeps values apart: "ab","c" mixes 2 then 1, while "a","bc"
    // mixes 1 then 2, so the sums differ.
    for (unsigned char c : bytes + '\0' + std::to_string(bytes.size()))
        sum = (sum ^ c) * 1099511628211ull;
}

} // namespace

TStoreProbe ProbeStore(const std::filesystem::path& dbFile)
{
    TConnection db(dbFile);
    TStoreProbe probe;
    // The first cell of the first row reads "ok" when the check finds nothing wrong.
    probe.Integrity = db.Query("PRAGMA integrity_check").at(0).at(0);
    for (const auto& table : db.Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string& name = table.at(0);
        // The FNV-1a offset basis, so an empty table still has a fixed checksum.
        uint64_t sum = 14695981039346656037ull;
        int64_t count = 0;
        // Rowid order fixes the order in which values are mixed, so two readings of unchanged rows
        // give the same sum.
        for (const auto& row : db.Query("SELECT * FROM \"" + name + "\" ORDER BY rowid")) {
            ++count;
            for (const std::string& value : row)
                Mix(sum, value);
        }
        probe.Counts[name] = count;
        probe.Sums[name] = sum;
    }
    return probe;
}

void PrintTo(const TStoreProbe& probe, std::ostream* out)
{
    *out << probe.Integrity;
    // Counts and Sums are filled together per table, so Sums.at finds every key of Counts.
    for (const auto& [table, count] : probe.Counts)
        *out << ' ' << table << '=' << count << '/' << std::hex << probe.Sums.at(table) << std::dec;
}

std::vector<std::vector<std::string>> QueryStore(const std::filesystem::path& dbFile, const std::string& sql)
{
    return TConnection(dbFile).Query(sql);
}
