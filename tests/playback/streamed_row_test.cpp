// Rows whose samples are above the streaming threshold (lowered here, so
// that a few seconds stream): they play from the blob in pieces, sounding as
// the same sample loaded whole does, and stop cleanly when it goes.
#include "playback/scheme_session.h"
#include "playback/stored_sample.h"

#include "audio/backends/sound_backend.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "base/clock.h"
#include "store/table.h"

#include "scheme_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct THeard {
    std::vector<int16_t> Samples; // interleaved stereo
    std::vector<int64_t> EndsMs;
    bool Streamed = false;
    int ActivePlaysAtEnd = 0;
};

class StreamedRow : public ::testing::Test {
protected:
    StreamedRow()
    {
        m_db.SetDirectory(m_dir.Path());
        CreateTables(m_db);
    }
    ~StreamedRow() override { SetStreamThreshold(DefaultStreamThreshold); }

    // Plays the scheme's first row by hand for ms, with the threshold given;
    // `during` runs once, halfway.
    THeard PlayFirstRow(int scheme, uint64_t threshold, int64_t ms, const std::function<void()>& during = {})
    {
        SetStreamThreshold(threshold);
        TVirtualClock clock;
        TRandomSource random;
        TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
        TMMDSWaveMixer mixer(*loopback.Backend, clock);
        ApplyMainMixerSettings(mixer);
        TSchemeSession session(mixer, clock, random);
        TTable data(m_db, "SchemeData"), sounds(m_db, "SoundCatalog");
        data.Open();
        sounds.Open();
        session.Scheduler().SchemeSelected(60);
        session.LoadScheme(data, sounds, scheme);
        THeard heard;
        heard.Streamed = session.Row(0).Channel().Feed() != nullptr;
        EXPECT_EQ(session.Row(0).Channel().Wave().DataBytes() == 0, heard.Streamed) << "never loaded whole";
        session.Scheduler().OnEvent = [&](int, TPlaybackEvent event) {
            if (event == TPlaybackEvent::End)
                heard.EndsMs.push_back(clock.Now());
        };
        session.Scheduler().PlayRow(0);
        std::vector<int16_t> step(441 * 2);
        for (int64_t t = 0; t < ms; t += 10) {
            if (t == ms / 2 && during)
                during();
            loopback.Renderer->Render(step.data(), 441);
            heard.Samples.insert(heard.Samples.end(), step.begin(), step.end());
            clock.Advance(10);
        }
        heard.ActivePlaysAtEnd = mixer.ActivePlays();
        session.Clear();
        return heard;
    }

    TScratchDir m_dir{"streamed-row"};
    TDatabase m_db;
};

TEST_F(StreamedRow, SoundsAsTheSampleLoadedWholeDoes)
{
    const int scheme = AddScheme(m_db, "A", 60);
    AddRows(m_db, scheme, {{0, 0, false, 0, 0, 0, 1, 0.5, 0, 2, 3.0}});
    const THeard whole = PlayFirstRow(scheme, DefaultStreamThreshold, 4000);
    const THeard streamed = PlayFirstRow(scheme, 16 * 1024, 4000);
    EXPECT_FALSE(whole.Streamed);
    ASSERT_TRUE(streamed.Streamed);
    ASSERT_EQ(whole.Samples.size(), streamed.Samples.size());
    int peak = 0, largestDifference = 0;
    for (size_t i = 0; i < whole.Samples.size(); ++i) {
        peak = std::max(peak, std::abs(int(whole.Samples[i])));
        largestDifference = std::max(largestDifference, std::abs(whole.Samples[i] - streamed.Samples[i]));
    }
    EXPECT_GT(peak, 1000);
    EXPECT_LE(largestDifference, 1);
    EXPECT_EQ(streamed.EndsMs, whole.EndsMs);
}

TEST_F(StreamedRow, StopsCleanlyWhenItsSampleIsDeletedWhileItPlays)
{
    const int scheme = AddScheme(m_db, "A", 60);
    // Longer than the pieces the blob is read in, at 44.1 kHz.
    TTable sounds(m_db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    sounds.FieldByName("Name").SetAsString("long");
    sounds.FieldByName("Category").SetAsInteger(-1);
    sounds.WriteBlob("Sound", ToneImage(400, 120, 44100));
    sounds.Post();
    const int soundNo = sounds.FieldByName("RecordNo").AsInteger();
    AddRows(m_db, scheme, {{soundNo, 0}});
    const THeard heard = PlayFirstRow(scheme, 16 * 1024, 110000, [&] {
        sounds.Delete(); // as the catalogue deletes it
    });
    ASSERT_TRUE(heard.Streamed);
    // Heard until the stream, queued 1.5 s ahead, needs more than the piece
    // read before the deletion (the first 8 MB, 95.1 s), then stopped:
    // silent to the end, and no longer playing. A stop is no end of a play
    // for the scheduler.
    size_t lastSound = 0;
    for (size_t i = 0; i < heard.Samples.size(); ++i)
        if (std::abs(int(heard.Samples[i])) > 16) // above what rounding leaves
            lastSound = i;
    const double lastSecond = double(lastSound / 2) / 44100;
    EXPECT_GT(lastSecond, 93);
    EXPECT_LT(lastSecond, 94);
    EXPECT_EQ(heard.ActivePlaysAtEnd, 0);
    EXPECT_TRUE(heard.EndsMs.empty());
}

TEST_F(StreamedRow, ALongImageThatIsNoWaveIsLeftOutAsAShortOneIs)
{
    const int scheme = AddScheme(m_db, "A", 60);
    TTable sounds(m_db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    sounds.FieldByName("Name").SetAsString("junk");
    sounds.FieldByName("Category").SetAsInteger(-1);
    std::vector<uint8_t> junk(100000, 0x5A);
    sounds.WriteBlob("Sound", junk);
    sounds.Post();
    AddRows(m_db, scheme, {{sounds.FieldByName("RecordNo").AsInteger(), 0}, {0, 0, false, 0, 0, 0, 1, 0, 0, 2, 3.0}});
    SetStreamThreshold(16 * 1024);
    TVirtualClock clock;
    TRandomSource random;
    TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
    TMMDSWaveMixer mixer(*loopback.Backend, clock);
    TSchemeSession session(mixer, clock, random);
    TTable data(m_db, "SchemeData");
    data.Open();
    sounds.First();
    const TSchemeRowsLoaded loaded = session.LoadScheme(data, sounds, scheme);
    EXPECT_EQ(loaded.Built, 1);
    ASSERT_EQ(loaded.LeftOut.size(), 1u);
    EXPECT_EQ(loaded.LeftOut[0].Sample, "junk");
    EXPECT_NE(session.Row(0).Channel().Feed(), nullptr);
}

} // namespace
