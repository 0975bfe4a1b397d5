// Blob access. A row's blob is read from the file only when asked for, by
// record number; writes wait in the edit buffer until Post.

#include "store/table_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Reads 64 KiB at a time. The gcount test keeps the last short chunk, whose read sets failbit and
// returns false. A 100 000-byte stream gives 65 536 bytes, then 34 464. Only badbit counts as
// failure, because eof and fail mark the normal end.
std::vector<uint8_t> ReadAll(std::istream& in)
{
    std::vector<uint8_t> bytes;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad())
        RaiseStoreError("Cannot read the blob's source stream");
    return bytes;
}

// Appends strerror(errno), so it must be called straight after the failing file operation, before
// anything else can change errno.
[[noreturn]] void RaiseFileError(const std::string& what, const std::filesystem::path& file)
{
    RaiseStoreError(what + " '" + file.string() + "': " + std::strerror(errno));
}

} // namespace

// Every blob operation starts here. It needs an open table and a stored blob column, so lookup
// fields (column -1) are refused. It returns the index into Columns.
int TTable::TImpl::BlobColumn(const std::string& fieldName)
{
    CheckActive();
    const TField& field = Self.FieldByName(fieldName);
    if (field.DataType() != TFieldType::Blob || field.m_lookupTable)
        RaiseStoreError(Self.TableName() + ": Field '" + fieldName + "' is not a blob field");
    return field.m_column;
}

// While editing, a pending value wins: written bytes, or a zero blob built here at full size in
// memory. An inserted row with no pending value has nothing stored and reads empty. Otherwise the
// current row's stored blob is selected by rowid, and a missing row or a NULL reads empty.
std::vector<uint8_t> TTable::TImpl::ReadBlobBytes(int column)
{
    if (Editing()) {
        auto pending = PendingBlobs.find(column);
        if (pending != PendingBlobs.end())
            return pending->second;
        auto zeros = PendingZeroBlobs.find(column);
        if (zeros != PendingZeroBlobs.end())
            return std::vector<uint8_t>(static_cast<size_t>(zeros->second));
        if (State == TTableState::Insert)
            return {};
    }
    const int64_t rowId = CurrentRowId();
    if (rowId <= 0)
        return {};
    auto stmt = Db.Prepare("SELECT " + QuoteName(Columns[column].Name) + " FROM " + QuoteName(Self.TableName()) +
                           " WHERE rowid = ?");
    stmt.BindInt(1, rowId);
    return stmt.Step() ? stmt.Blob(0) : std::vector<uint8_t>();
}

// Follows the same order as ReadBlobBytes without loading any bytes. length() of NULL is NULL,
// which Int reads as 0.
int64_t TTable::TImpl::BlobLength(int column)
{
    if (Editing()) {
        auto pending = PendingBlobs.find(column);
        if (pending != PendingBlobs.end())
            return static_cast<int64_t>(pending->second.size());
        auto zeros = PendingZeroBlobs.find(column);
        if (zeros != PendingZeroBlobs.end())
            return zeros->second;
        if (State == TTableState::Insert)
            return 0;
    }
    const int64_t rowId = CurrentRowId();
    if (rowId <= 0)
        return 0;
    // length() of a blob is taken from its header; the bytes are not read.
    auto stmt = Db.Prepare("SELECT length(" + QuoteName(Columns[column].Name) + ") FROM " +
                           QuoteName(Self.TableName()) + " WHERE rowid = ?");
    stmt.BindInt(1, rowId);
    return stmt.Step() ? stmt.Int(0) : 0;
}

bool TTable::TImpl::BlobIsNull(int column)
{
    // Any pending value, even an empty one, counts as not null. typeof() answers without loading
    // the blob, and a missing row reads as null.
    if (Editing() && (PendingBlobs.count(column) || PendingZeroBlobs.count(column)))
        return false;
    const int64_t rowId = CurrentRowId();
    if (rowId <= 0)
        return true;
    auto stmt = Db.Prepare("SELECT typeof(" + QuoteName(Columns[column].Name) + ") = 'null' FROM " +
                           QuoteName(Self.TableName()) + " WHERE rowid = ?");
    stmt.BindInt(1, rowId);
    return !stmt.Step() || stmt.Int(0) != 0;
}

void TTable::TImpl::SetPendingBlob(int column, std::vector<uint8_t> bytes)
{
    // A column holds at most one kind of pending value, so the readers above never see bytes and a
    // zero blob at once.
    PendingZeroBlobs.erase(column);
    PendingBlobs[column] = std::move(bytes);
}

void TTable::TImpl::SetPendingZeroBlob(int column, int64_t size)
{
    // The size is checked before the buffers change, so a refused call leaves the previous pending
    // value in place.
    if (size < 0)
        RaiseStoreError(Self.TableName() + ": a blob cannot have a negative length");
    PendingBlobs.erase(column);
    PendingZeroBlobs[column] = size;
}

namespace {

// A read stream over bytes it owns, read in place: a sample of a megabyte
// is not copied again on its way to the wave loader.
class TBytesBuffer : public std::streambuf {
public:
    explicit TBytesBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        // The get area points straight into the owned vector, which is never resized afterwards,
        // so the pointers stay valid.
        char* begin = reinterpret_cast<char*>(m_bytes.data());
        setg(begin, begin, begin + m_bytes.size());
    }

protected:
    // Without this override, tellg and seekg would fail, because the base streambuf returns -1.
    // The target is measured from the start, the read position or the end, and must lie in [0,
    // size]. For a size of 1000, seekoff(-10, end) gives 990. Seeking 5 forward from 998 would
    // give 1003, which is refused and leaves the position unchanged.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type base = direction == std::ios_base::beg   ? 0
                              : direction == std::ios_base::cur ? off_type(gptr() - eback())
                                                                : off_type(egptr() - eback());
        const off_type target = base + offset;
        if (target < 0 || target > off_type(egptr() - eback()))
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    std::vector<uint8_t> m_bytes;
};

class TBytesStream : public std::istream {
public:
    // The base is built without a buffer because m_buffer is constructed after it. rdbuf then
    // attaches the buffer and clears the badbit that the null buffer set.
    explicit TBytesStream(std::vector<uint8_t> bytes) : std::istream(nullptr), m_buffer(std::move(bytes))
    {
        rdbuf(&m_buffer);
    }

private:
    TBytesBuffer m_buffer;
};

} // namespace

std::unique_ptr<std::istream> TTable::CreateBlobReadStream(const std::string& fieldName)
{
    // The blob, or the pending value, is read into memory once and handed to the stream without
    // another copy.
    return std::make_unique<TBytesStream>(ReadBlob(fieldName));
}

std::vector<uint8_t> TTable::ReadBlob(const std::string& fieldName)
{
    auto& d = *m_impl;
    return d.ReadBlobBytes(d.BlobColumn(fieldName));
}

int64_t TTable::BlobSize(const std::string& fieldName)
{
    auto& d = *m_impl;
    return d.BlobLength(d.BlobColumn(fieldName));
}

void TTable::LoadBlobFromStream(const std::string& fieldName, std::istream& in)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    // The write is checked before the source is touched, so a refused write leaves the stream
    // unread.
    d.CheckWritable(FieldByName(fieldName));
    d.SetPendingBlob(column, ReadAll(in));
}

void TTable::LoadBlobFromFile(const std::string& fieldName, const std::filesystem::path& file)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    d.CheckWritable(FieldByName(fieldName));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        RaiseFileError("Cannot open file", file);
    d.SetPendingBlob(column, ReadAll(in));
}

void TTable::WriteBlob(const std::string& fieldName, const std::vector<uint8_t>& bytes)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    d.CheckWritable(FieldByName(fieldName));
    d.SetPendingBlob(column, bytes);
}

void TTable::SaveBlobToFile(const std::string& fieldName, const std::filesystem::path& file)
{
    const auto bytes = ReadBlob(fieldName);
    // Written beside the target and renamed over it, so a failure never
    // leaves a half-written file under the real name.
    std::filesystem::path temp = file;
    // song.wav is written first as song.wav.part.
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            RaiseFileError("Cannot create file", temp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // close() flushes, so testing after it also catches a write that failed only while
        // flushing, such as on a full disk.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            RaiseFileError("Cannot write file", temp);
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing file at the target.
    std::filesystem::rename(temp, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        RaiseStoreError("Cannot replace file '" + file.string() + "': " + error.message());
    }
}

int64_t TTable::MaxBlobSize()
{
    // A negative new value only queries the limit. It is the connection's SQLITE_LIMIT_LENGTH.
    return sqlite3_limit(m_db.Handle(), SQLITE_LIMIT_LENGTH, -1);
}

void TTable::WriteZeroBlob(const std::string& fieldName, int64_t size)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    d.CheckWritable(FieldByName(fieldName));
    d.SetPendingZeroBlob(column, size);
}

TBlobWriter TTable::OpenBlobWriter(const std::string& fieldName)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    // A pending edit would replace the blob at its Post.
    if (d.Editing())
        RaiseStoreError(TableName() + ": a blob is written in place only on a posted row");
    const int64_t rowId = d.CurrentRowId();
    if (rowId <= 0)
        RaiseStoreError(TableName() + ": no current row to write a blob to");
    sqlite3* db = m_db.Handle();
    sqlite3_blob* blob = nullptr;
    // The blob is opened for writing on the current rowid. On failure SQLite sets the handle to
    // null, and closing null does nothing.
    if (sqlite3_blob_open(db, "main", TableName().c_str(), d.Columns[column].Name.c_str(), rowId, 1, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        RaiseSqliteError(db);
    }
    // The writer's length is fixed at the stored size, which a posted WriteZeroBlob sets.
    return TBlobWriter(blob, db, sqlite3_blob_bytes(blob));
}

// Example: a 2 500 000-byte blob with pieceSize 1 048 576 arrives as pieces of 1 048 576, 1 048
// 576 and 402 848 bytes.
void TTable::ReadBlobPieces(const std::string& fieldName, size_t pieceSize,
                            const std::function<void(const uint8_t* data, size_t size)>& sink)
{
    auto& d = *m_impl;
    const int column = d.BlobColumn(fieldName);
    const int64_t size = d.BlobLength(column);
    if (size <= 0)
        return;
    // A piece size of 0 becomes 1 so both loops always advance.
    pieceSize = std::max<size_t>(pieceSize, 1);
    // A pending value exists only in memory, so it is sliced from the buffer rather than read from
    // the file.
    if (d.Editing() && (d.PendingBlobs.count(column) || d.PendingZeroBlobs.count(column))) {
        const std::vector<uint8_t> bytes = d.ReadBlobBytes(column);
        for (size_t at = 0; at < bytes.size(); at += pieceSize)
            sink(bytes.data() + at, std::min(pieceSize, bytes.size() - at));
        return;
    }
    sqlite3* db = m_db.Handle();
    // Pages read through the memory map stay resident while the map lasts,
    // so a blob read through it would end up held whole after all: it is
    // read through the page cache, which keeps a few pages, and the map is
    // given back its size afterwards.
    int64_t mapSize = 0;
    {
        auto pragma = d.Db.Prepare("PRAGMA mmap_size");
        if (pragma.Step())
            mapSize = pragma.Int(0);
    }
    if (mapSize > 0)
        m_db.Exec("PRAGMA mmap_size=0");
    // Puts the map size back on every exit, including a failed open or a throwing sink. It calls
    // sqlite3_exec directly and ignores the result so the destructor never throws.
    struct TRestoreMap {
        TDatabase& Db;
        int64_t Size;
        ~TRestoreMap()
        {
            if (Size > 0)
                sqlite3_exec(Db.Handle(), ("PRAGMA mmap_size=" + std::to_string(Size)).c_str(), nullptr, nullptr,
                             nullptr);
        }
    } restore{m_db, mapSize};
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", TableName().c_str(), d.Columns[column].Name.c_str(), d.CurrentRowId(), 0,
                          &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        RaiseSqliteError(db);
    }
    // The buffer is never larger than the blob, so a small blob does not allocate a whole piece.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(pieceSize))));
    try {
        for (int64_t at = 0; at < size;) {
            const int n = static_cast<int>(std::min<int64_t>(size - at, static_cast<int64_t>(piece.size())));
            if (sqlite3_blob_read(blob, piece.data(), n, static_cast<int>(at)) != SQLITE_OK)
                RaiseSqliteError(db);
            sink(piece.data(), static_cast<size_t>(n));
            at += n;
        }
    } catch (...) {
        sqlite3_blob_close(blob);
        throw;
    }
    sqlite3_blob_close(blob);
}

TBlobWriter::TBlobWriter(TBlobWriter&& other) noexcept
    : m_blob(other.m_blob), m_db(other.m_db), m_size(other.m_size), m_written(other.m_written)
{
    // Only the moved-to writer keeps the handle, so the blob is closed once.
    other.m_blob = nullptr;
}

TBlobWriter::~TBlobWriter()
{
    if (m_blob)
        sqlite3_blob_close(m_blob);
}

void TBlobWriter::Write(const uint8_t* data, size_t size)
{
    // Room is checked before anything is written, so an oversized write leaves the blob unchanged.
    // With a size of 10 and 8 bytes written, a 3-byte write is refused.
    if (size > static_cast<uint64_t>(m_size - m_written))
        RaiseStoreError("A blob of " + std::to_string(m_size) + " bytes cannot take " + std::to_string(size) +
                        " more after " + std::to_string(m_written));
    // sqlite3_blob_write takes an int count.
    constexpr size_t Piece = size_t{1} << 30;
    // Each piece is at most 1 GiB, so every count fits the int that sqlite3_blob_write takes.
    // m_written advances only after a piece succeeds.
    while (size > 0) {
        const size_t n = std::min(size, Piece);
        if (sqlite3_blob_write(m_blob, data, static_cast<int>(n), static_cast<int>(m_written)) != SQLITE_OK)
            RaiseSqliteError(m_db);
        data += n;
        size -= n;
        m_written += static_cast<int64_t>(n);
    }
}
