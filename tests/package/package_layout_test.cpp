// Scheme and category packages: short strings in Windows-1252, the record
// layouts, the parsers' refusals, reading a package file whole, the writers'
// clean-up, and ambitone-tool package-info.
#include "container_fixtures.h"

#include "package/category_package.h"
#include "package/scheme_package.h"
#include "support/row_variation_sample.h"
#include "support/wave_image.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>

namespace {

using TPackageTest = TContainerTest;

// Narrows each int to a char, so bytes above 0x7F such as 0xEA can be written as plain numbers.
std::string Bytes(std::initializer_list<int> b) { return std::string(b.begin(), b.end()); }

// Every field is set away from its default, with distinct 16-bit values for Repeat and
// RepeatPatten, so a field written to the wrong offset shows up in the layout and round-trip
// tests. Image is a span, so the caller's bytes must outlive the entry.
TSchemePackageEntry RainEntry(std::span<const uint8_t> image)
{
    TSchemePackageEntry e;
    e.SampleName = "rain.wav";
    e.Freq = 50;
    e.Randomize = true;
    e.CoordX = 1.5f;
    e.CoordY = -2.25f;
    e.CoordZ = 3;
    e.Repeat = 0xBEEF;
    e.RepeatPatten = 0x1234;
    e.Pattern = -7;
    e.PatternSpeed = 9;
    e.ReversePattern = true;
    e.Image = image;
    return e;
}

// A content built from the encoders: the header with EntryCount = entries.
std::vector<uint8_t> SchemeContent(const std::vector<TSchemePackageEntry>& entries)
{
    // The header has a fixed size: title "Night", EntryCount taken from the vector, and 60 as its
    // third field.
    std::vector<uint8_t> out(SchemePackageHeaderSize);
    EncodeSchemeHeader({"Night", static_cast<int32_t>(entries.size()), 60}, out.data());
    for (const TSchemePackageEntry& e : entries) {
        uint8_t record[SchemePackageEntrySize];
        // WaveSize is the image's own size, so each record is followed by exactly its image bytes.
        EncodeSchemeEntry(e, static_cast<int32_t>(e.Image.size()), record);
        out.insert(out.end(), record, record + SchemePackageEntrySize);
        out.insert(out.end(), e.Image.begin(), e.Image.end());
    }
    return out;
}

struct TNode {
    std::string Name;
    int32_t ChildCount;
    int32_t BlobSize; // -1: a category
};

// Writes NodeTotal first, then each record followed by BlobSize bytes of 0x5A; std::max makes a
// category's -1 add nothing. nodeTotal is independent of the node count, so tests can declare a
// total the nodes do not match.
std::vector<uint8_t> CategoryContent(const std::vector<TNode>& nodes, int32_t nodeTotal = 0)
{
    std::vector<uint8_t> out(4);
    SetLe32(out, 0, static_cast<uint32_t>(nodeTotal));
    for (const TNode& n : nodes) {
        uint8_t record[CategoryNodeRecordSize];
        EncodeCategoryNode(n.Name, n.ChildCount, n.BlobSize, record);
        out.insert(out.end(), record, record + CategoryNodeRecordSize);
        out.insert(out.end(), static_cast<size_t>(std::max(n.BlobSize, 0)), uint8_t{0x5A});
    }
    return out;
}

// `depth` categories each inside the one before.
std::vector<TNode> Chain(int depth)
{
    std::vector<TNode> nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back({"c", i + 1 < depth ? 1 : 0, -1});
    return nodes;
}

// A category with `samples` empty samples.
std::vector<TNode> Wide(int32_t samples)
{
    std::vector<TNode> nodes{{"c", samples, -1}};
    // Wide(2) is a category declaring ChildCount 2, followed by two childless samples with empty
    // blobs.
    nodes.insert(nodes.end(), size_t(samples), TNode{"s", 0, 0});
    return nodes;
}

// Same as ErrorOf in the container tests, but for EPackageFormatError, the parsers' exception.
std::string FormatErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EPackageFormatError& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(ShortString, CodePageBothWays)
{
    struct TCase {
        std::string In;
        std::string Stored; // the characters after the length byte
        std::string Back;
    };
    // In is the UTF-8 given to the writer, Stored the code-page bytes expected in the field, and
    // Back what reading them returns; characters with no byte in the code page are stored as '?'.
    const TCase cases[] = {
        {"rain.wav", "rain.wav", "rain.wav"},
        {"Forêt é ü", Bytes({'F', 'o', 'r', 0xEA, 't', ' ', 0xE9, ' ', 0xFC}), "Forêt é ü"},
        {"5 €", Bytes({'5', ' ', 0x80}), "5 €"},
        {"Ω 😀", "? ?", "? ?"},                       // outside the code page
        {"\u0081\u0080", Bytes({0x81, '?'}), "\u0081?"}, // an undefined byte's control; U+0080 has no byte
        {"a\xFF" "b\xC3", "a?b?", "a?b?"},             // stray and cut sequences
        {"\xC0\xAF\xED\xA0\x80", "?????", "?????"},    // overlong form, surrogate
        {std::string(300, 'x'), std::string(250, 'x'), std::string(250, 'x')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.In);
        // One byte more than the field and filled with 0xCC, so the checks can see zero padding up
        // to the field's end and that the byte past it is never written.
        uint8_t field[ShortStringField + 1];
        std::memset(field, 0xCC, sizeof field);
        WriteShortString(field, c.In);
        EXPECT_EQ(field[0], c.Stored.size());
        EXPECT_EQ(std::string(field + 1, field + 1 + field[0]), c.Stored);
        for (size_t i = 1 + field[0]; i < ShortStringField; ++i)
            ASSERT_EQ(field[i], 0) << i;
        EXPECT_EQ(field[ShortStringField], 0xCC);
        EXPECT_EQ(ReadShortString(field), c.Back);
    }
    // Every byte comes back as itself; a few land on their known characters.
    for (int start : {0, 250}) {
        uint8_t field[ShortStringField] = {};
        for (int i = 0; i < 250 && start + i < 256; ++i)
            field[++field[0]] = static_cast<uint8_t>(start + i);
        uint8_t back[ShortStringField];
        WriteShortString(back, ReadShortString(field));
        EXPECT_EQ(std::memcmp(back, field, ShortStringField), 0) << start;
    }
    // Length 4 followed by four bytes, each checked against a fixed character.
    const uint8_t special[] = {4, 0x80, 0x8D, 0x9F, 0xFF};
    EXPECT_EQ(ReadShortString(special), "\u20AC\u008D\u0178\u00FF");
    // A length byte of 251 claims more than the field holds and must throw instead of being read.
    const uint8_t tooLong[ShortStringField] = {251};
    EXPECT_THROW(ReadShortString(tooLong), EPackageFormatError);
}

TEST(SchemeLayout, FieldsAtTheirOffsets)
{
    const std::vector<uint8_t> image = {1, 2, 3};
    const std::vector<uint8_t> c = SchemeContent({RainEntry(image)});
    // Header, one record, then the three image bytes, with nothing between or after.
    ASSERT_EQ(c.size(), SchemePackageHeaderSize + SchemePackageEntrySize + 3);
    const size_t e = SchemePackageHeaderSize;
    // Pairs of offset and expected little-endian 32-bit value. The header's EntryCount is at 252
    // and its third field at 256; the record's WaveSize is at 252 and its fields follow in order.
    // Booleans are stored as 1, -7 in two's complement, and the coordinates as their float bit
    // patterns.
    const std::pair<size_t, uint32_t> fields[] = {
        {252, 1}, {256, 60}, {e + 252, 3}, {e + 256, 50}, {e + 260, 1}, {e + 264, 0x3FC00000},
        {e + 268, 0xC0100000}, {e + 272, 0x40400000}, {e + 276, 0xBEEF}, {e + 280, 0x1234}, {e + 284, uint32_t(-7)},
        {e + 288, 9}, {e + 292, 1}};
    for (const auto& [at, value] : fields)
        EXPECT_EQ(Le32(c, at), value) << at;
    // Padding after the strings must be zero: "Night" fills bytes 1 to 5, so byte 6 is padding;
    // "rain.wav" fills e + 1 to e + 8, so e + 9 is.
    for (size_t at : {size_t{6}, size_t{251}, e + 9, e + 251})
        EXPECT_EQ(c[at], 0) << at;
    EXPECT_EQ(std::vector<uint8_t>(c.end() - 3, c.end()), image);
}

TEST(SchemeLayout, ParserRefusesDamage)
{
    const std::vector<uint8_t> image(1000, 7);
    const std::vector<uint8_t> good = SchemeContent({RainEntry(image)});
    const size_t e = SchemePackageHeaderSize;
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        std::string Error;
    };
    // Each case damages a good one-entry content; the expected text is matched as a substring of
    // the parser's message.
    const TCase cases[] = {
        {"not a package", [](auto& b) { b.resize(10); }, "the header alone needs 260"},
        {"cut in the record", [](auto& b) { b.resize(SchemePackageHeaderSize + 100); }, "EntryCount 1 needs 296"},
        {"cut in the image", [](auto& b) { b.pop_back(); }, "image of 1000 bytes is cut short (999 bytes left)"},
        {"a second record missing", [](auto& b) { SetLe32(b, 252, 2); }, "entry 1 is cut short in its record"},
        {"negative EntryCount", [](auto& b) { SetLe32(b, 252, uint32_t(-1)); }, "EntryCount is negative"},
        {"more entries than the content holds", [](auto& b) { SetLe32(b, 252, SchemeMaxRows); },
         "EntryCount 4096 needs"},
        {"huge EntryCount", [](auto& b) { SetLe32(b, 252, INT32_MAX); },
         "The package holds 2147483647 rows; an ambitone holds at most 4096."},
        {"one entry beyond the limit", [](auto& b) { SetLe32(b, 252, SchemeMaxRows + 1); },
         "The package holds 4097 rows; an ambitone holds at most 4096."},
        {"negative WaveSize", [&](auto& b) { SetLe32(b, e + 252, uint32_t(-1)); }, "negative WaveSize (-1)"},
        {"huge WaveSize", [&](auto& b) { SetLe32(b, e + 252, INT32_MAX); }, "cut short (1000 bytes left)"},
        {"title length 251", [](auto& b) { b[0] = 251; }, "SchemeTitle: A name's length byte is 251"},
        {"name length 255", [&](auto& b) { b[e] = 255; }, "entry 0 SampleName: A name's length byte is 255"},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes);
        const std::string error = FormatErrorOf([&] { ParseSchemePackage(bytes); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << c.Name << ": " << error;
    }
    // Bytes after the last image are no damage.
    std::vector<uint8_t> longer = good;
    // A byte after the last image is no damage; the image keeps its 1000 bytes.
    longer.push_back(9);
    EXPECT_EQ(ParseSchemePackage(longer).Entries.at(0).Image.size(), 1000u);
}


// The settings after the last image: read when they are there, the defaults
// when other bytes or none follow, damage when their version or length is wrong.
TEST(SchemeLayout, VariationSettingsFollowTheLastImage)
{
    const std::vector<uint8_t> image(100, 7);
    const std::vector<uint8_t> plain = SchemeContent({RainEntry(image), RainEntry({})});
    const TRowVariation some = SomeVariation();
    // Entries at their defaults encode to nothing, so such packages keep the layout they had
    // before the settings.
    EXPECT_TRUE(EncodeSchemeVariations({{}, {}}).empty()) << "all defaults: written as before the settings existed";
    const std::vector<uint8_t> extension = EncodeSchemeVariations({{}, some});
    // An 8-byte prefix (the "AMXV" tag, then version 1) and one record for each entry, the default
    // entry included.
    ASSERT_EQ(extension.size(), 8 + 2 * SchemeVariationRecordSize);
    EXPECT_EQ(std::string(extension.begin(), extension.begin() + 4), "AMXV");
    EXPECT_EQ(Le32(extension, 4), 1u);
    const size_t second = 8 + SchemeVariationRecordSize;
    EXPECT_EQ(Le32(extension, second), 1u) << "Timing";
    // A double field is read as two 32-bit words, low word first, and compared with the bit
    // pattern of the expected value.
    EXPECT_EQ(uint64_t{Le32(extension, second + 8)} | uint64_t{Le32(extension, second + 12)} << 32,
              std::bit_cast<uint64_t>(-6.0))
        << "Gain";
    EXPECT_EQ(uint64_t{Le32(extension, second + 64)} | uint64_t{Le32(extension, second + 68)} << 32,
              std::bit_cast<uint64_t>(1.5))
        << "ScatterDistance";

    // Appends a tail after the plain two-entry content.
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> content = plain;
        content.insert(content.end(), tail.begin(), tail.end());
        return content;
    };
    std::vector<uint8_t> version2 = extension;
    SetLe32(version2, 4, 2);
    const struct {
        const char* Name;
        std::vector<uint8_t> Content;
        std::string Error;
        TRowVariation Second;
    } cases[] = {
        {"none", plain, "(no error)", {}},
        {"other bytes", with({'A', 'M', 'X', 'W', 1, 0, 0, 0}), "(no error)", {}},
        {"the settings", with(extension), "(no error)", some},
        {"version 2", with(version2), "version 2", {}},
        {"cut in a record", with({extension.begin(), extension.end() - 1}), "need 144 bytes; 143 are left", {}},
        {"cut in the version", with({'A', 'M', 'X', 'V', 1}), "cut short in their version", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSchemePackage p;
        const std::string error = FormatErrorOf([&] { p = ParseSchemePackage(c.Content); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        if (c.Error != "(no error)")
            continue;
        // The first entry was written with default settings and must read back as such, whatever
        // follows.
        ASSERT_EQ(p.Entries.size(), 2u);
        EXPECT_EQ(p.Entries[0].Variation, TRowVariation{});
        EXPECT_EQ(p.Entries[1].Variation, c.Second);
    }
}

// The scheme's settings: after the variation settings or straight after the
// last image, read when they are there and the defaults otherwise, damage
// when their version or length is wrong.
TEST(SchemeLayout, SchemeSettingsComeLast)
{
    const std::vector<uint8_t> image(100, 7);
    const std::vector<uint8_t> plain = SchemeContent({RainEntry(image)});
    const TSchemeSettings cave{TRoom::Cave, 1500, -3};
    EXPECT_TRUE(EncodeSchemeSettings({}).empty()) << "the defaults: written as before the settings existed";
    const std::vector<uint8_t> settings = EncodeSchemeSettings(cave);
    // 20 bytes: the "AMXS" tag, version 1 at 4, then the room at 8, and 1500 and -3 at 12 and 16.
    ASSERT_EQ(settings.size(), 20u);
    EXPECT_EQ(std::string(settings.begin(), settings.begin() + 4), "AMXS");
    for (const auto& [at, value] : {std::pair<size_t, uint32_t>{4, 1}, {8, 4}, {12, 1500}, {16, uint32_t(-3)}})
        EXPECT_EQ(Le32(settings, at), value) << at;
    const std::vector<uint8_t> variations = EncodeSchemeVariations({SomeVariation()});
    auto with = [&](std::initializer_list<std::vector<uint8_t>> tails) {
        std::vector<uint8_t> content = plain;
        for (const std::vector<uint8_t>& tail : tails)
            content.insert(content.end(), tail.begin(), tail.end());
        return content;
    };
    std::vector<uint8_t> version2 = settings;
    SetLe32(version2, 4, 2);
    // A block with an unknown tag, placed before or after the settings in the cases below.
    const std::vector<uint8_t> other = {'A', 'M', 'X', 'T', 1, 0, 0, 0};
    const struct {
        const char* Name;
        std::vector<uint8_t> Content;
        std::string Error;
        TSchemeSettings Settings;
        bool Varied = false;
    } cases[] = {
        {"none", plain, "(no error)", {}},
        {"alone", with({settings}), "(no error)", cave},
        {"after the variations", with({variations, settings}), "(no error)", cave, true},
        {"the variations alone", with({variations}), "(no error)", {}, true},
        {"after other bytes", with({other, settings}), "(no error)", {}},
        {"followed by other bytes", with({settings, other}), "(no error)", cave},
        {"version 2", with({variations, version2}), "scheme settings have version 2", {}},
        {"cut in the record", with({{settings.begin(), settings.end() - 1}}), "need 12 bytes; 11 are left", {}},
        {"cut in the version", with({{'A', 'M', 'X', 'S', 1, 0}}), "scheme settings are cut short", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSchemePackage p;
        const std::string error = FormatErrorOf([&] { p = ParseSchemePackage(c.Content); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        if (c.Error != "(no error)")
            continue;
        EXPECT_EQ(p.Settings, c.Settings);
        // Varied marks the cases whose content carries the variations, so the first entry must
        // read back as SomeVariation.
        EXPECT_EQ(p.Entries.at(0).Variation, c.Varied ? SomeVariation() : TRowVariation{});
    }
}

TEST(CategoryLayout, ParserRefusesDamage)
{
    const std::vector<TNode> good = {{"Birds", 1, -1}, {"Owls", 1, -1}, {"hoot.wav", 0, 5}};
    // Offsets of the second and third records, after the 4-byte NodeTotal.
    const size_t second = 4 + CategoryNodeRecordSize, third = second + CategoryNodeRecordSize;
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Content;
        std::string Error;
    };
    auto damaged = [&](const std::function<void(std::vector<uint8_t>&)>& damage) {
        std::vector<uint8_t> b = CategoryContent(good);
        damage(b);
        return b;
    };
    const TCase cases[] = {
        {"not a package", {1, 2, 3}, "NodeTotal alone needs 4"},
        {"cut in a record", CategoryContent({{"Birds", 2, -1}, {"Owls", 1, -1}, {"hoot", 0, 5}}),
         "node 3 is cut short in its record"},
        {"cut in a blob", damaged([](auto& b) { b.pop_back(); }), "blob of 5 bytes is cut short (4 bytes left)"},
        {"negative ChildCount", damaged([&](auto& b) { SetLe32(b, second + 252, uint32_t(-1)); }),
         "node 1 has a negative ChildCount"},
        {"huge ChildCount", damaged([](auto& b) { SetLe32(b, 4 + 252, INT32_MAX); }), "announces 2147483647 children"},
        {"BlobSize -2", damaged([&](auto& b) { SetLe32(b, third + 256, uint32_t(-2)); }), "node 2 has BlobSize -2"},
        {"a sample with children", CategoryContent({{"a", 1, -1}, {"s", 1, 0}, {"t", 0, 0}}),
         "node 1 is a sample with 1 children"},
        {"a sample first", CategoryContent({{"s", 0, 0}}), "the first node is a sample"},
        {"name length 251", damaged([&](auto& b) { b[second] = 251; }), "node 1 NodeName: A name's length byte"},
        {"too deep", CategoryContent(Chain(CategoryMaxDepth + 2)), "node 257 is nested deeper than 256"},
        {"deepest allowed", CategoryContent(Chain(CategoryMaxDepth + 1)), "(no error)"},
        // NodeTotal only sizes progress: a package is refused by the nodes
        // it really holds, at the first one too many, whatever it declares.
        {"nodes beyond the limit", CategoryContent(Wide(CategoryMaxNodes + 1), 1),
         "The package holds 100001 samples and categories; a category package holds at most 100000."},
        {"NodeTotal beyond the limit", CategoryContent(good, CategoryMaxNodes + 1), "(no error)"},
        {"as many nodes as allowed", CategoryContent(Wide(CategoryMaxNodes), 1), "(no error)"},
    };
    for (const TCase& c : cases) {
        const std::string error = FormatErrorOf([&] { ParseCategoryPackage(c.Content); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << c.Name << ": " << error;
    }
}

TEST_F(TPackageTest, SchemeWrittenAndReadBack)
{
    const TBytes wave = ToneWave(2000);
    {
        TSchemePackageWriter w(Path("empty.amx"), m_clock);
        // Zero entries: the content is the bare header.
        w.WriteHeader({"Calme", 0, 60});
        w.SetSettings({}); // the defaults add nothing
        w.Close();
    }
    const std::vector<uint8_t> empty = ReadPackageContent(Path("empty.amx"), m_clock);
    ASSERT_EQ(empty.size(), SchemePackageHeaderSize);
    EXPECT_EQ(Le32(empty, 252), 0u);
    EXPECT_EQ(ParseSchemePackage(empty).Header.Title, "Calme");

    TSchemePackageEntry silent = RainEntry({});
    // A name with accented characters, which must come back the same through the code page.
    silent.SampleName = "Brise d'été";
    {
        TSchemePackageWriter w(Path("two.amx"), m_clock);
        w.WriteHeader({"Nuit", 2, 120});
        w.WriteEntry(RainEntry(wave));
        // Settings given between entries still end up in the package once it is closed.
        w.SetSettings({TRoom::Hall, 800, 2500});
        w.WriteEntry(silent);
        w.Close();
    }
    const std::vector<uint8_t> content = ReadPackageContent(Path("two.amx"), m_clock);
    const TSchemePackage p = ParseSchemePackage(content);
    EXPECT_EQ(p.Header.LoopLength, 120);
    ASSERT_EQ(p.Entries.size(), 2u);
    const TSchemePackageEntry& rain = p.Entries[0];
    EXPECT_EQ(std::tie(rain.SampleName, rain.Freq, rain.Randomize, rain.CoordX, rain.CoordY, rain.CoordZ, rain.Repeat,
                       rain.RepeatPatten, rain.Pattern, rain.PatternSpeed, rain.ReversePattern),
              std::make_tuple("rain.wav", 50, true, 1.5f, -2.25f, 3.0f, uint16_t{0xBEEF}, uint16_t{0x1234}, -7, 9, true));
    EXPECT_TRUE(std::equal(rain.Image.begin(), rain.Image.end(), wave.begin(), wave.end()));
    EXPECT_EQ(p.Entries[1].SampleName, "Brise d'été");
    EXPECT_TRUE(p.Entries[1].Image.empty());
    EXPECT_EQ(p.Settings, (TSchemeSettings{TRoom::Hall, 800, 2500}));
}

TEST_F(TPackageTest, CategoryTreeWrittenAndReadBack)
{
    const std::vector<uint8_t> blob = {1, 2, 3, 4};
    {
        TCategoryPackageWriter w(Path("birds.amc"), m_clock);
        // NodeTotal 8 against the nine nodes written: the parser keeps the declared value without
        // checking it against the node count.
        w.WriteNodeTotal(8);
        w.WriteNode("Oiseaux", 2, true);
        for (const char* sub : {"Chouettes", "Mouettes"}) {
            w.WriteNode(sub, 3, true);
            for (int i = 0; i < 3; ++i)
                w.WriteNode(std::string(sub) + std::to_string(i), 0, false,
                            i == 1 ? std::span<const uint8_t>() : std::span<const uint8_t>(blob));
        }
        w.Close();
    }
    const std::vector<uint8_t> content = ReadPackageContent(Path("birds.amc"), m_clock);
    const TCategoryPackage p = ParseCategoryPackage(content);
    EXPECT_EQ(p.NodeTotal, 8);
    ASSERT_EQ(p.Nodes.size(), 9u);
    // Nodes come in pre-order: Oiseaux, then Chouettes with samples 2 to 4, then Mouettes with
    // samples 6 to 8.
    const int parents[] = {-1, 0, 1, 1, 1, 0, 5, 5, 5};
    const int depths[] = {0, 1, 2, 2, 2, 1, 2, 2, 2};
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.Nodes[i].Parent, parents[i]);
        EXPECT_EQ(p.Nodes[i].Depth, depths[i]);
        EXPECT_EQ(p.Nodes[i].IsCategory, depths[i] < 2);
        // The middle sample of each group (i == 1 inside the loop) was written with no blob; it
        // sits at index 3 and 7, so i % 4 == 3 picks it.
        EXPECT_EQ(p.Nodes[i].Blob.size(), depths[i] < 2 || i % 4 == 3 ? 0u : 4u);
    }
    EXPECT_EQ(p.Nodes[7].Name, "Mouettes1");
    // The root record has ChildCount 2 at 4 + 252 and BlobSize -1 stored as 0xFFFFFFFF at 4 + 256.
    EXPECT_EQ(Le32(content, 4 + 252), 2u);
    EXPECT_EQ(Le32(content, 4 + 256), 0xFFFFFFFFu);
}

TEST_F(TPackageTest, ReadPackageContentRefusesWhatTheContainerCannotVouchFor)
{
    const std::vector<uint8_t> content = WaveLikeBytes(1048576 + 5000);
    const std::string good = Path("good.amx");
    WriteContainer(good, content, PackageLevel, PackagePassword, m_clock);
    EXPECT_EQ(ReadPackageContent(good, m_clock), content);
    const std::vector<uint8_t> file = ReadFileBytes(good);
    // Field 12 of block 0's header gives block 1's header offset.
    const size_t second = Le32(file, PackHeaderSize + 12); // block 1's header

    WriteContainer(Path("other.amx"), content, PackageLevel, "another", m_clock);
    std::vector<uint8_t> flipped = file;
    flipped[PackHeaderSize + PackBlockHeaderSize + 4000] ^= 0x10;
    WriteFileBytes(Path("flipped.amx"), flipped);
    // A wrong password, a flipped payload bit, and cuts in the file header, just after it, at
    // block 1's header, inside it, and before the last byte: each must throw, even the cut at
    // block 1's header, which a read-only container open accepts as one block.
    const std::pair<std::string, size_t> damaged[] = {
        {Path("other.amx"), 0}, {Path("flipped.amx"), 0}, {good, 60}, {good, PackHeaderSize},
        {good, second}, {good, second + 8}, {good, file.size() - 1}};
    for (const auto& [path, cut] : damaged) {
        SCOPED_TRACE(path + " cut at " + std::to_string(cut));
        if (cut) {
            // Each cut is taken from the saved bytes and written over good, so every cut starts
            // from the undamaged file.
            WriteFileBytes(path, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        EXPECT_THROW(ReadPackageContent(path, m_clock), EPackError);
    }
    // Files that are not containers (empty, three bytes, or plain data) come back exactly as
    // stored.
    for (const std::vector<uint8_t>& plain : {std::vector<uint8_t>{}, std::vector<uint8_t>{'A', 'A', 'C'},
                                              std::vector<uint8_t>(content.begin(), content.begin() + 9000)}) {
        WriteFileBytes(Path("plain"), plain);
        EXPECT_EQ(ReadPackageContent(Path("plain"), m_clock), plain);
    }
}

TEST_F(TPackageTest, WritersNotClosedLeaveNothing)
{
    const std::vector<uint8_t> blob(100, 1);
    const std::function<void(const std::string&)> unfinished[] = {
        [&](const std::string& p) { TSchemePackageWriter w(p, m_clock); },
        [&](const std::string& p) {
            TSchemePackageWriter w(p, m_clock);
            w.WriteHeader({"t", 1, 0});
        },
        [&](const std::string& p) { // a count the entries do not meet is refused at Close
            TSchemePackageWriter w(p, m_clock);
            w.WriteHeader({"t", 2, 0});
            w.WriteEntry(RainEntry(blob));
            EXPECT_THROW(w.Close(), EPackageFormatError);
        },
        [&](const std::string& p) {
            TCategoryPackageWriter w(p, m_clock);
            w.WriteNodeTotal(2);
            w.WriteNode("c", 2, true);
            w.WriteNode("s", 0, false, blob);
            EXPECT_THROW(w.Close(), EPackageFormatError);
        },
        // Nothing beyond what a reader would take is written.
        [&](const std::string& p) {
            TSchemePackageWriter w(p, m_clock);
            EXPECT_THROW(w.WriteHeader({"t", SchemeMaxRows + 1, 0}), EPackageLimitError);
        },
        [&](const std::string& p) {
            TCategoryPackageWriter w(p, m_clock);
            EXPECT_THROW(w.WriteNodeTotal(CategoryMaxNodes + 1), EPackageLimitError);
        },
    };
    for (size_t i = 0; i < std::size(unfinished); ++i) {
        unfinished[i](Path("out.amx"));
        // The directory must be empty after each, so a writer that was not closed, or whose Close
        // or limit check threw, leaves no file behind.
        EXPECT_TRUE(std::filesystem::is_empty(m_dir)) << i;
    }
}

// A new package takes the user's umask; a chosen name that is a symbolic
// link stays a link, and the file it points to gets the package.
TEST_F(TPackageTest, AnExportTakesTheUmaskAndWritesThroughALink)
{
    namespace fs = std::filesystem;
    auto write = [&](const std::string& path) {
        TSchemePackageWriter writer(path, m_clock);
        writer.WriteHeader({"t", 0, 60});
        writer.Close();
    };
    // A file created with mode 0666 and masked gives 0600 under umask 077 and 0644 under 022,
    // which is what the test expects.
    for (const auto& [mask, mode] : {std::pair<mode_t, fs::perms>{077, fs::perms(0600)}, {022, fs::perms(0644)}}) {
        const mode_t old = ::umask(mask);
        write(Path("new.amx"));
        ::umask(old);
        EXPECT_EQ(fs::status(Path("new.amx")).permissions(), mode) << "umask " << mask;
        fs::remove(Path("new.amx"));
    }
    fs::create_directory(m_dir / "real");
    // The link's relative target is resolved against the link's own directory, so it points to
    // m_dir/real/kept.amx, which does not exist yet.
    fs::create_symlink("real/kept.amx", Path("link.amx"));
    write(Path("link.amx"));
    EXPECT_TRUE(fs::is_symlink(Path("link.amx")));
    // The link stays a link and the file it points to holds the header-only package.
    EXPECT_EQ(ReadPackageContent((m_dir / "real" / "kept.amx").string(), m_clock).size(), SchemePackageHeaderSize);
}

TEST_F(TPackageTest, ToolPackageInfo)
{
    // Runs the tool through the shell with single-quoted paths, sending stdout and stderr to
    // files; returns the exit code, or -1 if the process did not exit normally.
    auto run = [&](const std::string& file, std::string& out, std::string& err) {
        const std::string command = std::string("'") + AMBITONE_TOOL_PATH + "' package-info '" + file + "' >'" +
                                    Path("out") + "' 2>'" + Path("err") + "'";
        const int status = std::system(command.c_str());
        const std::vector<uint8_t> o = ReadFileBytes(Path("out")), e = ReadFileBytes(Path("err"));
        out.assign(o.begin(), o.end());
        err.assign(e.begin(), e.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        TSchemePackageWriter w(Path("s.amx"), m_clock);
        w.WriteHeader({"Nuit", 1, 60});
        w.WriteEntry(RainEntry(std::vector<uint8_t>(44144)));
        w.Close();
        TSchemePackageWriter v(Path("v.amx"), m_clock);
        v.WriteHeader({"Varied", 1, 60});
        TSchemePackageEntry varied = RainEntry({});
        varied.Variation = SomeVariation();
        v.WriteEntry(varied);
        v.SetSettings({TRoom::Cave, 1500, 3000});
        v.Close();
        TSchemePackageWriter k(Path("k.amx"), m_clock);
        k.WriteHeader({"Takes", 1, 60});
        TSchemePackageEntry taken = RainEntry({});
        taken.TakeWeight = 2;
        taken.Takes = {{1, 0.5}, {0, 1}};
        taken.TakeSettings.Endless = true;
        k.WriteEntry(taken);
        const std::vector<uint8_t> thunder = {1, 2, 3};
        k.AddTakeImage({"thunder", thunder});
        k.Close();
        // An upper-case extension must still be read as a category package.
        TCategoryPackageWriter c(Path("b.AMC"), m_clock);
        c.WriteNodeTotal(1);
        c.WriteNode("Birds", 1, true);
        c.WriteNode("hoot", 0, false);
        c.Close();
    }
    // Ten bytes that are no container and too short for a scheme header.
    WriteFileBytes(Path("bad.amx"), std::vector<uint8_t>(10, 1));
    std::string out, err;
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"v.amx", {"Entry=0 SampleName=rain.wav", "Variation=0 Gain=-6 Timing=1 GapMin=3 GapMax=7 PerMinute=12 "
                   "VolumeSpread=4 PitchSpread=2 ScatterAngle=90 ScatterDistance=1.5\n"
                   "Room=4\nFadeIn=1500\nFadeOut=3000\n"}},
        {"s.amx", {"Container=1\n", "Encrypted=1\n", "Kind=scheme\n", "SchemeTitle=Nuit\n", "EntryCount=1\n",
                   "Entry=0 SampleName=rain.wav WaveSize=44144 Freq=50 Randomize=1 CoordX=1.5 CoordY=-2.25 CoordZ=3 "
                   "Repeat=48879 RepeatPatten=4660 Pattern=-7 PatternSpeed=9 ReversePattern=1\n"}},
        {"k.amx", {"TakeImage=1 SampleName=thunder WaveSize=3\n",
                   "Take=0 Position=0 SampleName=rain.wav Weight=2\n"
                   "Take=0 Position=1 SampleName=thunder Weight=0.5\n"
                   "Take=0 Position=2 SampleName=rain.wav Weight=1\n"
                   "TakeSettings=0 TakeOrder=0 AvoidRepeats=1 Endless=1 SegmentMin=8 SegmentMax=20 CrossFade=2\n"}},
        {"b.AMC", {"Kind=category\n", "NodeTotal=1\n", "Node=0 Depth=0 NodeName=Birds ChildCount=1 BlobSize=-1\n",
                   "Node=1 Depth=1 NodeName=hoot ChildCount=0 BlobSize=0\n"}},
    };
    for (const auto& [file, lines] : cases) {
        ASSERT_EQ(run(Path(file), out, err), 0) << err;
        for (const std::string& line : lines)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        // Variation and Room lines appear only for v.amx and Take lines only for k.amx, so
        // settings at their defaults are not printed.
        EXPECT_EQ(out.find("Variation=") != std::string::npos, file == "v.amx") << out;
        EXPECT_EQ(out.find("Room=") != std::string::npos, file == "v.amx") << out;
        EXPECT_EQ(out.find("Take") != std::string::npos, file == "k.amx") << out;
    }
    EXPECT_EQ(run(Path("bad.amx"), out, err), 1);
    // Exit code 1, with the lines printed before the parse failed; the kind follows from the .amx
    // name.
    EXPECT_EQ(out, "Container=0\nSize=10\nKind=scheme\n");
    EXPECT_NE(err.find("the header alone needs 260"), std::string::npos) << err;
}

} // namespace
