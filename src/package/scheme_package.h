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
// The rows' variation settings travel in an extension after the last image,
// which readers of the layout above never reach:
//   "AMXV" (4 bytes), Version (uint32, 1),
//   then per entry, in entry order, a 72-byte record: Timing (int32 at 0),
//   padding (4), then IEEE doubles Gain (8), GapMin (16), GapMax (24),
//   PerMinute (32), VolumeSpread (40), PitchSpread (48), ScatterAngle (56),
//   ScatterDistance (64).
// A package whose rows all keep the default settings is written without it,
// so that it is the same bytes as before the settings existed.
//
// The scheme's own settings (room and fades) follow, after the variation
// extension or, without one, after the last image:
//   "AMXS" (4 bytes), Version (uint32, 1),
//   then one 12-byte record: Room (int32 at 0), FadeIn (int32 at 4, ms),
//   FadeOut (int32 at 8, ms).
// It too is written only when the settings differ from the defaults; a
// reader that knows only the variation extension ignores it, as it ignores
// any bytes after its own.
//
// Trailing bytes that do not start with a magic are no extension (the
// defaults); an extension with another version, or cut short, is damage.
// Values are carried as written; the importer brings them within limits.

#include "package/package_content.h"
#include "package/pack_stream.h"
#include "playback/row_variation.h"
#include "playback/scheme_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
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

struct TSchemePackageHeader {
    std::string Title; // UTF-8
    int32_t EntryCount = 0;
    int32_t LoopLength = 0;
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
    // From the extension; the defaults when the package has none.
    TRowVariation Variation;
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
};

// Reads a content front to back, checking each part as it comes: the header
// (EntryCount not negative, at most SchemeMaxRows (EPackageLimitError), and
// no more records than the content can hold
// even with empty images), then per entry its record (each string's length
// byte at most 250, WaveSize not negative and its image held in full by what
// the content declares). Raises EPackageFormatError on what fails a check,
// and EPackError on what the source cannot deliver; allocates nothing from
// a count alone. After the last image, the variation extension and then the
// settings extension are read when they are there (see above); other bytes
// after them are ignored.
class TSchemePackageReader {
public:
    // Reads and checks the header.
    explicit TSchemePackageReader(IPackageSource& source);
    const TSchemePackageHeader& Header() const { return m_header; }
    uint64_t ContentSize() const { return m_source.Size(); }
    // The next entry's record, its Image empty; false after the last, when
    // the extension has been read. The previous entry's image is skipped
    // when it was not passed on.
    bool NextEntry(TSchemePackageEntry& entry);
    // After NextEntry has returned false: whether the package carries the
    // extension, and each entry's settings (the defaults without it).
    bool HasVariations() const { return !m_variations.empty(); }
    TRowVariation Variation(int32_t index) const;
    // After NextEntry has returned false: whether the package carries the
    // scheme's settings, and they (the defaults without them).
    bool HasSettings() const { return m_hasSettings; }
    TSchemeSettings Settings() const { return m_settings; }
    // The entry last read: its index and its image's length.
    int32_t Index() const { return m_index; }
    uint32_t WaveSize() const { return m_waveSize; }
    // The last entry's image to the sink, in pieces, once.
    void PassImage(const TPieceSink& sink);

private:
    IPackageSource& m_source;
    TSchemePackageHeader m_header;
    int32_t m_index = -1;
    uint32_t m_waveSize = 0;
    bool m_imagePending = false;
    bool m_ended = false;
    std::vector<TRowVariation> m_variations; // empty, or one per entry
    bool m_hasSettings = false;
    TSchemeSettings m_settings;

    void ReadExtensions();
    void ReadVariations();
    void ReadSettings();
};

// A whole content read by TSchemePackageReader, each entry with its
// settings; the entries' images are views into `content`, which must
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
    // entry's settings are kept for the extension that Close writes.
    void WriteEntry(const TSchemePackageEntry& entry);
    // The record with WaveSize = waveSize, then the image as `image` hands
    // it to its sink in pieces; they must come to waveSize bytes.
    void WriteEntry(const TSchemePackageEntry& entry, uint32_t waveSize,
                    const std::function<void(const TPieceSink&)>& image);
    // The scheme's settings, for the extension that Close writes; the
    // defaults unless set.
    void SetSettings(const TSchemeSettings& settings) { m_settings = settings; }
    void Close();

private:
    std::unique_ptr<TPackFileStream> m_file;
    bool m_headerWritten = false;
    int32_t m_entriesLeft = 0; // of the header's EntryCount
    std::vector<TRowVariation> m_variations;
    TSchemeSettings m_settings;
};
