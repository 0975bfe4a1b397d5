#pragma once
// What every addition to the store here shares: a table's cursor put back
// where it was, when that row is still there, however the work that moved
// it ends (the store's own walks and appends leave the window's tables where
// the user left them); and the work run in one store transaction.

#include "store/database.h"
#include "store/library_tables.h"
#include "store/table.h"

#include <initializer_list>

class TKeepCursor {
public:
    explicit TKeepCursor(TTable& table) : m_table(table)
    {
        if (!m_table.IsEmpty())
            m_bookmark = m_table.GetBookmark();
    }
    ~TKeepCursor()
    {
        try {
            if (m_bookmark.IsValid() && m_table.BookmarkValid(m_bookmark))
                m_table.GotoBookmark(m_bookmark);
        } catch (...) {
        }
    }
    TKeepCursor(const TKeepCursor&) = delete;
    TKeepCursor& operator=(const TKeepCursor&) = delete;

private:
    TTable& m_table;
    TBookmark m_bookmark;
};

// Runs `add` in one store transaction; on failure the given tables show
// again what the file holds, and the error goes on.
template <class TAdd>
auto InOneTransaction(TLibraryTables& tables, std::initializer_list<TTable*> touched, TAdd add)
{
    try {
        TStoreTransaction transaction(tables.Database);
        auto result = add();
        transaction.Commit();
        return result;
    } catch (...) {
        for (TTable* table : touched) {
            try {
                table->Refresh();
            } catch (...) {
            }
        }
        throw;
    }
}
