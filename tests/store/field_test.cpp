/*
 * Tests TField objects over real tables: their types from the declared columns, string width
 * cutting on UTF-8 boundaries, and null reads. It also covers range checks on 16-bit columns and
 * conversions between text, numbers and booleans. The last test checks that field settings persist
 * across reopening. Most values go through RoundTrip, which posts through one table object and
 * reads back through a fresh one, so what is checked is what the file holds.
 */
#include "store_fixture.h"

#include <functional>

namespace {

class TFieldTest : public TStoreTest {
protected:
    void SetUp() override
    {
        TStoreTest::SetUp();
        CreateTables(Db);
    }

    // Writes one value through a fresh row, posts, and reads it back after
    // re-opening, so what is checked is what the file holds.
    std::string RoundTrip(const char* table, const char* field, const std::string& text, int size = 0)
    {
        {
            TTable t(Db, table);
            t.Open();
            // The width is set before the row exists, so it applies to the value written below.
            if (size > 0)
                t.FieldByName(field).SetSize(size);
            t.Append();
            t.FieldByName(field).SetAsString(text);
            t.Post();
        }
        // A fresh object has the default widths, so a shorter result shows the value was cut when
        // it was written, not when it was read.
        TTable t(Db, table);
        t.Open();
        t.Last();
        return t.FieldByName(field).AsString();
    }
};

TEST_F(TFieldTest, FieldObjectsFollowTheDeclaredColumns)
{
    TTable data(Db, "SchemeData");
    data.Open();
    const std::vector<std::pair<const char*, TFieldType>> expected = {
        {"RecordNo", TFieldType::AutoInc},  {"SchemeNo", TFieldType::Integer},     {"Randomize", TFieldType::Boolean},
        {"CoordX", TFieldType::Float},      {"Pattern", TFieldType::SmallInt},     {"PatternSpeed", TFieldType::Word},
        {"Repeat", TFieldType::Word},       {"RepeatPatten", TFieldType::SmallInt},  {"Gain", TFieldType::Float},
        {"Timing", TFieldType::Integer}};
    for (const auto& [name, type] : expected)
        EXPECT_EQ(data.FieldByName(name).DataType(), type) << name;
    // 29 fields, one for every column of the stock schemedata, ending with CrossFade.
    ASSERT_EQ(data.Fields().size(), 29u);
    EXPECT_EQ(data.Fields().back()->FieldName(), "CrossFade");
}

TEST_F(TFieldTest, StringWritesAreCutToTheFieldObjectsWidth)
{
    const std::string forty(40, 'p');
    EXPECT_EQ(RoundTrip("PlayListNames", "Name", forty, 30), std::string(30, 'p'));
    // Without an explicit width, the declared 250 applies, so 40 characters pass whole.
    EXPECT_EQ(RoundTrip("PlayListNames", "Name", forty), forty);
    EXPECT_EQ(RoundTrip("Schemes", "Name", std::string(300, 's')), std::string(250, 's'));
}

TEST_F(TFieldTest, CuttingNeverSplitsAUtf8Character)
{
    // Groups of four characters of 1, 2, 3 and 4 bytes: a, e-acute, euro sign, a note.
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    // Each group of four characters is 1 + 2 + 3 + 4 = 10 bytes. With 30 characters, 7 whole
    // groups give 70 bytes, then 1 and 2 more give 73. Then 31 adds 3 (76), 32 adds 4 (80), and 40
    // characters are all 100 bytes.
    const std::vector<std::pair<int, size_t>> cases = {{30, 73}, {31, 76}, {32, 80}, {1, 1}, {40, 100}};
    for (const auto& [chars, bytes] : cases) {
        SCOPED_TRACE(chars);
        EXPECT_EQ(RoundTrip("PlayListNames", "Name", text, chars), text.substr(0, bytes));
    }
}

TEST_F(TFieldTest, EmptyColumnsReadAsEmptyValues)
{
    TTable data(Db, "SchemeData");
    data.Open();
    data.Append();
    data.Post();
    // RecordNo is skipped because the post gave it a number.
    for (const auto& field : data.Fields()) {
        if (field->FieldName() == "RecordNo")
            continue;
        SCOPED_TRACE(field->FieldName());
        EXPECT_TRUE(field->IsNull());
        EXPECT_EQ(field->AsString(), "");
        EXPECT_EQ(field->AsInteger(), 0);
        EXPECT_EQ(field->AsFloat(), 0.0);
        EXPECT_FALSE(field->AsBoolean());
    }
    // An empty table's fields read the same way.
    TTable schemes(Db, "Schemes");
    schemes.Open();
    EXPECT_EQ(schemes.FieldByName("Name").AsString(), "");
    EXPECT_EQ(schemes.FieldByName("Volume").AsInteger(), 0);
}

struct TRangeCase {
    const char* Field;
    int32_t Value;
    bool Allowed;
};

TEST_F(TFieldTest, SixteenBitColumnsRejectValuesOutOfRange)
{
    // SmallInt takes -32768..32767, Word takes 0..65535, and a plain Integer takes the full 32-bit
    // range down to its minimum.
    const std::vector<TRangeCase> cases = {
        {"Pattern", -32768, true},       {"Pattern", 32767, true},      {"Pattern", 32768, false},
        {"Pattern", -32769, false},      {"RepeatPatten", -5, true},    {"PatternSpeed", 0, true},
        {"PatternSpeed", 65535, true},   {"PatternSpeed", -1, false},   {"Repeat", 65536, false},
        {"Freq", -2147483647 - 1, true},
    };
    TTable data(Db, "SchemeData");
    data.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + std::to_string(c.Value));
        data.Append();
        if (c.Allowed) {
            data.FieldByName(c.Field).SetAsInteger(c.Value);
            data.Post();
            EXPECT_EQ(data.FieldByName(c.Field).AsInteger(), c.Value);
        } else {
            EXPECT_THROW(data.FieldByName(c.Field).SetAsInteger(c.Value), EStoreError);
            // Text is range-checked the same way as integers.
            EXPECT_THROW(data.FieldByName(c.Field).SetAsString(std::to_string(c.Value)), EStoreError);
            // Cancel drops the appended row, so a rejected case leaves nothing behind for the next
            // one.
            data.Cancel();
        }
    }
}

struct TConversionCase {
    const char* Table;
    const char* Field;
    std::function<void(TField&)> Write;
    std::string Text;
    int32_t Integer;
    double Float;
    bool Boolean;
};

TEST_F(TFieldTest, ValuesConvertBetweenTypes)
{
    using F = TField&;
    const std::vector<TConversionCase> cases = {
        {"SchemeData", "Freq", [](F f) { f.SetAsString(" 12 "); }, "12", 12, 12.0, true},
        {"SchemeData", "CoordX", [](F f) { f.SetAsString("0.25"); }, "0.25", 0, 0.25, true},
        {"SchemeData", "CoordY", [](F f) { f.SetAsInteger(-3); }, "-3", -3, -3.0, true},
        {"SchemeData", "Pattern", [](F f) { f.SetAsFloat(2.6); }, "3", 3, 3.0, true},
        {"SchemeData", "Randomize", [](F f) { f.SetAsBoolean(true); }, "True", 1, 1.0, true},
        {"SchemeData", "ReversePattern", [](F f) { f.SetAsString("False"); }, "False", 0, 0.0, false},
        {"Schemes", "Name", [](F f) { f.SetAsInteger(-7); }, "-7", -7, -7.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Text);
        TTable table(Db, c.Table);
        table.Open();
        table.Append();
        // Writes through one typed setter, posts, and reads the value back through every getter.
        // The Pattern case shows that a float is rounded on an integer column, so 2.6 is stored as
        // 3.
        c.Write(table.FieldByName(c.Field));
        table.Post();
        TField& field = table.FieldByName(c.Field);
        EXPECT_EQ(field.AsString(), c.Text);
        EXPECT_EQ(field.AsInteger(), c.Integer);
        EXPECT_EQ(field.AsFloat(), c.Float);
        EXPECT_EQ(field.AsBoolean(), c.Boolean);
    }
    // Booleans are kept as 0/1 and numbers as numbers.
    EXPECT_EQ(Query("SELECT quote(Randomize) FROM schemedata WHERE Randomize IS NOT NULL"), std::vector<std::string>{"1"});
    // " 12 " written as text is stored as an integer, not as the string.
    EXPECT_EQ(Query("SELECT typeof(Freq) FROM schemedata WHERE Freq IS NOT NULL"), std::vector<std::string>{"integer"});

    TTable data(Db, "SchemeData");
    data.Open();
    data.Edit();
    // Text that does not parse as the column's type is refused on write.
    EXPECT_THROW(data.FieldByName("Freq").SetAsString("twelve"), EStoreError);
    EXPECT_THROW(data.FieldByName("Randomize").SetAsString("maybe"), EStoreError);
    // An empty string clears the value to null instead of being refused.
    data.FieldByName("Freq").SetAsString("");
    EXPECT_TRUE(data.FieldByName("Freq").IsNull());
    TTable schemes(Db, "Schemes");
    schemes.Open();
    schemes.Edit();
    schemes.FieldByName("Name").SetAsString("not a number");
    // A text column holding a non-number fails when read as a number; it is not read as 0.
    EXPECT_THROW(schemes.FieldByName("Name").AsInteger(), EStoreError);
    EXPECT_THROW(schemes.FieldByName("Name").AsFloat(), EStoreError);
}

TEST_F(TFieldTest, FieldSettingsSurviveCloseAndReopen)
{
    TTable lists(Db, "PlayListNames");
    lists.Open();
    TField* name = &lists.FieldByName("Name");
    name->SetSize(30);
    name->SetDisplayLabel("List");
    lists.Close();
    lists.Open();
    // Closing and reopening keeps the same field object, so its width and label stay as set.
    EXPECT_EQ(&lists.FieldByName("Name"), name);
    EXPECT_EQ(name->Size(), 30);
    EXPECT_EQ(name->DisplayLabel(), "List");
}

} // namespace
