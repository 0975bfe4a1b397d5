/*
 * Checks that blob columns of the store round-trip through files, streams, pending edits and
 * in-place writers. It also checks that walking rows leaves the blob pages unread. Each test
 * starts from the tables CreateTables makes on the fixture's connection. Bytes are compared
 * exactly against a deterministic pattern.
 */
#include "store_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Deterministic bytes for a size and seed, wrapped to 8 bits. The (i >> 9) term shifts each
// 512-byte block, because i * 7 alone repeats every 256 bytes. For example, with seed 3, byte 0 is
// 3, byte 1 is 10, and byte 512 is 3 + 3584 + 1, which wraps to 4.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Reads a whole file as raw bytes. The binary mode keeps line endings unchanged.
std::vector<uint8_t> FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TBlobTest : public TStoreTest {
protected:
    void SetUp() override
    {
        TStoreTest::SetUp();
        CreateTables(Db);
    }

    // Returns the connection's cumulative page cache miss count without resetting it (last
    // argument 0), so callers compare two readings rather than one value.
    int PageCacheMisses()
    {
        int current = 0, highest = 0;
        sqlite3_db_status(Db.Handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
        return current;
    }
};

TEST_F(TBlobTest, BlobsRoundTripThroughStreamsAndFiles)
{
    const auto sound = Pattern(300000, 3);
    const auto source = Dir / "source.wav";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(sound.size()));
    }
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    // The first row takes the pattern from a file and the second its reverse from a stream, so the
    // two rows are told apart on reading back.
    sounds.Append();
    sounds.LoadBlobFromFile("Sound", source);
    sounds.Post();
    sounds.Append();
    std::istringstream in(std::string(sound.rbegin(), sound.rend()));
    sounds.LoadBlobFromStream("Sound", in);
    sounds.Post();
    sounds.Close();

    // Reopening leaves the cursor on the first row, the one loaded from the file.
    sounds.Open();
    EXPECT_EQ(sounds.BlobSize("Sound"), 300000);
    EXPECT_EQ(sounds.ReadBlob("Sound"), sound);
    const auto target = Dir / "copy.wav";
    {
        // The target starts longer than the blob, so a save that only overwrote the start would
        // leave extra bytes and fail the byte comparison.
        std::ofstream old(target);
        old << "an older, longer file that must be replaced entirely" << std::string(400000, '-');
    }
    sounds.SaveBlobToFile("Sound", target);
    EXPECT_EQ(FileBytes(target), sound);
    // The save must leave no ".part" file in the directory, whether or not it uses one on the way.
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        EXPECT_NE(entry.path().extension(), ".part") << "temporary left behind: " << entry.path();
    sounds.Next();
    auto stream = sounds.CreateBlobReadStream("Sound");
    const std::vector<uint8_t> streamed(std::istreambuf_iterator<char>(*stream), {});
    EXPECT_EQ(streamed, std::vector<uint8_t>(sound.rbegin(), sound.rend()));
    // Writing a blob needs the row in edit or append state; browsing alone is refused.
    EXPECT_THROW(sounds.WriteBlob("Sound", {1}), EStoreError); // not editing
    sounds.Edit();
    EXPECT_THROW(sounds.LoadBlobFromFile("Sound", Dir / "missing.wav"), EStoreError);
}

TEST_F(TBlobTest, PendingBlobIsWhatEditingReadsUntilPostOrCancel)
{
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    EXPECT_TRUE(sounds.ReadBlob("Sound").empty());
    sounds.WriteBlob("Sound", {1, 2, 3});
    EXPECT_EQ(sounds.ReadBlob("Sound"), (std::vector<uint8_t>{1, 2, 3}));
    sounds.Post();

    sounds.Edit();
    sounds.WriteBlob("Sound", {9, 9});
    EXPECT_EQ(sounds.ReadBlob("Sound"), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(sounds.BlobSize("Sound"), 2);
    EXPECT_EQ(Query("SELECT length(Sound) FROM soundcatalog"), std::vector<std::string>{"3"});
    sounds.Cancel();
    EXPECT_EQ(sounds.ReadBlob("Sound"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(TBlobTest, EmptyBlobsReadAsNoBytes)
{
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    sounds.Post(); // never written: NULL
    sounds.Append();
    sounds.WriteBlob("Sound", {});
    sounds.Post(); // written empty
    EXPECT_EQ(Query("SELECT typeof(Sound) FROM soundcatalog ORDER BY RecordNo"), (std::vector<std::string>{"null", "blob"}));
    for (sounds.First(); !sounds.Eof(); sounds.Next()) {
        EXPECT_TRUE(sounds.ReadBlob("Sound").empty());
        EXPECT_EQ(sounds.BlobSize("Sound"), 0);
        EXPECT_EQ(sounds.FieldByName("Sound").AsString(), "");
    }
    const auto target = Dir / "empty.wav";
    sounds.SaveBlobToFile("Sound", target);
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST_F(TBlobTest, WalkingNeverReadsTheBlobs)
{
    constexpr size_t BlobBytes = 1 << 20; // 256 pages of 4 KiB each
    {
        TTable sounds(Db, "SoundCatalog");
        sounds.Open();
        for (int i = 0; i < 4; ++i) {
            sounds.Append();
            sounds.FieldByName("Category").SetAsInteger(i % 2);
            sounds.WriteBlob("Sound", Pattern(BlobBytes, static_cast<uint8_t>(i)));
            sounds.Post();
        }
    }
    Db.Disconnect(); // start with a cold page cache
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    // Mapped reads bypass the page cache, so its misses would count
    // nothing: read through the cache to see every page the walk touches.
    ASSERT_EQ(sqlite3_exec(Db.Handle(), "PRAGMA mmap_size=0", nullptr, nullptr, nullptr), SQLITE_OK);
    // Reading taken right after the open, so the walk below is measured against the open's own
    // cost.
    const int opened = PageCacheMisses();
    for (int pass = 0; pass < 2; ++pass) {
        sounds.SetFiltered(pass == 1);
        sounds.SetFilter("Category = 1");
        // Two passes, unfiltered and filtered on Category, touch every row's non-blob columns.
        // Four blobs of 256 pages each would add about 1024 misses if they were read, far above
        // the limit of 64.
        for (sounds.First(); !sounds.Eof(); sounds.Next())
            EXPECT_EQ(sounds.FieldByName("Name").AsString(), "");
    }
    sounds.GotoBookmark(TBookmark{2});
    EXPECT_LT(PageCacheMisses(), 64) << "opened with " << opened;

    // Reading one blob does read its pages: the count above can tell.
    const int before = PageCacheMisses();
    // The size comes from the row without reading the blob's pages, hence fewer than 8 new misses.
    EXPECT_EQ(sounds.BlobSize("Sound"), static_cast<int64_t>(BlobBytes));
    EXPECT_LT(PageCacheMisses() - before, 8);
    EXPECT_EQ(sounds.ReadBlob("Sound"), Pattern(BlobBytes, 1));
    // Reading the 1 MiB blob must touch most of its 256 pages, which shows the counter does see
    // blob reads.
    EXPECT_GT(PageCacheMisses() - before, 200);
}

} // namespace

TEST_F(TBlobTest, AZeroBlobIsStoredAsACountAndFilledInPlaceInPieces)
{
    const auto sound = Pattern(300000, 5);
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    // The size is stored as a count of zero bytes; the size reads back before the row is posted.
    sounds.WriteZeroBlob("Sound", static_cast<int64_t>(sound.size()));
    EXPECT_EQ(sounds.BlobSize("Sound"), 300000);
    EXPECT_THROW(sounds.OpenBlobWriter("Sound"), EStoreError) << "the row is not stored yet";
    sounds.Post();
    EXPECT_EQ(Query("SELECT length(Sound) FROM soundcatalog"), std::vector<std::string>{"300000"});
    {
        TBlobWriter writer = sounds.OpenBlobWriter("Sound");
        // Five writes of 70000, 70000, 70000, 70000 and 20000 bytes, each continuing where the
        // last ended, fill the 300000 bytes.
        for (size_t at = 0; at < sound.size(); at += 70000)
            writer.Write(sound.data() + at, std::min<size_t>(70000, sound.size() - at));
        EXPECT_EQ(writer.Written(), 300000);
        // Once Written reaches the stored size, any further byte is refused.
        EXPECT_THROW(writer.Write(sound.data(), 1), EStoreError) << "a blob never grows";
    }
    EXPECT_EQ(sounds.ReadBlob("Sound"), sound);
}
