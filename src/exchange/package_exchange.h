#pragma once
// Schemes and categories between the record store and package files: what
// the window and the tool both do, so that both write the same bytes and
// import the same way. An import adds everything in one store transaction:
// a failure anywhere leaves every table as it was (the tables are refreshed
// from the file), and the caller hears of it.

#include "base/clock.h"
#include "package/category_package.h"
#include "package/scheme_package.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class TLibraryTables;

// Told before each entry or node is written or added, its index and name,
// and again with them after each piece of an image an import stores; it may
// raise to stop the work (an import then adds nothing).
using TExchangeProgress = std::function<void(int index, const std::string& name)>;

// ----- room for an import

// An import refused because the store's disk cannot take what the package
// holds, or the store cannot keep one of its samples.
class EPackageRoomError : public EAmbitoneError {
public:
    using EAmbitoneError::EAmbitoneError;
};

// Bytes an unprivileged process may still write on the file system holding
// `directory`.
using TFreeSpaceQuery = std::function<uint64_t(const std::filesystem::path& directory)>;
uint64_t FileSystemFreeSpace(const std::filesystem::path& directory);

// Raises EPackageRoomError unless `contentSize` bytes fit in `freeBytes`
// twice, the store's own copy and the write-ahead log's until the import is
// checkpointed, and still leave a tenth of them, and at least 256 MiB, free
// for the rest of the system.
void CheckRoomForContent(uint64_t contentSize, uint64_t freeBytes);
// An import at least this large is checkpointed when it is committed, so
// that its second copy leaves the disk at once.
constexpr uint64_t CheckpointAfterBytes = uint64_t{16} << 20;

// ----- schemes

// The scheme's RecordNo; the first by RecordNo when titles repeat; 0 when
// no scheme has the title.
int32_t FindSchemeByTitle(TLibraryTables& tables, const std::string& title);

// A scheme as the window would export it right after opening it: its rows
// in SchemeData order, rows whose sound is gone left out, Freq through the
// displayed period, coordinates through single precision, each row's
// variation settings and the scheme's own as the session would read them.
// The images are the sounds' blobs; the entries view them. Only reads the
// store.
// Each row's takes and take settings come along; a take whose sample is
// gone is left out.
struct TStoredScheme {
    TSchemePackageHeader Header;
    TSchemeSettings Settings;
    std::vector<TSchemePackageEntry> Entries;
    std::vector<TSchemeTakeImage> TakeImages; // the samples only takes play
    std::vector<int32_t> TakeSoundNos;        // their SoundCatalog rows
    std::vector<std::vector<uint8_t>> Images; // the entries', then the take images'
};
TStoredScheme ReadStoredScheme(TLibraryTables& tables, int32_t schemeNo);

// Each entry's extra takes (per entry, by SoundNo) as the package refers to
// them: a sample that entry i plays is image i, any other is a take image,
// carried once however many takes play it. The take images' SoundCatalog
// rows, in order; takes whose sample is gone are left out.
std::vector<int32_t> ResolveTakes(TLibraryTables& tables, const std::vector<int32_t>& soundNos,
                                  const std::vector<std::vector<TRowTake>>& extraTakes,
                                  std::vector<TSchemePackageEntry>& entries);
// For a package of rows held elsewhere (the window's open scheme): each
// entry's take settings, own weight and takes as the store holds them for
// its SchemeData row (rowNos) and sample (soundNos); the take images'
// SoundCatalog rows, in order (their bytes are read only as they are written).
std::vector<int32_t> ReadStoredRowTakes(TLibraryTables& tables, const std::vector<int32_t>& rowNos,
                                        const std::vector<int32_t>& soundNos,
                                        std::vector<TSchemePackageEntry>& entries);
// The take images to the writer, each read from its sound's blob in pieces
// while Close writes it.
void AddStoredTakeImages(TLibraryTables& tables, TSchemePackageWriter& writer,
                         const std::vector<int32_t>& takeSoundNos);

// Writes the stored scheme as WriteSchemePackageFile writes what
// ReadStoredScheme gives, but reads each sound's blob only while its entry
// is written, a piece at a time. The header written.
TSchemePackageHeader WriteStoredSchemeFile(TLibraryTables& tables, int32_t schemeNo, const std::string& path,
                                           IClock& clock = DefaultClock());

// Writes the package; nothing is at `path` unless the whole file was
// written and closed.
// The take images, which the entries' takes refer to, must outlive it.
void WriteSchemePackageFile(const std::string& path, const TSchemePackageHeader& header,
                            const TSchemeSettings& settings, const std::vector<TSchemePackageEntry>& entries,
                            const TExchangeProgress& progress = {}, IClock& clock = DefaultClock(),
                            const std::vector<TSchemeTakeImage>& takeImages = {});
// The same for a scheme with the default settings.
void WriteSchemePackageFile(const std::string& path, const TSchemePackageHeader& header,
                            const std::vector<TSchemePackageEntry>& entries, const TExchangeProgress& progress = {},
                            IClock& clock = DefaultClock());
// The same where entry i, when its Image is empty and storedSounds[i] is
// not 0, takes that sound's stored image, passed from its blob a piece at a
// time: a row that streams its sample holds no image of it. The take images
// are those sounds' stored images (takeSoundNos), passed the same way.
void WriteSchemePackageFile(TLibraryTables& tables, const std::vector<int32_t>& storedSounds, const std::string& path,
                            const TSchemePackageHeader& header, const TSchemeSettings& settings,
                            const std::vector<TSchemePackageEntry>& entries, const TExchangeProgress& progress = {},
                            IClock& clock = DefaultClock(), const std::vector<int32_t>& takeSoundNos = {});

// A new Schemes row (the package's title and loop length), per entry a new
// sound under "Unfiled" (Category -1) and a SchemeData row, made as the
// reader reads them: each image goes into its sound's blob piece by piece,
// so that no image is ever held whole. The rows' variation settings and the
// scheme's own, which follow the last image, are stored within their limits
// once it is read (the defaults when the package has none). The Schemes
// cursor is left on the new scheme. First refuses a content that would not
// fit on the store's disk (CheckRoomForContent).
// The rows' takes land in the Row Takes table against the new rows, their
// take settings in the rows' columns; each take image becomes a sound too.
struct TImportedScheme {
    int32_t SchemeNo = 0;
    std::vector<int32_t> SoundNos;       // per entry, then per take image, its new SoundCatalog row
    std::vector<std::string> SampleNames; // the same
};
TImportedScheme ImportSchemeIntoStore(TLibraryTables& tables, TSchemePackageReader& reader,
                                      const TExchangeProgress& progress = {},
                                      const TFreeSpaceQuery& freeSpace = FileSystemFreeSpace);

// ----- categories

// One node of a category to export, depth first: the category itself, then
// each child followed by what belongs to it.
struct TCategoryExportNode {
    std::string Name;
    int32_t ChildCount = 0;
    bool IsCategory = true;
    int32_t SoundNo = 0; // a sample's SoundCatalog row
};

// The SoundCategory row that `path` names by its names from the top level,
// joined by "/" ("Nature/Birds"); the first by RecordNo where names repeat;
// 0 when there is none.
int32_t FindCategoryPath(TLibraryTables& tables, const std::string& path);
// The category and everything below it in the order a freshly built tree
// shows them: sub-categories first, then samples, each in RecordNo order.
std::vector<TCategoryExportNode> ReadStoredCategory(TLibraryTables& tables, int32_t categoryNo);

// Writes the package (NodeTotal: every node but the first), each sample's
// blob read from the store a piece at a time; nothing is at `path` unless
// the whole file was written and closed.
void WriteCategoryPackageFile(const std::string& path, const std::vector<TCategoryExportNode>& nodes,
                              TLibraryTables& tables, const TExchangeProgress& progress = {},
                              IClock& clock = DefaultClock());

// The package's category as a new top-level category (ParentNo 0) with its
// sub-categories and samples filed under their imported parents, made as
// the reader reads them (blobs piece by piece). Nodes holds the package's
// nodes (without blobs), RecordNos per node its new SoundCategory or
// SoundCatalog row. First refuses a content that would not fit on the
// store's disk.
struct TImportedCategory {
    std::vector<TCategoryPackageNode> Nodes;
    std::vector<int32_t> RecordNos;
};
TImportedCategory ImportCategoryIntoStore(TLibraryTables& tables, TCategoryPackageReader& reader,
                                          const TExchangeProgress& progress = {},
                                          const TFreeSpaceQuery& freeSpace = FileSystemFreeSpace);
