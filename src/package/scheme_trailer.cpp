/*
 * Encodes and decodes the blocks of a scheme package's trailer, each block turning one part of a
 * TSchemeTrailer into a byte body and back. An encoder returns an empty body when its part holds
 * only defaults, and FramedBlock puts the block's header in front of a non-empty body. Decoders
 * read through a TBlockBody, which never reads past the block's length. The record and takes
 * decoders check their counts against the bytes left before they allocate anything, and fill a
 * temporary that replaces the trailer's fields only once the whole block has been read. Damaged
 * input raises EPackageFormatError; counts beyond the limits raise EPackageLimitError.
 */
#include "package/scheme_trailer.h"

#include "package/package_fields.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace PackageFields;

// Every format refusal in this file comes through here, so each message carries the same prefix.
void RefuseSchemePackage(const std::string& message) { throw EPackageFormatError("Scheme package: " + message); }

// Refuses before touching the source, so m_left can never wrap below zero and nothing is read from
// past the block's end.
void TBlockBody::Read(uint8_t* out, size_t count)
{
    if (count > m_left)
        RefuseSchemePackage("the " + m_what + " are cut short.");
    m_source.Read(out, count);
    m_left -= count;
}

// Each per-entry vector is sized to entryCount. Take weights start at 1.0, and every other element
// starts as its type's default.
TSchemeTrailer::TSchemeTrailer(int32_t entryCount)
    : EntryCount(entryCount), Variations(size_t(entryCount)), TakeSettings(size_t(entryCount)),
      TakeWeights(size_t(entryCount), 1.0), Takes(size_t(entryCount))
{
}

namespace {

// The low 32 bits go at p and the high 32 bits at p + 4, so the byte order is the one PutU32 uses.
void PutF64(uint8_t* p, double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    PutU32(p, static_cast<uint32_t>(bits));
    PutU32(p + 4, static_cast<uint32_t>(bits >> 32));
}

// This is the inverse of PutF64: the word at p is the low half and the word at p + 4 is the high
// half.
double GetF64(const uint8_t* p)
{
    return std::bit_cast<double>(uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32);
}

void PutU64(uint8_t* p, uint64_t v)
{
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The doubles of a variation record, at 8, 16, ... 64.
constexpr double TRowVariation::*VariationReals[] = {
    &TRowVariation::Gain,         &TRowVariation::GapMin,          &TRowVariation::GapMax,
    &TRowVariation::PerMinute,    &TRowVariation::VolumeSpread,    &TRowVariation::PitchSpread,
    &TRowVariation::ScatterAngle, &TRowVariation::ScatterDistance,
};

// The comparison is against a value-initialised T, so the type must support == and default
// construction.
template <class T>
bool AllDefaults(const std::vector<T>& values)
{
    return std::all_of(values.begin(), values.end(), [](const T& v) { return v == T{}; });
}

// One fixed-size record per entry: the body of the variation and take
// settings blocks.
template <size_t Size, class T>
std::vector<uint8_t> EncodeRecords(const std::vector<T>& values, void (*encode)(const T&, uint8_t*))
{
    // A list of all-default records writes no block at all. On reading, a missing block leaves the
    // constructor's defaults in place.
    if (AllDefaults(values))
        return {};
    // Record i fills bytes [i * Size, (i + 1) * Size); with 3 entries of Size 72 the body is 216
    // bytes.
    std::vector<uint8_t> out(values.size() * Size);
    for (size_t i = 0; i < values.size(); ++i)
        encode(values[i], out.data() + i * Size);
    return out;
}

template <size_t Size, class T>
void DecodeRecords(TBlockBody& body, std::vector<T>& values, int32_t entryCount, T (*decode)(const uint8_t*))
{
    // The whole run of records is checked against the bytes left before the reserve, so a large
    // count in damaged input allocates nothing.
    const uint64_t count = static_cast<uint64_t>(entryCount);
    if (count * Size > body.Left())
        RefuseSchemePackage("the " + body.What() + " of " + std::to_string(count) + " entries need " +
                            std::to_string(count * Size) + " bytes; " + std::to_string(body.Left()) + " are left.");
    std::vector<T> read;
    read.reserve(count);
    uint8_t record[Size];
    for (uint64_t i = 0; i < count; ++i) {
        body.Read(record, Size);
        read.push_back(decode(record));
    }
    // The target is replaced only after every record has been read, so a refusal part way through
    // leaves it untouched.
    values = std::move(read);
}

void EncodeVariationRecord(const TRowVariation& variation, uint8_t* out) { EncodeSchemeVariation(variation, out); }
TRowVariation DecodeVariationRecord(const uint8_t* record) { return DecodeSchemeVariation(record); }

std::vector<uint8_t> EncodeVariations(const TSchemeTrailer& t)
{
    return EncodeRecords<SchemeVariationRecordSize>(t.Variations, EncodeVariationRecord);
}

void DecodeVariations(TBlockBody& body, TSchemeTrailer& t)
{
    DecodeRecords<SchemeVariationRecordSize>(body, t.Variations, t.EntryCount, DecodeVariationRecord);
}

std::vector<uint8_t> EncodeSettings(const TSchemeTrailer& t)
{
    // Default settings give an empty body, so the block is left out.
    if (t.Settings == TSchemeSettings{})
        return {};
    std::vector<uint8_t> out(SchemeSettingsRecordSize);
    // The settings record holds Room, FadeIn and FadeOut as 32-bit integers at offsets 0, 4 and 8.
    PutI32(out.data(), static_cast<int32_t>(t.Settings.Room));
    PutI32(out.data() + 4, t.Settings.FadeIn);
    PutI32(out.data() + 8, t.Settings.FadeOut);
    return out;
}

void DecodeSettings(TBlockBody& body, TSchemeTrailer& t)
{
    uint8_t record[SchemeSettingsRecordSize];
    // The length is checked here rather than left to body.Read, so the message can give the size
    // the settings need.
    if (body.Left() < sizeof record)
        RefuseSchemePackage("the scheme settings need " + std::to_string(sizeof record) + " bytes; " +
                            std::to_string(body.Left()) + " are left.");
    body.Read(record, sizeof record);
    t.Settings.Room = static_cast<TRoom>(GetI32(record));
    t.Settings.FadeIn = GetI32(record + 4);
    t.Settings.FadeOut = GetI32(record + 8);
}

void EncodeTakeSettingsRecord(const TRowTakeSettings& s, uint8_t* out)
{
    // The memset leaves bytes 12 to 15 of the record as zero; nothing is written there.
    std::memset(out, 0, SchemeTakeSettingsRecordSize);
    PutI32(out, static_cast<int32_t>(s.Order));
    PutI32(out + 4, s.AvoidRepeats);
    // Endless is written as 1 or 0, and DecodeTakeSettingsRecord takes any nonzero value as true.
    PutI32(out + 8, s.Endless ? 1 : 0);
    PutF64(out + 16, s.SegmentMin);
    PutF64(out + 24, s.SegmentMax);
    PutF64(out + 32, s.CrossFade);
}

TRowTakeSettings DecodeTakeSettingsRecord(const uint8_t* record)
{
    TRowTakeSettings s;
    s.Order = static_cast<TTakeOrder>(GetI32(record));
    s.AvoidRepeats = GetI32(record + 4);
    s.Endless = GetI32(record + 8) != 0;
    s.SegmentMin = GetF64(record + 16);
    s.SegmentMax = GetF64(record + 24);
    s.CrossFade = GetF64(record + 32);
    return s;
}

std::vector<uint8_t> EncodeTakeSettings(const TSchemeTrailer& t)
{
    return EncodeRecords<SchemeTakeSettingsRecordSize>(t.TakeSettings, EncodeTakeSettingsRecord);
}

void DecodeTakeSettings(TBlockBody& body, TSchemeTrailer& t)
{
    DecodeRecords<SchemeTakeSettingsRecordSize>(body, t.TakeSettings, t.EntryCount, DecodeTakeSettingsRecord);
}

[[noreturn]] void RefuseTakes(int32_t entry, uint64_t takes)
{
    throw EPackageLimitError("Row " + std::to_string(entry + 1) + " of the package holds " + std::to_string(takes) +
                             " takes; a row holds at most " + std::to_string(MaxTakes) + ".");
}

[[noreturn]] void RefuseTakeImages(uint64_t images)
{
    throw EPackageLimitError("The package holds " + std::to_string(images) +
                             " samples for takes; it may hold at most " + std::to_string(SchemeMaxTakeImages) + ".");
}

std::vector<uint8_t> EncodeTakes(const TSchemeTrailer& t)
{
    const bool anyTakes = std::any_of(t.Takes.begin(), t.Takes.end(), [](const auto& takes) { return !takes.empty(); });
    // The block is left out only when no entry has takes and there are no take images either.
    if (!anyTakes && t.TakeImageCount == 0)
        return {};
    if (t.TakeImageCount > uint32_t(SchemeMaxTakeImages))
        RefuseTakeImages(t.TakeImageCount);
    // Image indices first cover one per entry and then the take images, so 3 entries and 2 take
    // images allow indices 0 to 4.
    const uint64_t images = uint64_t(t.EntryCount) + t.TakeImageCount;
    std::vector<uint8_t> out(4);
    PutU32(out.data(), t.TakeImageCount);
    for (int32_t i = 0; i < t.EntryCount; ++i) {
        const std::vector<TSchemePackageTake>& takes = t.Takes[size_t(i)];
        // The limit counts one more than the entry's listed takes; the error reports that figure
        // too.
        if (takes.size() + 1 > MaxTakes)
            RefuseTakes(i, takes.size() + 1);
        uint8_t record[SchemeTakeRecordSize];
        // The entry record holds the entry's weight at 0 and its take count at 8, and its takes
        // follow it.
        PutF64(record, t.TakeWeights[size_t(i)]);
        PutU32(record + 8, static_cast<uint32_t>(takes.size()));
        out.insert(out.end(), record, record + sizeof record);
        for (const TSchemePackageTake& take : takes) {
            if (take.Image >= images)
                throw EPackageFormatError("Scheme package: a take refers to image " + std::to_string(take.Image) +
                                          " of " + std::to_string(images) + ".");
            // The record buffer is reused for each take: the image index goes at 0 and the weight
            // at 4.
            PutU32(record, take.Image);
            PutF64(record + 4, take.Weight);
            out.insert(out.end(), record, record + sizeof record);
        }
    }
    return out;
}

void DecodeTakes(TBlockBody& body, TSchemeTrailer& t)
{
    uint8_t record[SchemeTakeRecordSize];
    // The image count comes first. body.Read refuses a block shorter than these 4 bytes.
    body.Read(record, 4);
    const uint32_t imageCount = GetU32(record);
    if (imageCount > uint32_t(SchemeMaxTakeImages))
        RefuseTakeImages(imageCount);
    // Every record needs its bytes: counts are believed only as far as the
    // block holds them.
    auto fits = [&](uint64_t bytes, const std::string& what) {
        if (bytes > body.Left())
            RefuseSchemePackage(what + " need " + std::to_string(bytes) + " bytes; the takes block holds " +
                                std::to_string(body.Left()) + " more.");
    };
    // Before any take is read, the block must hold one record per entry plus the image records;
    // otherwise the read stops here.
    fits(uint64_t(t.EntryCount) * SchemeTakeRecordSize + uint64_t(imageCount) * SchemeTakeImageRecordSize,
         "the takes of " + std::to_string(t.EntryCount) + " entries and " + std::to_string(imageCount) + " images");
    const uint64_t images = uint64_t(t.EntryCount) + imageCount;
    // Reading goes into a fresh trailer, so a refusal for any entry leaves t's weights, takes and
    // image count as they were.
    TSchemeTrailer read(t.EntryCount);
    for (int32_t i = 0; i < t.EntryCount; ++i) {
        body.Read(record, SchemeTakeRecordSize);
        read.TakeWeights[size_t(i)] = GetF64(record);
        const uint32_t count = GetU32(record + 8);
        // This is the same limit EncodeTakes applies, so any block this program writes reads back.
        if (uint64_t(count) + 1 > MaxTakes)
            RefuseTakes(i, uint64_t(count) + 1);
        // Each entry's takes are checked as a whole before they are read, which bounds how far
        // push_back can grow.
        fits(uint64_t(count) * SchemeTakeRecordSize,
             "the " + std::to_string(count) + " takes of entry " + std::to_string(i));
        std::vector<TSchemePackageTake>& takes = read.Takes[size_t(i)];
        for (uint32_t k = 0; k < count; ++k) {
            body.Read(record, SchemeTakeRecordSize);
            const TSchemePackageTake take{GetU32(record), GetF64(record + 4)};
            // Both counts have already passed their limits, so the bound on image indices here is
            // the same as the encoder's.
            if (take.Image >= images)
                RefuseSchemePackage("a take of entry " + std::to_string(i) + " refers to image " +
                                    std::to_string(take.Image) + "; the package holds " + std::to_string(images) + ".");
            takes.push_back(take);
        }
    }
    t.TakeWeights = std::move(read.TakeWeights);
    t.Takes = std::move(read.Takes);
    t.TakeImageCount = imageCount;
}

// In the order they are written: the old blocks first, where older readers
// look for them. A new settings group is one more line here.
constexpr TTrailerBlock Blocks[] = {
    {"AMXV", true, SchemeVariationVersion, "variation settings", EncodeVariations, DecodeVariations},
    {"AMXS", true, SchemeSettingsVersion, "scheme settings", EncodeSettings, DecodeSettings},
    {"TKST", false, 1, "take settings", EncodeTakeSettings, DecodeTakeSettings},
    {"TAKE", false, 1, "takes", EncodeTakes, DecodeTakes},
};

} // namespace

// Returns the table in the order the blocks are written.
std::span<const TTrailerBlock> SchemeTrailerBlocks() { return Blocks; }

std::vector<uint8_t> FramedBlock(const TTrailerBlock& block, const std::vector<uint8_t>& body, uint64_t length)
{
    // An old block opens with 8 bytes, its tag and version. A new one opens with the marker, the
    // tag, the version and a 64-bit length.
    std::vector<uint8_t> out(block.Old ? 8 : SchemeBlockHeaderSize);
    uint8_t* at = out.data();
    if (!block.Old) {
        std::memcpy(at, SchemeBlockMarker, 4);
        at += 4;
    }
    std::memcpy(at, block.Tag, 4);
    PutU32(at + 4, block.Version);
    // The length is passed in separately from the body, so it can count bytes that the caller
    // appends after this body.
    if (!block.Old)
        PutU64(at + 8, length);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The record is zeroed first, the sample name goes at the start, and the wave size goes as a
// 32-bit integer at offset 252.
void EncodeTakeImageRecord(const std::string& sampleName, uint32_t waveSize, uint8_t out[SchemeTakeImageRecordSize])
{
    std::memset(out, 0, SchemeTakeImageRecordSize);
    WriteShortString(out, sampleName);
    PutI32(out + 252, static_cast<int32_t>(waveSize));
}

// ----- the old blocks' records, as the tests and the fuzzer build them

void EncodeSchemeVariation(const TRowVariation& variation, uint8_t out[SchemeVariationRecordSize])
{
    // Timing goes at 0, bytes 4 to 7 are left zero, and the eight doubles follow in VariationReals
    // order, each 8 bytes on.
    std::memset(out, 0, SchemeVariationRecordSize);
    PutI32(out, static_cast<int32_t>(variation.Timing));
    size_t at = 8;
    for (double TRowVariation::*field : VariationReals) {
        PutF64(out + at, variation.*field);
        at += 8;
    }
}

// Field offsets here mirror EncodeSchemeVariation, so a record round-trips field for field.
TRowVariation DecodeSchemeVariation(const uint8_t record[SchemeVariationRecordSize])
{
    TRowVariation variation;
    variation.Timing = static_cast<TRowTiming>(GetI32(record));
    size_t at = 8;
    for (double TRowVariation::*field : VariationReals) {
        variation.*field = GetF64(record + at);
        at += 8;
    }
    return variation;
}

// Builds a single framed old variation block from a bare list. The result is empty when every
// variation is default.
std::vector<uint8_t> EncodeSchemeVariations(const std::vector<TRowVariation>& variations)
{
    TSchemeTrailer trailer(static_cast<int32_t>(variations.size()));
    trailer.Variations = variations;
    const std::vector<uint8_t> body = EncodeVariations(trailer);
    return body.empty() ? body : FramedBlock(Blocks[0], body, body.size());
}

// Builds a single framed old settings block, or nothing when the settings are default.
std::vector<uint8_t> EncodeSchemeSettings(const TSchemeSettings& settings)
{
    TSchemeTrailer trailer;
    trailer.Settings = settings;
    const std::vector<uint8_t> body = EncodeSettings(trailer);
    return body.empty() ? body : FramedBlock(Blocks[1], body, body.size());
}
