#pragma once
// A table's cursor put back where it was, when that row is still there,
// however the work that moved it ends: the store's own walks and appends
// leave the window's tables where the user left them.

#include "store/table.h"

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
