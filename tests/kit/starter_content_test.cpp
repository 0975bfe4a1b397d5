// The starter content in a real record store: the category tree, the
// sounds, the ambitones with their rows, takes, endless beds and variation;
// added again, only what the library lacks; failing half way, nothing at all.
#include "kit/kit_test_support.h"

#include "exchange/package_exchange.h"
#include "exchange/starter_content.h"
#include "playback/row_takes_store.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "store/table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr std::array<const char*, 7> TableNames = {"musicplaylist", "playlistnames", "rowtakes",     "schemedata",
                                                   "schemes",       "soundcatalog",  "soundcategory"};

class TStarterContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "ambitone_kit_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        Tables.Open(Dir);
    }
    void TearDown() override
    {
        Tables.Close();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    // Every row of a table with RecordNo up to `last`, every column, blobs
    // included, as one text.
    std::string Dump(const char* table, int64_t last = INT64_MAX)
    {
        sqlite3* db = Tables.Database.Handle();
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " WHERE RecordNo <= ? ORDER BY RecordNo";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_bind_int64(stmt, 1, last);
        std::string dump;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                dump.append(bytes ? bytes : "<null>", bytes ? static_cast<size_t>(sqlite3_column_bytes(stmt, c)) : 6);
                dump += '|';
            }
            dump += '\n';
        }
        sqlite3_finalize(stmt);
        return dump;
    }
    // The first column of every row a query gives, as integers.
    std::vector<int64_t> Ints(const std::string& sql)
    {
        std::vector<int64_t> values;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Tables.Database.Handle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return values;
    }
    int64_t Count(const char* table) { return Ints(std::string("SELECT count(*) FROM ") + table).at(0); }
    int64_t LastRecordNo(const char* table) { return Ints(std::string("SELECT max(RecordNo) FROM ") + table).at(0); }
    std::vector<int64_t> SoundsOf(int32_t schemeNo)
    {
        return Ints(std::string("SELECT SoundNo FROM schemedata WHERE SchemeNo = ") + std::to_string(schemeNo));
    }

    // Each row of a scheme: the names of its takes, and whether it is endless.
    struct TRowTakes {
        std::vector<std::string> Takes;
        bool Endless = false;
    };
    std::vector<TRowTakes> RowsOf(int32_t schemeNo)
    {
        TTable rows(Tables.Database, "schemedata");
        rows.SetFilter("SchemeNo = " + std::to_string(schemeNo));
        rows.SetFiltered(true);
        rows.Open();
        std::vector<TRowTakes> found;
        for (rows.First(); !rows.IsEmpty() && !rows.Eof(); rows.Next()) {
            TRowTakes row;
            row.Endless = ReadRowTakeSettings(rows).Endless;
            for (const TRowTake& take : ReadRowTakes(rows)) {
                Tables.tblSounds->GotoBookmark(TBookmark{take.SoundNo});
                row.Takes.push_back(Tables.tblSoundsName->AsString());
            }
            found.push_back(row);
        }
        return found;
    }

    // A library someone already uses: a category with a sound, a scheme
    // with a row of it, a play list with a song; the scheme is current.
    void FillOwnLibrary()
    {
        TLibraryTables& t = Tables;
        {
            TEditScope append(*t.tblCategory, TEditScope::Append);
            t.tblCategoryName->SetAsString("Mine");
            append.Post();
        }
        {
            TEditScope append(*t.tblSounds, TEditScope::Append);
            t.tblSoundsName->SetAsString("My Tone");
            t.tblSoundsCategory->SetAsInteger(t.tblCategoryRecordNo->AsInteger());
            t.tblSounds->WriteBlob("Sound", KitWaveImage(*Find("Frog")));
            append.Post();
        }
        {
            TEditScope append(*t.tblSchemes, TEditScope::Append);
            t.tblSchemesName->SetAsString("My Scheme");
            t.tblSchemesLoopPeriod->SetAsInteger(120);
            append.Post();
        }
        {
            TEditScope append(*t.tblData, TEditScope::Append);
            t.tblDataSchemeNo->SetAsInteger(t.tblSchemesRecordNo->AsInteger());
            t.tblDataSoundNo->SetAsInteger(t.tblSoundsRecordNo->AsInteger());
            t.tblDataFreq->SetAsInteger(40);
            append.Post();
        }
        {
            TEditScope append(*t.tblPlayList, TEditScope::Append);
            t.tblPlayListName->SetAsString("Evening");
            append.Post();
        }
        {
            TEditScope append(*t.tblSongs, TEditScope::Append);
            t.tblSongsMusicPath->SetAsString("/music/song.mp3");
            t.tblSongsSchemeNo->SetAsInteger(t.tblSchemesRecordNo->AsInteger());
            append.Post();
        }
    }

    std::filesystem::path Dir;
    TLibraryTables Tables;
};

TEST_F(TStarterContentTest, ANewLibraryGetsTheTreeTheSoundsAndTheAmbitones)
{
    const TStarterContent content = AddStarterContent(Tables);
    TLibraryTables& t = Tables;
    EXPECT_EQ(t.tblSchemes->GetBookmark().RecordNo, content.SchemeNos.at(0)); // offered first

    // The tree: "Starter Sounds" on top, one sub-category per family.
    t.tblCategory->GotoBookmark(TBookmark{content.CategoryNo});
    EXPECT_EQ(t.tblCategoryName->AsString(), "Starter Sounds");
    EXPECT_EQ(t.tblCategoryParentNo->AsInteger(), 0);
    EXPECT_EQ(FindCategoryPath(t, "Starter Sounds"), content.CategoryNo);
    ASSERT_EQ(content.SoundNos.size(), Kit().size());
    for (size_t i = 0; i < Kit().size(); ++i) {
        const TKitSound& sound = Kit()[i];
        t.tblSounds->GotoBookmark(TBookmark{content.SoundNos[i]});
        EXPECT_EQ(t.tblSoundsName->AsString(), sound.Name);
        EXPECT_EQ(t.tblSoundsCategory->AsInteger(), FindCategoryPath(t, "Starter Sounds/" + sound.Category))
            << sound.Name;
        EXPECT_TRUE(t.tblSounds->ReadBlob("Sound") == KitWaveImage(sound)) << sound.Name;
    }
    EXPECT_EQ(Count("soundcategory"), 7); // the top and six families

    // The ambitones: the three named first, each of five to nine rows of
    // starter sounds, placed around the listener, beds looping, the rest
    // varying from firing to firing.
    const std::vector<std::string> titles = {"Night Garden", "Rain on the Cabin", "Seashore at Dawn"};
    ASSERT_GE(content.SchemeNos.size(), titles.size());
    const std::set<int32_t> starterSounds(content.SoundNos.begin(), content.SoundNos.end());
    std::set<int32_t> patterns;
    for (size_t s = 0; s < content.SchemeNos.size(); ++s) {
        const TStoredScheme scheme = ReadStoredScheme(t, content.SchemeNos[s]);
        if (s < titles.size()) {
            EXPECT_EQ(scheme.Header.Title, titles[s]);
        }
        EXPECT_EQ(FindSchemeByTitle(t, scheme.Header.Title), content.SchemeNos[s]);
        // Stop fades it out over a few seconds rather than cutting it.
        EXPECT_GE(scheme.Settings.FadeOut, 2000) << scheme.Header.Title;
        EXPECT_LE(scheme.Settings.FadeOut, 10000) << scheme.Header.Title;
        EXPECT_GE(scheme.Entries.size(), 5u) << scheme.Header.Title;
        EXPECT_LE(scheme.Entries.size(), 9u) << scheme.Header.Title;
        int beds = 0, varied = 0, away = 0;
        for (const TSchemePackageEntry& row : scheme.Entries) {
            const TKitSound* sound = Find(row.SampleName);
            ASSERT_NE(sound, nullptr) << row.SampleName;
            EXPECT_EQ(row.Freq == 100, sound->Loops) << scheme.Header.Title << ": " << row.SampleName;
            beds += sound->Loops;
            const TRowVariation& v = row.Variation;
            varied += !sound->Loops && (v.Timing != TRowTiming::Loop || row.Randomize) && v.VolumeSpread > 0;
            away += std::hypot(row.CoordX, row.CoordZ) >= 2;
            EXPECT_EQ(KeptInRange(v), v) << scheme.Header.Title << ": " << row.SampleName;
            patterns.insert(row.Pattern);
        }
        EXPECT_GE(beds, 1) << scheme.Header.Title;
        EXPECT_GE(varied, 3) << scheme.Header.Title;
        EXPECT_GE(away, 3) << scheme.Header.Title;
    }
    EXPECT_GE(patterns.size(), 3u); // none, circles and passes among them
    // Every bed plays endless; every other row holds all the takes of its
    // sound, in the kit's order.
    size_t withTakes = 0;
    for (int32_t schemeNo : content.SchemeNos)
        for (const TRowTakes& row : RowsOf(schemeNo)) {
            const TKitSound* first = Find(row.Takes.at(0));
            ASSERT_NE(first, nullptr) << row.Takes.at(0);
            EXPECT_EQ(row.Endless, first->Loops) << first->Name;
            std::vector<std::string> expected;
            for (const TKitSound* take : TakesOf(first->Takes))
                expected.push_back(take->Name);
            EXPECT_EQ(row.Takes, expected);
            withTakes += row.Takes.size() >= 3;
        }
    EXPECT_GE(withTakes, 12u);
    // Every SchemeData row is a starter sound's.
    t.tblData->SetFiltered(false);
    t.tblData->ForEachRow([&](const TRowView& row) {
        EXPECT_TRUE(starterSounds.count(static_cast<int32_t>(row.Integer(t.tblData->ColumnIndex("SoundNo")))));
    });
}

TEST_F(TStarterContentTest, AddedAgainAddsNothingAndTouchesNothingElse)
{
    FillOwnLibrary();
    const TBookmark current = Tables.tblSchemes->GetBookmark();
    std::map<std::string, std::string> before;
    std::map<std::string, int64_t> last;
    for (const char* table : TableNames) {
        before[table] = Dump(table);
        last[table] = LastRecordNo(table);
    }

    const TStarterContent first = AddStarterContent(Tables, Kit());
    std::map<std::string, std::string> once;
    for (const char* table : TableNames)
        once[table] = Dump(table);
    const TStarterContent second = AddStarterContent(Tables, Kit());

    EXPECT_EQ(first.SoundNos.size(), Kit().size());
    EXPECT_EQ(first.SchemeNos.size(), StarterSchemeTitles().size());
    EXPECT_EQ(second.CategoryNo, first.CategoryNo);
    EXPECT_TRUE(second.SoundNos.empty());
    EXPECT_TRUE(second.SchemeNos.empty());
    EXPECT_EQ(Tables.tblSchemes->GetBookmark().RecordNo, current.RecordNo); // the open scheme stays current
    for (const char* table : TableNames) {
        EXPECT_EQ(Dump(table, last[table]), before[table]) << table << " changed";
        EXPECT_EQ(Dump(table), once[table]) << table << " changed the second time";
    }
}

// A library given the starter content by an older kit: some of today's
// sounds missing, an ambitone from before takes, another deleted. Added
// again: the missing sounds, the remade ambitone beside the old one and the
// deleted one; what is there is used as it is.
TEST_F(TStarterContentTest, AnOlderLibraryGetsWhatItLacks)
{
    const TStarterContent first = AddStarterContent(Tables, Kit());
    const int32_t nightGarden = FindSchemeByTitle(Tables, "Night Garden");
    const int32_t seashore = FindSchemeByTitle(Tables, "Seashore at Dawn");
    Tables.Database.Exec("DELETE FROM rowtakes WHERE SoundNo IN (SELECT RecordNo FROM soundcatalog WHERE Name IN "
                         "('Fan', 'Blackbird 2'))");
    Tables.Database.Exec("DELETE FROM soundcatalog WHERE Name IN ('Fan', 'Blackbird 2')");
    Tables.Database.Exec("DELETE FROM rowtakes WHERE RowNo IN (SELECT RecordNo FROM schemedata WHERE SchemeNo = " +
                         std::to_string(nightGarden) + ")");
    Tables.Database.Exec("UPDATE schemedata SET Endless = NULL WHERE SchemeNo = " + std::to_string(nightGarden));
    Tables.Database.Exec("DELETE FROM schemedata WHERE SchemeNo = " + std::to_string(seashore));
    Tables.Database.Exec("DELETE FROM schemes WHERE RecordNo = " + std::to_string(seashore));
    for (TTable* table : Tables.All())
        table->Refresh();
    const std::string oldRows = Dump("schemedata");
    const int64_t lastRow = LastRecordNo("schemedata");

    const TStarterContent again = AddStarterContent(Tables, Kit());

    EXPECT_EQ(again.CategoryNo, first.CategoryNo);
    std::set<std::string> added;
    for (int32_t soundNo : again.SoundNos) {
        Tables.tblSounds->GotoBookmark(TBookmark{soundNo});
        added.insert(Tables.tblSoundsName->AsString());
        EXPECT_EQ(Tables.tblSoundsCategory->AsInteger(),
                  FindCategoryPath(Tables, "Starter Sounds/" + Find(Tables.tblSoundsName->AsString())->Category));
    }
    EXPECT_EQ(added, (std::set<std::string>{"Blackbird 2", "Fan"}));
    ASSERT_EQ(again.SchemeNos.size(), 2u);
    EXPECT_EQ(ReadStoredScheme(Tables, again.SchemeNos[0]).Header.Title, "Night Garden");
    EXPECT_EQ(ReadStoredScheme(Tables, again.SchemeNos[1]).Header.Title, "Seashore at Dawn");
    EXPECT_EQ(Dump("schemedata", lastRow), oldRows); // the old "Night Garden" is kept as it was
    // The remade ambitones play the sounds that were there, and the new ones.
    std::set<int64_t> played;
    for (int32_t schemeNo : again.SchemeNos)
        for (const TRowTakes& row : RowsOf(schemeNo))
            for (const std::string& take : row.Takes)
                played.insert(Ints("SELECT count(*) FROM soundcatalog WHERE Name = '" + take + "'").at(0));
    EXPECT_EQ(played, std::set<int64_t>{1}); // every take's name once in the library
    EXPECT_EQ(Count("soundcatalog"), static_cast<int64_t>(Kit().size()));
    EXPECT_EQ(Count("soundcategory"), 7);
}

// Two ways to fail after the sounds are in: the store refuses the first
// ambitone row, or the kit lacks a sound an ambitone plays.
TEST_F(TStarterContentTest, AFailureHalfWayLeavesNothingBehind)
{
    FillOwnLibrary();
    std::map<std::string, std::string> before;
    for (const char* table : TableNames)
        before[table] = Dump(table);
    std::vector<TKitSound> withoutOwl;
    for (const TKitSound& sound : Kit())
        if (sound.Takes != "Owl")
            withoutOwl.push_back(sound);
    const std::function<void()> failures[] = {
        [&] { AddStarterContent(Tables, withoutOwl); },
        [&] {
            Tables.Database.Exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON schemedata BEGIN SELECT RAISE(ABORT, 'no'); END");
            AddStarterContent(Tables, Kit());
        },
    };
    for (const auto& fail : failures) {
        EXPECT_ANY_THROW(fail());
        for (const char* table : TableNames)
            EXPECT_EQ(Dump(table), before[table]) << table;
        EXPECT_EQ(Tables.tblSounds->RecordCount(), 1);
        EXPECT_EQ(Tables.tblCategory->RecordCount(), 1);
    }
}

} // namespace
