#include "crash/full_disk_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
std::atomic<uint64_t> g_written{0};
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_limit{0}; // the total g_written may reach while armed
std::atomic<bool> g_refused{false};
std::atomic<FullDisk::TFault> g_fault{FullDisk::TFault::Full};

// A file is the real file system's own; only its method table is swapped
// for a copy whose write counts, one copy per real table.
struct TMethods {
    sqlite3_io_methods Own;
    const sqlite3_io_methods* Real;
};
std::mutex g_lock;
std::map<const sqlite3_io_methods*, TMethods> g_tables;

int Write(sqlite3_file* file, const void* data, int n, sqlite3_int64 at)
{
    if (g_armed && g_written + uint64_t(n) > g_limit) {
        g_refused = true;
        return g_fault == FullDisk::TFault::Full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    const int rc = reinterpret_cast<const TMethods*>(file->pMethods)->Real->xWrite(file, data, n, at);
    if (rc == SQLITE_OK)
        g_written += uint64_t(n);
    return rc;
}

// What SQLite reads as the errno behind a failed call.
int LastError(sqlite3_vfs*, int size, char* text)
{
    if (g_refused && g_fault == FullDisk::TFault::Quota)
        return EDQUOT;
    return g_real->xGetLastError(g_real, size, text);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = g_real->xOpen(g_real, name, file, flags, outFlags);
    if (const sqlite3_io_methods* real = file->pMethods) {
        std::lock_guard guard(g_lock);
        TMethods& methods = g_tables[real];
        methods.Own = *real;
        methods.Own.xWrite = Write;
        methods.Real = real;
        file->pMethods = &methods.Own;
    }
    return rc;
}

} // namespace

namespace FullDisk {

void UseDefault(bool on)
{
    if (!g_real) {
        // The real file system's other calls do not ask which file system
        // they were called for.
        g_real = sqlite3_vfs_find(nullptr);
        g_vfs = *g_real;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "full_disk";
        g_vfs.xOpen = Open;
        g_vfs.xGetLastError = LastError;
        sqlite3_vfs_register(&g_vfs, 0);
    }
    sqlite3_vfs_register(on ? &g_vfs : g_real, 1);
}

void Arm(uint64_t budget, TFault fault)
{
    g_refused = false;
    g_fault = fault;
    g_limit = g_written + budget;
    g_armed = true;
}

void Disarm()
{
    g_armed = false;
}
uint64_t Written()
{
    return g_written;
}
bool Refused()
{
    return g_refused;
}

} // namespace FullDisk
