#include "store_fixture.h"

#include "store/library_tables.h"

#include <fstream>

namespace {

using TColumns = std::vector<std::pair<std::string, std::string>>;

struct TExpectedTable {
    std::string Name, Description;
    TColumns Columns;        // name, declared type as read back
    std::string IndexName;   // the one secondary index, or ""
    std::string IndexColumn;
};

// Built once and shared. Entry 2 is schemedata, which the upgrade test compares against.
const std::vector<TExpectedTable>& ExpectedTables()
{
    static const std::vector<TExpectedTable> tables = {
        {"musicplaylist", "Play List",
         {{"RecordNo", "INTEGER"}, {"PlayListNo", "INTEGER"}, {"MusicPath", "VARCHAR(250)"}, {"SchemeNo", "INTEGER"}},
         "PlayList", "PlayListNo"},
        {"playlistnames", "Play List Names", {{"RecordNo", "INTEGER"}, {"Name", "VARCHAR(250)"}}, "", ""},
        {"schemedata", "Scheme Data",
         {{"RecordNo", "INTEGER"}, {"SchemeNo", "INTEGER"}, {"SoundNo", "INTEGER"}, {"Freq", "INTEGER"},
          {"Randomize", "BOOLEAN"}, {"CoordX", "DOUBLE"}, {"CoordY", "DOUBLE"}, {"CoordZ", "DOUBLE"},
          {"Pattern", "SMALLINT"}, {"PatternSpeed", "WORD"}, {"Repeat", "WORD"}, {"RepeatPatten", "SMALLINT"},
          {"ReversePattern", "BOOLEAN"}, {"Gain", "DOUBLE"}, {"Timing", "INTEGER"}, {"GapMin", "DOUBLE"},
          {"GapMax", "DOUBLE"}, {"PerMinute", "DOUBLE"}, {"VolumeSpread", "DOUBLE"}, {"PitchSpread", "DOUBLE"},
          {"ScatterAngle", "DOUBLE"}, {"ScatterDistance", "DOUBLE"}, {"TakeWeight", "DOUBLE"},
          {"TakeOrder", "INTEGER"}, {"AvoidRepeats", "INTEGER"}, {"Endless", "BOOLEAN"}, {"SegmentMin", "DOUBLE"},
          {"SegmentMax", "DOUBLE"}, {"CrossFade", "DOUBLE"}},
         "Scheme", "SchemeNo"},
        {"schemes", "Sound Scheme List",
         {{"RecordNo", "INTEGER"}, {"Name", "VARCHAR(250)"}, {"LoopPeriod", "INTEGER"}, {"Volume", "INTEGER"},
          {"Room", "INTEGER"}, {"FadeIn", "INTEGER"}, {"FadeOut", "INTEGER"}}, "", ""},
        {"rowtakes", "Row Takes",
         {{"RecordNo", "INTEGER"}, {"RowNo", "INTEGER"}, {"SoundNo", "INTEGER"}, {"Weight", "DOUBLE"},
          {"Position", "INTEGER"}},
         "Row", "RowNo"},
        {"soundcatalog", "Sound Catalog",
         {{"RecordNo", "INTEGER"}, {"Category", "INTEGER"}, {"Name", "VARCHAR(250)"}, {"Sound", "BLOB"}}, "", ""},
        {"soundcategory", "Category List",
         {{"RecordNo", "INTEGER"}, {"ParentNo", "INTEGER"}, {"Name", "VARCHAR(250)"}}, "", ""},
    };
    return tables;
}

class TDatabaseTest : public TStoreTest {
protected:
    // Reads each column as "name|type" in declared order and splits at the first bar. A type with
    // parameters, such as VARCHAR(250), stays whole after the split.
    TColumns TableColumns(const std::string& table)
    {
        TColumns columns;
        for (const auto& row : Query("SELECT name || '|' || type FROM pragma_table_info('" + table + "')")) {
            auto bar = row.find('|');
            columns.emplace_back(row.substr(0, bar), row.substr(bar + 1));
        }
        return columns;
    }
};

TEST_F(TDatabaseTest, CreateTablesMakesEveryTableWithItsColumnsIndexesAndDescription)
{
    CreateTables(Db);
    for (const auto& expected : ExpectedTables()) {
        SCOPED_TRACE(expected.Name);
        EXPECT_TRUE(Db.TableExists(expected.Name));
        EXPECT_EQ(TableColumns(expected.Name), expected.Columns);
        // RecordNo must be the key column (pk 1) in every table.
        EXPECT_EQ(Query("SELECT pk FROM pragma_table_info('" + expected.Name + "') WHERE name = 'RecordNo'"),
                  std::vector<std::string>{"1"});
        // No column may be declared NOT NULL, so a row posted with nothing written is still
        // accepted.
        EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('" + expected.Name + "') WHERE \"notnull\""),
                  std::vector<std::string>{"0"});
        EXPECT_EQ(Db.TableDescription(expected.Name), expected.Description);
        // Only the key's own index and the listed secondary one.
        std::vector<std::string> indexes;
        if (!expected.IndexName.empty())
            indexes.push_back(expected.IndexName + ":0:" + expected.IndexColumn);
        // Lists every index column as name:unique:column. The expected list holds at most the one
        // non-unique secondary index, so any extra or unique index fails the comparison.
        EXPECT_EQ(Query("SELECT il.name || ':' || il.\"unique\" || ':' || ii.name FROM pragma_index_list('" +
                        expected.Name + "') il, pragma_index_info(il.name) ii"),
                  indexes);
    }
    // Only schemes is checked for AUTOINCREMENT here; the record number test below relies on it.
    EXPECT_EQ(Query("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = 'schemes'"),
              std::vector<std::string>{"1"});
}

TEST_F(TDatabaseTest, TablesCarryTheStockFullTextSettings)
{
    CreateTables(Db);
    // The upper-case name finds the lower-case table, so the settings lookup ignores case.
    const TFullTextParams params = Db.TableFullText("SCHEMES"); // names compare without case
    const TFullTextParams& stock = StockFullTextParams();
    EXPECT_EQ(params.StopWords, stock.StopWords);
    EXPECT_EQ(params.SpaceChars, stock.SpaceChars);
    EXPECT_EQ(params.IncludeChars, stock.IncludeChars);
    EXPECT_TRUE(params.IndexedFields.empty() && !params.Encrypted && params.Password.empty());
    // 22 words; bytes 1..32 and 13 punctuation marks; digits, letters, '_' and bytes 128..254.
    EXPECT_EQ(stock.StopWords.size(), 22u);
    // 45 is 32 control bytes plus 13 punctuation marks, one of them the backquote.
    EXPECT_EQ(stock.SpaceChars.size(), 45u);
    EXPECT_NE(stock.SpaceChars.find('`'), std::string::npos);
    // 190 is 10 digits, 52 letters, '_' and the 127 bytes from 128 to 254, so the last one is 254.
    EXPECT_EQ(stock.IncludeChars.size(), 190u);
    EXPECT_EQ(static_cast<unsigned char>(stock.IncludeChars.back()), 254);
}

TEST_F(TDatabaseTest, CreateTablesMakesOnlyMissingTablesAndNeverAltersOne)
{
    // A hand-made soundcatalog with other columns and two rows, made before CreateTables runs.
    Db.Exec("CREATE TABLE soundcatalog (RecordNo INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(40), Extra SMALLINT)");
    Db.Exec("INSERT INTO soundcatalog (Name, Extra) VALUES ('rain', 7), ('wind', 8)");
    CreateTables(Db);

    // The missing tables are still made around the existing one.
    EXPECT_TRUE(Db.TableExists("schemes"));
    EXPECT_EQ(TableColumns("soundcatalog"),
              (TColumns{{"RecordNo", "INTEGER"}, {"Name", "VARCHAR(40)"}, {"Extra", "SMALLINT"}}));
    EXPECT_EQ(Query("SELECT Name FROM soundcatalog ORDER BY RecordNo"), (std::vector<std::string>{"rain", "wind"}));

    // The table object opens it with the columns it really has.
    TTable sounds(Db, "SoundCatalog");
    sounds.Open();
    ASSERT_EQ(sounds.Fields().size(), 3u);
    // The field width comes from the declared VARCHAR(40), not from the stock 250.
    EXPECT_EQ(sounds.FieldByName("Name").Size(), 40);
    EXPECT_EQ(sounds.FieldByName("Extra").DataType(), TFieldType::SmallInt);
    // A key declared INTEGER PRIMARY KEY AUTOINCREMENT is read as an AutoInc field.
    EXPECT_EQ(sounds.FieldByName("RecordNo").DataType(), TFieldType::AutoInc);
    EXPECT_EQ(sounds.FindField("Sound"), nullptr);
    EXPECT_EQ(sounds.RecordCount(), 2);
}

// Tables are made in list order, and the first failure ends the run with SQLite's own message.
// musicplaylist and playlistnames exist afterwards, but schemedata and everything after it do not.
TEST_F(TDatabaseTest, CreateTablesStopsAtAFailureKeepingTablesMade)
{
    // Index names are global: one already called Scheme blocks schemedata.
    Db.Exec("CREATE TABLE other (x INTEGER)");
    Db.Exec("CREATE INDEX Scheme ON other (x)");
    try {
        CreateTables(Db);
        FAIL() << "CreateTables went through";
    } catch (const EStoreError& e) {
        EXPECT_STREQ(e.what(), "index Scheme already exists");
    }
    EXPECT_TRUE(Db.TableExists("musicplaylist"));
    EXPECT_TRUE(Db.TableExists("playlistnames"));
    EXPECT_FALSE(Db.TableExists("schemedata"));
    EXPECT_FALSE(Db.TableExists("schemes"));
}

TEST_F(TDatabaseTest, ConnectionIsInWriteAheadLogModeWithNormalSync)
{
    CreateTables(Db);
    // WAL journaling, with synchronous 1, which is SQLite's NORMAL level.
    EXPECT_EQ(Query("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Query("PRAGMA synchronous"), std::vector<std::string>{"1"});
    EXPECT_TRUE(std::filesystem::exists(Dir / "Ambitone.db"));
}

TEST_F(TDatabaseTest, FailuresCarrySqliteMessages)
{
    TTable schemes(Db, "Schemes");
    try {
        schemes.Open();
        FAIL() << "opened a missing table";
    } catch (const EStoreError& e) {
        EXPECT_STREQ(e.what(), "no such table: Schemes");
    }
    EXPECT_FALSE(schemes.Active());
    EXPECT_THROW(Db.TableDescription("Schemes"), EStoreError);

    Db.Disconnect();
    // Overwrites the store with 8192 bytes that have no SQLite header.
    std::ofstream(Dir / "Ambitone.db", std::ios::binary) << std::string(8192, 'x');
    try {
        CreateTables(Db);
        FAIL() << "a corrupt file was accepted";
    } catch (const EStoreError& e) {
        EXPECT_STREQ(e.what(), "file is not a database");
    }
    // A failed open leaves the connection disconnected rather than half open.
    EXPECT_FALSE(Db.Connected());
}

// A store another program holds locked is said to be in use, at a write and
// at the open, never as damage; the lock waits only the busy timeout.
TEST_F(TDatabaseTest, AStoreLockedByAnotherProgramIsSaidToBeInUse)
{
    CreateTables(Db);
    Db.Disconnect();
    // Each case has a lock taken by a separate raw SQLite connection and the store step that must
    // then fail as busy. An empty Then means the connect itself must fail.
    const struct {
        const char* Name;
        const char* Hold; // by the other connection
        const char* Then; // by the store, once connected
    } cases[] = {
        {"a write while another writes", "BEGIN IMMEDIATE", "INSERT INTO schemes (Name) VALUES ('x')"},
        {"the open while another holds it alone", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((Dir / "Ambitone.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.Hold, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        // A zero timeout makes a busy lock fail at once instead of waiting.
        Db.SetBusyTimeout(0);
        // Starts as "(no error)", so a step that goes through also fails the comparison.
        std::string error = "(no error)";
        try {
            Db.Connect();
            if (*c.Then)
                Db.Exec(c.Then);
        } catch (const EStoreBusyError& e) {
            error = e.what();
        } catch (const EStoreError& e) {
            error = std::string("not said to be in use: ") + e.what();
        }
        EXPECT_EQ(error, EStoreBusyError().what());
        sqlite3_close(other);
        Db.Disconnect();
    }
    // The insert refused as busy must have left no row behind.
    EXPECT_EQ(Query("SELECT count(*) FROM schemes"), std::vector<std::string>{"0"});
}

TEST_F(TDatabaseTest, RecordNumbersAreNeverHandedOutTwice)
{
    CreateTables(Db);
    {
        TTable schemes(Db, "Schemes");
        schemes.Open();
        AddNames(schemes, {"a", "b", "c"});
        // Last puts the cursor on "c", whose record number is 3.
        schemes.Last();
        EXPECT_EQ(schemes.FieldByName("RecordNo").AsInteger(), 3);
        schemes.Delete();
        // "d" gets 4, not the 3 freed by the delete.
        AddNames(schemes, {"d"});
        EXPECT_EQ(schemes.FieldByName("RecordNo").AsInteger(), 4);
        schemes.Delete();
        schemes.Close();
    }
    Db.Disconnect();
    TTable schemes(Db, "Schemes");
    schemes.Open();
    // After a reconnect, "e" gets 5, so the highest number handed out is kept in the file and not
    // only in memory.
    AddNames(schemes, {"e"});
    EXPECT_EQ(schemes.FieldByName("RecordNo").AsInteger(), 5);
}

TEST_F(TDatabaseTest, DisconnectClosesTablesAndSetDirectoryPointsElsewhere)
{
    CreateTables(Db);
    TTable schemes(Db, "schemes");
    schemes.Open();
    // Disconnecting also deactivates tables still open on the connection.
    Db.Disconnect();
    EXPECT_FALSE(Db.Connected());
    EXPECT_FALSE(schemes.Active());

    const auto other = Dir / "other";
    std::filesystem::create_directory(other);
    // Changing directory points the connection at a new file; an empty directory has none of the
    // tables, so opening schemes fails.
    Db.SetDirectory(other);
    EXPECT_EQ(Db.FilePath(), other / "Ambitone.db");
    EXPECT_FALSE(Db.TableExists("schemes"));
    EXPECT_THROW(schemes.Open(), EStoreError);
}

TEST_F(TDatabaseTest, AStoreMadeBeforeTheVariationColumnsGainsThemOnOpenKeepingEveryRow)
{
    // SchemeData as stores made before the variation settings have it.
    Db.Exec("CREATE TABLE schemedata (RecordNo INTEGER PRIMARY KEY AUTOINCREMENT, SchemeNo INTEGER, SoundNo INTEGER,"
            " Freq INTEGER, Randomize BOOLEAN, CoordX DOUBLE, CoordY DOUBLE, CoordZ DOUBLE, Pattern SMALLINT,"
            " PatternSpeed WORD, Repeat WORD, RepeatPatten SMALLINT, ReversePattern BOOLEAN)");
    Db.Exec("CREATE INDEX Scheme ON schemedata (SchemeNo)");
    Db.Exec("INSERT INTO schemedata (SchemeNo, SoundNo, Freq, CoordX) VALUES (1, 1, 40, 1.5), (1, 2, 70, -2), (2, 3, 9, 0)");
    CreateTables(Db);
    Db.Disconnect();

    // Two openings in a row: the first adds the missing columns, and the second must find the
    // layout already complete and change nothing.
    for (int opening = 0; opening < 2; ++opening) { // the second opening finds nothing to add
        SCOPED_TRACE("opening " + std::to_string(opening));
        TLibraryTables tables;
        tables.Open(Dir);
        EXPECT_EQ(TableColumns("schemedata"), ExpectedTables()[2].Columns);
        TTable& data = *tables.tblData;
        // Filtering is turned off so that every row is visited.
        data.SetFiltered(false);
        std::vector<std::string> kept;
        for (data.First(); !data.Eof(); data.Next()) {
            // Each row is summed up as Freq@CoordX, so the row order and the old values are
            // checked together.
            kept.push_back(data.FieldByName("Freq").AsString() + "@" + data.FieldByName("CoordX").AsString());
            for (const char* added : {"Gain", "Timing", "GapMin", "GapMax", "PerMinute", "VolumeSpread", "PitchSpread",
                                      "ScatterAngle", "ScatterDistance"})
                EXPECT_EQ(data.FieldByName(added).AsFloat(), 0) << added;
        }
        EXPECT_EQ(kept, (std::vector<std::string>{"40@1.5", "70@-2", "9@0"}));
        tables.Close();
        Db.Disconnect();
    }
}

} // namespace
