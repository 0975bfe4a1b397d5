#pragma once
// The content of a scheme package (.amx): a 260-byte header, then per row a
// 296-byte entry record followed by the row's WAV image (WaveSize bytes).
//
// Header: SchemeTitle (short string, 0..250), padding (1), EntryCount
// (int32 at 252), LoopLength (int32 at 256).
// Entry: SampleName (short string), padding (1), WaveSize (int32 at 252),
// Freq (int32 at 256), Randomize (byte at 260), padding (3), CoordX, CoordY,
// CoordZ (IEEE singles at 264, 268, 272), Repeat (int32 at 276 holding the
// 16-bit count), RepeatPatten (uint16 at 280), padding (2), Pattern (int32 at
// 284), PatternSpeed (int32 at 288), ReversePattern (byte at 292), padding
// (3). Padding and the unused tail of a string field are written as zeros.
//
// After the last image comes the trailer: a list of blocks, each optional,
// written in the order of the block list in scheme_trailer.cpp and read in
// any order. Readers of the layout above never reach it. Two blocks are
// opened by their own magic, with a length their content implies:
//   "AMXV" (4 bytes), Version (uint32, 1), then per entry, in entry order, a
//   72-byte record: Timing (int32 at 0), padding (4), then IEEE doubles Gain
//   (8), GapMin (16), GapMax (24), PerMinute (32), VolumeSpread (40),
//   PitchSpread (48), ScatterAngle (56), ScatterDistance (64): the rows'
//   variation settings;
//   "AMXS" (4 bytes), Version (uint32, 1), then one 12-byte record: Room
//   (int32 at 0), FadeIn (int32 at 4, ms), FadeOut (int32 at 8, ms): the
//   scheme's own settings.
// Every later block opens with the common marker "AMXB", then its Tag (4
// bytes), Version (uint32) and Length (uint64, the bytes after these 20), so
// that a reader steps over a block whose tag or version it does not know:
//   "TKST" version 1, the rows' take settings: per entry a 40-byte record,
//   Order (int32 at 0), AvoidRepeats (int32 at 4), Endless (int32 at 8, 0 or
//   1), padding (4), then IEEE doubles SegmentMin (16), SegmentMax (24),
//   CrossFade (32);
//   "TAKE" version 1, the rows' takes: ImageCount (uint32), then per entry
//   TakeWeight (double, the weight of its own sample) and ExtraCount (uint32,
//   at most 63), each followed by ExtraCount 12-byte takes: Image (uint32)
//   and Weight (double); then ImageCount take images, each a 256-byte record
//   (SampleName short string, padding (1), WaveSize int32 at 252) and its
//   WAV image. A take's Image below EntryCount is that entry's image, so
//   that a sample is carried once; EntryCount + k is the k-th take image.
// Each block is written only when a row or the scheme differs from the
// defaults, so that a package without them is the same bytes as before the
// blocks existed, and an older reader, which stops at the first bytes it
// does not know, still reads what it knows. Trailing bytes that start with
// neither the marker nor an old magic end the trailer (the defaults for the
// rest). An old block with another version, a block cut short, one whose
// length disagrees with its content, or one that appears twice is damage.
// Values are carried as written; the importer brings them within limits.

#include "package/package_content.h"
#include "package/pack_stream.h"
#include "playback/row_takes.h"
#include "playback/row_variation.h"
#include "playback/scheme_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

constexpr size_t SchemePackageHeaderSize = 260;
// The most rows a scheme holds: the window adds no more, no package of more
// is written or read.
constexpr int32_t SchemeMaxRows = 4096;
// The EPackageLimitError for a scheme of `rows` rows, above SchemeMaxRows.
[[noreturn]] void RefuseSchemeRows(int64_t rows);
constexpr size_t SchemePackageEntrySize = 296;
constexpr uint8_t SchemeVariationMagic[4] = {'A', 'M', 'X', 'V'};
constexpr uint32_t SchemeVariationVersion = 1;
constexpr size_t SchemeVariationHeaderSize = 8;
constexpr size_t SchemeVariationRecordSize = 72;
constexpr uint8_t SchemeSettingsMagic[4] = {'A', 'M', 'X', 'S'};
constexpr uint32_t SchemeSettingsVersion = 1;
constexpr size_t SchemeSettingsHeaderSize = 8;
constexpr size_t SchemeSettingsRecordSize = 12;
constexpr uint8_t SchemeBlockMarker[4] = {'A', 'M', 'X', 'B'};
constexpr size_t SchemeBlockHeaderSize = 20;
constexpr size_t SchemeTakeSettingsRecordSize = 40;
constexpr size_t SchemeTakeRecordSize = 12;
constexpr size_t SchemeTakeImageRecordSize = 256;
// The most take images a package carries beside its entries' own.
constexpr int32_t SchemeMaxTakeImages = SchemeMaxRows;

struct TSchemePackageHeader {
    std::string Title; // UTF-8
    int32_t EntryCount = 0;
    int32_t LoopLength = 0;
};

// One of a row's takes after its own sample.
struct TSchemePackageTake {
    // Below EntryCount, that entry's image; EntryCount + k, the k-th take image.
    uint32_t Image = 0;
    double Weight = 1;

    bool operator==(const TSchemePackageTake&) const = default;
};

// A sample that only takes use, carried after the entries.
struct TSchemeTakeImage {
    std::string SampleName; // UTF-8
    // The WAV image: when parsed, a view into the content.
    std::span<const uint8_t> Image;
};

struct TSchemePackageEntry {
    std::string SampleName; // UTF-8
    int32_t Freq = 0;
    bool Randomize = false;
    float CoordX = 0, CoordY = 0, CoordZ = 0;
    uint16_t Repeat = 0;
    uint16_t RepeatPatten = 0;
    int32_t Pattern = 0;
    int32_t PatternSpeed = 0;
    bool ReversePattern = false;
    // From the trailer; the defaults when the package has none.
    TRowVariation Variation;
    TRowTakeSettings TakeSettings;
    double TakeWeight = 1; // of the entry's own image as a take
    std::vector<TSchemePackageTake> Takes; // after its own, in order
    // The WAV image (WaveSize bytes): when parsed, a view into the content.
    std::span<const uint8_t> Image;
};

void EncodeSchemeHeader(const TSchemePackageHeader& header, uint8_t out[SchemePackageHeaderSize]);
// waveSize is the byte length of the image that follows the record.
void EncodeSchemeEntry(const TSchemePackageEntry& entry, int32_t waveSize, uint8_t out[SchemePackageEntrySize]);
void EncodeSchemeVariation(const TRowVariation& variation, uint8_t out[SchemeVariationRecordSize]);
TRowVariation DecodeSchemeVariation(const uint8_t record[SchemeVariationRecordSize]);
// The whole extension for these entries' settings; empty when every entry
// keeps the defaults.
std::vector<uint8_t> EncodeSchemeVariations(const std::vector<TRowVariation>& variations);
// The whole settings extension; empty for the defaults.
std::vector<uint8_t> EncodeSchemeSettings(const TSchemeSettings& settings);

struct TSchemePackage {
    TSchemePackageHeader Header;
    std::vector<TSchemePackageEntry> Entries; // EntryCount of them
    TSchemeSettings Settings;                 // the defaults when the package has none
    std::vector<TSchemeTakeImage> TakeImages; // what the entries' takes refer to beyond the entries
};

// The whole trailer of a package held in memory, as a writer writes it.
std::vector<uint8_t> EncodeSchemeTrailer(const TSchemePackage& package);

// What a package carries after its last image, one field per block (see
// above); the defaults for a block the package does not carry.
struct TSchemeTrailer {
    int32_t EntryCount = 0;
    std::vector<TRowVariation> Variations;      // one per entry
    TSchemeSettings Settings;
    std::vector<TRowTakeSettings> TakeSettings; // one per entry
    std::vector<double> TakeWeights;            // one per entry
    std::vector<std::vector<TSchemePackageTake>> Takes; // one list per entry
    uint32_t TakeImageCount = 0;

    explicit TSchemeTrailer(int32_t entryCount = 0);
};

// Reads a content front to back, checking each part as it comes: the header
// (EntryCount not negative, at most SchemeMaxRows (EPackageLimitError), and
// no more records than the content can hold
// even with empty images), then per entry its record (each string's length
// byte at most 250, WaveSize not negative and its image held in full by what
// the content declares). Raises EPackageFormatError on what fails a check,
// and EPackError on what the source cannot deliver; allocates nothing from
// a count alone. After the last image, the trailer's blocks (see above),
// with the take images, which are passed on in pieces as the entries' are.
// More than 64 takes a row or SchemeMaxTakeImages take images raise
// EPackageLimitError.
class TSchemePackageReader {
public:
    // Reads and checks the header.
    explicit TSchemePackageReader(IPackageSource& source);
    const TSchemePackageHeader& Header() const { return m_header; }
    uint64_t ContentSize() const { return m_source.Size(); }
    // The next entry's record, its Image empty; false after the last, when
    // the trailer has been read up to the take images. The previous entry's
    // image is skipped when it was not passed on.
    bool NextEntry(TSchemePackageEntry& entry);
    // After NextEntry has returned false: the next take image's name, its
    // Image empty; false after the last, when the whole trailer has been
    // read. Index() counts on from the entries, as a take refers to it.
    bool NextTakeImage(TSchemeTakeImage& image);
    // After NextTakeImage has returned false: whether the package carries
    // each block, and what it carries (the defaults without it).
    bool HasVariations() const { return m_read.contains("AMXV"); }
    TRowVariation Variation(int32_t index) const;
    bool HasSettings() const { return m_read.contains("AMXS"); }
    TSchemeSettings Settings() const { return m_trailer.Settings; }
    bool HasTakeSettings() const { return m_read.contains("TKST"); }
    bool HasTakes() const { return m_read.contains("TAKE"); }
    const TSchemeTrailer& Trailer() const { return m_trailer; }
    // The entry or take image last read: its index and its image's length.
    int32_t Index() const { return m_index; }
    uint32_t WaveSize() const { return m_waveSize; }
    // The last entry's or take image's image to the sink, in pieces, once.
    void PassImage(const TPieceSink& sink);

private:
    IPackageSource& m_source;
    TSchemePackageHeader m_header;
    int32_t m_index = -1;
    uint32_t m_waveSize = 0;
    bool m_imagePending = false;
    bool m_ended = false;    // the entries are read
    bool m_finished = false; // so is the trailer
    TSchemeTrailer m_trailer;
    std::set<std::string> m_read; // the tags of the blocks read
    uint32_t m_takeImagesLeft = 0;
    uint64_t m_takesLeft = 0; // bytes of the takes block after its images so far

    void ReadBlocks();
};

// A whole content read by TSchemePackageReader, each entry with its
// settings and takes; the images are views into `content`, which must
// outlive them.
TSchemePackage ParseSchemePackage(std::span<const uint8_t> content);

// Writes a scheme package into a new container on `path`: the header, then
// each entry with its image. Nothing is at `path` until Close has succeeded;
// a writer freed without Close leaves no file (and no temporary one).
class TSchemePackageWriter {
public:
    explicit TSchemePackageWriter(const std::string& path, IClock& clock = DefaultClock());
    ~TSchemePackageWriter();
    TSchemePackageWriter(const TSchemePackageWriter&) = delete;
    TSchemePackageWriter& operator=(const TSchemePackageWriter&) = delete;

    void WriteHeader(const TSchemePackageHeader& header);
    // The record with WaveSize = entry.Image.size(), then the image. The
    // entry's settings and takes are kept for the trailer that Close writes.
    void WriteEntry(const TSchemePackageEntry& entry);
    // The record with WaveSize = waveSize, then the image as `image` hands
    // it to its sink in pieces; they must come to waveSize bytes.
    void WriteEntry(const TSchemePackageEntry& entry, uint32_t waveSize,
                    const std::function<void(const TPieceSink&)>& image);
    // The scheme's settings, for the trailer that Close writes; the
    // defaults unless set.
    void SetSettings(const TSchemeSettings& settings) { m_trailer.Settings = settings; }
    // A take image, written by Close after the takes as `image` hands it on
    // (waveSize bytes); the first added is EntryCount, the next one more.
    void AddTakeImage(const std::string& sampleName, uint32_t waveSize,
                      std::function<void(const TPieceSink&)> image);
    // The same for an image in memory, which must outlive Close.
    void AddTakeImage(const TSchemeTakeImage& image);
    void Close();

private:
    struct TPendingImage {
        std::string SampleName;
        uint32_t WaveSize;
        std::function<void(const TPieceSink&)> Image;
    };
    std::unique_ptr<TPackFileStream> m_file;
    bool m_headerWritten = false;
    int32_t m_entriesLeft = 0; // of the header's EntryCount
    TSchemeTrailer m_trailer;
    std::vector<TPendingImage> m_takeImages;

    void WriteImage(const std::string& sampleName, uint32_t waveSize,
                    const std::function<void(const TPieceSink&)>& image);
};
