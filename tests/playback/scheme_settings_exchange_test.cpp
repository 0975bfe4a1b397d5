// An ambitone's room and fades between record stores: an export carries
// them, an import stores them on the new Schemes row, and packages and
// stores made before them give the defaults.
#include "exchange/package_exchange.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "store/table.h"
#include "support/row_variation_sample.h"

#include "scheme_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class SchemeSettingsExchange : public ::testing::Test {
protected:
    // A new store with every table.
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

    // Imports the package into a new store; the new scheme's settings, and
    // its first row's variation (the defaults without rows), as the session
    // would read them.
    std::pair<TSchemeSettings, TRowVariation> Imported(const fs::path& package)
    {
        TLibraryTables tables;
        tables.Open(NewStore("to-" + package.stem().string()));
        TPackageFileSource source(package.string());
        TSchemePackageReader reader(source);
        const int32_t schemeNo = ImportSchemeIntoStore(tables, reader).SchemeNo;
        EXPECT_EQ(tables.tblSchemesRecordNo->AsInteger(), schemeNo) << "the cursor is on the new scheme";
        TRowVariation variation;
        if (!tables.tblData->IsEmpty()) {
            tables.tblData->First();
            variation = ReadRowVariation(*tables.tblData);
        }
        return {ReadSchemeSettings(*tables.tblSchemes), variation};
    }

private:
    TScratchDir m_dir{"scheme-settings"};
};

TEST_F(SchemeSettingsExchange, TheRoomAndFadesGoFromOneStoreToAnother)
{
    const struct {
        const char* Name;
        TSchemeSettings Settings;
        bool Varied; // the row's variation settings travel before them
    } cases[] = {
        {"cave", {TRoom::Cave, 1500, 3000}, false},
        {"underwater", {TRoom::Underwater, 0, MaxFadeMs}, true},
        {"varied", {}, true}, // as a package written before the settings existed
        {"plain", {}, false},
    };
    const fs::path from = NewStore("from");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path package = File(std::string(c.Name) + ".amx");
        {
            TLibraryTables tables;
            tables.Open(from);
            TDatabase& db = tables.Database;
            const int schemeNo = AddScheme(db, c.Name, 60);
            const std::vector<int> rows = AddRows(db, schemeNo, {{0, 50}});
            tables.tblSchemes->Refresh();
            tables.tblData->Refresh();
            tables.tblSchemes->GotoBookmark(TBookmark{schemeNo});
            {
                TEditScope edit(*tables.tblSchemes, TEditScope::Edit);
                WriteSchemeSettings(*tables.tblSchemes, c.Settings);
                edit.Post();
            }
            if (c.Varied) {
                tables.tblData->GotoBookmark(TBookmark{rows[0]});
                TEditScope edit(*tables.tblData, TEditScope::Edit);
                WriteRowVariation(*tables.tblData, SomeVariation());
                edit.Post();
            }
            WriteStoredSchemeFile(tables, schemeNo, package.string());
        }
        const std::vector<uint8_t> content = ReadPackageContent(package.string());
        const std::vector<uint8_t> image = ToneImage(300, 0.5);
        const size_t plain = SchemePackageHeaderSize + SchemePackageEntrySize + image.size() +
                             (c.Varied ? SchemeVariationHeaderSize + SchemeVariationRecordSize : 0);
        EXPECT_EQ(content.size() == plain, c.Settings == TSchemeSettings{})
            << "a scheme with the default settings is written as before they existed";
        const auto [settings, variation] = Imported(package);
        EXPECT_EQ(settings, c.Settings);
        EXPECT_EQ(variation, c.Varied ? SomeVariation() : TRowVariation{});
    }
}

// What a package carries is stored within the settings' limits.
TEST_F(SchemeSettingsExchange, AnImportKeepsTheSettingsWithinTheirLimits)
{
    const fs::path package = File("wild.amx");
    {
        TSchemePackageWriter writer(package.string());
        writer.WriteHeader({"Wild", 0, 60});
        writer.SetSettings({static_cast<TRoom>(RoomCount), -5, MaxFadeMs + 1});
        writer.Close();
    }
    EXPECT_EQ(Imported(package).first, (TSchemeSettings{TRoom::None, 0, MaxFadeMs}));
}

// A store made before the settings gains their columns on open; its
// schemes read the defaults, and take settings from then on.
TEST_F(SchemeSettingsExchange, AStoreMadeBeforeTheSettingsGainsTheirColumns)
{
    const fs::path data = NewStore("old");
    {
        TDatabase db;
        db.SetDirectory(data);
        ASSERT_EQ(sqlite3_exec(db.Handle(),
                               "DROP TABLE schemes;"
                               "CREATE TABLE schemes (RecordNo INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " Name VARCHAR(250), LoopPeriod INTEGER, Volume INTEGER);"
                               "INSERT INTO schemes (Name, LoopPeriod, Volume) VALUES ('Old', 90, 100);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db.Handle());
    }
    const TSchemeSettings cave{TRoom::Cave, 250, 4000};
    {
        TLibraryTables tables;
        tables.Open(data);
        tables.tblSchemes->First();
        EXPECT_EQ(tables.tblSchemesLoopPeriod->AsInteger(), 90);
        EXPECT_EQ(ReadSchemeSettings(*tables.tblSchemes), TSchemeSettings{});
        TEditScope edit(*tables.tblSchemes, TEditScope::Edit);
        WriteSchemeSettings(*tables.tblSchemes, cave);
        edit.Post();
    }
    TLibraryTables tables;
    tables.Open(data);
    tables.tblSchemes->First();
    EXPECT_EQ(ReadSchemeSettings(*tables.tblSchemes), cave);
}

} // namespace
