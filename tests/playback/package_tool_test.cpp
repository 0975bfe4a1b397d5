// ambitone-tool's package commands on real record stores: a scheme and a
// category exported from one store and imported into another, in the order
// and with the values the window gives, and a damaged package refused with
// nothing added.
#include "exchange/package_exchange.h"
#include "package/category_package.h"
#include "package/scheme_package.h"
#include "playback/row_variation_store.h"
#include "store/database.h"
#include "store/library_tables.h"
#include "store/table.h"
#include "support/row_variation_sample.h"

#include "scheme_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both stores are created with their tables before each test, so the tool always finds a store to
// read from and one to write to.
class PackageTool : public ::testing::Test {
protected:
    PackageTool()
    {
        for (const fs::path& data : {From(), To()}) {
            fs::create_directories(data);
            TDatabase db;
            db.SetDirectory(data);
            CreateTables(db);
        }
    }
    fs::path From() const { return m_dir.Path() / "from"; }
    fs::path To() const { return m_dir.Path() / "to"; }
    fs::path File(const char* name) const { return m_dir.Path() / name; }

    struct TRun {
        int Status;
        std::string Out, Err;
    };
    // Runs the tool through the shell, with stdout and stderr redirected to files that are read
    // back afterwards. The arguments are pasted in as they are, so callers quote paths with Path.
    // The status is -1 when the tool did not exit normally, for example when it was killed by a
    // signal.
    TRun Tool(const std::string& arguments) const
    {
        const fs::path out = m_dir.Path() / "stdout.txt", err = m_dir.Path() / "stderr.txt";
        const std::string command = std::string("'") + AMBITONE_TOOL_PATH + "' " + arguments + " >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }
    // Reads a whole file as bytes. A file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The first column of each row a query gives, as text.
    static std::vector<std::string> Query(const fs::path& data, const std::string& sql)
    {
        TDatabase db;
        db.SetDirectory(data);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt, nullptr);
        std::vector<std::string> values;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(stmt);
        return values;
    }
    static std::vector<uint8_t> Content(const fs::path& file) { return ReadPackageContent(file.string()); }

private:
    TScratchDir m_dir{"package-tool"};
};

// The path quoted for the shell.
std::string Path(const fs::path& p)
{
    std::string quoted = p.string();
    quoted.insert(quoted.begin(), '\'');
    quoted.push_back('\'');
    return quoted;
}

} // namespace

TEST_F(PackageTool, ASchemeGoesFromOneStoreToAnotherAsTheWindowWouldExportIt)
{
    {
        TDatabase db;
        db.SetDirectory(From());
        AddScheme(db, "Forest", 60); // an earlier scheme of the same title wins
        const int forest = AddScheme(db, "Forest", 60);
        // The first row carries non-default randomize, repeat, pattern and position values. The
        // second names sound 4242, which the store does not hold.
        AddRows(db, forest, {{0, 34, true, 1, 3, 1, 2, 0.1, 0, -2}, {4242, 50}, {0, 100}});
    }
    // While the earlier, empty Forest exists, the export picks it, so the package holds only the
    // header and no entries.
    ASSERT_EQ(Tool("export-scheme " + Path(From()) + " Forest " + Path(File("empty.amx"))).Status, 0);
    EXPECT_EQ(Content(File("empty.amx")).size(), SchemePackageHeaderSize);

    {
        TDatabase db;
        db.SetDirectory(From());
        // Removing the first Forest leaves the one with rows as the export's choice.
        sqlite3_exec(db.Handle(), "DELETE FROM schemes WHERE RecordNo = 1", nullptr, nullptr, nullptr);
    }
    const TRun exported = Tool("export-scheme " + Path(From()) + " Forest " + Path(File("forest.amx")));
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    const std::vector<uint8_t> content = Content(File("forest.amx"));
    const TSchemePackage package = ParseSchemePackage(content);
    ASSERT_EQ(package.Entries.size(), 2u) << "the row whose sound is gone is left out";
    const TSchemePackageEntry& first = package.Entries[0];
    EXPECT_EQ(first.Freq, 33); // 34 through a displayed period of 40 s in 60
    EXPECT_TRUE(first.Randomize);
    EXPECT_EQ(first.CoordX, 0.1f);
    EXPECT_EQ(first.CoordZ, -2.0f);
    EXPECT_EQ(first.RepeatPatten, 1);
    EXPECT_EQ(first.Repeat, 3);
    EXPECT_EQ(first.Pattern, 1);
    EXPECT_EQ(first.PatternSpeed, 2);
    EXPECT_EQ(package.Entries[1].Freq, 100);
    EXPECT_EQ(Query(From(), "SELECT Freq FROM schemedata ORDER BY RecordNo").front(), "34") << "only read";

    const TRun imported = Tool("import-scheme " + Path(To()) + " " + Path(File("forest.amx")));
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    // The tool prints the new scheme's number on stdout; in an empty store that number is 1.
    EXPECT_EQ(imported.Out, "SchemeNo=1\n");
    // Both imported samples come in with Category -1, whatever category they had in the source
    // store.
    EXPECT_EQ(Query(To(), "SELECT Category FROM soundcatalog"), (std::vector<std::string>{"-1", "-1"}));
    // Exported again from the second store, the content is the same bytes.
    ASSERT_EQ(Tool("export-scheme " + Path(To()) + " Forest " + Path(File("again.amx"))).Status, 0);
    EXPECT_EQ(Content(File("again.amx")), content);
}

TEST_F(PackageTool, ACategoryKeepsItsTreeOrderAndADamagedPackageAddsNothing)
{
    {
        TDatabase db;
        db.SetDirectory(From());
        sqlite3* h = db.Handle();
        // Other is never exported. The three samples have images of 0, 4 and 1 bytes, so the
        // lengths after import show each image kept its bytes.
        sqlite3_exec(h,
                     "INSERT INTO soundcategory (ParentNo, Name) VALUES (0, 'Nature');"      // 1
                     "INSERT INTO soundcategory (ParentNo, Name) VALUES (1, 'Birds');"       // 2
                     "INSERT INTO soundcategory (ParentNo, Name) VALUES (0, 'Other');"       // 3
                     "INSERT INTO soundcategory (ParentNo, Name) VALUES (1, 'Water');"       // 4
                     "INSERT INTO soundcatalog (Category, Name, Sound) VALUES (1, 'wind', x'');"
                     "INSERT INTO soundcatalog (Category, Name, Sound) VALUES (2, 'owl', x'52494646');"
                     "INSERT INTO soundcatalog (Category, Name, Sound) VALUES (1, 'rain', x'00');",
                     nullptr, nullptr, nullptr);
    }
    const TRun exported = Tool("export-category " + Path(From()) + " Nature " + Path(File("nature.amc")));
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    const std::vector<uint8_t> content = Content(File("nature.amc"));
    const TCategoryPackage package = ParseCategoryPackage(content);
    std::vector<std::string> order;
    for (const TCategoryPackageNode& node : package.Nodes)
        order.push_back(node.Name);
    // Sub-categories first, then samples, each in RecordNo order.
    EXPECT_EQ(order, (std::vector<std::string>{"Nature", "Birds", "owl", "Water", "wind", "rain"}));
    EXPECT_EQ(package.NodeTotal, 5);
    // Asking for a sub-category by its path exports that node alone with its one sample, owl. A
    // path that names no category makes the tool exit with 1.
    EXPECT_EQ(Tool("export-category " + Path(From()) + " Nature/Birds " + Path(File("birds.amc"))).Status, 0);
    EXPECT_EQ(ParseCategoryPackage(Content(File("birds.amc"))).Nodes.size(), 2u);
    EXPECT_EQ(Tool("export-category " + Path(From()) + " Nature/Fish " + Path(File("fish.amc"))).Status, 1);

    // A cut copy is refused with the warning, and nothing is added.
    {
        // The copy drops the last five bytes of the package.
        std::ifstream in(File("nature.amc"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(File("cut.amc"), std::ios::binary) << bytes.substr(0, bytes.size() - 5);
    }
    const TRun refused = Tool("import-category " + Path(To()) + " " + Path(File("cut.amc")));
    EXPECT_EQ(refused.Status, 1);
    // rfind from position 0 returning 0 means stderr begins with the warning; anything after it is
    // not checked.
    EXPECT_EQ(refused.Err.rfind("The file you are attempting to import has been corrupted, or is \r\n"
                                "not a Ambitone category file.\n",
                                0),
              0u)
        << refused.Err;
    EXPECT_TRUE(Query(To(), "SELECT Name FROM soundcategory").empty());

    const TRun imported = Tool("import-category " + Path(To()) + " " + Path(File("nature.amc")));
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    EXPECT_EQ(imported.Out, "CategoryNo=1\n");
    // Parents are renumbered for the new store: Water was record 4 in the source store and becomes
    // record 3 under Nature here. The categories follow the package's order.
    EXPECT_EQ(Query(To(), "SELECT Name || '<' || ParentNo FROM soundcategory ORDER BY RecordNo"),
              (std::vector<std::string>{"Nature<0", "Birds<1", "Water<1"}));
    // Each sample keeps its image length and points at the new number of its category: owl at
    // Birds, wind and rain at Nature.
    EXPECT_EQ(Query(To(), "SELECT Name || '<' || Category || ':' || length(Sound) FROM soundcatalog ORDER BY RecordNo"),
              (std::vector<std::string>{"owl<2:4", "wind<1:0", "rain<1:1"}));
}

// A package whose one image is 256 MiB of silence packs into a few hundred
// KB: inspecting, importing and exporting it again must hold pieces of it,
// never all of it.
TEST_F(PackageTool, AVastQuietPackageIsInspectedAndImportedInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine, and a child forked from
    // this process starts with all of it resident: no bound would hold.
    GTEST_SKIP() << "memory bounds are not measured under AddressSanitizer";
#endif
    // The image is 268435456 bytes. The memory bound is 65536 KiB, a quarter of that.
    constexpr uint32_t Image = 256u << 20;
    constexpr long BoundKiB = 64 << 10;
    const std::vector<uint8_t> silence(1 << 20);
    // Writes the package records directly and then the image in 1 MiB pieces, 256 of them. The
    // test process itself therefore never holds the whole image. A category is a node total of 1,
    // then a category node with one child and size -1, then the sample node declaring the full
    // size. A scheme is a header of one row, then an entry declaring the same size.
    auto pack = [&](const fs::path& path, bool category) {
        TPackFileStream file(path.string(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
        uint8_t record[SchemePackageEntrySize];
        if (category) {
            const uint8_t nodeTotal[4] = {1, 0, 0, 0};
            file.Write(nodeTotal, 4);
            EncodeCategoryNode("Quiet", 1, -1, record);
            file.Write(record, CategoryNodeRecordSize);
            EncodeCategoryNode("quiet.wav", 0, Image, record);
            file.Write(record, CategoryNodeRecordSize);
        } else {
            EncodeSchemeHeader({"Quiet", 1, 60}, record);
            file.Write(record, SchemePackageHeaderSize);
            TSchemePackageEntry entry;
            entry.SampleName = "quiet.wav";
            EncodeSchemeEntry(entry, Image, record);
            file.Write(record, SchemePackageEntrySize);
        }
        for (uint32_t written = 0; written < Image; written += silence.size())
            file.Write(silence.data(), silence.size());
        file.Close();
    };
    // The largest child waited for so far: none of them may have held the image.
    auto peakKiB = [] {
        struct rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_maxrss;
    };
    const struct {
        const char* File;
        bool Category;
        const char* Size;
        const char* Import;
        const char* Export;
    } cases[] = {{"quiet.amx", false, "WaveSize=268435456", "import-scheme ", "export-scheme "},
                 {"quiet.amc", true, "BlobSize=268435456", "import-category ", "export-category "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        pack(File(c.File), c.Category);
        const TRun info = Tool("package-info " + Path(File(c.File)));
        ASSERT_EQ(info.Status, 0) << info.Err;
        // package-info must report the declared size; this is read from the records, not measured
        // by loading the image.
        EXPECT_NE(info.Out.find(c.Size), std::string::npos) << info.Out;
        EXPECT_LT(peakKiB(), BoundKiB) << "package-info";
        const TRun imported = Tool(c.Import + Path(To()) + " " + Path(File(c.File)));
        ASSERT_EQ(imported.Status, 0) << imported.Err;
        EXPECT_LT(peakKiB(), BoundKiB) << c.Import;
        // The newest catalogue sound is the one just imported, and it holds the full image.
        EXPECT_EQ(Query(To(), "SELECT length(Sound) FROM soundcatalog ORDER BY RecordNo DESC LIMIT 1"),
                  std::vector<std::string>{"268435456"});
        const fs::path again = File((std::string("again-") + c.File).c_str());
        const TRun exported = Tool(c.Export + Path(To()) + " Quiet " + Path(again));
        ASSERT_EQ(exported.Status, 0) << exported.Err;
        EXPECT_LT(peakKiB(), BoundKiB) << c.Export;
        // The package exported again from the second store still declares the full size.
        EXPECT_NE(Tool("package-info " + Path(again)).Out.find(c.Size), std::string::npos);
    }
}

// Packages made to cost: as many rows or nodes as the program keeps import
// in little memory; one more, or a header that declares millions, is
// refused by its count with nothing added.
TEST_F(PackageTool, APackageBeyondTheLimitsIsRefusedByItsCountAndOneWithinThemImportsInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "memory bounds are not measured under AddressSanitizer";
#endif
    // As in the test above, 65536 KiB bounds every tool run.
    constexpr long BoundKiB = 64 << 10;
    // A scheme of `rows` empty entries, its header declaring `declared`.
    auto scheme = [&](const char* name, int32_t rows, int32_t declared) {
        TPackFileStream file(File(name).string(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
        uint8_t record[SchemePackageEntrySize];
        EncodeSchemeHeader({"Hostile", declared, 60}, record);
        file.Write(record, SchemePackageHeaderSize);
        TSchemePackageEntry entry;
        entry.SampleName = "e";
        EncodeSchemeEntry(entry, 0, record);
        for (int32_t i = 0; i < rows; ++i)
            file.Write(record, SchemePackageEntrySize);
        file.Close();
    };
    // A category of `samples` empty samples, NodeTotal saying 1.
    auto category = [&](const char* name, int32_t samples) {
        TPackFileStream file(File(name).string(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
        const uint8_t nodeTotal[4] = {1, 0, 0, 0};
        file.Write(nodeTotal, 4);
        uint8_t record[CategoryNodeRecordSize];
        EncodeCategoryNode("Hostile", samples, -1, record);
        file.Write(record, CategoryNodeRecordSize);
        EncodeCategoryNode("e", 0, 0, record);
        for (int32_t i = 0; i < samples; ++i)
            file.Write(record, CategoryNodeRecordSize);
        file.Close();
    };
    // Each limit is tried at its exact value and one above it. A header declaring 2000000 rows
    // over no entries must also be refused from its count alone. Going by the messages, 4097 rows
    // is one more than the 4096 allowed.
    scheme("rows.amx", SchemeMaxRows, SchemeMaxRows);
    scheme("more-rows.amx", SchemeMaxRows + 1, SchemeMaxRows + 1);
    scheme("vast.amx", 0, 2000000);
    category("nodes.amc", CategoryMaxNodes);
    category("more-nodes.amc", CategoryMaxNodes + 1);
    const struct {
        const char* File;
        const char* Command;
        std::string Said; // on stdout when imported, on stderr when refused
        int Added;        // catalogue sounds
    } cases[] = {
        {"rows.amx", "import-scheme ", "SchemeNo=", SchemeMaxRows},
        {"more-rows.amx", "import-scheme ",
         "\"" + File("more-rows.amx").string() +
             "\" was not imported. The package holds 4097 rows; an ambitone holds at most 4096.\n",
         0},
        {"vast.amx", "import-scheme ", "was not imported. The package holds 2000000 rows;", 0},
        {"nodes.amc", "import-category ", "CategoryNo=", CategoryMaxNodes},
        {"more-nodes.amc", "import-category ",
         "was not imported. The package holds 100001 samples and categories; a category package holds at most "
         "100000.",
         0},
    };
    // A case that adds sounds must exit with 0 and print on stdout. A refused case must exit with
    // 1, say why on stderr, and leave the catalogue count unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const int before = std::stoi(Query(To(), "SELECT count(*) FROM soundcatalog").at(0));
        const TRun run = Tool(c.Command + Path(To()) + " " + Path(File(c.File)));
        EXPECT_EQ(run.Status, c.Added > 0 ? 0 : 1) << run.Err;
        EXPECT_NE((c.Added > 0 ? run.Out : run.Err).find(c.Said), std::string::npos) << run.Out << run.Err;
        EXPECT_EQ(std::stoi(Query(To(), "SELECT count(*) FROM soundcatalog").at(0)) - before, c.Added);
        struct rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        EXPECT_LT(usage.ru_maxrss, BoundKiB);
    }
}

// A large import leaves the store's disk holding it once: the log's copy of
// its pages is checkpointed away as soon as it is committed.
TEST_F(PackageTool, ALargeImportLeavesNoSecondCopyInTheLog)
{
    // The image is exactly CheckpointAfterBytes long, every byte 3, so the import crosses that
    // amount.
    const std::vector<uint8_t> image(CheckpointAfterBytes, 3);
    std::vector<TSchemePackageEntry> entries(1);
    entries[0].SampleName = "large.wav";
    entries[0].Image = image;
    WriteSchemePackageFile(File("large.amx").string(), {"Large", 1, 60}, entries);
    TLibraryTables tables;
    tables.Open(To());
    TPackageFileSource source(File("large.amx").string());
    TSchemePackageReader reader(source);
    ImportSchemeIntoStore(tables, reader);
    // The write-ahead log beside the store must end up under a sixteenth of the image's size, or
    // be absent.
    const fs::path log = To() / "Ambitone.db-wal";
    EXPECT_LT(fs::exists(log) ? fs::file_size(log) : 0, image.size() / 16);
    EXPECT_EQ(Query(To(), "SELECT length(Sound) FROM soundcatalog"),
              std::vector<std::string>{std::to_string(image.size())});
}

// A content that would leave the store's disk with less than its margin
// free is refused before anything is added.
TEST_F(PackageTool, AnImportThatWouldFillTheDiskIsRefusedWithNothingAdded)
{
    // Each package holds one 1000-byte image, one as a scheme and one as a category.
    const std::vector<uint8_t> blob(1000, 7);
    {
        TSchemePackageWriter scheme(File("s.amx").string());
        scheme.WriteHeader({"Roomy", 1, 60});
        TSchemePackageEntry entry;
        entry.SampleName = "s.wav";
        entry.Image = blob;
        scheme.WriteEntry(entry);
        scheme.Close();
        TCategoryPackageWriter category(File("c.amc").string());
        category.WriteNodeTotal(1);
        category.WriteNode("Roomy", 1, true);
        category.WriteNode("c.wav", 0, false, blob);
        category.Close();
    }
    constexpr uint64_t Margin = uint64_t{256} << 20; // while a tenth of the free space is less
    // The content twice, the store's copy and the log's, and the margin: room
    // for one copy is not enough.
    const struct {
        const char* File;
        int Copies;
        uint64_t Spare;
        bool Refused;
        // The two cases with 999 let the 1000-byte image exceed the longest blob the store
        // accepts, even though there is room. The refusal must then name the sample.
        int BlobLimit = 1000000000; // the longest blob the store keeps
    } cases[] = {{"s.amx", 2, Margin - 1, true},  {"s.amx", 2, Margin, false},    {"c.amc", 2, Margin - 1, true},
                 {"c.amc", 2, Margin, false},     {"s.amx", 1, Margin, true},     {"c.amc", 1, Margin, true},
                 {"s.amx", 2, Margin, true, 999}, {"c.amc", 2, Margin, true, 999}};
    TLibraryTables tables;
    tables.Open(To());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " with " + std::to_string(c.Copies) + " copies and " +
                     std::to_string(c.Spare) + " to spare, blobs up to " + std::to_string(c.BlobLimit));
        // SQLITE_LIMIT_LENGTH caps string and blob length on this connection; each case sets it
        // again, so a 999 limit does not carry into later cases.
        sqlite3_limit(tables.tblSounds->Database().Handle(), SQLITE_LIMIT_LENGTH, c.BlobLimit);
        const std::vector<std::string> before = Query(To(), "SELECT count(*) FROM soundcatalog");
        TPackageFileSource source(File(c.File).string());
        // The query must be asked about the store's own directory, not the package's.
        const TFreeSpaceQuery freeSpace = [&](const fs::path& dir) {
            EXPECT_EQ(dir, To());
            return c.Copies * source.Size() + c.Spare;
        };
        bool refused = false;
        try {
            if (c.File[0] == 's') {
                TSchemePackageReader reader(source);
                ImportSchemeIntoStore(tables, reader, {}, freeSpace);
            } else {
                TCategoryPackageReader reader(source);
                ImportCategoryIntoStore(tables, reader, {}, freeSpace);
            }
        } catch (const EPackageRoomError& e) {
            refused = true;
            if (c.BlobLimit < 1000) { // named, not a store's "too big"
                EXPECT_NE(std::string(e.what()).find(c.File[0] == 's' ? "\"s.wav\"" : "\"c.wav\""), std::string::npos)
                    << e.what();
            }
        }
        EXPECT_EQ(refused, c.Refused);
        const int added = std::stoi(Query(To(), "SELECT count(*) FROM soundcatalog").at(0)) - std::stoi(before.at(0));
        // A refused import adds no sound; an accepted one adds exactly its one sample.
        EXPECT_EQ(added, c.Refused ? 0 : 1);
    }
}

// The rows' variation settings go from one store to another through the
// tool; a package from before them imports with the defaults, and one whose
// settings are damaged adds nothing.
TEST_F(PackageTool, VariationSettingsTravelWithTheSchemeAndDamagedOnesAddNothing)
{
    const TRowVariation some = SomeVariation();
    {
        TDatabase db;
        db.SetDirectory(From());
        // Only the second row gets a variation, so the first must travel with the defaults.
        const std::vector<int> rows = AddRows(db, AddScheme(db, "Forest", 60), {{0, 50}, {0, 50}});
        TTable data(db, "SchemeData");
        data.Open();
        data.GotoBookmark(TBookmark{rows[1]});
        data.Edit();
        WriteRowVariation(data, some);
        data.Post();
    }
    ASSERT_EQ(Tool("export-scheme " + Path(From()) + " Forest " + Path(File("forest.amx"))).Status, 0);
    const std::vector<uint8_t> content = Content(File("forest.amx"));
    // The variation settings are the last bytes of the content: a header and one record for each
    // of the two rows.
    const size_t extension = SchemeVariationHeaderSize + 2 * SchemeVariationRecordSize;
    auto pack = [&](const char* name, std::vector<uint8_t> bytes) {
        TPackFileStream file(File(name).string(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        return name;
    };
    std::vector<uint8_t> version2 = content;
    // Setting the byte four into that extension to 2 gives a package the tool must refuse.
    version2[content.size() - extension + 4] = 2;
    // The variations of the rows each import adds, read as the session reads them.
    auto added = [&](size_t before) {
        TDatabase db;
        db.SetDirectory(To());
        TTable data(db, "SchemeData");
        data.Open();
        std::vector<TRowVariation> read;
        for (data.First(); !data.IsEmpty() && !data.Eof(); data.Next())
            read.push_back(ReadRowVariation(data));
        return std::vector<TRowVariation>(read.begin() + std::ptrdiff_t(std::min(before, read.size())), read.end());
    };
    const struct {
        const char* File;
        int Status;
        std::vector<TRowVariation> Added;
    } cases[] = {
        {"forest.amx", 0, {{}, some}},
        {pack("older.amx", {content.begin(), content.end() - std::ptrdiff_t(extension)}), 0, {{}, {}}},
        {pack("version2.amx", version2), 1, {}},
        {pack("cut.amx", {content.begin(), content.end() - 1}), 1, {}},
    };
    size_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TRun run = Tool("import-scheme " + Path(To()) + " " + Path(File(c.File)));
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_TRUE(added(rows) == c.Added);
        // Only the rows a case actually added are counted, so refused cases leave the offset where
        // it was.
        rows += c.Added.size();
    }
    // Exported again from the second store, the first import gives the same bytes.
    ASSERT_EQ(Tool("export-scheme " + Path(To()) + " Forest " + Path(File("again.amx"))).Status, 0);
    EXPECT_EQ(Content(File("again.amx")), content);
    // The parsed content also shows the second row's variation travelled intact.
    EXPECT_TRUE(ParseSchemePackage(content).Entries.at(1).Variation == some);
}
