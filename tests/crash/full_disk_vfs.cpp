#include "crash/full_disk_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
std::atomic<uint64_t> g_written{0};
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_limit{0}; // the total g_written may reach while armed
std::atomic<bool> g_refused{false};

// Our file is followed in the same allocation by the real one.
struct TFile {
    sqlite3_file Base;
    sqlite3_file* Real;
};

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<TFile*>(file)->Real;
}

int Close(sqlite3_file* f)
{
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at)
{
    return Real(f)->pMethods->xRead(Real(f), out, n, at);
}

int Write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at)
{
    if (g_armed && g_written + uint64_t(n) > g_limit) {
        g_refused = true;
        return SQLITE_FULL;
    }
    const int rc = Real(f)->pMethods->xWrite(Real(f), data, n, at);
    if (rc == SQLITE_OK)
        g_written += uint64_t(n);
    return rc;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags)
{
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level)
{
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level)
{
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f)
{
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f)
{
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f)
{
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out)
{
    return Real(f)->pMethods->xFetch(Real(f), at, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    return Real(f)->pMethods->xUnfetch(Real(f), at, p);
}

// One table per version of the real file's methods, so that SQLite asks
// ours for no more than the real file can do.
sqlite3_io_methods g_methods[4];

const sqlite3_io_methods* MethodsLike(const sqlite3_io_methods* real)
{
    if (!real)
        return nullptr;
    sqlite3_io_methods& m = g_methods[std::clamp(real->iVersion, 1, 3)];
    m = {std::clamp(real->iVersion, 1, 3),
         Close,
         Read,
         Write,
         Truncate,
         Sync,
         FileSize,
         Lock,
         Unlock,
         CheckReservedLock,
         FileControl,
         SectorSize,
         DeviceCharacteristics,
         ShmMap,
         ShmLock,
         ShmBarrier,
         ShmUnmap,
         Fetch,
         Unfetch};
    return &m;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* own = reinterpret_cast<TFile*>(file);
    own->Real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->Real->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, own->Real, flags, outFlags);
    // A real file with methods is closed through ours, even after a failure.
    own->Base.pMethods = MethodsLike(own->Real->pMethods);
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}
void DlError(sqlite3_vfs*, int n, char* out)
{
    g_real->xDlError(g_real, n, out);
}
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}
int Randomness(sqlite3_vfs*, int n, char* out)
{
    return g_real->xRandomness(g_real, n, out);
}
int Sleep(sqlite3_vfs*, int micro)
{
    return g_real->xSleep(g_real, micro);
}
int CurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}
int GetLastError(sqlite3_vfs*, int n, char* out)
{
    return g_real->xGetLastError(g_real, n, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

void Register()
{
    if (g_real)
        return;
    g_real = sqlite3_vfs_find(nullptr);
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = int(sizeof(TFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "full_disk";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&g_vfs, 0);
}

} // namespace

namespace FullDisk {

void UseDefault(bool on)
{
    Register();
    sqlite3_vfs_register(on ? &g_vfs : g_real, 1);
}

void Arm(uint64_t budget)
{
    g_refused = false;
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
