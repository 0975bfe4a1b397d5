// The starter content in a real record store: the category tree, the
// sounds, the ambitones with their rows and variation; added again, a second
// copy and nothing else; failing half way, nothing at all.
#include "kit/kit_test_support.h"

#include "exchange/package_exchange.h"
#include "exchange/starter_content.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"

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

constexpr std::array<const char*, 6> TableNames = {"musicplaylist", "playlistnames", "schemedata",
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
    EXPECT_EQ(Count("soundcategory"), 6); // the top and five families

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
    // Every SchemeData row is a starter sound's.
    t.tblData->SetFiltered(false);
    t.tblData->ForEachRow([&](const TRowView& row) {
        EXPECT_TRUE(starterSounds.count(static_cast<int32_t>(row.Integer(t.tblData->ColumnIndex("SoundNo")))));
    });
}

TEST_F(TStarterContentTest, AddedTwiceMakesTwoCopiesAndTouchesNothingElse)
{
    FillOwnLibrary();
    const TBookmark current = Tables.tblSchemes->GetBookmark();
    std::map<std::string, std::string> before;
    std::map<std::string, int64_t> last, beforeCount;
    for (const char* table : TableNames) {
        before[table] = Dump(table);
        last[table] = LastRecordNo(table);
        beforeCount[table] = Count(table);
    }

    const TStarterContent first = AddStarterContent(Tables, Kit());
    const TStarterContent second = AddStarterContent(Tables, Kit());

    EXPECT_NE(first.CategoryNo, second.CategoryNo);
    EXPECT_EQ(first.SoundNos.size(), second.SoundNos.size());
    EXPECT_EQ(first.SchemeNos.size(), second.SchemeNos.size());
    EXPECT_EQ(Tables.tblSchemes->GetBookmark().RecordNo, current.RecordNo); // the open scheme stays current
    // The rows of each copy: a category per family and the top one, the
    // sounds, the ambitones and their rows.
    int64_t rows = 0;
    for (int32_t schemeNo : first.SchemeNos)
        rows += static_cast<int64_t>(SoundsOf(schemeNo).size());
    const std::map<std::string, int64_t> added = {{"musicplaylist", 0},
                                                  {"playlistnames", 0},
                                                  {"schemedata", 2 * rows},
                                                  {"schemes", 2 * static_cast<int64_t>(first.SchemeNos.size())},
                                                  {"soundcatalog", 2 * static_cast<int64_t>(Kit().size())},
                                                  {"soundcategory", 2 * 6}};
    for (const char* table : TableNames) {
        EXPECT_EQ(Dump(table, last[table]), before[table]) << table << " changed";
        EXPECT_EQ(Count(table), beforeCount[table] + added.at(table)) << table;
    }
    // Each copy's ambitones play its own sounds.
    for (const TStarterContent* copy : {&first, &second}) {
        const std::set<int64_t> own(copy->SoundNos.begin(), copy->SoundNos.end());
        for (int32_t schemeNo : copy->SchemeNos)
            for (int64_t soundNo : SoundsOf(schemeNo))
                EXPECT_TRUE(own.count(soundNo)) << "scheme " << schemeNo << " plays sound " << soundNo;
    }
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
        if (sound.Name != "Owl")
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
