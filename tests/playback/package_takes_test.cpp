// A row's takes and take settings between record stores: an export carries
// them with each sample once, an import puts them against the new rows, a
// scheme without them travels as before, and a damaged or oversized takes
// block adds nothing.
#include "exchange/package_exchange.h"
#include "package/pack_stream.h"
#include "playback/row_takes_store.h"
#include "store/database.h"
#include "store/library_tables.h"
#include "store/table.h"

#include "scheme_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fixture for the takes tests: each test gets its own scratch directory, and each store the test
// needs is made in a subdirectory of it by NewStore.
class PackageTakes : public ::testing::Test {
protected:
    // Creates the directory and the tables in it, then returns only the path, so callers open
    // their own TDatabase or TLibraryTables on it afterwards.
    fs::path NewStore(const std::string& name)
    {
        const fs::path data = m_dir.Path() / name;
        fs::create_directories(data);
        TDatabase db;
        db.SetDirectory(data);
        CreateTables(db);
        return data;
    }
    fs::path File(const std::string& name) const { return m_dir.Path() / name; }

    // The table name is pasted after FROM, so callers can append a WHERE clause to it. A count of
    // -1 means no row came back, which no test expects.
    static int64_t Count(TDatabase& db, const std::string& table)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db.Handle(), ("SELECT count(*) FROM " + table).c_str(), -1, &stmt, nullptr);
        const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }

    // A take as a store holds it, by its sample's name and bytes.
    struct TNamedTake {
        std::string Name;
        double Weight;
        size_t Bytes;
        bool operator==(const TNamedTake&) const = default;
    };
    struct TStoredRow {
        std::vector<TNamedTake> Takes;
        TRowTakeSettings Settings;
    };
    // The rows of the scheme, in order, as the session would read them.
    static std::vector<TStoredRow> Rows(TLibraryTables& t, int32_t schemeNo)
    {
        std::vector<TStoredRow> rows;
        TTable& data = *t.tblData;
        data.SetFilter("SchemeNo = " + std::to_string(schemeNo));
        data.SetFiltered(true);
        // The IsEmpty check stops the loop when the filter leaves no rows.
        for (data.First(); !data.IsEmpty() && !data.Eof(); data.Next()) {
            TStoredRow row{{}, ReadRowTakeSettings(data)};
            for (const TRowTake& take : ReadRowTakes(data)) {
                t.tblSounds->GotoBookmark(TBookmark{take.SoundNo});
                row.Takes.push_back(
                    {t.tblSoundsName->AsString(), take.Weight, t.tblSounds->ReadBlob("Sound").size()});
            }
            rows.push_back(row);
        }
        data.SetFiltered(false);
        return rows;
    }

    TScratchDir m_dir{"package-takes"};
};

// Counts each match of needle, moving one byte past every match it finds. Overlapping matches
// therefore count too: "AA" in "AAA" gives 2.
size_t Occurrences(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    size_t n = 0;
    for (auto at = haystack.begin();
         (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at)
        ++n;
    return n;
}

// These settings differ from the defaults: rows left at the defaults keep TakeOrder empty (see the
// check further down), so this value shows that the settings travelled.
const TRowTakeSettings EndlessShuffle{TTakeOrder::Shuffle, 0, true, 5, 9, 1.5};

// Three rows: the first with the second's sample and a sample of its own as
// takes, the second with that sample too and an endless bed; exported,
// imported into another store and exported again.
TEST_F(PackageTakes, TakesAndEndlessSettingsGoFromOneStoreToAnother)
{
    const fs::path from = NewStore("from");
    int32_t schemeNo = 0, plainNo = 0;
    {
        TDatabase db;
        db.SetDirectory(from);
        schemeNo = AddScheme(db, "Storm", 60);
        const std::vector<int> rows = AddRows(db, schemeNo, {{0, 50}, {0, 50}, {0, 50}});
        plainNo = AddScheme(db, "Plain", 60);
        AddRows(db, plainNo, {{0, 50}});
        // A third scheme's row supplies a sample whose image differs from the rows' tones. That
        // lets its occurrences in the package content be counted apart from the tones.
        const int other = AddRows(db, AddScheme(db, "Other", 60), {{0, 50, false, 0, 0, 0, 1, 0, 0, 2, 0.3}})[0];
        TTable data(db, "SchemeData");
        data.Open();
        auto soundOf = [&](int row) {
            data.GotoBookmark(TBookmark{row});
            return data.FieldByName("SoundNo").AsInteger();
        };
        const int32_t wind = soundOf(rows[1]), thunder = soundOf(other);
        // The sample is renamed so it can be recognised by name in the importing store.
        ASSERT_EQ(sqlite3_exec(db.Handle(), ("UPDATE soundcatalog SET Name = 'thunder' WHERE RecordNo = " +
                                             std::to_string(thunder)).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        data.GotoBookmark(TBookmark{rows[0]});
        // The first row gets three takes: its own sample with weight 3, the second row's sample
        // with weight 2 and the thunder sample with weight 0.5.
        WriteRowTakes(data, {{soundOf(rows[0]), 3}, {wind, 2}, {thunder, 0.5}});
        data.GotoBookmark(TBookmark{rows[1]});
        WriteRowTakes(data, {{wind, 1}, {thunder, 1}});
        // The settings are written between Edit and Post on the second row; its takes were written
        // just before, without that pair.
        data.Edit();
        WriteRowTakeSettings(data, EndlessShuffle);
        data.Post();
    }
    const size_t tone = ToneImage(300, 0.5).size(), thunderBytes = ToneImage(300, 0.3).size();
    // The third row has no stored takes, so it reads back as its own sample with weight 1 and
    // default settings.
    const std::vector<TStoredRow> expected = {
        {{{"tone 0", 3, tone}, {"tone 1", 2, tone}, {"thunder", 0.5, thunderBytes}}, {}},
        {{{"tone 1", 1, tone}, {"thunder", 1, thunderBytes}}, EndlessShuffle},
        {{{"tone 2", 1, tone}}, {}},
    };
    const fs::path to = NewStore("to");
    // Storm carries takes and settings, while Plain carries neither. Plain must come through as a
    // package without them, with one sample and no takes images.
    for (const char* title : {"Storm", "Plain"}) {
        SCOPED_TRACE(title);
        const bool takes = std::string(title) == "Storm";
        const fs::path package = File(std::string(title) + ".amx"), again = File(std::string(title) + "-again.amx");
        {
            TLibraryTables tables;
            tables.Open(from);
            WriteStoredSchemeFile(tables, takes ? schemeNo : plainNo, package.string());
        }
        const std::vector<uint8_t> content = ReadPackageContent(package.string());
        const TSchemePackage parsed = ParseSchemePackage(content);
        EXPECT_EQ(parsed.TakeImages.size(), takes ? 1u : 0u) << "wind's sample travels as its row's image only";
        EXPECT_EQ(Occurrences(content, ToneImage(300, 0.3)), takes ? 1u : 0u) << "thunder is carried once";
        // Only the Storm package holds the two blocks marked AMXB; the package without takes holds
        // none.
        EXPECT_EQ(Occurrences(content, {'A', 'M', 'X', 'B'}), takes ? 2u : 0u);

        TLibraryTables tables;
        tables.Open(to);
        const int64_t soundsBefore = Count(tables.Database, "soundcatalog");
        TPackageFileSource source(package.string());
        TSchemePackageReader reader(source);
        const TImportedScheme imported = ImportSchemeIntoStore(tables, reader);
        // Storm adds its three row samples plus the thunder take image, four in all. Plain adds
        // its one row sample.
        EXPECT_EQ(Count(tables.Database, "soundcatalog") - soundsBefore, takes ? 4 : 1);
        EXPECT_EQ(imported.SoundNos.size(), takes ? 4u : 1u);
        const std::vector<TStoredRow> rows = Rows(tables, imported.SchemeNo);
        const std::vector<TStoredRow> want =
            takes ? expected : std::vector<TStoredRow>{{{{"tone 0", 1, tone}}, {}}};
        ASSERT_EQ(rows.size(), want.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Takes, want[i].Takes) << i;
            EXPECT_EQ(rows[i].Settings, want[i].Settings) << i;
        }
        // Settings that keep their defaults stay empty, as in a store made before them.
        EXPECT_EQ(Count(tables.Database, "schemedata WHERE TakeOrder IS NOT NULL AND SchemeNo = " +
                                             std::to_string(imported.SchemeNo)),
                  takes ? 1 : 0);
        // The same holds for TakeWeight: exactly one imported row has a non-empty value, and only
        // for Storm.
        EXPECT_EQ(Count(tables.Database, "schemedata WHERE TakeWeight IS NOT NULL AND SchemeNo = " +
                                             std::to_string(imported.SchemeNo)),
                  takes ? 1 : 0);
        WriteStoredSchemeFile(tables, imported.SchemeNo, again.string());
        EXPECT_EQ(ReadPackageContent(again.string()), content) << "exported again, the same bytes";
    }
}

// A takes block that is damaged or holds more than a row keeps is refused
// before the import ends: no scheme, row, sample or take is added.
TEST_F(PackageTakes, ADamagedOrOversizedTakesBlockAddsNothing)
{
    // The package has one row, rain, with one take, and thunder as an extra take image. The cases
    // below then change single 32-bit fields of its content.
    std::vector<uint8_t> rain = ToneImage(400, 0.2), thunder = ToneImage(500, 0.2);
    TSchemePackageEntry entry;
    entry.SampleName = "rain";
    entry.Image = rain;
    entry.Takes = {{1, 2}};
    entry.TakeSettings = EndlessShuffle;
    const fs::path good = File("good.amx");
    WriteSchemePackageFile(good.string(), {"Storm", 1, 60}, {}, {entry}, {}, DefaultClock(), {{"thunder", thunder}});
    const std::vector<uint8_t> content = ReadPackageContent(good.string());
    // Finds where the takes block starts by its marker. The end of the literal is stepped back by
    // one so the terminating NUL is not part of the search.
    const size_t take = static_cast<size_t>(
        std::search(content.begin(), content.end(), std::begin("AMXBTAKE"), std::end("AMXBTAKE") - 1) -
        content.begin());
    // The offset the cases treat as the first take count, found past the block header and the two
    // fields that follow it.
    const size_t firstCount = take + SchemeBlockHeaderSize + 4 + 8;
    // Writes value as four little-endian bytes at offset at, so 64 becomes 64, 0, 0, 0. It then
    // packs the changed content into a new file with the same stream settings the packages use.
    auto damaged = [&](const char* name, size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = content;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
        TPackFileStream file(File(name).string(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        return File(name);
    };
    const struct {
        fs::path Package;
        bool Refused;
    } cases[] = {
        {damaged("beyond.amx", firstCount + 4, 2), true}, // a take of image 2; there are 2
        {damaged("many.amx", firstCount, 64), true},      // 65 takes
        {damaged("cut.amx", take + SchemeBlockHeaderSize + 4 + 24 + 252, uint32_t(thunder.size()) + 1), true},
        {good, false},
    };
    const fs::path to = NewStore("to");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Package.filename().string());
        TLibraryTables tables;
        tables.Open(to);
        // Every table an import can add to is counted before and after each case.
        const std::vector<std::string> names = {"schemes", "schemedata", "soundcatalog", "rowtakes"};
        std::vector<int64_t> before;
        for (const std::string& table : names)
            before.push_back(Count(tables.Database, table));
        TPackageFileSource source(c.Package.string());
        TSchemePackageReader reader(source);
        if (c.Refused)
            EXPECT_THROW(ImportSchemeIntoStore(tables, reader), EPackageFormatError);
        else
            ImportSchemeIntoStore(tables, reader);
        // The good package adds one scheme, one row and one take, plus two sounds: rain and
        // thunder.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(Count(tables.Database, names[i]) - before[i], c.Refused ? 0 : (i == 2 ? 2 : 1)) << names[i];
    }
}

} // namespace
