// links: ambitone_playback ambitone_store
// The settings a store reads back, from a SchemeData row and a Schemes row
// whose setting columns hold anything SQLite keeps: NULL, any integer, any
// double (NaN, infinities, huge), text and blobs. The readers must give a
// row that plays and a scene within limits, whatever the columns hold; the
// same checks hold for KeptInRange over raw doubles from the input.
#include "playback/row_variation.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/library_tables.h"
#include "store/table.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Between(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void CheckVariation(const TRowVariation& v)
{
    Check(v.Timing == TRowTiming::Loop || v.Timing == TRowTiming::Between || v.Timing == TRowTiming::OnAverage);
    const bool timed = v.Timing != TRowTiming::Loop;
    Check(Between(v.Gain, MinGain, MaxGain));
    Check(Between(v.GapMin, timed ? MinGap : 0, MaxGap));
    Check(Between(v.GapMax, v.GapMin, MaxGap));
    Check(Between(v.PerMinute, timed ? MinPerMinute : 0, MaxPerMinute));
    Check(Between(v.VolumeSpread, 0, MaxVolumeSpread));
    Check(Between(v.PitchSpread, 0, MaxPitchSpread));
    Check(Between(v.ScatterAngle, 0, MaxScatterAngle));
    Check(Between(v.ScatterDistance, 0, MaxScatterDistance));
    // Within limits already: bringing it there again changes nothing.
    Check(KeptInRange(v) == v);
}

void CheckSettings(const TSchemeSettings& s)
{
    Check(RoomFromNumber(static_cast<int32_t>(s.Room)) == s.Room);
    Check(s.FadeIn >= 0 && s.FadeIn <= MaxFadeMs);
    Check(s.FadeOut >= 0 && s.FadeOut <= MaxFadeMs);
    Check(KeptInRange(s) == s);
}

// Takes bytes off the front of the input; zeros once it is used up.
class TInput {
public:
    TInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_size > 0 ? (--m_size, *m_data++) : 0; }
    template <typename T> T Value()
    {
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes)
            b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    std::string Text()
    {
        std::string text(Byte() % 24, '\0');
        for (char& c : text)
            c = static_cast<char>(Byte());
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Binds one parameter from the input as a value of any of SQLite's types,
// with the numbers a hand-edited store is likely to hold weighted in.
void BindAny(sqlite3_stmt* stmt, int index, TInput& in)
{
    switch (in.Byte() % 8) {
    case 0:
        sqlite3_bind_null(stmt, index);
        break;
    case 1:
        sqlite3_bind_int64(stmt, index, in.Value<int64_t>());
        break;
    case 2:
        sqlite3_bind_int64(stmt, index, static_cast<int8_t>(in.Byte()));
        break;
    case 3:
        sqlite3_bind_double(stmt, index, in.Value<double>());
        break;
    case 4: {
        const double specials[] = {NAN, -NAN, INFINITY, -INFINITY, 1e300, -1e300, 5e9, -5e9, 0.05, 1e-320};
        sqlite3_bind_double(stmt, index, specials[in.Byte() % std::size(specials)]);
        break;
    }
    case 5:
        sqlite3_bind_double(stmt, index, static_cast<int16_t>(in.Value<int16_t>()) / 16.0);
        break;
    case 6: {
        const std::string text = in.Text();
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const std::string bytes = in.Text();
        sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void Update(sqlite3* db, const std::string& sql, int parameters, TInput& in)
{
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK);
    for (int i = 1; i <= parameters; ++i)
        BindAny(stmt, i, in);
    Check(sqlite3_step(stmt) == SQLITE_DONE);
    sqlite3_finalize(stmt);
}

// One store for the run, in memory-backed storage, with one scheme and one
// row whose columns each input overwrites.
struct TFixture {
    TFixture()
    {
        char name[] = "/dev/shm/ambitone-store-settings-fuzz-XXXXXX";
        Check(mkdtemp(name) != nullptr);
        Directory = name;
        Tables.Open(Directory);
        sqlite3* db = Tables.Database.Handle();
        Check(sqlite3_exec(db, "INSERT INTO Schemes (Name) VALUES ('Fuzzed')", nullptr, nullptr, nullptr) == SQLITE_OK);
        Check(sqlite3_exec(db, "INSERT INTO SchemeData (SchemeNo) VALUES (1)", nullptr, nullptr, nullptr) == SQLITE_OK);
        Schemes = std::make_unique<TTable>(Tables.Database, "Schemes");
        Data = std::make_unique<TTable>(Tables.Database, "SchemeData");
        Schemes->Open();
        Data->Open();
    }
    ~TFixture()
    {
        Data.reset();
        Schemes.reset();
        Tables.Close();
        std::error_code ignored;
        fs::remove_all(Directory, ignored);
    }

    fs::path Directory;
    TLibraryTables Tables;
    std::unique_ptr<TTable> Schemes, Data;
};

TRowVariation RawVariation(TInput& in)
{
    TRowVariation v;
    v.Timing = static_cast<TRowTiming>(in.Value<int32_t>());
    for (double* field : {&v.Gain, &v.GapMin, &v.GapMax, &v.PerMinute, &v.VolumeSpread, &v.PitchSpread, &v.ScatterAngle,
                          &v.ScatterDistance})
        *field = in.Value<double>();
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFixture fixture;
    TInput in(data, size);
    sqlite3* db = fixture.Tables.Database.Handle();
    Update(db,
           "UPDATE SchemeData SET Timing = ?, Gain = ?, GapMin = ?, GapMax = ?, PerMinute = ?, VolumeSpread = ?, "
           "PitchSpread = ?, ScatterAngle = ?, ScatterDistance = ?",
           9, in);
    Update(db, "UPDATE Schemes SET Room = ?, FadeIn = ?, FadeOut = ?", 3, in);
    fixture.Data->Refresh();
    fixture.Schemes->Refresh();
    CheckVariation(ReadRowVariation(*fixture.Data));
    CheckSettings(ReadSchemeSettings(*fixture.Schemes));

    CheckVariation(KeptInRange(RawVariation(in)));
    TSchemeSettings raw;
    raw.Room = static_cast<TRoom>(in.Value<int32_t>());
    raw.FadeIn = in.Value<int32_t>();
    raw.FadeOut = in.Value<int32_t>();
    CheckSettings(KeptInRange(raw));
    return 0;
}
