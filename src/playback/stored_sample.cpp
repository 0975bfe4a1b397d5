#include "playback/stored_sample.h"

#include "audio/ds_channel.h"
#include "audio/mixer_errors.h"
#include "store/database.h"
#include "store/sql_statement.h"
#include "store/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Bytes read at a time. Opening a blob walks its chain of overflow pages up
// to the place read (a page read for every 4 KB before it), so the pieces
// are large: at the end of a 60-minute stereo sample a walk takes some
// 100 ms, once for every 47 s of sound. A streamed sample is at least as
// long as a piece.
constexpr size_t kPieceBytes = size_t{8} << 20;

// A blob's bytes by offset, through a connection of the reader's own; the
// last piece read is kept.
class TBlobReader {
public:
    TBlobReader(const std::string& file, std::string table, int64_t rowId) : m_table(std::move(table)), m_rowId(rowId)
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        m_db.reset(db);
        if (rc != SQLITE_OK)
            RaiseStoreError("Cannot read the sample: " + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA mmap_size=0; PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
        m_size = sqlite3_blob_bytes(OpenBlob().get());
    }

    int64_t Size() const { return m_size; }

    void Read(uint64_t offset, uint8_t* out, size_t size)
    {
        while (size > 0) {
            if (offset < m_pieceAt || offset >= m_pieceAt + m_piece.size())
                Fill(offset - offset % kPieceBytes);
            const size_t skip = static_cast<size_t>(offset - m_pieceAt);
            const size_t take = std::min(size, m_piece.size() - skip);
            std::memcpy(out, m_piece.data() + skip, take);
            out += take;
            offset += take;
            size -= take;
        }
    }

private:
    struct TClose {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };

    using TBlob = std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)>;

    // Opened for one read only: closing it ends the read transaction.
    TBlob OpenBlob()
    {
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(m_db.get(), "main", m_table.c_str(), "Sound", m_rowId, 0, &blob) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            RaiseStoreError("The sample is no longer in the library.");
        }
        return TBlob(blob, sqlite3_blob_close);
    }

    void Fill(uint64_t at)
    {
        if (at >= uint64_t(m_size))
            RaiseStoreError("Read beyond the sample.");
        // Nothing is kept of a piece that could not be read.
        m_piece.clear();
        const TBlob blob = OpenBlob();
        m_piece.resize(static_cast<size_t>(std::min<uint64_t>(kPieceBytes, uint64_t(m_size) - at)));
        m_pieceAt = at;
        // Another sample in its place reads as a sample gone.
        if (sqlite3_blob_bytes(blob.get()) != m_size ||
            sqlite3_blob_read(blob.get(), m_piece.data(), int(m_piece.size()), int(at)) != SQLITE_OK) {
            m_piece.clear();
            RaiseStoreError("The sample changed while it played.");
        }
    }

    std::unique_ptr<sqlite3, TClose> m_db;
    std::string m_table;
    int64_t m_rowId;
    int64_t m_size = 0;
    std::vector<uint8_t> m_piece;
    uint64_t m_pieceAt = 0;
};

// The image's description from its head, with the data's true length
// (the head alone would end the data where the head ends).
TWaveInfo DescribeStored(TBlobReader& reader)
{
    const uint64_t size = uint64_t(reader.Size());
    for (uint64_t piece = 65536; piece <= (uint64_t{16} << 20); piece *= 4) {
        std::vector<uint8_t> head(static_cast<size_t>(std::min(piece, size)));
        if (head.empty())
            break;
        reader.Read(0, head.data(), head.size());
        std::optional<TWaveInfo> info = ReadWaveInfo(head);
        if (info && info->DataOffset >= 8) {
            uint32_t stated = 0;
            std::memcpy(&stated, &head[info->DataOffset - 4], 4);
            const uint64_t bytes = std::min<uint64_t>(stated, size - info->DataOffset);
            const uint32_t block = std::max<uint32_t>(info->Format->nBlockAlign, 1);
            info->DataBytes = static_cast<uint32_t>(bytes - bytes % block);
            return *info;
        }
        if (piece >= size)
            break;
    }
    // As the wave loader says of an image it cannot read.
    throw EMMWaveError("Error reading wave file");
}

} // namespace

namespace {

std::shared_ptr<TBlobReader> OpenReader(TTable& sounds)
{
    const int64_t rowId = sounds.FieldByName("RecordNo").AsInteger();
    return std::make_shared<TBlobReader>(sounds.Database().FilePath().string(), sounds.TableName(), rowId);
}

} // namespace

TStoredImage OpenStoredImage(TTable& sounds)
{
    std::shared_ptr<TBlobReader> reader = OpenReader(sounds);
    const uint64_t size = uint64_t(reader->Size());
    return {size, [reader](uint64_t offset, uint8_t* out, size_t bytes) { reader->Read(offset, out, bytes); }};
}

std::shared_ptr<TDecodedSampleSource> OpenStoredSample(TTable& sounds)
{
    const std::shared_ptr<TBlobReader> reader = OpenReader(sounds);
    const TWaveInfo info = DescribeStored(*reader);
    const uint64_t dataOffset = info.DataOffset;
    return std::make_shared<TDecodedSampleSource>(info,
                                                  [reader, dataOffset](uint64_t offset, uint8_t* out, size_t size) {
                                                      reader->Read(dataOffset + offset, out, size);
                                                  });
}

std::shared_ptr<TSourceFeed> StreamedSampleFeed(TTable& sounds)
{
    // The blob's size bounds the PCM of every format but the compressed
    // ones; only those of some size are opened to look closer.
    const int64_t stored = sounds.BlobSize("Sound");
    if (stored <= 0 || uint64_t(stored) * 4 <= StreamThreshold())
        return nullptr;
    std::shared_ptr<TDecodedSampleSource> source;
    try {
        source = OpenStoredSample(sounds);
    } catch (const EMMDSWaveMixError&) {
        // A layout that is not decoded in pieces is loaded whole, as ever,
        // and the mixer takes it or not.
        return nullptr;
    }
    if (source->PcmBytes() <= StreamThreshold())
        return nullptr;
    return std::make_shared<TSourceFeed>(source);
}

void LoadStoredSample(TMMDSMixChannel& channel, TTable& sounds)
{
    if (std::shared_ptr<ISampleFeed> feed = StreamedSampleFeed(sounds)) {
        channel.Stop();
        channel.Wave().ClearWave();
        channel.SetFeed(std::move(feed));
        return;
    }
    // A rejected image leaves the channel with the sample it had.
    channel.Wave().LoadFromBytes(sounds.ReadBlob("Sound"));
    channel.SetFeed(nullptr);
}
