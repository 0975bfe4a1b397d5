// The blocks after a scheme package's last image: packages without takes
// keep the bytes of before, takes and their settings come back, an older
// reader still reads a new package, and damaged or oversized blocks are
// refused while unknown ones are stepped over.
#include "container_fixtures.h"

#include "package/package_content.h"
#include "package/scheme_package.h"
#include "support/row_variation_sample.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace {

using TTrailerTest = TContainerTest;

// The 64-bit FNV-1a hash: start from the offset basis, then for each byte xor it in and multiply
// by the prime, wrapping modulo 2^64. It lets a whole package be checked against one recorded
// number.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// Every field gets a non-default value, so each one must reach the encoded record. The entry only
// views `image` through a span, so the caller's vector has to outlive it.
TSchemePackageEntry Entry(const std::string& name, std::span<const uint8_t> image)
{
    TSchemePackageEntry e;
    e.SampleName = name;
    e.Freq = 40;
    e.CoordX = 1.5f;
    e.CoordZ = -2;
    e.Repeat = 3;
    e.Image = image;
    return e;
}

// Written by the program before takes existed: these digests of the content
// were taken from its writer, so that a package without takes or take
// settings stays the same bytes.
TEST_F(TTrailerTest, APackageWithoutTakesIsTheBytesOfBefore)
{
    const std::vector<uint8_t> rain = WaveLikeBytes(5000, 3), wind = WaveLikeBytes(3000, 4);
    // Each case picks whether the second row has a variation and which scheme settings apply.
    // `Digest` is the hash of the content read back from the file.
    const struct {
        const char* Name;
        bool Varied;
        TSchemeSettings Settings;
        uint64_t Digest;
    } cases[] = {
        {"plain", false, {}, 0x8ab58c91f58679cd},
        {"varied", true, {}, 0x3535d1994150bf6},
        {"settings", false, {TRoom::Cave, 1500, 2500}, 0xda4c1ec54f3f7ee7},
        {"both", true, {TRoom::Hall, 0, 800}, 0x9a9082d6c251236f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // The inner scope ends the writer's life before the file is read back.
            TSchemePackageWriter w(Path("p.amx"), m_clock);
            w.WriteHeader({"Nuit", 2, 90});
            TSchemePackageEntry second = Entry("wind", wind);
            // Only the second row is ever varied; the first keeps its default variation.
            if (c.Varied)
                second.Variation = SomeVariation();
            w.WriteEntry(Entry("rain", rain));
            w.WriteEntry(second);
            // Settings are set even when they are the defaults, so the default case must also
            // produce the recorded bytes.
            w.SetSettings(c.Settings);
            w.Close();
        }
        const std::vector<uint8_t> content = ReadPackageContent(Path("p.amx"), m_clock);
        EXPECT_EQ(Fnv1a(content), c.Digest);
    }
}

// Two rows: rain with two takes (wind's sample and a take image), wind
// with the take image and endless settings; the scheme has a room.
struct TTakesPackage {
    // Thunder is never a row's image. It reaches the package only as a take image in the trailer.
    std::vector<uint8_t> Rain = WaveLikeBytes(900, 5), Wind = WaveLikeBytes(700, 6), Thunder = WaveLikeBytes(500, 7);
    TSchemePackage Package;

    TTakesPackage()
    {
        Package.Header = {"Orage", 2, 60};
        TSchemePackageEntry rain = Entry("rain", Rain), wind = Entry("wind", Wind);
        rain.Variation = SomeVariation();
        rain.TakeWeight = 3;
        // A take pairs an image number with a weight. Images are numbered rows first (rain 0, wind
        // 1), then take images (thunder 2). So rain draws on wind's image at weight 2 and on
        // thunder at weight 0.5.
        rain.Takes = {{1, 2}, {2, 0.5}};
        wind.Takes = {{2, 1}};
        // Shuffle is checked below as 1 in the encoded record, and the crossfade of 1.5 is read
        // from offset 32 of the record.
        wind.TakeSettings = {TTakeOrder::Shuffle, 0, true, 5, 9, 1.5};
        Package.Entries = {rain, wind};
        Package.Settings = {TRoom::Cave, 100, 200};
        Package.TakeImages = {{"thunder", Thunder}};
    }
    // The trailer starts right after the header, the two entry records and the two row images (900
    // + 700 bytes here). Take images are not counted because they live inside the trailer.
    size_t TrailerAt() const
    {
        return SchemePackageHeaderSize + 2 * SchemePackageEntrySize + Rain.size() + Wind.size();
    }
    // Builds the expected bytes by hand from the encoders: the header, then each entry record
    // followed by its image, then the trailer. The writer's file can then be compared to it byte
    // for byte.
    std::vector<uint8_t> Content() const
    {
        std::vector<uint8_t> out(SchemePackageHeaderSize);
        EncodeSchemeHeader(Package.Header, out.data());
        for (const TSchemePackageEntry& e : Package.Entries) {
            uint8_t record[SchemePackageEntrySize];
            EncodeSchemeEntry(e, static_cast<int32_t>(e.Image.size()), record);
            out.insert(out.end(), record, record + SchemePackageEntrySize);
            out.insert(out.end(), e.Image.begin(), e.Image.end());
        }
        const std::vector<uint8_t> trailer = EncodeSchemeTrailer(Package);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
};

// Reads a little-endian double stored as two 32-bit words, low word first, and reinterprets the
// bits with bit_cast.
double F64(const std::vector<uint8_t>& b, size_t at)
{
    return std::bit_cast<double>(uint64_t{Le32(b, at)} | uint64_t{Le32(b, at + 4)} << 32);
}

// Offset of the first match of `text`. If there is none, the result is `b.size()`.
size_t Find(const std::vector<uint8_t>& b, const std::string& text)
{
    return static_cast<size_t>(std::search(b.begin(), b.end(), text.begin(), text.end()) - b.begin());
}

// Compares only what takes add: per-row variation, take settings, weight, takes and image bytes,
// plus scheme settings and take images by name and bytes. The size ASSERTs stop the loops before
// they index past the shorter list.
void ExpectSameTakes(const TSchemePackage& read, const TSchemePackage& written)
{
    ASSERT_EQ(read.Entries.size(), written.Entries.size());
    for (size_t i = 0; i < read.Entries.size(); ++i) {
        SCOPED_TRACE(i);
        const TSchemePackageEntry &r = read.Entries[i], &w = written.Entries[i];
        EXPECT_EQ(r.Variation, w.Variation);
        EXPECT_EQ(r.TakeSettings, w.TakeSettings);
        EXPECT_EQ(r.TakeWeight, w.TakeWeight);
        EXPECT_EQ(r.Takes, w.Takes);
        EXPECT_TRUE(std::ranges::equal(r.Image, w.Image));
    }
    EXPECT_EQ(read.Settings, written.Settings);
    ASSERT_EQ(read.TakeImages.size(), written.TakeImages.size());
    for (size_t i = 0; i < read.TakeImages.size(); ++i) {
        EXPECT_EQ(read.TakeImages[i].SampleName, written.TakeImages[i].SampleName);
        EXPECT_TRUE(std::ranges::equal(read.TakeImages[i].Image, written.TakeImages[i].Image));
    }
}

// The blocks at their offsets, and the same bytes from the writer's file as
// from the encoder; read back, every take and setting is as written.
TEST_F(TTrailerTest, TakesAndTheirSettingsComeBack)
{
    const TTakesPackage p;
    const std::vector<uint8_t> content = p.Content();
    // The trailer opens with the old parts: 8 bytes of magic and version, one variation record per
    // row, then 8 more bytes and the settings record. The take settings block follows them.
    const size_t tkst = p.TrailerAt() + 8 + 2 * SchemeVariationRecordSize + 8 + SchemeSettingsRecordSize;
    EXPECT_EQ(std::string(content.begin() + std::ptrdiff_t(tkst), content.begin() + std::ptrdiff_t(tkst) + 8),
              "AMXBTKST");
    // Version 1 and a body of one record per row. The last header word is zero, as `Block` below
    // also leaves it.
    EXPECT_EQ(Le32(content, tkst + 8), 1u);
    EXPECT_EQ(Le32(content, tkst + 12), 2 * SchemeTakeSettingsRecordSize);
    EXPECT_EQ(Le32(content, tkst + 16), 0u);
    // Wind's record is the second one. Rain, whose take settings are defaults, still gets the
    // first.
    const size_t wind = tkst + SchemeBlockHeaderSize + SchemeTakeSettingsRecordSize;
    EXPECT_EQ(Le32(content, wind), 1u) << "Order";
    EXPECT_EQ(Le32(content, wind + 4), 0u) << "AvoidRepeats";
    EXPECT_EQ(Le32(content, wind + 8), 1u) << "Endless";
    EXPECT_EQ(F64(content, wind + 32), 1.5) << "CrossFade";
    const size_t take = wind + SchemeTakeSettingsRecordSize;
    EXPECT_EQ(std::string(content.begin() + std::ptrdiff_t(take), content.begin() + std::ptrdiff_t(take) + 8),
              "AMXBTAKE");
    // The body is a 4-byte image count and five records: for each row one with its own weight and
    // take count, then one per take (rain 1 + 2, wind 1 + 1). The thunder image record and its
    // bytes follow.
    const size_t takeLength = 4 + 5 * SchemeTakeRecordSize + SchemeTakeImageRecordSize + p.Thunder.size();
    EXPECT_EQ(Le32(content, take + 12), takeLength);
    const size_t body = take + SchemeBlockHeaderSize;
    EXPECT_EQ(Le32(content, body), 1u) << "ImageCount";
    EXPECT_EQ(F64(content, body + 4), 3.0) << "rain's own weight";
    EXPECT_EQ(Le32(content, body + 12), 2u) << "rain's extra takes";
    // Rain's first take names image 1, wind's row image. It is referenced, not copied into the
    // block.
    EXPECT_EQ(Le32(content, body + 16), 1u) << "wind's image, carried once";
    EXPECT_EQ(F64(content, body + 20), 2.0);
    const size_t image = body + 4 + 5 * SchemeTakeRecordSize;
    // "thunder" is seven characters. The image's byte count sits at offset 252 of its record.
    EXPECT_EQ(content[image], 7) << "the name's length";
    EXPECT_EQ(Le32(content, image + 252), p.Thunder.size());
    // The takes block is the last thing in the content.
    EXPECT_EQ(content.size(), take + SchemeBlockHeaderSize + takeLength);

    {
        TSchemePackageWriter w(Path("takes.amx"), m_clock);
        w.WriteHeader(p.Package.Header);
        for (const TSchemePackageEntry& e : p.Package.Entries)
            w.WriteEntry(e);
        w.SetSettings(p.Package.Settings);
        w.AddTakeImage(p.Package.TakeImages[0]);
        w.Close();
    }
    const std::vector<uint8_t> written = ReadPackageContent(Path("takes.amx"), m_clock);
    // Writing through the writer, with the take image added, must give exactly the hand-built
    // bytes.
    EXPECT_EQ(written, content);
    ExpectSameTakes(ParseSchemePackage(written), p.Package);
}

// Today's reading of the trailer, before it was a list of blocks: the
// variations when their magic comes first, then the settings when theirs
// comes next; any other bytes end it.
struct TOldTrailer {
    std::vector<TRowVariation> Variations;
    TSchemeSettings Settings;
};

TOldTrailer ReadAsBefore(const std::vector<uint8_t>& c, size_t at, int32_t entries)
{
    TOldTrailer old;
    // The size check keeps memcmp inside the vector when `at` has reached the end.
    auto magic = [&](const char* m) { return c.size() >= at + 4 && std::memcmp(&c[at], m, 4) == 0; };
    if (magic("AMXV")) {
        EXPECT_EQ(Le32(c, at + 4), 1u);
        at += 8;
        // The old layout has one variation record for every row, even rows without a variation, so
        // `entries` records are read.
        for (int32_t i = 0; i < entries; ++i, at += SchemeVariationRecordSize)
            old.Variations.push_back(DecodeSchemeVariation(&c[at]));
    }
    if (magic("AMXS")) {
        EXPECT_EQ(Le32(c, at + 4), 1u);
        old.Settings = {static_cast<TRoom>(Le32(c, at + 8)), int32_t(Le32(c, at + 12)), int32_t(Le32(c, at + 16))};
    }
    return old;
}

TEST_F(TTrailerTest, AnOlderReaderStillReadsWhatItKnows)
{
    TTakesPackage p;
    const TOldTrailer old = ReadAsBefore(p.Content(), p.TrailerAt(), 2);
    ASSERT_EQ(old.Variations.size(), 2u);
    EXPECT_EQ(old.Variations[0], SomeVariation());
    EXPECT_EQ(old.Settings, p.Package.Settings);
    // Without the blocks it knows, it stops at the marker and keeps the defaults.
    p.Package.Entries[0].Variation = {};
    // With no variation and default settings, the old parts are left out and the trailer opens
    // with a block marker. That marker matches neither old magic.
    p.Package.Settings = {};
    const TOldTrailer bare = ReadAsBefore(p.Content(), p.TrailerAt(), 2);
    EXPECT_TRUE(bare.Variations.empty());
    EXPECT_EQ(bare.Settings, TSchemeSettings{});
}

// Limit errors are prefixed with "limit: " so the cases can tell them from format errors. A clean
// parse gives "(no error)".
std::string ErrorOf(const std::vector<uint8_t>& content)
{
    try {
        ParseSchemePackage(content);
    } catch (const EPackageLimitError& e) {
        return "limit: " + e.Message();
    } catch (const EPackageFormatError& e) {
        return e.Message();
    }
    return "(no error)";
}

// The header is "AMXB" plus a four-character tag in 8 bytes, the version at 8 and the body length
// at 12. Any further header bytes stay zero, and the body follows.
std::vector<uint8_t> Block(const std::string& tag, uint32_t version, std::vector<uint8_t> body)
{
    std::vector<uint8_t> out(SchemeBlockHeaderSize);
    std::memcpy(out.data(), ("AMXB" + tag).data(), 8);
    SetLe32(out, 8, version);
    SetLe32(out, 12, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A damaged or oversized block is refused whole; a block this program does
// not know, or bytes that are no block, are stepped over.
TEST_F(TTrailerTest, DamagedBlocksAreRefusedAndUnknownOnesSkipped)
{
    const TTakesPackage p;
    const std::vector<uint8_t> good = p.Content();
    // The blocks are found by their markers, so the offsets do not depend on arithmetic over the
    // record sizes.
    const size_t tkst = Find(good, "AMXBTKST"), take = Find(good, "AMXBTAKE");
    // `firstTake` skips the image count and rain's own record, landing on the image number of
    // rain's first take.
    const size_t body = take + SchemeBlockHeaderSize, firstTake = body + 16;
    const size_t image = body + 4 + 5 * SchemeTakeRecordSize;
    using TDamage = std::function<void(std::vector<uint8_t>&)>;
    // Returns a damage step that inserts `bytes` at a fixed offset. The bytes are captured by
    // value, so the step outlives this call.
    auto insert = [](size_t at, std::vector<uint8_t> bytes) {
        return [at, bytes](std::vector<uint8_t>& b) {
            b.insert(b.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
        };
    };
    // `Error` only has to appear somewhere in the message. `TakesRead` is false where the takes
    // block is expected to be ignored.
    const struct {
        const char* Name;
        TDamage Damage;
        std::string Error;
        bool TakesRead = true;
    } cases[] = {
        {"as written", [](auto&) {}, "(no error)"},
        {"a take beyond the images", [&](auto& b) { SetLe32(b, firstTake, 3); },
         "refers to image 3; the package holds 3"},
        {"65 takes a row", [&](auto& b) { SetLe32(b, body + 12, 64); },
         "limit: Row 1 of the package holds 65 takes; a row holds at most 64."},
        {"too many take images", [&](auto& b) { SetLe32(b, body, SchemeMaxTakeImages + 1); },
         "limit: The package holds 4097 samples for takes"},
        {"more take images than the block holds", [&](auto& b) { SetLe32(b, body, 2); },
         "take image 3 is cut short in its record"},
        {"the takes cut short", [](auto& b) { b.pop_back(); }, "\"TAKE\" of 820 bytes is cut short (819 bytes left)"},
        {"a take image beyond the block", [&](auto& b) { SetLe32(b, image + 252, 501); }, "cut short (500 bytes left"},
        {"a negative take image", [&](auto& b) { SetLe32(b, image + 252, uint32_t(-1)); }, "negative WaveSize"},
        {"bytes after the take images",
         [&](auto& b) {
             // Growing the declared length by one and appending one byte keeps the block whole but
             // leaves a stray byte after the last image.
             SetLe32(b, take + 12, Le32(b, take + 12) + 1);
             b.push_back(0);
         },
         "the takes hold 1 bytes beyond their images"},
        {"take settings too long",
         [&](auto& b) {
             // Two records make 80 bytes; declaring 81 and inserting one byte after them leaves
             // exactly one extra.
             SetLe32(b, tkst + 12, 81);
             insert(tkst + SchemeBlockHeaderSize + 80, {0})(b);
         },
         "the take settings hold 1 bytes beyond their records"},
        {"take settings too short", [&](auto& b) { SetLe32(b, tkst + 12, 79); }, "need 80 bytes; 79 are left"},
        {"take settings twice",
         [&](auto& b) { b.insert(b.end(), good.begin() + std::ptrdiff_t(tkst), good.begin() + std::ptrdiff_t(take)); },
         "the take settings appear twice"},
        {"a block header cut short", [](auto& b) { b.insert(b.end(), {'A', 'M', 'X', 'B', 'T', 'A', 'K'}); },
         "cut short in its header"},
        {"an unknown block first", insert(tkst, Block("XTRA", 1, {1, 2, 3, 4, 5})), "(no error)"},
        {"a later version of the takes", [&](auto& b) { SetLe32(b, take + 8, 2); }, "(no error)", false},
        {"bytes that are no block", [](auto& b) { b.insert(b.end(), {'J', 'U', 'N', 'K', 'A', 'M', 'X', 'B'}); },
         "(no error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case damages its own copy of the good bytes.
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes);
        const std::string error = ErrorOf(bytes);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        // Only cases that parse cleanly are read again and compared.
        if (c.Error != "(no error)")
            continue;
        const TSchemePackage read = ParseSchemePackage(bytes);
        // Wind's take settings and the scheme settings survive every accepted case, even when the
        // takes block itself is skipped.
        EXPECT_EQ(read.Entries.at(1).TakeSettings, p.Package.Entries[1].TakeSettings);
        EXPECT_EQ(read.Settings, p.Package.Settings);
        if (c.TakesRead)
            ExpectSameTakes(read, p.Package);
        else
            EXPECT_TRUE(read.TakeImages.empty() && read.Entries[0].Takes.empty());
    }
}

} // namespace
