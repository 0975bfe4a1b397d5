/*
 * Moves schemes and categories between the library store and package files. Export reads a
 * scheme's rows with ReadStoredRows, numbers every sample it carries with ResolveTakes (the
 * entries' images first, then one take image per further sound), and hands each blob to a package
 * writer in pieces through PassSoundBlob, so only ReadStoredScheme loads images into memory.
 * Import first checks disk room, then inside InOneTransaction appends the scheme, one sound per
 * image through AppendSound, the SchemeData rows, and finally the trailer's settings and takes;
 * large imports are then checkpointed. Category export flattens a subtree depth first, and
 * category import relies on each node's parent coming before it.
 */
#include "exchange/package_exchange.h"
#include "exchange/keep_cursor.h"

#include "playback/playback_row.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace {

// Rounds up to whole mebibytes by adding 2^20 - 1 before shifting right by 20: 1 byte gives "1
// MB", 1048576 gives "1 MB", 1048577 gives "2 MB", and 0 gives "0 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// A new SoundCatalog row whose Sound is the `size` bytes `pass` hands on:
// stored as zeros first, then written in place piece by piece.
int32_t AppendSound(TLibraryTables& t, const std::string& name, int32_t category, uint32_t size,
                    const std::function<void(const TPieceSink&)>& pass)
{
    // Refused by name before anything of it is stored: the store would only
    // say that a blob is too big.
    if (int64_t(size) > t.tblSounds->MaxBlobSize())
        throw EPackageRoomError("The sample \"" + name + "\" holds " + Megabytes(size) +
                                "; the library keeps samples of at most " +
                                std::to_string(t.tblSounds->MaxBlobSize() >> 20) + " MB.");
    {
        // The whole blob is stored as zeros within the append scope, which closes before the
        // writer below opens, so the bytes are written into a row that is already posted.
        TEditScope append(*t.tblSounds, TEditScope::Append);
        t.tblSoundsName->SetAsString(name);
        t.tblSoundsCategory->SetAsInteger(category);
        t.tblSounds->WriteZeroBlob("Sound", size);
        append.Post();
    }
    // Opened on the row just posted. If `pass` throws, that row stays with its zeros, but both
    // callers run inside InOneTransaction, which commits only when the whole import returns.
    TBlobWriter writer = t.tblSounds->OpenBlobWriter("Sound");
    pass([&writer](std::span<const uint8_t> piece) { writer.Write(piece.data(), piece.size()); });
    // The new row's record number, read from the cursor, which is still on the appended row.
    return t.tblSoundsRecordNo->AsInteger();
}


// The sink, telling the progress after each piece, so that a long image
// can be stopped part way.
TPieceSink Reported(const TPieceSink& sink, const TExchangeProgress& progress, int index, const std::string& name)
{
    // Without a progress callback, the sink is passed on unwrapped.
    if (!progress)
        return sink;
    // Captures the sink, the callback and the name by reference, so the returned sink may only be
    // used while they live. The callers use it only within the PassImage or PassBlob call that
    // receives it. Progress is reported after each piece is written, with the same index and name
    // every time.
    return [&sink, &progress, index, &name](std::span<const uint8_t> piece) {
        sink(piece);
        progress(index, name);
    };
}

// A large import's pages leave the write-ahead log for the file at once:
// left there, they would hold the disk twice until SQLite next checkpoints.
void CheckpointLargeImport(TLibraryTables& tables, uint64_t contentSize)
{
    // Runs only after the transaction has committed. Failed imports never get here, because the
    // error goes on out of InOneTransaction.
    if (contentSize >= CheckpointAfterBytes)
        tables.Database.Checkpoint();
}

// Empty names between slashes are kept: "a//b" gives "a", "", "b", and "/a" gives "", "a". A
// trailing slash adds nothing ("a/" gives "a"), and an empty path gives no names at all.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> names;
    std::string name;
    std::istringstream in(path);
    while (std::getline(in, name, '/'))
        names.push_back(name);
    return names;
}

} // namespace

// ----- room for an import

uint64_t FileSystemFreeSpace(const std::filesystem::path& directory)
{
    // Zero-initialised, so nothing is read from an uninitialised struct. A failing statvfs throws
    // rather than reporting zero free bytes.
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0)
        throw EPackageRoomError("Cannot read the free space of " + directory.string());
    // Blocks available to unprivileged processes times the fragment size, which is what statvfs
    // defines as usable space.
    return uint64_t{fs.f_bavail} * fs.f_frsize;
}

void CheckRoomForContent(uint64_t contentSize, uint64_t freeBytes)
{
    // The margin is a tenth of the free space, but never less than 256 MiB. With 10 GiB free the
    // margin is 1 GiB, so a 2 GiB package (needing 4 GiB) passes. With 1 GiB free the margin is
    // 256 MiB, so a 400 MiB package needs 800 MiB, which is more than the 768 MiB left, and the
    // call throws.
    const uint64_t margin = std::max<uint64_t>(freeBytes / 10, uint64_t{256} << 20);
    // The log holds every written page again until it is checkpointed.
    const uint64_t needed = 2 * contentSize;
    // freeBytes is compared with the margin first, so the unsigned subtraction never wraps when
    // less than the margin is free.
    if (freeBytes >= margin && needed <= freeBytes - margin)
        return;
    throw EPackageRoomError("There is not enough free disk space for this import: the package holds " +
                            Megabytes(contentSize) + ", which takes " + Megabytes(needed) +
                            " while the library writes it, and " + Megabytes(freeBytes) +
                            " are free where the library is kept.");
}

// ----- schemes

int32_t FindSchemeByTitle(TLibraryTables& tables, const std::string& title)
{
    // Walks every scheme row and keeps the lowest record number whose name equals the title
    // exactly. With matches at rows 7 and 3 it answers 3; with no match it answers 0.
    TTable& schemes = *tables.tblSchemes;
    const int name = schemes.ColumnIndex("Name");
    int64_t found = 0;
    schemes.ForEachRow([&](const TRowView& row) {
        const int64_t recordNo = row.Bookmark().RecordNo;
        if (row.Text(name) == title && (found == 0 || recordNo < found))
            found = recordNo;
    });
    return static_cast<int32_t>(found);
}

// Gives each entry's Takes as image indices and returns the sounds that need take images of their
// own. Suppose entries play sounds 5, 8, 5: imageOf is then {5→0, 8→1}. A take of sound 8 reuses
// image 1. A take of sound 9 gets index 3 (3 entries + 0 take sounds), and 9 is appended to the
// result; a second take of sound 9 reuses index 3. Each entry's Takes is cleared first, up to the
// shorter of entries and extraTakes.
std::vector<int32_t> ResolveTakes(TLibraryTables& tables, const std::vector<int32_t>& soundNos,
                                  const std::vector<std::vector<TRowTake>>& extraTakes,
                                  std::vector<TSchemePackageEntry>& entries)
{
    // A sample is carried once: as the first entry that plays it, else as
    // one take image however many takes use it.
    std::map<int32_t, uint32_t> imageOf;
    for (size_t i = 0; i < soundNos.size(); ++i)
        imageOf.emplace(soundNos[i], static_cast<uint32_t>(i));
    std::vector<int32_t> takeSounds;
    TTable& sounds = *tables.tblSounds;
    for (size_t i = 0; i < entries.size() && i < extraTakes.size(); ++i) {
        entries[i].Takes.clear();
        for (const TRowTake& take : extraTakes[i]) {
            const TBookmark sound{take.SoundNo};
            if (!sound.IsValid() || !sounds.BookmarkValid(sound))
                continue; // a take whose sample is gone plays nothing
            const auto next = static_cast<uint32_t>(soundNos.size() + takeSounds.size());
            // emplace leaves an existing mapping untouched, so a sound already carried by an entry
            // or an earlier take is never given a second image.
            const auto [at, added] = imageOf.emplace(take.SoundNo, next);
            if (added)
                takeSounds.push_back(take.SoundNo);
            entries[i].Takes.push_back({at->second, take.Weight});
        }
    }
    return takeSounds;
}

namespace {

// The scheme's header and entries as ReadStoredScheme gives them; with
// `images`, each entry's image too; per entry its sound in soundNos.
TStoredScheme ReadStoredRows(TLibraryTables& tables, int32_t schemeNo, bool images, std::vector<int32_t>& soundNos)
{
    TTable& schemes = *tables.tblSchemes;
    TTable& data = *tables.tblData;
    TTable& sounds = *tables.tblSounds;
    // Both cursors are restored by the guards. The SchemeData filter is saved and restored by hand
    // below, on both the normal and the failing path.
    TKeepCursor keepSchemes(schemes), keepSounds(sounds);
    schemes.GotoBookmark(TBookmark{schemeNo});
    TStoredScheme scheme;
    std::vector<std::vector<TRowTake>> extraTakes; // per entry
    scheme.Header.Title = tables.tblSchemesName->AsString();
    scheme.Header.LoopLength = tables.tblSchemesLoopPeriod->AsInteger();
    scheme.Settings = ReadSchemeSettings(schemes);
    const int loop = scheme.Header.LoopLength;

    const std::string filter = data.Filter();
    const bool filtered = data.Filtered();
    data.SetFilter("SchemeNo = " + std::to_string(schemeNo));
    data.SetFiltered(true);
    try {
        for (data.First(); !data.IsEmpty() && !data.Eof(); data.Next()) {
            // Rows whose sound is gone are skipped, which keeps the three lists aligned: entry i,
            // soundNos[i] and, with images, Images[i].
            const TBookmark sound{tables.tblDataSoundNo->AsInteger()};
            if (!sound.IsValid() || !sounds.BookmarkValid(sound))
                continue; // the window drops such a row when it opens the scheme
            sounds.GotoBookmark(sound);
            TSchemePackageEntry entry;
            entry.SampleName = tables.tblSoundsName->AsString();
            // Freq is not copied as stored. It is re-derived from its slider position through the
            // period for this loop length.
            const int slider = SliderFromStoredFreq(tables.tblDataFreq->AsInteger());
            entry.Freq = StoredFreq(PeriodFromSlider(slider, loop), loop, slider);
            entry.Randomize = tables.tblDataRandomize->AsBoolean();
            entry.CoordX = static_cast<float>(tables.tblDataCoordX->AsFloat());
            entry.CoordY = static_cast<float>(tables.tblDataCoordY->AsFloat());
            entry.CoordZ = static_cast<float>(tables.tblDataCoordZ->AsFloat());
            entry.Repeat = static_cast<uint16_t>(tables.tblDataRepeat->AsInteger());
            entry.RepeatPatten = static_cast<uint16_t>(tables.tblDataRepeatPatten->AsInteger());
            entry.Pattern = tables.tblDataPattern->AsInteger();
            entry.PatternSpeed = tables.tblDataPatternSpeed->AsInteger();
            entry.ReversePattern = tables.tblDataReversePattern->AsBoolean();
            entry.Variation = ReadRowVariation(data);
            entry.TakeSettings = ReadRowTakeSettings(data);
            std::vector<TRowTake> takes = ReadRowTakes(data);
            // The first take of ReadRowTakes is the row's own sample and gives the entry's weight;
            // only the rest become extra takes. This relies on the list never being empty.
            entry.TakeWeight = takes.front().Weight;
            extraTakes.emplace_back(takes.begin() + 1, takes.end());
            scheme.Entries.push_back(std::move(entry));
            soundNos.push_back(static_cast<int32_t>(sound.RecordNo));
            if (images)
                scheme.Images.push_back(sounds.ReadBlob("Sound"));
        }
    } catch (...) {
        data.SetFilter(filter);
        data.SetFiltered(filtered);
        throw;
    }
    data.SetFilter(filter);
    data.SetFiltered(filtered);
    // Runs after the filter is restored. Take numbering uses only the entries that were kept.
    scheme.TakeSoundNos = ResolveTakes(tables, soundNos, extraTakes, scheme.Entries);
    for (const int32_t soundNo : scheme.TakeSoundNos) {
        sounds.GotoBookmark(TBookmark{soundNo});
        scheme.TakeImages.push_back({tables.tblSoundsName->AsString(), {}});
        // Take images go into Images after all the entries' images, matching the indices that
        // ResolveTakes gave out.
        if (images)
            scheme.Images.push_back(sounds.ReadBlob("Sound"));
    }
    // The first Entries.size() images belong to entries and the rest to take images, in the same
    // order. Without images, Images is empty and every Image is left empty.
    for (size_t i = 0; i < scheme.Images.size(); ++i) {
        if (i < scheme.Entries.size())
            scheme.Entries[i].Image = scheme.Images[i];
        else
            scheme.TakeImages[i - scheme.Entries.size()].Image = scheme.Images[i];
    }
    // Counts only the entries kept, not the rows skipped for missing sounds.
    scheme.Header.EntryCount = static_cast<int32_t>(scheme.Entries.size());
    return scheme;
}

// A sound's blob length, and its bytes in pieces.
uint32_t SoundBlobSize(TLibraryTables& tables, int32_t soundNo)
{
    TTable& sounds = *tables.tblSounds;
    // The cursor goes back where it was, so callers may call this between reads of their own.
    TKeepCursor keep(sounds);
    sounds.GotoBookmark(TBookmark{soundNo});
    return static_cast<uint32_t>(sounds.BlobSize("Sound"));
}

void PassSoundBlob(TLibraryTables& tables, int32_t soundNo, const TPieceSink& sink)
{
    TTable& sounds = *tables.tblSounds;
    TKeepCursor keep(sounds);
    sounds.GotoBookmark(TBookmark{soundNo});
    // Asks the store for pieces of 1 MiB, so no whole blob has to be held at once.
    sounds.ReadBlobPieces("Sound", size_t{1} << 20,
                          [&sink](const uint8_t* data, size_t size) { sink(std::span<const uint8_t>(data, size)); });
}

} // namespace

void AddStoredTakeImages(TLibraryTables& tables, TSchemePackageWriter& writer,
                         const std::vector<int32_t>& takeSoundNos)
{
    TTable& sounds = *tables.tblSounds;
    // Restores the sounds cursor after the loop's jumps. SoundBlobSize and PassSoundBlob each go
    // to the sound by its own number, so the pass handed to the writer does not depend on where
    // the cursor is when it runs.
    TKeepCursor keep(sounds);
    for (const int32_t soundNo : takeSoundNos) {
        sounds.GotoBookmark(TBookmark{soundNo});
        writer.AddTakeImage(tables.tblSoundsName->AsString(), SoundBlobSize(tables, soundNo),
                            [&tables, soundNo](const TPieceSink& sink) { PassSoundBlob(tables, soundNo, sink); });
    }
}

// Opens its own SchemeData table, so the window's tblData cursor and filter are untouched.
// rowNos[i] is the row of entries[i]. Rows that are missing keep the entry's take settings and
// weight, and end with no takes, because extraTakes is sized to every entry and ResolveTakes
// clears each entry's Takes.
std::vector<int32_t> ReadStoredRowTakes(TLibraryTables& tables, const std::vector<int32_t>& rowNos,
                                        const std::vector<int32_t>& soundNos, std::vector<TSchemePackageEntry>& entries)
{
    TTable data(tables.Database, "SchemeData");
    data.Open();
    std::vector<std::vector<TRowTake>> extraTakes(entries.size());
    for (size_t i = 0; i < entries.size() && i < rowNos.size(); ++i) {
        const TBookmark row{rowNos[i]};
        if (!row.IsValid() || !data.BookmarkValid(row))
            continue;
        data.GotoBookmark(row);
        entries[i].TakeSettings = ReadRowTakeSettings(data);
        const std::vector<TRowTake> takes = ReadRowTakes(data);
        entries[i].TakeWeight = takes.front().Weight;
        extraTakes[i].assign(takes.begin() + 1, takes.end());
    }
    return ResolveTakes(tables, soundNos, extraTakes, entries);
}

// The only reader here that loads every image into memory.
TStoredScheme ReadStoredScheme(TLibraryTables& tables, int32_t schemeNo)
{
    std::vector<int32_t> soundNos;
    return ReadStoredRows(tables, schemeNo, true, soundNos);
}

// Reads the rows without images and streams each blob from the store as the writer asks for it.
// soundNos[i] is the sound of Entries[i].
TSchemePackageHeader WriteStoredSchemeFile(TLibraryTables& tables, int32_t schemeNo, const std::string& path,
                                           IClock& clock)
{
    std::vector<int32_t> soundNos;
    const TStoredScheme scheme = ReadStoredRows(tables, schemeNo, false, soundNos);
    TSchemePackageWriter writer(path, clock);
    writer.WriteHeader(scheme.Header);
    writer.SetSettings(scheme.Settings);
    for (size_t i = 0; i < scheme.Entries.size(); ++i)
        writer.WriteEntry(scheme.Entries[i], SoundBlobSize(tables, soundNos[i]),
                          [&](const TPieceSink& sink) { PassSoundBlob(tables, soundNos[i], sink); });
    AddStoredTakeImages(tables, writer, scheme.TakeSoundNos);
    writer.Close();
    return scheme.Header;
}

namespace {

// The package of the entries, each written by `writeEntry`, and the take
// images after them, added by `addTakes`.
void WritePackage(const std::string& path, const TSchemePackageHeader& header, const TSchemeSettings& settings,
                  const std::vector<TSchemePackageEntry>& entries, const TExchangeProgress& progress, IClock& clock,
                  const std::function<void(TSchemePackageWriter&, size_t)>& writeEntry,
                  const std::function<void(TSchemePackageWriter&)>& addTakes)
{
    // EntryCount is always replaced by the number of entries given. Progress is reported before
    // each entry, but not for take images.
    TSchemePackageWriter writer(path, clock);
    TSchemePackageHeader written = header;
    written.EntryCount = static_cast<int32_t>(entries.size());
    writer.WriteHeader(written);
    writer.SetSettings(settings);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (progress)
            progress(static_cast<int>(i), entries[i].SampleName);
        writeEntry(writer, i);
    }
    addTakes(writer);
    writer.Close();
}

} // namespace

void WriteSchemePackageFile(const std::string& path, const TSchemePackageHeader& header,
                            const TSchemeSettings& settings, const std::vector<TSchemePackageEntry>& entries,
                            const TExchangeProgress& progress, IClock& clock,
                            const std::vector<TSchemeTakeImage>& takeImages)
{
    // Every entry and take image is written from the bytes it already holds.
    WritePackage(
        path, header, settings, entries, progress, clock,
        [&](TSchemePackageWriter& writer, size_t i) { writer.WriteEntry(entries[i]); },
        [&](TSchemePackageWriter& writer) {
            for (const TSchemeTakeImage& image : takeImages)
                writer.AddTakeImage(image);
        });
}

void WriteSchemePackageFile(const std::string& path, const TSchemePackageHeader& header,
                            const std::vector<TSchemePackageEntry>& entries, const TExchangeProgress& progress,
                            IClock& clock)
{
    // Default scheme settings, and the take images left to their default.
    WriteSchemePackageFile(path, header, TSchemeSettings{}, entries, progress, clock);
}

void WriteSchemePackageFile(TLibraryTables& tables, const std::vector<int32_t>& storedSounds, const std::string& path,
                            const TSchemePackageHeader& header, const TSchemeSettings& settings,
                            const std::vector<TSchemePackageEntry>& entries, const TExchangeProgress& progress,
                            IClock& clock, const std::vector<int32_t>& takeSoundNos)
{
    WritePackage(
        path, header, settings, entries, progress, clock,
        [&](TSchemePackageWriter& writer, size_t i) {
            // An entry without image bytes and with a nonzero stored sound is streamed from the
            // store; any other entry is written as it is. Example: with storedSounds {12} and two
            // entries, an imageless entry 0 is streamed from sound 12, while entry 1 (soundNo 0)
            // is written from its own Image.
            const int32_t soundNo = i < storedSounds.size() ? storedSounds[i] : 0;
            if (entries[i].Image.empty() && soundNo != 0)
                writer.WriteEntry(entries[i], SoundBlobSize(tables, soundNo),
                                  [&](const TPieceSink& sink) { PassSoundBlob(tables, soundNo, sink); });
            else
                writer.WriteEntry(entries[i]);
        },
        [&](TSchemePackageWriter& writer) { AddStoredTakeImages(tables, writer, takeSoundNos); });
}

namespace {

// Each imported row's settings and takes from the package's trailer,
// within their limits; rows that keep the defaults are left as they were
// appended. The new scheme's rows are walked in the order they were
// appended (a filtered table need not show a row just posted), and the
// SchemeData filter is put back as it was.
void StoreRowTrailer(TLibraryTables& t, const TSchemePackageReader& reader, const TImportedScheme& imported)
{
    const TSchemeTrailer& trailer = reader.Trailer();
    TTable& data = *t.tblData;
    const std::string filter = data.Filter();
    const bool filtered = data.Filtered();
    auto putBack = [&] {
        data.SetFilter(filter);
        data.SetFiltered(filtered);
    };
    // Limits SchemeData to the new scheme. putBack restores the caller's filter whether the loop
    // ends or throws.
    data.SetFilter("SchemeNo = " + std::to_string(imported.SchemeNo));
    data.SetFiltered(true);
    try {
        size_t index = 0;
        // Stops when the rows or the trailer's Takes run out, whichever comes first. Variations,
        // TakeSettings and TakeWeights are read at the same index.
        for (data.First(); !data.IsEmpty() && !data.Eof() && index < trailer.Takes.size(); data.Next(), ++index) {
            const TRowVariation variation = KeptInRange(trailer.Variations[index]);
            const TRowTakeSettings takeSettings = KeptInRange(trailer.TakeSettings[index]);
            const double weight = KeptWeight(trailer.TakeWeights[index]);
            // A row is edited only when something differs from the defaults it was appended with;
            // a weight of exactly 1 counts as the default.
            if (variation != TRowVariation{} || takeSettings != TRowTakeSettings{} || weight != 1) {
                TEditScope edit(data, TEditScope::Edit);
                if (variation != TRowVariation{})
                    WriteRowVariation(data, variation);
                if (takeSettings != TRowTakeSettings{})
                    WriteRowTakeSettings(data, takeSettings);
                if (weight != 1)
                    t.tblData->FieldByName("TakeWeight").SetAsFloat(weight);
                edit.Post();
            }
            std::vector<TRowTake> extra;
            for (const TSchemePackageTake& take : trailer.Takes[index])
                extra.push_back({imported.SoundNos.at(take.Image), take.Weight});
            if (!extra.empty())
                WriteExtraTakes(t.Database, t.tblDataRecordNo->AsInteger(), extra);
        }
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
}

} // namespace

TImportedScheme ImportSchemeIntoStore(TLibraryTables& tables, TSchemePackageReader& reader,
                                      const TExchangeProgress& progress, const TFreeSpaceQuery& freeSpace)
{
    // Checked before anything is written, so a package that does not fit throws EPackageRoomError
    // with the store untouched.
    CheckRoomForContent(reader.ContentSize(), freeSpace(tables.Database.Directory()));
    TLibraryTables& t = tables;
    const TSchemePackageHeader& header = reader.Header();
    // These three tables are refreshed if any step throws, so they show what the file holds again.
    TImportedScheme added = InOneTransaction(tables, {t.tblSchemes.get(), t.tblData.get(), t.tblSounds.get()}, [&] {
        TImportedScheme imported;
        {
            TEditScope append(*t.tblSchemes, TEditScope::Append);
            t.tblSchemesName->SetAsString(header.Title);
            t.tblSchemesLoopPeriod->SetAsInteger(header.LoopLength);
            append.Post();
        }
        // Read from the cursor after Post, which leaves it on the appended scheme.
        imported.SchemeNo = t.tblSchemesRecordNo->AsInteger();
        TSchemePackageEntry entry;
        while (reader.NextEntry(entry)) {
            if (progress)
                progress(reader.Index(), entry.SampleName);
            const int32_t soundNo =
                AppendSound(t, entry.SampleName, -1, reader.WaveSize(), [&](const TPieceSink& sink) {
                    reader.PassImage(Reported(sink, progress, reader.Index(), entry.SampleName));
                });
            // For entries, SoundNos and SampleNames line up with the package's entry indices; take
            // images follow them.
            imported.SoundNos.push_back(soundNo);
            imported.SampleNames.push_back(entry.SampleName);
            // The data row is appended only after its sound is fully written, so the row refers to
            // a sound that already exists.
            TEditScope append(*t.tblData, TEditScope::Append);
            t.tblDataSchemeNo->SetAsInteger(imported.SchemeNo);
            t.tblDataSoundNo->SetAsInteger(soundNo);
            t.tblDataRepeatPatten->SetAsInteger(entry.RepeatPatten);
            t.tblDataRepeat->SetAsInteger(entry.Repeat);
            // Widened from single precision.
            t.tblDataCoordZ->SetAsFloat(entry.CoordZ);
            t.tblDataCoordY->SetAsFloat(entry.CoordY);
            t.tblDataCoordX->SetAsFloat(entry.CoordX);
            t.tblDataRandomize->SetAsBoolean(entry.Randomize);
            // Stored as the package gives it, not re-derived as it is on export.
            t.tblDataFreq->SetAsInteger(entry.Freq);
            t.tblDataPattern->SetAsInteger(entry.Pattern);
            t.tblDataPatternSpeed->SetAsInteger(entry.PatternSpeed);
            t.tblDataReversePattern->SetAsBoolean(entry.ReversePattern);
            append.Post();
        }
        // The take images come after the entries' images, each a sound of
        // its own as an entry's is.
        TSchemeTakeImage image;
        while (reader.NextTakeImage(image)) {
            if (progress)
                progress(reader.Index(), image.SampleName);
            // Appended after every entry's sound, so the trailer's image indices reach take images
            // too.
            imported.SoundNos.push_back(
                AppendSound(t, image.SampleName, -1, reader.WaveSize(), [&](const TPieceSink& sink) {
                    reader.PassImage(Reported(sink, progress, reader.Index(), image.SampleName));
                }));
            imported.SampleNames.push_back(image.SampleName);
        }
        // The settings and takes come after the last image: the rows take them now.
        StoreRowTrailer(t, reader, imported);
        // Puts the schemes cursor on the new scheme before its settings are written. There is no
        // TKeepCursor here, so the schemes table is left on the new scheme.
        t.tblSchemes->GotoBookmark(TBookmark{imported.SchemeNo});
        // So do the scheme's own, last of all.
        if (reader.HasSettings()) {
            TEditScope edit(*t.tblSchemes, TEditScope::Edit);
            WriteSchemeSettings(*t.tblSchemes, reader.Settings());
            edit.Post();
        }
        return imported;
    });
    // Checkpoints after commit and only when the content reaches the threshold, using the same
    // size the room check used.
    CheckpointLargeImport(tables, reader.ContentSize());
    return added;
}

// ----- categories

int32_t FindCategoryPath(TLibraryTables& tables, const std::string& path)
{
    // Reads all categories once, sorted by record number, so among same-named siblings the lowest
    // record number wins. Top-level categories have ParentNo 0. For "Drums/Kicks", it finds
    // "Drums" under 0 (say row 4), then "Kicks" under 4 (say row 9), and answers 9. A missing part
    // gives 0, and so does an empty path.
    TTable& categories = *tables.tblCategory;
    const int name = categories.ColumnIndex("Name"), parentNo = categories.ColumnIndex("ParentNo");
    struct TRow {
        int64_t RecordNo, ParentNo;
        std::string Name;
    };
    std::vector<TRow> rows;
    categories.ForEachRow([&](const TRowView& row) {
        rows.push_back({row.Bookmark().RecordNo, row.Integer(parentNo), std::string(row.Text(name))});
    });
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.RecordNo < b.RecordNo; });
    int64_t parent = 0;
    for (const std::string& part : SplitPath(path)) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const TRow& row) { return row.ParentNo == parent && row.Name == part; });
        if (found == rows.end())
            return 0;
        parent = found->RecordNo;
    }
    return static_cast<int32_t>(parent);
}

// Flattens a category subtree in preorder. Each category carries its child count, and each sample
// carries its sound number. Rows are sorted by record number before being put into the multimaps,
// which keep equal keys in insertion order, so children come out in record order, subcategories
// before samples. An unknown categoryNo gives no nodes.
std::vector<TCategoryExportNode> ReadStoredCategory(TLibraryTables& tables, int32_t categoryNo)
{
    struct TRow {
        int64_t RecordNo, Parent;
        std::string Name;
    };
    auto read = [](TTable& table, const char* parentColumn) {
        std::vector<TRow> rows;
        const int name = table.ColumnIndex("Name"), parent = table.ColumnIndex(parentColumn);
        table.ForEachRow([&](const TRowView& row) {
            rows.push_back({row.Bookmark().RecordNo, row.Integer(parent), std::string(row.Text(name))});
        });
        std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.RecordNo < b.RecordNo; });
        return rows;
    };
    const std::vector<TRow> categories = read(*tables.tblCategory, "ParentNo");
    const std::vector<TRow> samples = read(*tables.tblSounds, "Category");
    std::multimap<int64_t, const TRow*> subCategories, filed;
    for (const TRow& row : categories)
        subCategories.emplace(row.Parent, &row);
    for (const TRow& row : samples)
        filed.emplace(row.Parent, &row);
    const auto top = std::find_if(categories.begin(), categories.end(),
                                  [&](const TRow& row) { return row.RecordNo == categoryNo; });
    if (top == categories.end())
        return {};

    // Depth first without recursion: a stack of what is still to write,
    // each category's children pushed last first. A category met twice (a
    // loop of ParentNo values) is not followed again.
    struct TPending {
        const TRow* Row;
        bool Sample;
    };
    std::vector<TCategoryExportNode> nodes;
    std::vector<TPending> pending{{&*top, false}};
    std::set<int64_t> visited;
    while (!pending.empty()) {
        const TPending next = pending.back();
        pending.pop_back();
        if (next.Sample) {
            nodes.push_back({next.Row->Name, 0, false, static_cast<int32_t>(next.Row->RecordNo)});
            continue;
        }
        std::vector<TPending> children;
        // A category reached again (a loop of ParentNo values) is still written, but with zero
        // children, so every count matches the nodes that follow it.
        if (visited.insert(next.Row->RecordNo).second) {
            const auto [subBegin, subEnd] = subCategories.equal_range(next.Row->RecordNo);
            for (auto it = subBegin; it != subEnd; ++it)
                children.push_back({it->second, false});
            const auto [sampleBegin, sampleEnd] = filed.equal_range(next.Row->RecordNo);
            for (auto it = sampleBegin; it != sampleEnd; ++it)
                children.push_back({it->second, true});
        }
        nodes.push_back({next.Row->Name, static_cast<int32_t>(children.size()), true, 0});
        // Children are pushed in reverse so the first child is popped first. Example: category 1
        // holds subcategory 2 (holding sample 10) and sample 11. The nodes come out as 1 (2
        // children), 2 (1 child), 10, 11.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nodes;
}

void WriteCategoryPackageFile(const std::string& path, const std::vector<TCategoryExportNode>& nodes,
                              TLibraryTables& tables, const TExchangeProgress& progress, IClock& clock)
{
    TCategoryPackageWriter writer(path, clock);
    // The total leaves out the top node: four nodes give 3, and no nodes give 0.
    writer.WriteNodeTotal(static_cast<int32_t>(nodes.empty() ? 0 : nodes.size() - 1));
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TCategoryExportNode& node = nodes[i];
        if (progress)
            progress(static_cast<int>(i), node.Name);
        if (node.IsCategory)
            writer.WriteNode(node.Name, node.ChildCount, true);
        else
            writer.WriteSample(node.Name, SoundBlobSize(tables, node.SoundNo),
                               [&](const TPieceSink& sink) { PassSoundBlob(tables, node.SoundNo, sink); });
    }
    writer.Close();
}

TImportedCategory ImportCategoryIntoStore(TLibraryTables& tables, TCategoryPackageReader& reader,
                                          const TExchangeProgress& progress, const TFreeSpaceQuery& freeSpace)
{
    CheckRoomForContent(reader.ContentSize(), freeSpace(tables.Database.Directory()));
    TLibraryTables& t = tables;
    TImportedCategory added = InOneTransaction(tables, {t.tblCategory.get(), t.tblSounds.get()}, [&] {
        // Restored when the lambda returns or throws, before the commit or the table refresh.
        TKeepCursor keepSounds(*t.tblSounds), keepCategories(*t.tblCategory);
        TImportedCategory imported;
        TCategoryPackageNode node;
        while (reader.NextNode(node)) {
            if (progress)
                progress(reader.Index(), node.Name);
            // Every node's parent comes before it, so its new row is known.
            const int32_t parentNo = node.Parent < 0 ? 0 : imported.RecordNos.at(static_cast<size_t>(node.Parent));
            if (node.IsCategory) {
                TEditScope append(*t.tblCategory, TEditScope::Append);
                t.tblCategoryName->SetAsString(node.Name);
                t.tblCategoryParentNo->SetAsInteger(parentNo);
                append.Post();
                imported.RecordNos.push_back(t.tblCategoryRecordNo->AsInteger());
            } else {
                // A sample's category is its parent's new record number, so the tree is rebuilt
                // under fresh numbers.
                imported.RecordNos.push_back(
                    AppendSound(t, node.Name, parentNo, reader.BlobSize(), [&](const TPieceSink& sink) {
                        reader.PassBlob(Reported(sink, progress, reader.Index(), node.Name));
                    }));
            }
            imported.Nodes.push_back(std::move(node));
        }
        return imported;
    });
    CheckpointLargeImport(tables, reader.ContentSize());
    return added;
}
