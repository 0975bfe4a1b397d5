/*
 * Reads and writes the content of a scheme package: a header, one record per entry each followed
 * by its WAV image, then a trailer of optional blocks. The reader is pulled front to back: its
 * constructor checks the header, NextEntry yields entry records and NextTakeImage take image
 * records, each followed by at most one PassImage. ReadBlocks runs between them, pausing inside
 * the "TAKE" block while its images are handed out and resuming after them. The writer keeps the
 * same order: WriteHeader, exactly EntryCount WriteEntry calls, then Close, which writes the
 * trailer from the settings and takes gathered on the way. Both sides take their blocks from
 * SchemeTrailerBlocks, and WriteTrailer frames them for the writer and for EncodeSchemeTrailer
 * alike.
 */
#include "package/scheme_package.h"

#include "package/package_fields.h"
#include "package/scheme_trailer.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace PackageFields;

namespace {

// Declared noreturn, so callers such as ReadName need no value after a call to it.
[[noreturn]] void Refuse(const std::string& message) { RefuseSchemePackage(message); }

std::string ReadName(const uint8_t* field, const std::string& what)
{
    try {
        // A length byte above 250 raises EPackageFormatError here; it is caught only to be raised
        // again with the name of the field in the message.
        return ReadShortString(field);
    } catch (const EPackageFormatError& e) {
        Refuse(what + ": " + e.Message());
    }
}

// An old block's version, after its magic: only the one this program writes.
void ReadVersion(IPackageSource& source, uint32_t expected, const std::string& what)
{
    uint8_t bytes[4];
    if (source.Left() < sizeof bytes)
        Refuse("the " + what + " are cut short in their version.");
    source.Read(bytes, sizeof bytes);
    // Compared exactly: an old block carries no length, so a body of another version could not be
    // stepped over.
    const uint32_t version = GetU32(bytes);
    if (version != expected)
        Refuse("the " + what + " have version " + std::to_string(version) + "; this program reads version " +
               std::to_string(expected) + ".");
}

} // namespace

void RefuseSchemeRows(int64_t rows)
{
    throw EPackageLimitError("The package holds " + std::to_string(rows) + " rows; an ambitone holds at most " +
                             std::to_string(SchemeMaxRows) + ".");
}

void EncodeSchemeHeader(const TSchemePackageHeader& header, uint8_t out[SchemePackageHeaderSize])
{
    // Zeroing first gives zeros in the padding and in the unused tail of the title, so equal
    // headers always give equal bytes.
    std::memset(out, 0, SchemePackageHeaderSize);
    WriteShortString(out, header.Title);
    // Offset 252 is the 251-byte short string plus one byte of padding.
    PutI32(out + 252, header.EntryCount);
    PutI32(out + 256, header.LoopLength);
}

void EncodeSchemeEntry(const TSchemePackageEntry& entry, int32_t waveSize, uint8_t out[SchemePackageEntrySize])
{
    std::memset(out, 0, SchemePackageEntrySize);
    WriteShortString(out, entry.SampleName);
    PutI32(out + 252, waveSize);
    PutI32(out + 256, entry.Freq);
    // Booleans go out as 0 or 1, and the reader takes any nonzero byte as true.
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

TSchemePackageReader::TSchemePackageReader(IPackageSource& source) : m_source(source)
{
    // Checked against the declared size before any read, so a short content is refused by message
    // rather than by the source.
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
    // One slot per entry for the trailer's blocks to fill; the count was bounded by SchemeMaxRows
    // just above.
    m_trailer = TSchemeTrailer(count);
}

bool TSchemePackageReader::NextEntry(TSchemePackageEntry& entry)
{
    // A caller that did not want the previous image still has its bytes skipped here, so the next
    // record starts at the right place.
    if (m_imagePending)
        PassImage([](std::span<const uint8_t>) {});
    // m_index starts at -1. With EntryCount 2 it reads entries 0 and 1 and stops at index 1, since
    // 2 >= 2; with EntryCount 0 it stops at once.
    if (m_index + 1 >= m_header.EntryCount) {
        if (!m_ended) {
            m_ended = true;
            // Only the first false return reads the trailer; m_ended keeps a later call from
            // reading it again.
            ReadBlocks();
        }
        return false;
    }
    const std::string what = "entry " + std::to_string(m_index + 1);
    if (m_source.Left() < SchemePackageEntrySize)
        Refuse(what + " is cut short in its record.");
    uint8_t record[SchemePackageEntrySize];
    m_source.Read(record, sizeof record);
    ++m_index;
    // Cleared first, so the trailer fields and Image of the previous entry do not carry over.
    entry = TSchemePackageEntry{};
    entry.SampleName = ReadName(record, what + " SampleName");
    const int32_t waveSize = GetI32(record + 252);
    if (waveSize < 0)
        Refuse(what + " has a negative WaveSize (" + std::to_string(waveSize) + ").");
    // The image is checked against what is left before the fields after WaveSize are decoded, so a
    // record whose image cannot be held is refused before its data is taken in.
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
    // Remembered for PassImage, which may come later or be replaced by the skip at the top of the
    // next call.
    m_waveSize = static_cast<uint32_t>(waveSize);
    m_imagePending = true;
    return true;
}

void TSchemePackageReader::ReadBlocks()
{
    const std::span<const TTrailerBlock> blocks = SchemeTrailerBlocks();
    // Fewer than 4 bytes cannot open a block, so the trailer ends quietly there.
    while (m_source.Left() >= 4) {
        uint8_t magic[4];
        m_source.Read(magic, sizeof magic);
        const TTrailerBlock* block = nullptr;
        uint64_t length = 0;
        if (std::memcmp(magic, SchemeBlockMarker, sizeof magic) == 0) {
            uint8_t header[SchemeBlockHeaderSize - 4];
            if (m_source.Left() < sizeof header)
                Refuse("a block of the trailer is cut short in its header.");
            m_source.Read(header, sizeof header);
            const std::string tag(header, header + 4);
            const uint32_t version = GetU32(header + 4);
            // The 64-bit length is stored as two 32-bit halves, low half first.
            length = uint64_t{GetU32(header + 8)} | uint64_t{GetU32(header + 12)} << 32;
            if (length > m_source.Left())
                Refuse("the trailer's block \"" + tag + "\" of " + std::to_string(length) + " bytes is cut short (" +
                       std::to_string(m_source.Left()) + " bytes left).");
            const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const TTrailerBlock& b) {
                // Only marker blocks are matched here; the tag and the version must both be known,
                // otherwise the block is stepped over.
                return !b.Old && tag == b.Tag && version == b.Version;
            });
            if (found == blocks.end()) {
                // A block of a later program: stepped over, its settings lost.
                m_source.Pass(length, [](std::span<const uint8_t>) {});
                continue;
            }
            block = &*found;
        } else {
            const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const TTrailerBlock& b) {
                return b.Old && std::memcmp(magic, b.Tag, sizeof magic) == 0;
            });
            if (found == blocks.end())
                break; // no block: the rest is ignored, as older readers ignore it
            block = &*found;
            ReadVersion(m_source, block->Version, block->What);
            // An old block has no length, so its body is given everything that is left and is not
            // checked for bytes beyond its records.
            length = m_source.Left();
        }
        // A tag read twice would overwrite the first block's values, so repeats are refused.
        if (!m_read.insert(block->Tag).second)
            Refuse("the " + std::string(block->What) + " appear twice.");
        TBlockBody body(m_source, length, block->What);
        block->Decode(body, m_trailer);
        // After the take records, the rest of this block is the take images; m_takesLeft counts
        // those bytes so that NextTakeImage can keep its reads inside the block.
        if (std::strcmp(block->Tag, "TAKE") == 0) {
            // The take images follow, to be passed on one by one.
            m_takeImagesLeft = m_trailer.TakeImageCount;
            m_takesLeft = body.Left();
            if (m_takeImagesLeft > 0)
                return;
        }
        // Skipped on the early return above; for the takes, NextTakeImage makes the same check
        // through m_takesLeft once its images are used up.
        if (!block->Old && body.Left() != 0)
            Refuse("the " + std::string(block->What) + " hold " + std::to_string(body.Left()) +
                   " bytes beyond their records.");
    }
    m_finished = true;
}

bool TSchemePackageReader::NextTakeImage(TSchemeTakeImage& image)
{
    // Throws a plain EPackageFormatError rather than calling Refuse, since the fault is the call
    // order and not the content.
    if (!m_ended)
        throw EPackageFormatError("Scheme package: the take images are read after the entries.");
    if (m_imagePending)
        PassImage([](std::span<const uint8_t>) {});
    if (m_finished)
        return false;
    if (m_takeImagesLeft == 0) {
        // Every byte the takes block declared must be spent on its images; anything left is
        // refused instead of being read as the next block.
        if (m_takesLeft != 0)
            Refuse("the takes hold " + std::to_string(m_takesLeft) + " bytes beyond their images.");
        ReadBlocks();
        return false;
    }
    const std::string what = "take image " + std::to_string(m_index + 1);
    uint8_t record[SchemeTakeImageRecordSize];
    // Measured against the takes block, not the whole content, so a take image never reads across
    // the block's end.
    if (m_takesLeft < sizeof record)
        Refuse(what + " is cut short in its record.");
    m_source.Read(record, sizeof record);
    m_takesLeft -= sizeof record;
    image = TSchemeTakeImage{};
    image.SampleName = ReadName(record, what + " SampleName");
    const int32_t waveSize = GetI32(record + 252);
    if (waveSize < 0)
        Refuse(what + " has a negative WaveSize (" + std::to_string(waveSize) + ").");
    if (uint64_t(waveSize) > m_takesLeft)
        Refuse(what + " of " + std::to_string(waveSize) + " bytes is cut short (" + std::to_string(m_takesLeft) +
               " bytes left in the takes).");
    m_takesLeft -= uint64_t(waveSize);
    --m_takeImagesLeft;
    // m_index goes on from the last entry, so the first take image has index EntryCount, the
    // number a take uses to refer to it.
    ++m_index;
    m_waveSize = static_cast<uint32_t>(waveSize);
    m_imagePending = true;
    return true;
}

TRowVariation TSchemePackageReader::Variation(int32_t index) const
{
    // Out of range, including any index when no entries were read, gives the defaults rather than
    // an error.
    if (index < 0 || index >= m_trailer.EntryCount)
        return {};
    return m_trailer.Variations[static_cast<size_t>(index)];
}

void TSchemePackageReader::PassImage(const TPieceSink& sink)
{
    // A second call, or a call before any record, would hand on the wrong bytes, so it throws.
    if (!m_imagePending)
        throw EPackageFormatError("Scheme package: an entry's image is read once, after its record.");
    m_imagePending = false;
    // Clearing the flag before passing means that an exception from the sink does not lead the
    // next call to skip these bytes a second time.
    m_source.Pass(m_waveSize, sink);
}

TSchemePackage ParseSchemePackage(std::span<const uint8_t> content)
{
    // TSpanSource hands each image on as one piece that is a view into `content`, so the single
    // assignments below catch the whole image without copying it.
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
    TSchemeTakeImage image;
    while (reader.NextTakeImage(image)) {
        reader.PassImage([&image](std::span<const uint8_t> bytes) { image.Image = bytes; });
        package.TakeImages.push_back(std::move(image));
    }
    const TSchemeTrailer& trailer = reader.Trailer();
    // Entries has EntryCount items, the count the reader's trailer was made for, so each index has
    // its trailer item.
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        TSchemePackageEntry& e = package.Entries[i];
        e.Variation = trailer.Variations[i];
        e.TakeSettings = trailer.TakeSettings[i];
        e.TakeWeight = trailer.TakeWeights[i];
        e.Takes = trailer.Takes[i];
    }
    package.Settings = trailer.Settings;
    return package;
}

namespace {

// The per-entry parts of the trailer, copied into slot `index`; used both by EncodeSchemeTrailer
// and by WriteEntry.
void KeepEntryTrailer(TSchemeTrailer& trailer, size_t index, const TSchemePackageEntry& entry)
{
    trailer.Variations[index] = entry.Variation;
    trailer.TakeSettings[index] = entry.TakeSettings;
    trailer.TakeWeights[index] = entry.TakeWeight;
    trailer.Takes[index] = entry.Takes;
}

// Holds a reference: both callers build these from strings that outlive the WriteTrailer call.
struct TTrailerImage {
    const std::string& SampleName;
    uint32_t WaveSize;
};

// The trailer's blocks in their order, each through `write`; the take
// images after the takes, each record through `write` and its image
// through `pass`.
void WriteTrailer(const TSchemeTrailer& trailer, const std::vector<TTrailerImage>& images,
                  const std::function<void(const uint8_t*, size_t)>& write,
                  const std::function<void(size_t index)>& pass)
{
    for (const TTrailerBlock& block : SchemeTrailerBlocks()) {
        const std::vector<uint8_t> body = block.Encode(trailer);
        // An empty body means the block holds only defaults, so it is left out, and a package
        // without them keeps its plain layout.
        if (body.empty())
            continue;
        const bool takes = std::strcmp(block.Tag, "TAKE") == 0;
        uint64_t length = body.size();
        // The take image records and images count in the TAKE block's length. Example: two images
        // of 100 and 40 bytes add 256 + 100 + 256 + 40 = 652 bytes, so a reader that does not know
        // the block steps over the images too.
        for (size_t i = 0; takes && i < images.size(); ++i)
            length += SchemeTakeImageRecordSize + images[i].WaveSize;
        const std::vector<uint8_t> framed = FramedBlock(block, body, length);
        write(framed.data(), framed.size());
        for (size_t i = 0; takes && i < images.size(); ++i) {
            uint8_t record[SchemeTakeImageRecordSize];
            EncodeTakeImageRecord(images[i].SampleName, images[i].WaveSize, record);
            write(record, sizeof record);
            pass(i);
        }
    }
}

} // namespace

std::vector<uint8_t> EncodeSchemeTrailer(const TSchemePackage& package)
{
    // Built from the package in memory, in the same order of blocks and images as Close writes, so
    // both give the same bytes.
    TSchemeTrailer trailer(static_cast<int32_t>(package.Entries.size()));
    for (size_t i = 0; i < package.Entries.size(); ++i)
        KeepEntryTrailer(trailer, i, package.Entries[i]);
    trailer.Settings = package.Settings;
    trailer.TakeImageCount = static_cast<uint32_t>(package.TakeImages.size());
    std::vector<TTrailerImage> images;
    for (const TSchemeTakeImage& image : package.TakeImages)
        images.push_back({image.SampleName, static_cast<uint32_t>(image.Image.size())});
    std::vector<uint8_t> out;
    WriteTrailer(
        trailer, images, [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); },
        [&](size_t i) {
            const std::span<const uint8_t> image = package.TakeImages[i].Image;
            out.insert(out.end(), image.begin(), image.end());
        });
    return out;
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
    // Settings may be set before the header; they are saved across the reset of the trailer so
    // that they are not lost.
    const TSchemeSettings settings = m_trailer.Settings;
    m_trailer = TSchemeTrailer(header.EntryCount);
    m_trailer.Settings = settings;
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
    // The slot follows the count of entries written. Example: with EntryCount 3, the first entry
    // has 3 left and goes to slot 0, the last to slot 2.
    KeepEntryTrailer(m_trailer, static_cast<size_t>(m_trailer.EntryCount - m_entriesLeft), entry);
    WriteImage(entry.SampleName, waveSize, image);
    // Decremented only after the image has been written, so a failed image leaves the count as it
    // was.
    --m_entriesLeft;
}

void TSchemePackageWriter::WriteImage(const std::string& sampleName, uint32_t waveSize,
                                      const std::function<void(const TPieceSink&)>& image)
{
    uint64_t written = 0;
    image([&](std::span<const uint8_t> piece) {
        written += piece.size();
        // Checked before the piece is written. Example: for WaveSize 100, pieces of 60 and 50
        // bytes reach 110, so the second piece is refused without being written.
        if (written > waveSize)
            throw EPackageFormatError("Scheme package: the image of " + sampleName + " outgrew its WaveSize.");
        m_file->Write(piece.data(), piece.size());
    });
    // Freed without Close, the unfinished file is discarded.
    if (written != waveSize)
        throw EPackageFormatError("Scheme package: the image of " + sampleName + " fell short of its WaveSize.");
}

void TSchemePackageWriter::AddTakeImage(const std::string& sampleName, uint32_t waveSize,
                                        std::function<void(const TPieceSink&)> image)
{
    if (waveSize > uint32_t{INT32_MAX})
        throw EPackageFormatError("Scheme package: the image of " + sampleName + " is too large.");
    m_takeImages.push_back({sampleName, waveSize, std::move(image)});
    // Kept equal to the list's length, which the TAKE block writes as its ImageCount.
    m_trailer.TakeImageCount = static_cast<uint32_t>(m_takeImages.size());
}

void TSchemePackageWriter::AddTakeImage(const TSchemeTakeImage& image)
{
    if (image.Image.size() > size_t{INT32_MAX})
        throw EPackageFormatError("Scheme package: the image of " + image.SampleName + " is too large.");
    const std::span<const uint8_t> bytes = image.Image;
    // The span is captured by value, so the callable holds a view of the bytes and not a copy of
    // them.
    AddTakeImage(image.SampleName, static_cast<uint32_t>(bytes.size()),
                 [bytes](const TPieceSink& sink) { sink(bytes); });
}

void TSchemePackageWriter::Close()
{
    if (!m_headerWritten)
        throw EPackageFormatError("Scheme package: no header was written.");
    // Refused before any trailer byte is written, so an incomplete package never gets its trailer.
    if (m_entriesLeft != 0)
        throw EPackageFormatError("Scheme package: " + std::to_string(m_entriesLeft) +
                                  " of the header's entries were not written.");
    std::vector<TTrailerImage> images;
    for (const TPendingImage& image : m_takeImages)
        images.push_back({image.SampleName, image.WaveSize});
    WriteTrailer(
        m_trailer, images, [this](const uint8_t* data, size_t size) { m_file->Write(data, size); },
        [this](size_t i) { WriteImage(m_takeImages[i].SampleName, m_takeImages[i].WaveSize, m_takeImages[i].Image); });
    // Called last, after the trailer: only a Close that succeeds puts the file at `path`.
    m_file->Close();
}
