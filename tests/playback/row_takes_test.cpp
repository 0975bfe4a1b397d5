// A row of several takes: which take each firing picks over long virtual
// runs of the scheduler, a burst and a loop playing the take of their
// start, the session building a row from the takes whose sounds exist and
// giving its channel the take picked, and the store keeping the Row Takes in
// step when samples, rows and ambitones are deleted.
#include "playback/row_takes_store.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"

#include "base/clock.h"
#include "store/database.h"
#include "store/table.h"

#include "scheme_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A channel whose sound lasts 500 ms; it notes the take each play plays.
class TTakeChannel : public IPlaybackChannel {
public:
    explicit TTakeChannel(TVirtualClock& clock) : m_clock(clock) {}
    void Play() override
    {
        m_playing = true;
        m_startedAt = m_clock.Now();
        Played.push_back(m_take);
    }
    void Stop() override { m_playing = false; }
    bool IsPlaying() override { return m_playing && (m_looping || m_clock.Now() < m_startedAt + 500); }
    bool Looping() override { return m_looping; }
    void SetLooping(bool looping) override { m_looping = looping; }
    TPlaybackPosition Position() override { return {}; }
    void SetPositionX(long double) override {}
    void SetPositionY(long double) override {}
    void SetPositionZ(long double) override {}
    void SelectTake(size_t take) override
    {
        m_take = take;
        ++Selections;
    }

    std::vector<size_t> Played; // the take of every play, replays included
    int Selections = 0;

private:
    TVirtualClock& m_clock;
    bool m_playing = false, m_looping = false;
    int64_t m_startedAt = 0;
    size_t m_take = 0;
};

std::vector<TRowTake> Takes(const std::vector<double>& weights)
{
    std::vector<TRowTake> takes;
    for (size_t i = 0; i < weights.size(); ++i)
        takes.push_back({static_cast<int32_t>(100 + i), weights[i]});
    return takes;
}

class TakePicks : public testing::Test {
protected:
    // A row firing every second (slider 99 of a 60 s loop), each firing's
    // sound ending before the next.
    TPlaybackRow& Row(std::vector<TRowTake> takes, TTakeOrder order, int32_t avoid = 1)
    {
        row.Takes = std::move(takes);
        row.TakeSettings.Order = order;
        row.TakeSettings.AvoidRepeats = avoid;
        row.SliderPosition = 99;
        row.Channel = &channel;
        UpdatePeriodDisplay(row, scheduler.LoopLength());
        scheduler.SetRows({&row});
        scheduler.OnEvent = [this](int index, TPlaybackEvent event) {
            if (event == TPlaybackEvent::Fire)
                fired.push_back(scheduler.LastDraw(index).Take);
        };
        return row;
    }
    // The takes played by `firings` firings, as indexes.
    std::vector<size_t> Fire(int firings)
    {
        scheduler.Play();
        clock.Advance(1000LL * firings);
        return channel.Played;
    }

    TVirtualClock clock{(9 * 3600 + 41 * 60) * 1000LL + 17};
    TRandomSource random;
    TScheduler scheduler{clock, random};
    TTakeChannel channel{clock};
    TPlaybackRow row;
    std::vector<int32_t> fired; // the take each firing's draw tells, as SoundNo
};

struct TShareCase {
    const char* Name;
    std::vector<double> Weights;
    int32_t Avoid;
};

class TakeShares : public TakePicks, public testing::WithParamInterface<TShareCase> {};

// Over 6000 firings a take's share lies within 0.025 of its weight's share
// of the whole: the standard error of a share is at most 0.0065 there, so
// the band is about four of them. A repeat avoided makes the shares of
// equal weights no less even.
TEST_P(TakeShares, RandomPicksFollowTheWeightsAndNeverRepeatWithinTheAvoided)
{
    const TShareCase& c = GetParam();
    Row(Takes(c.Weights), TTakeOrder::Random, c.Avoid);
    const std::vector<size_t> played = Fire(6000);
    ASSERT_EQ(played.size(), 6000u);
    double total = 0;
    for (double w : c.Weights)
        total += w;
    std::vector<int> count(c.Weights.size());
    for (size_t i = 0; i < played.size(); ++i) {
        ++count[played[i]];
        for (size_t back = 1; back <= static_cast<size_t>(c.Avoid) && back <= i; ++back)
            ASSERT_NE(played[i], played[i - back]) << "firing " << i << " repeats the one " << back << " before";
    }
    for (size_t t = 0; t < count.size(); ++t)
        EXPECT_NEAR(count[t] / 6000.0, c.Weights[t] / total, 0.025) << "take " << t;
    // What each firing tells is the take it played.
    ASSERT_EQ(fired.size(), played.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(fired[i], row.Takes[played[i]].SoundNo);
}

INSTANTIATE_TEST_SUITE_P(Weights, TakeShares,
                         testing::Values(TShareCase{"Uneven", {1, 2, 4, 1}, 0}, TShareCase{"Even", {1, 1, 1, 1, 1}, 3},
                                         TShareCase{"NoWeight", {1, 0, 1}, 0}, TShareCase{"Two", {1, 1}, 1}),
                         [](const testing::TestParamInfo<TShareCase>& param) { return std::string(param.param.Name); });

TEST_F(TakePicks, AShuffleCoversEveryTakeEachRoundInAFreshOrder)
{
    Row(Takes({1, 1, 1, 1, 9}), TTakeOrder::Shuffle);
    const std::vector<size_t> played = Fire(1000);
    std::set<std::vector<size_t>> orders;
    for (size_t round = 0; round + 5 <= played.size(); round += 5) {
        std::vector<size_t> taken(played.begin() + static_cast<std::ptrdiff_t>(round),
                                  played.begin() + static_cast<std::ptrdiff_t>(round + 5));
        orders.insert(taken);
        std::sort(taken.begin(), taken.end());
        ASSERT_EQ(taken, (std::vector<size_t>{0, 1, 2, 3, 4})) << "round from firing " << round;
    }
    for (size_t i = 1; i < played.size(); ++i)
        ASSERT_NE(played[i], played[i - 1]) << "firing " << i;
    EXPECT_GT(orders.size(), 50u) << "of 120 orders, 200 rounds";
}

TEST_F(TakePicks, InOrderCyclesAndOneTakeSelectsAndDrawsNothing)
{
    Row(Takes({1, 5, 1}), TTakeOrder::InOrder);
    EXPECT_EQ(Fire(7), (std::vector<size_t>{0, 1, 2, 0, 1, 2, 0}));

    // One take: the same draws as a row that knows of no takes.
    std::vector<double> gains[2];
    for (int known = 0; known < 2; ++known) {
        TVirtualClock runClock;
        TRandomSource runRandom;
        TScheduler run(runClock, runRandom);
        TTakeChannel plain(runClock);
        TPlaybackRow one;
        one.Takes = known ? Takes({3}) : std::vector<TRowTake>{};
        one.Variation.VolumeSpread = 6;
        one.SliderPosition = 99;
        one.Channel = &plain;
        UpdatePeriodDisplay(one, run.LoopLength());
        run.SetRows({&one});
        run.OnEvent = [&](int index, TPlaybackEvent) { gains[known].push_back(run.LastDraw(index).Gain); };
        run.Play();
        runClock.Advance(20000);
        EXPECT_EQ(plain.Selections, 0);
    }
    ASSERT_EQ(gains[0].size(), 20u);
    EXPECT_EQ(gains[0], gains[1]);
}

// A burst's replays play the take its firing picked, and a loop at "Often"
// picks one as it starts (an endless bed leaves that to its stretches).
TEST_F(TakePicks, ABurstAndALoopPlayTheTakeOfTheirStart)
{
    Row(Takes({1, 1, 1}), TTakeOrder::Shuffle);
    row.RepeatMethod = 1; // normal: three plays a firing
    row.RepeatCount = 3;
    scheduler.Play();
    for (int firing = 0; firing < 12; ++firing) {
        clock.Advance(1000);
        for (int replay = 0; replay < 2; ++replay) {
            channel.Stop(); // it ran out
            scheduler.ChannelEndPlay(0, true);
        }
        channel.Stop();
        scheduler.ChannelEndPlay(0, true); // the burst's end
    }
    ASSERT_EQ(channel.Played.size(), 36u);
    for (size_t i = 0; i < channel.Played.size(); i += 3) {
        EXPECT_EQ(channel.Played[i + 1], channel.Played[i]);
        EXPECT_EQ(channel.Played[i + 2], channel.Played[i]);
    }
    EXPECT_EQ(channel.Selections, 12);

    scheduler.Stop();
    for (bool endless : {false, true}) {
        row.TakeSettings.Order = TTakeOrder::InOrder;
        row.TakeSettings.Endless = endless;
        row.SliderPosition = 100;
        channel.Played.clear();
        channel.Selections = 0;
        for (int start = 0; start < 3; ++start) {
            scheduler.Play();
            scheduler.Stop();
        }
        EXPECT_EQ(channel.Selections, endless ? 0 : 3);
        if (!endless) {
            EXPECT_EQ(channel.Played, (std::vector<size_t>{0, 1, 2}));
        }
    }
}

// Takes in a real store: a row, its samples and what deleting them does.
class StoredTakes : public testing::Test {
protected:
    StoredTakes()
    {
        m_db.SetDirectory(m_dir.Path());
        CreateTables(m_db);
        m_scheme = AddScheme(m_db, "Takes", 60);
        TTable sounds(m_db, "SoundCatalog");
        sounds.Open();
        for (double hz : {400.0, 600.0, 800.0, 1000.0}) {
            sounds.Append();
            sounds.FieldByName("Name").SetAsString(std::to_string(hz) + " Hz");
            sounds.WriteBlob("Sound", ToneImage(hz, hz / 4000)); // each take of its own length
            sounds.Post();
            m_sounds.push_back(sounds.FieldByName("RecordNo").AsInteger());
        }
        m_row = AddRows(m_db, m_scheme, {{m_sounds[0], 99}})[0];
    }
    std::unique_ptr<TTable> RowData()
    {
        auto data = std::make_unique<TTable>(m_db, "SchemeData");
        data->SetFilter("RecordNo = " + std::to_string(m_row));
        data->SetFiltered(true);
        data->Open();
        return data;
    }
    void SetTakes(const std::vector<TRowTake>& takes) { WriteRowTakes(*RowData(), takes); }
    std::vector<TRowTake> StoredRowTakes()
    {
        const std::unique_ptr<TTable> data = RowData();
        return data->IsEmpty() ? std::vector<TRowTake>{} : ReadRowTakes(*data);
    }
    void DeleteSound(int soundNo) { m_db.Exec("DELETE FROM soundcatalog WHERE RecordNo = " + std::to_string(soundNo)); }

    TScratchDir m_dir{"row-takes"};
    TDatabase m_db;
    int m_scheme = 0, m_row = 0;
    std::vector<int> m_sounds; // tones of 400, 600, 800 and 1000 Hz
};

TEST_F(StoredTakes, DeletingASampleTakesItOutOfEveryRowAndTheNextTakeBecomesTheFirst)
{
    const int a = m_sounds[0], b = m_sounds[1], c = m_sounds[2];
    const struct {
        const char* What;
        std::vector<TRowTake> Before;
        int Deleted;
        std::vector<TRowTake> After; // empty: the row is gone
    } cases[] = {
        {"a later take", {{a, 1}, {b, 2}, {c, 3}}, b, {{a, 1}, {c, 3}}},
        {"the first take", {{a, 1}, {b, 2}, {c, 3}}, a, {{b, 2}, {c, 3}}},
        {"the first take, also a later one", {{a, 1}, {a, 4}, {c, 3}}, a, {{c, 3}}},
        // As before takes: the row keeps its number and is skipped when played.
        {"the only take", {{a, 1}}, a, {{a, 1}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.What);
        SetTakes(each.Before);
        {
            TStoreTransaction keep(m_db); // the deletion is undone for the next case
            DeleteSound(each.Deleted);
            EXPECT_EQ(StoredRowTakes(), each.After);
        }
    }
    // A row deleted, or its whole ambitone, takes its Row Takes with it.
    SetTakes({{a, 1}, {b, 1}});
    m_db.Exec("DELETE FROM schemes WHERE RecordNo = " + std::to_string(m_scheme));
    EXPECT_TRUE(ReadExtraTakes(m_db, m_row).empty());
    SetTakes({{a, 1}, {b, 1}});
    m_db.Exec("DELETE FROM schemedata WHERE RecordNo = " + std::to_string(m_row));
    EXPECT_TRUE(ReadExtraTakes(m_db, m_row).empty());
}

// The session builds a row from the takes whose sounds exist, its own gone
// included, and its channel plays the take the scheduler picks.
TEST_F(StoredTakes, ARowPlaysWhileOneOfItsTakesExistsAndItsChannelHoldsThePickedOne)
{
    const int a = m_sounds[0], b = m_sounds[1], c = m_sounds[2], d = m_sounds[3];
    SetTakes({{a, 1}, {b, 1}, {4242, 1}, {c, 1}, {b, 1}, {d, 1}});
    m_db.Exec("UPDATE schemedata SET TakeOrder = 2");
    // Sounds gone from a store that another program edited: the row still
    // names them.
    m_db.Exec("DROP TRIGGER rowtakes_of_deleted_sound");
    DeleteSound(a);
    DeleteSound(d);
    {
        TVirtualClock clock;
        TRandomSource random;
        TSchemeSession session(clock, random);
        TTable data(m_db, "SchemeData"), sounds(m_db, "SoundCatalog");
        data.Open();
        sounds.Open();
        session.Scheduler().SchemeSelected(60);
        const TSchemeRowsLoaded loaded = session.LoadScheme(data, sounds, m_scheme);
        ASSERT_EQ(loaded.Built, 1);
        const TSchemeRow& row = session.Row(0);
        std::vector<int32_t> kept;
        for (const TTakeSound& take : row.Takes())
            kept.push_back(take.SoundNo);
        EXPECT_EQ(kept, (std::vector<int32_t>{b, c, b}));
        EXPECT_EQ(row.Takes()[0].Image, row.Takes()[2].Image) << "a sample used twice is held once";
        ASSERT_EQ(row.Record().Takes.size(), 3u);

        std::vector<std::pair<int32_t, uint32_t>> heard; // the take told, the bytes the channel held
        session.Scheduler().OnEvent = [&](int index, TPlaybackEvent event) {
            if (event == TPlaybackEvent::Fire)
                heard.push_back(
                    {session.Scheduler().LastDraw(index).Take, session.Row(0).Channel().Wave().DataBytes()});
        };
        session.Play();
        clock.Advance(4000);
        const uint32_t bBytes = row.Takes()[0].Image->size() - 44, cBytes = row.Takes()[1].Image->size() - 44;
        EXPECT_EQ(heard,
                  (std::vector<std::pair<int32_t, uint32_t>>{{b, bBytes}, {c, cBytes}, {b, bBytes}, {b, bBytes}}));
    }
}

} // namespace
