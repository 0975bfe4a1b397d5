#include "package/scheme_package.h"

#include "package/package_fields.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace PackageFields;

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw EPackageFormatError("Scheme package: " + message); }

std::string ReadName(const uint8_t* field, const std::string& what)
{
    try {
        return ReadShortString(field);
    } catch (const EPackageFormatError& e) {
        Refuse(what + ": " + e.Message());
    }
}

} // namespace

void RefuseSchemeRows(int64_t rows)
{
    throw EPackageLimitError("The package holds " + std::to_string(rows) + " rows; an ambitone holds at most " +
                             std::to_string(SchemeMaxRows) + ".");
}

void EncodeSchemeHeader(const TSchemePackageHeader& header, uint8_t out[SchemePackageHeaderSize])
{
    std::memset(out, 0, SchemePackageHeaderSize);
    WriteShortString(out, header.Title);
    PutI32(out + 252, header.EntryCount);
    PutI32(out + 256, header.LoopLength);
}

void EncodeSchemeEntry(const TSchemePackageEntry& entry, int32_t waveSize, uint8_t out[SchemePackageEntrySize])
{
    std::memset(out, 0, SchemePackageEntrySize);
    WriteShortString(out, entry.SampleName);
    PutI32(out + 252, waveSize);
    PutI32(out + 256, entry.Freq);
    out[260] = entry.Randomize ? 1 : 0;
    PutF32(out + 264, entry.CoordX);
    PutF32(out + 268, entry.CoordY);
    PutF32(out + 272, entry.CoordZ);
    PutI32(out + 276, entry.Repeat);
    PutU16(out + 280, entry.RepeatPatten);
    PutI32(out + 284, entry.Pattern);
    PutI32(out + 288, entry.PatternSpeed);
    out[292] = entry.ReversePattern ? 1 : 0;
}

namespace {

void PutF64(uint8_t* p, double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    PutU32(p, static_cast<uint32_t>(bits));
    PutU32(p + 4, static_cast<uint32_t>(bits >> 32));
}

double GetF64(const uint8_t* p)
{
    return std::bit_cast<double>(uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32);
}

// The doubles of a variation record, at 8, 16, ... 64.
constexpr double TRowVariation::*VariationReals[] = {
    &TRowVariation::Gain,         &TRowVariation::GapMin,          &TRowVariation::GapMax,
    &TRowVariation::PerMinute,    &TRowVariation::VolumeSpread,    &TRowVariation::PitchSpread,
    &TRowVariation::ScatterAngle, &TRowVariation::ScatterDistance,
};

} // namespace

void EncodeSchemeVariation(const TRowVariation& variation, uint8_t out[SchemeVariationRecordSize])
{
    std::memset(out, 0, SchemeVariationRecordSize);
    PutI32(out, static_cast<int32_t>(variation.Timing));
    size_t at = 8;
    for (double TRowVariation::*field : VariationReals) {
        PutF64(out + at, variation.*field);
        at += 8;
    }
}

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

std::vector<uint8_t> EncodeSchemeVariations(const std::vector<TRowVariation>& variations)
{
    const TRowVariation defaults;
    if (std::all_of(variations.begin(), variations.end(), [&](const TRowVariation& v) { return v == defaults; }))
        return {};
    std::vector<uint8_t> out(SchemeVariationHeaderSize + variations.size() * SchemeVariationRecordSize);
    std::memcpy(out.data(), SchemeVariationMagic, sizeof SchemeVariationMagic);
    PutU32(out.data() + 4, SchemeVariationVersion);
    uint8_t* record = out.data() + SchemeVariationHeaderSize;
    for (const TRowVariation& variation : variations) {
        EncodeSchemeVariation(variation, record);
        record += SchemeVariationRecordSize;
    }
    return out;
}

std::vector<uint8_t> EncodeSchemeSettings(const TSchemeSettings& settings)
{
    if (settings == TSchemeSettings{})
        return {};
    std::vector<uint8_t> out(SchemeSettingsHeaderSize + SchemeSettingsRecordSize);
    std::memcpy(out.data(), SchemeSettingsMagic, sizeof SchemeSettingsMagic);
    PutU32(out.data() + 4, SchemeSettingsVersion);
    uint8_t* record = out.data() + SchemeSettingsHeaderSize;
    PutI32(record, static_cast<int32_t>(settings.Room));
    PutI32(record + 4, settings.FadeIn);
    PutI32(record + 8, settings.FadeOut);
    return out;
}

namespace {

// The four bytes that open an extension, when as many are left.
bool ReadMagic(IPackageSource& source, uint8_t magic[4])
{
    if (source.Left() < 4)
        return false;
    source.Read(magic, 4);
    return true;
}

// An extension's version, after its magic: only the one this program writes.
void ReadVersion(IPackageSource& source, uint32_t expected, const std::string& what)
{
    uint8_t bytes[4];
    if (source.Left() < sizeof bytes)
        Refuse("the " + what + " are cut short in their version.");
    source.Read(bytes, sizeof bytes);
    const uint32_t version = GetU32(bytes);
    if (version != expected)
        Refuse("the " + what + " have version " + std::to_string(version) + "; this program reads version " +
               std::to_string(expected) + ".");
}

} // namespace

TSchemePackageReader::TSchemePackageReader(IPackageSource& source) : m_source(source)
{
    if (source.Size() < SchemePackageHeaderSize)
        Refuse("the content is " + std::to_string(source.Size()) + " bytes; the header alone needs " +
               std::to_string(SchemePackageHeaderSize) + ".");
    uint8_t bytes[SchemePackageHeaderSize];
    source.Read(bytes, sizeof bytes);
    m_header.Title = ReadName(bytes, "SchemeTitle");
    m_header.EntryCount = GetI32(bytes + 252);
    m_header.LoopLength = GetI32(bytes + 256);
    const int32_t count = m_header.EntryCount;
    if (count < 0)
        Refuse("EntryCount is negative (" + std::to_string(count) + ").");
    if (count > SchemeMaxRows)
        RefuseSchemeRows(count);
    // Every record needs its bytes even with empty images: the count is
    // believed only as far as the content can hold it.
    if (uint64_t(count) * SchemePackageEntrySize > source.Left())
        Refuse("EntryCount " + std::to_string(count) + " needs " +
               std::to_string(uint64_t(count) * SchemePackageEntrySize) + " bytes of records; " +
               std::to_string(source.Left()) + " follow the header.");
}

bool TSchemePackageReader::NextEntry(TSchemePackageEntry& entry)
{
    if (m_imagePending)
        PassImage([](std::span<const uint8_t>) {});
    if (m_index + 1 >= m_header.EntryCount) {
        if (!m_ended) {
            m_ended = true;
            ReadExtensions();
        }
        return false;
    }
    const std::string what = "entry " + std::to_string(m_index + 1);
    if (m_source.Left() < SchemePackageEntrySize)
        Refuse(what + " is cut short in its record.");
    uint8_t record[SchemePackageEntrySize];
    m_source.Read(record, sizeof record);
    ++m_index;
    entry = TSchemePackageEntry{};
    entry.SampleName = ReadName(record, what + " SampleName");
    const int32_t waveSize = GetI32(record + 252);
    if (waveSize < 0)
        Refuse(what + " has a negative WaveSize (" + std::to_string(waveSize) + ").");
    if (uint64_t(waveSize) > m_source.Left())
        Refuse(what + "'s image of " + std::to_string(waveSize) + " bytes is cut short (" +
               std::to_string(m_source.Left()) + " bytes left).");
    entry.Freq = GetI32(record + 256);
    entry.Randomize = record[260] != 0;
    entry.CoordX = GetF32(record + 264);
    entry.CoordY = GetF32(record + 268);
    entry.CoordZ = GetF32(record + 272);
    // The count is 16-bit; the upper half of its field is padding.
    entry.Repeat = static_cast<uint16_t>(GetU32(record + 276));
    entry.RepeatPatten = GetU16(record + 280);
    entry.Pattern = GetI32(record + 284);
    entry.PatternSpeed = GetI32(record + 288);
    entry.ReversePattern = record[292] != 0;
    m_waveSize = static_cast<uint32_t>(waveSize);
    m_imagePending = true;
    return true;
}

void TSchemePackageReader::ReadExtensions()
{
    // Each extension is optional, in their fixed order; other trailing bytes
    // end the walk with the defaults for what has not been read.
    uint8_t magic[4];
    if (!ReadMagic(m_source, magic))
        return;
    if (std::memcmp(magic, SchemeVariationMagic, sizeof magic) == 0) {
        ReadVariations();
        if (!ReadMagic(m_source, magic))
            return;
    }
    if (std::memcmp(magic, SchemeSettingsMagic, sizeof magic) == 0)
        ReadSettings();
}

void TSchemePackageReader::ReadVariations()
{
    ReadVersion(m_source, SchemeVariationVersion, "variation settings");
    const uint64_t count = static_cast<uint64_t>(m_header.EntryCount);
    if (count * SchemeVariationRecordSize > m_source.Left())
        Refuse("the variation settings of " + std::to_string(count) + " entries need " +
               std::to_string(count * SchemeVariationRecordSize) + " bytes; " + std::to_string(m_source.Left()) +
               " are left.");
    std::vector<TRowVariation> variations;
    variations.reserve(count);
    uint8_t record[SchemeVariationRecordSize];
    for (uint64_t i = 0; i < count; ++i) {
        m_source.Read(record, sizeof record);
        variations.push_back(DecodeSchemeVariation(record));
    }
    m_variations = std::move(variations);
}

void TSchemePackageReader::ReadSettings()
{
    ReadVersion(m_source, SchemeSettingsVersion, "scheme settings");
    uint8_t record[SchemeSettingsRecordSize];
    if (m_source.Left() < sizeof record)
        Refuse("the scheme settings need " + std::to_string(sizeof record) + " bytes; " +
               std::to_string(m_source.Left()) + " are left.");
    m_source.Read(record, sizeof record);
    m_settings.Room = static_cast<TRoom>(GetI32(record));
    m_settings.FadeIn = GetI32(record + 4);
    m_settings.FadeOut = GetI32(record + 8);
    m_hasSettings = true;
}

TRowVariation TSchemePackageReader::Variation(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_variations.size())
        return {};
    return m_variations[static_cast<size_t>(index)];
}

void TSchemePackageReader::PassImage(const TPieceSink& sink)
{
    if (!m_imagePending)
        throw EPackageFormatError("Scheme package: an entry's image is read once, after its record.");
    m_imagePending = false;
    m_source.Pass(m_waveSize, sink);
}

TSchemePackage ParseSchemePackage(std::span<const uint8_t> content)
{
    TSpanSource source(content);
    TSchemePackageReader reader(source);
    TSchemePackage package;
    package.Header = reader.Header();
    package.Entries.reserve(static_cast<size_t>(package.Header.EntryCount));
    TSchemePackageEntry entry;
    while (reader.NextEntry(entry)) {
        reader.PassImage([&entry](std::span<const uint8_t> image) { entry.Image = image; });
        package.Entries.push_back(std::move(entry));
    }
    for (size_t i = 0; i < package.Entries.size(); ++i)
        package.Entries[i].Variation = reader.Variation(static_cast<int32_t>(i));
    package.Settings = reader.Settings();
    return package;
}

TSchemePackageWriter::TSchemePackageWriter(const std::string& path, IClock& clock)
    : m_file(std::make_unique<TPackFileStream>(path, PackModeCreate, PackagePassword, PackageLevel, PackageGap, clock))
{
}

TSchemePackageWriter::~TSchemePackageWriter()
{
    // After a successful Close this does nothing; otherwise the unfinished
    // file must not be renamed into place by the stream's own closing.
    if (m_file)
        m_file->Discard();
}

void TSchemePackageWriter::WriteHeader(const TSchemePackageHeader& header)
{
    if (m_headerWritten)
        throw EPackageFormatError("Scheme package: the header is written once, before the entries.");
    if (header.EntryCount < 0)
        throw EPackageFormatError("Scheme package: EntryCount cannot be negative.");
    if (header.EntryCount > SchemeMaxRows)
        RefuseSchemeRows(header.EntryCount);
    uint8_t bytes[SchemePackageHeaderSize];
    EncodeSchemeHeader(header, bytes);
    m_file->Write(bytes, sizeof bytes);
    m_headerWritten = true;
    m_entriesLeft = header.EntryCount;
}

void TSchemePackageWriter::WriteEntry(const TSchemePackageEntry& entry)
{
    if (entry.Image.size() > size_t{INT32_MAX})
        throw EPackageFormatError("Scheme package: the image of " + entry.SampleName + " is too large.");
    WriteEntry(entry, static_cast<uint32_t>(entry.Image.size()),
               [&entry](const TPieceSink& sink) { sink(entry.Image); });
}

void TSchemePackageWriter::WriteEntry(const TSchemePackageEntry& entry, uint32_t waveSize,
                                      const std::function<void(const TPieceSink&)>& image)
{
    // A package whose count and entries disagree would be refused (or cut)
    // by every reader.
    if (!m_headerWritten || m_entriesLeft == 0)
        throw EPackageFormatError("Scheme package: an entry beyond the header's EntryCount.");
    if (waveSize > uint32_t{INT32_MAX})
        throw EPackageFormatError("Scheme package: the image of " + entry.SampleName + " is too large.");
    uint8_t record[SchemePackageEntrySize];
    EncodeSchemeEntry(entry, static_cast<int32_t>(waveSize), record);
    m_file->Write(record, sizeof record);
    m_variations.push_back(entry.Variation);
    uint64_t written = 0;
    image([&](std::span<const uint8_t> piece) {
        written += piece.size();
        if (written > waveSize)
            throw EPackageFormatError("Scheme package: the image of " + entry.SampleName + " outgrew its WaveSize.");
        m_file->Write(piece.data(), piece.size());
    });
    // Freed without Close, the unfinished file is discarded.
    if (written != waveSize)
        throw EPackageFormatError("Scheme package: the image of " + entry.SampleName + " fell short of its WaveSize.");
    --m_entriesLeft;
}

void TSchemePackageWriter::Close()
{
    if (!m_headerWritten)
        throw EPackageFormatError("Scheme package: no header was written.");
    if (m_entriesLeft != 0)
        throw EPackageFormatError("Scheme package: " + std::to_string(m_entriesLeft) +
                                  " of the header's entries were not written.");
    const std::vector<uint8_t> variations = EncodeSchemeVariations(m_variations);
    if (!variations.empty())
        m_file->Write(variations.data(), variations.size());
    const std::vector<uint8_t> settings = EncodeSchemeSettings(m_settings);
    if (!settings.empty())
        m_file->Write(settings.data(), settings.size());
    m_file->Close();
}
