// A row's variation and a scheme's room and fades read back from a store
// whose columns were edited by hand: text, numbers past 32 bits and values
// beyond every limit still give a row that plays and a scene within limits.
#include "playback/row_variation.h"
#include "base/error.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/table.h"

#include "scheme_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Each test starts from a new store with every table, holding one scheme, "Edited" with a 60 loop
// period, and one row in it. The helpers overwrite columns with SQL and then read them back
// through a table opened afterwards, so every read sees the hand-made values.
class StoredSettings : public ::testing::Test {
protected:
    StoredSettings()
    {
        m_db.SetDirectory(m_dir.Path());
        CreateTables(m_db);
        AddRows(m_db, AddScheme(m_db, "Edited", 60), {{0, 50}});
    }

    // Sets the columns with SQL as another program might, then reads them.
    TRowVariation RowWith(const std::string& assignments)
    {
        // The UPDATE has no WHERE clause, so it changes every SchemeData row; the fixture holds
        // only one, so this is the row that gets read.
        m_db.Exec("UPDATE SchemeData SET " + assignments);
        // The table is opened only after the UPDATE, and its cursor starts on the one row, which
        // is the row ReadRowVariation reads.
        TTable data(m_db, "SchemeData");
        data.Open();
        return ReadRowVariation(data);
    }
    TRowTakeSettings TakesWith(const std::string& assignments)
    {
        m_db.Exec("UPDATE SchemeData SET " + assignments);
        TTable data(m_db, "SchemeData");
        data.Open();
        return ReadRowTakeSettings(data);
    }
    // This follows the same pattern on the single Schemes row that the constructor added.
    TSchemeSettings SchemeWith(const std::string& assignments)
    {
        m_db.Exec("UPDATE Schemes SET " + assignments);
        TTable schemes(m_db, "Schemes");
        schemes.Open();
        return ReadSchemeSettings(schemes);
    }

    // Members are built in declaration order and destroyed in reverse. So the directory exists
    // before m_db is pointed at it, and it still exists after m_db is destroyed.
    TScratchDir m_dir{"stored-settings"};
    TDatabase m_db;
};

TEST_F(StoredSettings, ARowReadsWithinItsLimitsWhateverItsColumnsHold)
{
    // This is the third case: Timing 1 reads as Between, and a NULL Gain keeps its default.
    TRowVariation timed;
    timed.Timing = TRowTiming::Between;
    timed.GapMin = timed.GapMax = MinGap; // text that is no number: the default, brought within limits
    timed.PerMinute = MinPerMinute;
    TRowVariation loud;
    loud.Gain = MaxGain;
    const struct {
        const char* Assignments;
        TRowVariation Read;
    } cases[] = {
        {"Timing = 'sometimes', Gain = 'loud'", {}},
        {"Timing = 8589934593, Gain = 1e300", loud}, // a timing past 32 bits is unknown: Loop
        {"Timing = 1, Gain = NULL, GapMin = 'x', GapMax = X'00', PerMinute = ''", timed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Assignments);
        TRowVariation read;
        // ASSERT_NO_THROW ends the test at the first read that raises, instead of comparing a
        // value that was never read.
        ASSERT_NO_THROW(read = RowWith(c.Assignments));
        EXPECT_EQ(read, c.Read);
    }
}

TEST_F(StoredSettings, TheScenesRoomAndFadesReadWithinTheirLimitsWhateverTheColumnsHold)
{
    // Numbers past 32 bits are not wrapped. For example, 4294967300 is 2^32 + 4; cut to 32 bits it
    // would give 4, which is Cave, but it reads as None. A fade of 2^33 clamps to MaxFadeMs, a
    // negative fade clamps to 0, and 1500.4 rounds to 1500.
    const struct {
        const char* Assignments;
        TSchemeSettings Read;
    } cases[] = {
        {"Room = 4, FadeIn = 8589934592, FadeOut = -8589934592", {TRoom::Cave, MaxFadeMs, 0}},
        {"Room = 'cave', FadeIn = 'slow', FadeOut = 1500.4", {TRoom::None, 0, 1500}},
        {"Room = 4294967300, FadeIn = 1e300, FadeOut = -1e300", {TRoom::None, MaxFadeMs, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Assignments);
        TSchemeSettings read;
        ASSERT_NO_THROW(read = SchemeWith(c.Assignments));
        EXPECT_EQ(read, c.Read);
    }
}

TEST_F(StoredSettings, ARowsTakeSettingsReadEmptyColumnsAsTheirDefaultsNeverAsZero)
{
    // This is the third case. TakeOrder 1 is Shuffle and Endless 1 is true. A SegmentMin of 0 and
    // a SegmentMax of 1 both read as MinSegment, and a CrossFade of 99 reads as MaxCrossFade.
    TRowTakeSettings shuffled;
    shuffled.Order = TTakeOrder::Shuffle;
    shuffled.AvoidRepeats = 0;
    shuffled.Endless = true;
    shuffled.SegmentMin = shuffled.SegmentMax = MinSegment;
    shuffled.CrossFade = MaxCrossFade;
    const struct {
        const char* Assignments;
        TRowTakeSettings Read;
    } cases[] = {
        {"TakeOrder = NULL, AvoidRepeats = NULL, Endless = NULL, SegmentMin = NULL, SegmentMax = NULL, "
         "CrossFade = NULL",
         {}},
        {"TakeOrder = 7, AvoidRepeats = 'x', SegmentMin = 'x', CrossFade = 1e300", [] {
             // An unknown order such as 7, and text in number columns, give the defaults. Only the
             // oversized CrossFade differs from a default row.
             TRowTakeSettings s;
             s.CrossFade = MaxCrossFade;
             return s;
         }()},
        {"TakeOrder = 1, AvoidRepeats = 0, Endless = 1, SegmentMin = 0, SegmentMax = 1, CrossFade = 99", shuffled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Assignments);
        EXPECT_EQ(TakesWith(c.Assignments), c.Read);
    }
}

TEST_F(StoredSettings, AStoreMadeBeforeTakesGainsThemAndARowsTakesKeepTheirOrderAndWeights)
{
    // The store as an older program left it: no Row Takes, no take columns,
    // nothing that keeps them in step.
    for (const char* trigger : {"rowtakes_of_deleted_row", "rowtakes_of_deleted_scheme", "rowtakes_of_deleted_sound"})
        m_db.Exec(std::string("DROP TRIGGER ") + trigger);
    m_db.Exec("DROP TABLE rowtakes");
    for (const char* column : {"TakeWeight", "TakeOrder", "AvoidRepeats", "Endless", "SegmentMin", "SegmentMax",
                               "CrossFade"})
        m_db.Exec(std::string("ALTER TABLE schemedata DROP COLUMN ") + column);
    // After the upgrade, a row with no stored takes reads as a single take of its own sound with
    // weight 1.
    UpgradeStore(m_db);
    TTable data(m_db, "SchemeData");
    data.Open();
    const int32_t own = data.FieldByName("SoundNo").AsInteger();
    EXPECT_EQ(ReadRowTakes(data), (std::vector<TRowTake>{{own, 1}}));

    const std::vector<TRowTake> takes{{7, 0.5}, {own, 2}, {9, 1}};
    WriteRowTakes(data, takes);
    data.Close();
    // Reopening the table shows that the takes were stored with their order and weights, not just
    // held in the cursor.
    data.Open();
    EXPECT_EQ(ReadRowTakes(data), takes);
    WriteRowTakes(data, {{own, 1}});
    // Writing only the row's own take leaves nothing in the store for ReadExtraTakes to return.
    EXPECT_EQ(ReadExtraTakes(m_db, data.FieldByName("RecordNo").AsInteger()).size(), 0u);
    // A list one longer than MaxTakes raises. The next line shows that the row keeps the takes it
    // had before, so a refused write changes nothing.
    EXPECT_THROW(WriteRowTakes(data, std::vector<TRowTake>(MaxTakes + 1, {own, 1})), EAmbitoneError);
    EXPECT_EQ(ReadRowTakes(data), (std::vector<TRowTake>{{own, 1}}));

    // A row deleted in the upgraded store takes its Row Takes with it.
    WriteRowTakes(data, takes);
    // The row number is read before Delete, while the cursor is still on the row.
    const int32_t rowNo = data.FieldByName("RecordNo").AsInteger();
    data.Delete();
    EXPECT_EQ(ReadExtraTakes(m_db, rowNo).size(), 0u);
}

// NaN compares false with every bound. This test checks that, in both timed modes, NaN gaps and
// rates are still replaced by their minimums, so the row gets a finite gap and keeps firing.
TEST(RowVariationLimits, ATimedRowWhoseGapsOrRateAreNoNumberStillFires)
{
    for (TRowTiming timing : {TRowTiming::Between, TRowTiming::OnAverage}) {
        TRowVariation v;
        v.Timing = timing;
        v.GapMin = v.GapMax = v.PerMinute = std::numeric_limits<double>::quiet_NaN();
        const TRowVariation kept = KeptInRange(v);
        EXPECT_EQ(kept.GapMin, MinGap);
        EXPECT_EQ(kept.GapMax, MinGap);
        EXPECT_EQ(kept.PerMinute, MinPerMinute);
    }
}

} // namespace
