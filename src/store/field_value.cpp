/*
 * Converts cell values between the forms the record store keeps them in and the field types of its
 * columns. The value kinds handled here are empty, 64-bit integer, double and string. The ValueTo
 * functions read any of these as one kind. The Store functions turn an integer, float, boolean or
 * text into what a column of a given type keeps, cutting strings to the field's width in
 * characters and checking whole numbers against the type's range. CompareValues orders values for
 * sorting and matching, and FieldTypeFromDecl recovers a field type and width from a column's
 * declared SQL type.
 */
#include "store/field_value.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The casts to unsigned char keep bytes of 0x80 and above, such as UTF-8 text, from reaching
    // isspace and toupper as negative values, which those functions do not accept.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the shortest text that reads back as the same double: 0.1 gives "0.1" and 1e20 gives
// "1e+20". Sixty-four bytes hold any double.
std::string FloatText(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// from_chars accepts no leading plus sign, so one is skipped here. The whole rest must be consumed
// and must not be empty: "+12" gives 12, while "12x", "+" and numbers beyond the int64 range fail.
bool ParseInteger(const std::string& text, int64_t& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// Same rules as ParseInteger, for doubles. from_chars also reads "inf" and "nan".
bool ParseFloat(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

bool ParseBoolean(const std::string& text, bool& value)
{
    // Words match after trimming and upper-casing, so " yes " and "y" read true and blank text
    // reads false. Other text must be a whole integer that is true when nonzero: "2" is true, "0"
    // is false, and "1.5" fails.
    const std::string word = Upper(Trim(text));
    if (word == "TRUE" || word == "T" || word == "YES" || word == "Y") {
        value = true;
        return true;
    }
    if (word == "FALSE" || word == "F" || word == "NO" || word == "N" || word.empty()) {
        value = false;
        return true;
    }
    int64_t number = 0;
    if (!ParseInteger(word, number))
        return false;
    value = number != 0;
    return true;
}

// AutoInc and Integer keep the 32-bit range. For example, 70000 for a Word field is refused with
// the range 0 to 65535.
void CheckRange(TFieldType type, int64_t value, const std::string& fieldName)
{
    int64_t low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    if (type == TFieldType::SmallInt) {
        low = -32768;
        high = 32767;
    } else if (type == TFieldType::Word) {
        low = 0;
        high = 65535;
    }
    if (value < low || value > high)
        RaiseStoreError(std::to_string(value) + " is not a valid value for field '" + fieldName + "'. The allowed range is " +
                        std::to_string(low) + " to " + std::to_string(high));
}

// Ranks the value kinds for CompareValues: empty before numbers before strings. Integers and
// doubles share one rank, so they compare by value.
int TypeClass(const TValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return 0;
    if (std::holds_alternative<std::string>(value))
        return 2;
    return 1;
}

} // namespace

// Counts characters by their UTF-8 lead bytes and cuts before the one past the limit. With "héllo"
// and 2 it returns "hé", three bytes. A limit of 0 or less, or text that is already short enough,
// returns the text whole.
std::string CutToChars(const std::string& text, int chars)
{
    if (chars <= 0)
        return text;
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) never start a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars)
            return text.substr(0, i);
    }
    return text;
}

std::string ValueToText(const TValue& value, TFieldType type)
{
    if (std::holds_alternative<std::monostate>(value))
        return {};
    // A number in a Boolean column reads as "True" or "False". A string in a Boolean column comes
    // back as written.
    if (type == TFieldType::Boolean && !std::holds_alternative<std::string>(value))
        return ValueToBoolean(value) ? "True" : "False";
    if (auto* i = std::get_if<int64_t>(&value))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value))
        return FloatText(*d);
    return std::get<std::string>(value);
}

int64_t ValueToInteger(const TValue& value)
{
    if (auto* i = std::get_if<int64_t>(&value))
        return *i;
    if (auto* d = std::get_if<double>(&value)) {
        // The 9.2e18 bound keeps the cast below within the int64 range, whose limit is about
        // 9.22e18.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18)
            RaiseStoreError(FloatText(*d) + " is not a valid integer value");
        // For example, 2.5 gives 2 and 3.5 gives 4.
        return static_cast<int64_t>(std::nearbyint(*d)); // halves to even
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        const std::string text = Trim(*s);
        int64_t number = 0;
        // Blank text reads as 0. Other text must be a whole integer, so "3.0" is refused.
        if (text.empty())
            return 0;
        if (!ParseInteger(text, number))
            RaiseStoreError("'" + *s + "' is not a valid integer value");
        return number;
    }
    // An empty value reads as 0, as it does in ValueToFloat and, as false, in ValueToBoolean.
    return 0;
}

double ValueToFloat(const TValue& value)
{
    if (auto* i = std::get_if<int64_t>(&value))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&value))
        return *d;
    if (auto* s = std::get_if<std::string>(&value)) {
        const std::string text = Trim(*s);
        double number = 0;
        if (text.empty())
            return 0;
        if (!ParseFloat(text, number))
            RaiseStoreError("'" + *s + "' is not a valid floating point value");
        return number;
    }
    return 0;
}

bool ValueToBoolean(const TValue& value)
{
    if (auto* i = std::get_if<int64_t>(&value))
        return *i != 0;
    if (auto* d = std::get_if<double>(&value))
        return *d != 0;
    if (auto* s = std::get_if<std::string>(&value)) {
        bool flag = false;
        if (!ParseBoolean(*s, flag))
            RaiseStoreError("'" + *s + "' is not a valid boolean value");
        return flag;
    }
    return false;
}

// Strings get the decimal text cut to the field width: 123456 for a field of width 3 gives "123".
// Booleans get 0 or 1. The whole-number types are range-checked.
TValue StoreInteger(TFieldType type, int size, int64_t value, const std::string& fieldName)
{
    switch (type) {
    case TFieldType::String:
        return CutToChars(std::to_string(value), size);
    case TFieldType::Float:
        return static_cast<double>(value);
    case TFieldType::Boolean:
        return int64_t{value != 0};
    case TFieldType::Blob:
        RaiseStoreError("Field '" + fieldName + "' cannot hold an integer");
    default:
        CheckRange(type, value, fieldName);
        return value;
    }
}

TValue StoreFloat(TFieldType type, int size, double value, const std::string& fieldName)
{
    switch (type) {
    case TFieldType::String:
        return CutToChars(FloatText(value), size);
    case TFieldType::Float:
        return value;
    case TFieldType::Boolean:
        return int64_t{value != 0};
    default:
        // Whole-number columns round first and then range-check. For example, 2.5 for a SmallInt
        // field stores 2, and 40000.4 is refused. A Blob field reaches StoreInteger's refusal.
        return StoreInteger(type, size, ValueToInteger(value), fieldName);
    }
}

// No range check applies here, since every other type receives 0 or 1. A String field of width 3
// gets "Tru".
TValue StoreBoolean(TFieldType type, int size, bool value)
{
    if (type == TFieldType::String)
        return CutToChars(value ? "True" : "False", size);
    if (type == TFieldType::Float)
        return value ? 1.0 : 0.0;
    return int64_t{value};
}

TValue StoreText(TFieldType type, int size, const std::string& text, const std::string& fieldName)
{
    if (type == TFieldType::String)
        return CutToChars(text, size);
    // Clearing a number's text leaves the column empty.
    if (Trim(text).empty())
        return std::monostate{};
    // Text that does not parse is refused through ValueToFloat, ValueToBoolean or ValueToInteger.
    // For example, " 12 " stores 12 in an Integer field, while "1.5" is refused there.
    if (type == TFieldType::Float)
        return ValueToFloat(text);
    if (type == TFieldType::Boolean)
        return int64_t{ValueToBoolean(text)};
    return StoreInteger(type, size, ValueToInteger(text), fieldName);
}

// Returns -1, 0 or 1.
int CompareValues(const TValue& a, const TValue& b)
{
    const int ca = TypeClass(a), cb = TypeClass(b);
    if (ca != cb)
        return ca < cb ? -1 : 1;
    if (ca == 0)
        return 0;
    // Strings compare byte by byte, so the order is case-sensitive.
    if (ca == 2) {
        const int order = std::get<std::string>(a).compare(std::get<std::string>(b));
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    // Two integers compare exactly. For example, 9007199254740993 and 9007199254740992 differ
    // here, though both become 9007199254740992 as doubles.
    if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b)) {
        const int64_t x = std::get<int64_t>(a), y = std::get<int64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = ValueToFloat(a), y = ValueToFloat(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool ValueEquals(const TValue& value, int64_t number)
{
    // A string such as "5" never equals a number, and neither does an empty value.
    return TypeClass(value) == 1 && CompareValues(value, number) == 0;
}

TFieldType FieldTypeFromDecl(const std::string& declaredType, bool rowIdKey, int& size)
{
    const std::string decl = Upper(Trim(declaredType));
    size = 0;
    // A rowid key is AutoInc whatever text it was declared with.
    if (rowIdKey)
        return TFieldType::AutoInc;
    // std::find rather than find(): GCC 12 warns of a memchr bound it
    // cannot see is within the string (a false -Wstringop-overread).
    const auto open = std::find(decl.begin(), decl.end(), '(');
    const std::string base = Trim(std::string(decl.begin(), open));
    if (open != decl.end())
        size = std::atoi(&*open + 1);
    // These names are tested before the INT rule below, since "SMALLINT" also contains "INT".
    if (base == "SMALLINT")
        return TFieldType::SmallInt;
    if (base == "WORD")
        return TFieldType::Word;
    if (base == "BOOLEAN" || base == "BOOL")
        return TFieldType::Boolean;
    // Anything else by SQLite's own affinity rules.
    if (base.find("INT") != std::string::npos) {
        // For example, "INTEGER" and "BIGINT" give Integer, and any width is dropped.
        size = 0;
        return TFieldType::Integer;
    }
    // "VARCHAR(40)" keeps width 40. A plain "TEXT" has width 0, which CutToChars treats as no
    // limit.
    if (base.find("CHAR") != std::string::npos || base.find("CLOB") != std::string::npos ||
        base.find("TEXT") != std::string::npos)
        return TFieldType::String;
    size = 0;
    // An empty declaration or one containing BLOB gives Blob. Everything else, such as REAL,
    // DOUBLE or NUMERIC, gives Float.
    if (base.empty() || base.find("BLOB") != std::string::npos)
        return TFieldType::Blob;
    return TFieldType::Float;
}
