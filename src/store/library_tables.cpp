/*
 * Owns the program's six record-store tables over one TDatabase, together with the field pointers
 * through which the rest of the program reads them. The constructor builds the table objects and
 * their links before any store is open: SchemeData is filtered, and MusicPlayList follows
 * PlayListNames as its master and looks up scheme names in Schemes. Open points the database at a
 * data directory, creates the tables for a new store, upgrades the store, then opens the tables
 * and rebinds the field pointers. Close posts a pending Schemes edit and closes every table.
 * ReplaceSound rewrites one sound's blob, either whole or streamed in pieces within one
 * transaction.
 */
#include "store/library_tables.h"

#include "store/data_directory.h"
#include "store/database.h"
#include "store/edit_scope.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

TLibraryTables::TLibraryTables()
{
    // The table objects and their settings exist before the store opens,
    // so that whoever uses them can hang events on them first.
    tblSchemes = std::make_unique<TTable>(Database, "Schemes");
    tblData = std::make_unique<TTable>(Database, "SchemeData");
    tblSounds = std::make_unique<TTable>(Database, "SoundCatalog");
    tblCategory = std::make_unique<TTable>(Database, "SoundCategory");
    tblPlayList = std::make_unique<TTable>(Database, "PlayListNames");
    tblSongs = std::make_unique<TTable>(Database, "MusicPlayList");
    tblData->SetFiltered(true);
    tblSongs->SetIndexName("PlayList");
    tblSongs->SetMaster(tblPlayList.get(), "RecordNo", "PlayListNo");
    tblSongs->AddLookupField("SchemeLookup", "SchemeNo", *tblSchemes, "RecordNo", "Name");
}

TLibraryTables::~TLibraryTables() = default;

std::array<TTable*, 6> TLibraryTables::All() const
{
    return {tblSchemes.get(), tblData.get(), tblSounds.get(), tblCategory.get(), tblPlayList.get(), tblSongs.get()};
}

void TLibraryTables::Open(const std::filesystem::path& dataDirectory)
{
    // Disconnecting first closes a store that is already open, along with its registered tables,
    // before the directory changes.
    Database.Disconnect();
    Database.SetDirectory(dataDirectory);
    EnsureDirectory(dataDirectory);
    // A store lacking Schemes counts as new, and m_created records this.
    m_created = !Database.TableExists("Schemes");
    if (m_created)
        CreateTables(Database);
    // Runs for new and existing stores alike.
    UpgradeStore(Database);
    for (TTable* table : All()) {
        table->Open();
        // Binding after each open leaves the pointers of tables not yet open null; the pass after
        // the sixth table binds all of them.
        BindFieldObjects();
    }
}

void TLibraryTables::Close()
{
    // Only a pending Schemes edit is posted; the other tables are closed as they stand.
    if (tblSchemes->Active() && tblSchemes->IsEditing())
        tblSchemes->Post();
    for (TTable* table : All())
        table->Close();
}

void TLibraryTables::BindFieldObjects()
{
    // A pointer stays null while its table is closed, so the display settings below are applied
    // only to fields that were found.
    auto bind = [](TTable& table, const char* name) -> TField* {
        return table.Active() ? table.FindField(name) : nullptr;
    };
    tblSchemesRecordNo = bind(*tblSchemes, "RecordNo");
    tblSchemesName = bind(*tblSchemes, "Name");
    if (tblSchemesName)
        tblSchemesName->SetDisplayWidth(250);
    tblSchemesLoopPeriod = bind(*tblSchemes, "LoopPeriod");
    tblSchemesVolume = bind(*tblSchemes, "Volume");
    tblDataRecordNo = bind(*tblData, "RecordNo");
    tblDataSchemeNo = bind(*tblData, "SchemeNo");
    tblDataSoundNo = bind(*tblData, "SoundNo");
    tblDataFreq = bind(*tblData, "Freq");
    tblDataRandomize = bind(*tblData, "Randomize");
    tblDataCoordX = bind(*tblData, "CoordX");
    tblDataCoordY = bind(*tblData, "CoordY");
    tblDataCoordZ = bind(*tblData, "CoordZ");
    tblDataPattern = bind(*tblData, "Pattern");
    tblDataPatternSpeed = bind(*tblData, "PatternSpeed");
    tblDataRepeat = bind(*tblData, "Repeat");
    tblDataRepeatPatten = bind(*tblData, "RepeatPatten");
    tblDataReversePattern = bind(*tblData, "ReversePattern");
    tblSoundsRecordNo = bind(*tblSounds, "RecordNo");
    tblSoundsCategory = bind(*tblSounds, "Category");
    tblSoundsName = bind(*tblSounds, "Name");
    tblSoundsSound = bind(*tblSounds, "Sound");
    tblCategoryRecordNo = bind(*tblCategory, "RecordNo");
    tblCategoryParentNo = bind(*tblCategory, "ParentNo");
    tblCategoryName = bind(*tblCategory, "Name");
    tblPlayListRecordNo = bind(*tblPlayList, "RecordNo");
    tblPlayListName = bind(*tblPlayList, "Name");
    if (tblPlayListName)
        tblPlayListName->SetSize(30); // the play list's field object is narrower than its column
    tblSongsRecordNo = bind(*tblSongs, "RecordNo");
    tblSongsPlayListNo = bind(*tblSongs, "PlayListNo");
    tblSongsMusicPath = bind(*tblSongs, "MusicPath");
    if (tblSongsMusicPath)
        tblSongsMusicPath->SetDisplayLabel("Music");
    tblSongsSchemeNo = bind(*tblSongs, "SchemeNo");
    tblSongsSchemeLookup = bind(*tblSongs, "SchemeLookup");
    if (tblSongsSchemeLookup)
        tblSongsSchemeLookup->SetDisplayLabel("Scheme");
}

void TLibraryTables::ReplaceSound(TBookmark sound, const std::vector<uint8_t>& image)
{
    tblSounds->GotoBookmark(sound);
    TEditScope edit(*tblSounds, TEditScope::Edit);
    tblSounds->WriteBlob("Sound", image);
    edit.Post();
}

void TLibraryTables::ReplaceSound(TBookmark sound, uint64_t size,
                                  const std::function<void(uint64_t offset, uint8_t* out, size_t size)>& read)
{
    // Pieces of 1 MiB: a 2.5 MiB sound is read as 1 MiB, 1 MiB and 0.5 MiB at offsets 0, 1048576
    // and 2097152.
    constexpr uint64_t pieceBytes = uint64_t{1} << 20;
    // Freeing the old blob walks all of its pages: through the memory map
    // they would stay resident while it lasts, so the map is given up
    // meanwhile and back afterwards.
    int64_t mapSize = 0;
    sqlite3_exec(
        Database.Handle(), "PRAGMA mmap_size",
        [](void* out, int, char** values, char**) {
            *static_cast<int64_t*>(out) = values[0] ? std::stoll(values[0]) : 0;
            return 0;
        },
        &mapSize, nullptr);
    if (mapSize > 0)
        Database.Exec("PRAGMA mmap_size=0");
    struct TRestoreMap {
        TDatabase& Db;
        int64_t Size;
        // A destructor must not throw, so a failed restore is ignored. Because restoreMap is
        // declared outside the try, the map returns only after the transaction has been committed
        // or rolled back.
        ~TRestoreMap()
        {
            try {
                if (Size > 0)
                    Db.Exec("PRAGMA mmap_size=" + std::to_string(Size));
            } catch (...) {
            }
        }
    } restoreMap{Database, mapSize};
    try {
        TStoreTransaction transaction(Database);
        tblSounds->GotoBookmark(sound);
        {
            TEditScope edit(*tblSounds, TEditScope::Edit);
            // Incremental blob writes cannot change a blob's length, so the blob is first given
            // its full size in zeros within the same transaction. With a size of 0 the loop below
            // never runs.
            tblSounds->WriteZeroBlob("Sound", static_cast<int64_t>(size));
            edit.Post();
        }
        {
            // Closed before the commit, which no open blob may outlast.
            TBlobWriter writer = tblSounds->OpenBlobWriter("Sound");
            std::vector<uint8_t> piece(static_cast<size_t>(std::min(size, pieceBytes)));
            for (uint64_t at = 0; at < size;) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
                // The callback must fill exactly take bytes of the source, starting at offset at.
                read(at, piece.data(), take);
                writer.Write(piece.data(), take);
                at += take;
            }
        }
        transaction.Commit();
    } catch (...) {
        // The table shows again what the file holds.
        try {
            // A failed refresh is ignored so that the caller sees the original exception, rethrown
            // below.
            tblSounds->Refresh();
        } catch (...) {
        }
        throw;
    }
}
