// ambitone-tool render-scheme: a scheme stored in a real record store, played
// by the scheduler on the virtual clock and rendered offline; the event lines
// are checked against the schedule the rows' settings give.
#include "audio/backends/sound_backend.h"
#include "audio/ds_channel.h"
#include "audio/ds_mixer.h"
#include "audio/main_mixer.h"
#include "base/clock.h"
#include "playback/mix_channel_adapter.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation_store.h"
#include "store/database.h"
#include "store/table.h"

#include "scheme_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct TRun {
    int Status;
    std::string Out, Err;
};

TRun Tool(const TScratchDir& dir, const std::string& arguments)
{
    const fs::path out = dir.Path() / "stdout.txt", err = dir.Path() / "stderr.txt";
    const std::string command = std::string("'") + AMBITONE_TOOL_PATH + "' render-scheme " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// Built rows, in order: 0 every 30 s; 1 looping; 2 never; 3 every 15 s in
// bursts of three (Normal, 3), circling; 4 every 30 s at first, then
// randomized. A scheme sample naming no sound sits between rows 0 and 1, and
// another scheme's row must not be played.
fs::path MakeStore(const TScratchDir& dir)
{
    const fs::path data = dir.Path() / "Data";
    fs::create_directories(data);
    TDatabase db;
    db.SetDirectory(data);
    CreateTables(db);
    const int forest = AddScheme(db, "Forest", 60);
    AddRows(db, forest,
            {{0, 50},
             {4242, 50},
             {0, 100, false, 0, 0, 0, 1, -3, 0, 0},
             {0, 0},
             {0, 75, false, 1, 3, 1, 2, 3, 0, 4},
             {0, 50, true, 0, 0, 2, 1, 0, 0, 5}});
    AddRows(db, AddScheme(db, "Other", 60), {{0, 99}});
    return data;
}

struct TEvent {
    int Ms;
    int Row;
    std::string Kind;
    bool operator==(const TEvent&) const = default;
};

std::vector<TEvent> Events(const std::string& out)
{
    std::vector<TEvent> events;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int seconds = 0, ms = 0, row = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "t=%d.%3d row=%d event=%15s", &seconds, &ms, &row, kind) == 4)
            events.push_back({seconds * 1000 + ms, row, kind});
    }
    return events;
}

std::vector<TEvent> OfRow(const std::vector<TEvent>& events, int row)
{
    std::vector<TEvent> selected;
    for (const TEvent& e : events)
        if (e.Row == row)
            selected.push_back(e);
    return selected;
}

std::vector<int> FireTimes(const std::vector<TEvent>& events, int row)
{
    std::vector<int> times;
    for (const TEvent& e : OfRow(events, row))
        if (e.Kind == "fire")
            times.push_back(e.Ms);
    return times;
}

std::string Value(const std::string& out, const std::string& name)
{
    const size_t at = out.find("\n" + name + "=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 2;
    return out.substr(from, out.find('\n', from) - from);
}

std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// How loud a WAV render is, 50 ms either side of `at` seconds, against
// another of the same scene: the projection of one on the other.
double LevelAgainst(const std::string& reference, const std::string& scaled, double at)
{
    const size_t from = 44 + size_t((at - 0.05) * 44100) * 4, bytes = 4410 * 4;
    std::vector<int16_t> a(bytes / 2), f(bytes / 2);
    std::memcpy(a.data(), reference.data() + from, bytes);
    std::memcpy(f.data(), scaled.data() + from, bytes);
    double dot = 0, norm = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * f[i];
        norm += double(a[i]) * a[i];
    }
    return norm > 0 ? dot / norm : -1.0;
}

class RenderScheme : public ::testing::Test {
protected:
    void SetUp() override { m_data = MakeStore(m_dir); }
    TRun Render(const std::string& options, const std::string& wav = "out.wav")
    {
        return Tool(m_dir, Quote(m_data) + " Forest " + Quote(m_dir.Path() / wav) + " " + options);
    }
    TScratchDir m_dir{"render-scheme"};
    fs::path m_data;
};

} // namespace

TEST_F(RenderScheme, TenLoopsFireOnTheRowsSchedules)
{
    const TRun run = Render("--seconds 600");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Value(run.Out, "Rows"), "5");
    EXPECT_EQ(Value(run.Out, "SkippedRows"), "1");
    const std::vector<TEvent> events = Events(run.Out);

    struct TExpected {
        int Row, Period;
    };
    // Every row counts from Play; short samples never hold a firing back.
    for (const TExpected& expected : {TExpected{0, 30}, TExpected{3, 15}}) {
        std::vector<int> times;
        for (int t = expected.Period; t <= 600; t += expected.Period)
            times.push_back(t * 1000);
        EXPECT_EQ(FireTimes(events, expected.Row), times) << "row " << expected.Row;
    }
    for (const TEvent& e : OfRow(events, 0))
        EXPECT_NE(e.Kind, "repeat") << "a row without repeat replays at " << e.Ms;
    EXPECT_TRUE(OfRow(events, 1).empty()) << "the looping row is never fired by the tick";
    EXPECT_TRUE(OfRow(events, 2).empty()) << "the row at Seldom never sounds";

    // Normal with a count of 3: each firing sounds three times, back to back.
    const std::vector<TEvent> burst = OfRow(events, 3);
    ASSERT_FALSE(burst.empty());
    size_t whole = burst.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
        EXPECT_EQ(burst[i].Kind, "fire");
        EXPECT_EQ(burst[i + 1].Kind, "repeat");
        EXPECT_EQ(burst[i + 2].Kind, "repeat");
        EXPECT_EQ(burst[i + 3].Kind, "end");
        // Each 0.5 s play is seen to end by the 50 ms poll.
        for (size_t k = 1; k < 4; ++k) {
            const int gap = burst[i + k].Ms - burst[i + k - 1].Ms;
            EXPECT_GE(gap, 500) << "event " << i + k;
            EXPECT_LE(gap, 560) << "event " << i + k;
        }
    }
    // The firing at the very end of the render has not finished its burst.
    EXPECT_EQ(burst.size() - whole, 1u);

    // The randomized row's first wait is its own period; the next ones are
    // Round(e / 100 x 60) for e in 1..29: 1 to 17 seconds, whole.
    const std::vector<int> random = FireTimes(events, 4);
    ASSERT_GE(random.size(), 10u);
    EXPECT_EQ(random[0], 30000);
    for (size_t i = 1; i < random.size(); ++i) {
        const int wait = random[i] - random[i - 1];
        EXPECT_EQ(wait % 1000, 0);
        EXPECT_GE(wait, 1000);
        EXPECT_LE(wait, 17000);
    }
    EXPECT_EQ(Value(run.Out, "Fires"),
              std::to_string(FireTimes(events, 0).size() + FireTimes(events, 3).size() + random.size()));
}

TEST_F(RenderScheme, TheSameArgumentsGiveTheSameBytes)
{
    for (const char* options : {"--seconds 90 --start 10:20:30.400", "--seconds 20 --headphones"}) {
        const TRun first = Render(options, "a.wav"), second = Render(options, "b.wav");
        ASSERT_EQ(first.Status, 0) << first.Err;
        ASSERT_EQ(second.Status, 0) << second.Err;
        EXPECT_EQ(first.Out, second.Out) << options;
        const std::string a = ReadFile(m_dir.Path() / "a.wav");
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == ReadFile(m_dir.Path() / "b.wav")) << options;
    }
    // HRTF renders differently from the plain stereo mix.
    ASSERT_EQ(Render("--seconds 20", "plain.wav").Status, 0);
    EXPECT_FALSE(ReadFile(m_dir.Path() / "plain.wav") == ReadFile(m_dir.Path() / "b.wav"));
}

// "Birds": a row at 2 to 5 s gaps whose level, pitch and place vary, 3
// ahead, and one 20 times a minute at -3 dB.
TEST_F(RenderScheme, AVariedSchemeTellsEachFiringsDrawsAndRendersTheSameBytesTwice)
{
    {
        TDatabase db;
        db.SetDirectory(m_data);
        const std::vector<int> ids = AddRows(db, AddScheme(db, "Birds", 60), {{0, 0, false, 0, 0, 0, 1, 0, 0, 3}, {0, 0}});
        const TRowVariation variations[] = {
            {.Gain = -6, .Timing = TRowTiming::Between, .GapMin = 2, .GapMax = 5, .VolumeSpread = 6,
             .PitchSpread = 3, .ScatterAngle = 120, .ScatterDistance = 1},
            {.Gain = -3, .Timing = TRowTiming::OnAverage, .GapMin = 0.5, .PerMinute = 20}};
        TTable data(db, "SchemeData");
        data.Open();
        for (data.First(); !data.Eof(); data.Next())
            for (size_t i = 0; i < ids.size(); ++i)
                if (data.FieldByName("RecordNo").AsInteger() == ids[i]) {
                    data.Edit();
                    WriteRowVariation(data, variations[i]);
                    data.Post();
                }
    }
    const std::string birds = Quote(m_data) + " Birds ";
    const TRun first = Tool(m_dir, birds + Quote(m_dir.Path() / "a.wav") + " --seconds 120 --start 06:30:00.250");
    const TRun second = Tool(m_dir, birds + Quote(m_dir.Path() / "b.wav") + " --seconds 120 --start 06:30:00.250");
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Out, second.Out);
    EXPECT_TRUE(ReadFile(m_dir.Path() / "a.wav") == ReadFile(m_dir.Path() / "b.wav"));

    struct TFire {
        int Ms;
        double Gain, Pitch, X, Y, Z;
    };
    std::map<int, std::vector<TFire>> fires;
    std::istringstream lines(first.Out);
    for (std::string line; std::getline(lines, line);) {
        int seconds = 0, ms = 0, row = 0;
        TFire f{};
        if (std::sscanf(line.c_str(), "t=%d.%3d row=%d event=fire gain=%lf pitch=%lf x=%lf y=%lf z=%lf", &seconds,
                        &ms, &row, &f.Gain, &f.Pitch, &f.X, &f.Y, &f.Z) == 8)
            fires[row].push_back({seconds * 1000 + ms, f.Gain, f.Pitch, f.X, f.Y, f.Z});
    }
    ASSERT_GE(fires[0].size(), 20u);
    ASSERT_GE(fires[1].size(), 20u);
    EXPECT_EQ(Value(first.Out, "Fires"), std::to_string(fires[0].size() + fires[1].size()));
    int offTheSecond = 0;
    for (const TFire& f : fires[0]) {
        EXPECT_TRUE(f.Gain >= -12 && f.Gain <= -6) << f.Gain;
        EXPECT_TRUE(std::abs(f.Pitch) <= 3) << f.Pitch;
        const double distance = std::hypot(f.X, f.Z);
        EXPECT_TRUE(distance >= 2 - 1e-3 && distance <= 4 + 1e-3) << distance;
        EXPECT_LE(std::abs(std::atan2(f.X, f.Z)) * 180 / M_PI, 60 + 1e-3);
        EXPECT_EQ(f.Y, 0);
        offTheSecond += f.Ms % 1000 != 0;
    }
    EXPECT_GT(offTheSecond, 10) << "its own clock, not the one-second tick";
    for (const TFire& f : fires[1]) {
        EXPECT_EQ(f.Gain, -3);
        EXPECT_EQ(f.Pitch, 0);
        EXPECT_EQ(f.Z, 2) << "no scatter: the home position";
    }
}

TEST_F(RenderScheme, AnotherStartTimeChangesOnlyTheRandomizedRow)
{
    const TRun midnight = Render("--seconds 300");
    const TRun later = Render("--seconds 300 --start 17:42:05.321");
    ASSERT_EQ(midnight.Status, 0) << midnight.Err;
    ASSERT_EQ(later.Status, 0) << later.Err;
    const std::vector<TEvent> a = Events(midnight.Out), b = Events(later.Out);
    for (int row : {0, 1, 2, 3}) {
        EXPECT_EQ(OfRow(a, row), OfRow(b, row)) << "row " << row;
    }
    EXPECT_NE(OfRow(a, 4), OfRow(b, 4));
}

TEST_F(RenderScheme, TheDefaultIsOneLoopOfAudibleStereo)
{
    const TRun run = Render("");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Value(run.Out, "Frames"), "2646000");
    EXPECT_EQ(Value(run.Out, "Seconds"), "60.000");
    const std::string wav = ReadFile(m_dir.Path() / "out.wav");
    ASSERT_GE(wav.size(), 44u);
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);      // PCM
    EXPECT_EQ(u16(22), 2);      // stereo
    EXPECT_EQ(u32(24), 44100u); // rate
    EXPECT_EQ(u16(34), 16);     // bits
    ASSERT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 2646000u * 4);
    EXPECT_EQ(wav.size(), 44 + 2646000u * 4);
    // The looping row sounds from the start: the first second is not silent.
    double energy = 0;
    for (size_t at = 44; at < 44 + 44100 * 4; at += 2)
        energy += std::pow(static_cast<int16_t>(u16(at)), 2);
    EXPECT_GT(std::sqrt(energy / (44100 * 2)), 100);
}

TEST_F(RenderScheme, ItOnlyReadsTheStore)
{
    ASSERT_EQ(Render("--seconds 5").Status, 0);
    TDatabase db;
    db.SetDirectory(m_data);
    TTable data(db, "SchemeData");
    data.Open();
    EXPECT_EQ(data.RecordCount(), 7) << "the scheme sample without a sound is kept";
}

// A sample the wave loader refuses is left out, as the window leaves it
// out, and named on standard error; the rest of the scheme is rendered.
TEST_F(RenderScheme, ASampleThatWillNotLoadIsLeftOutAndNamed)
{
    TDatabase db;
    db.SetDirectory(m_data);
    TTable sounds(db, "SoundCatalog");
    sounds.Open();
    sounds.Append();
    sounds.FieldByName("Name").SetAsString("broken.wav");
    sounds.FieldByName("Category").SetAsInteger(-1);
    sounds.WriteBlob("Sound", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'j', 'u', 'n', 'k'});
    sounds.Post();
    AddRows(db, AddScheme(db, "Cabin", 60), {{sounds.FieldByName("RecordNo").AsInteger(), 50}, {0, 50}});

    const TRun run = Tool(m_dir, Quote(m_data) + " Cabin " + Quote(m_dir.Path() / "cabin.wav") + " --seconds 31");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Value(run.Out, "Rows"), "1");
    EXPECT_EQ(Value(run.Out, "LeftOutRows"), "1");
    EXPECT_NE(run.Err.find("\"broken.wav\" could not be loaded and was left out: Error reading wave file"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(FireTimes(Events(run.Out), 0), std::vector<int>{30000}) << "the other row plays";
}

TEST_F(RenderScheme, FailuresExitWithAMessage)
{
    struct TCase {
        std::string Arguments, Message;
    };
    const fs::path wav = m_dir.Path() / "x.wav";
    for (const TCase& c : std::vector<TCase>{
             {Quote(m_data) + " Desert " + Quote(wav), "no scheme titled \"Desert\""},
             {Quote(m_dir.Path() / "nowhere") + " Forest " + Quote(wav), "no record store"},
             {Quote(m_data) + " Forest " + Quote(wav) + " --start 24:00:00.000", "--start"},
             {Quote(m_data) + " Forest " + Quote(wav) + " --seconds 0", "--seconds"},
             {Quote(m_data) + " Forest", "Usage"},
         }) {
        const TRun run = Tool(m_dir, c.Arguments);
        EXPECT_EQ(run.Status, 1) << c.Arguments;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(wav)) << c.Arguments;
    }
    EXPECT_FALSE(fs::exists(m_dir.Path() / "nowhere")) << "no store is created where none was";
}

// The adapter the tool's rows play through: positions come back as the
// platform holds them, at single precision, before and after the channel
// has its platform buffer.
TEST(MixChannelAdapter, ForwardsToTheChannelAndReportsSinglePrecision)
{
    TVirtualClock clock;
    TLoopbackBackend loopback = CreateOpenAlLoopbackBackend();
    auto mixer = std::make_unique<TMMDSWaveMixer>(*loopback.Backend, clock);
    ApplyMainMixerSettings(*mixer);
    auto channel = std::make_unique<TMMDSMixChannel>(mixer.get());
    ApplyChannelSettings(*channel, 1);
    const std::vector<uint8_t> image = ToneImage(440, 0.2);
    std::istringstream stream(std::string(image.begin(), image.end()));
    channel->Wave().LoadFromStream(stream);
    TMixChannelAdapter adapter(*channel);

    adapter.SetPositionX(0.1L);
    adapter.SetPositionY(-2.5L);
    adapter.SetPositionZ(1.0L / 3);
    auto expectSingle = [&](const char* when) {
        const TPlaybackPosition p = adapter.Position();
        EXPECT_EQ(p.X, static_cast<long double>(0.1f)) << when;
        EXPECT_EQ(p.Y, -2.5L) << when;
        EXPECT_EQ(p.Z, static_cast<long double>(1.0f / 3)) << when;
    };
    expectSingle("before the first play");

    EXPECT_FALSE(adapter.IsPlaying());
    adapter.SetLooping(true);
    EXPECT_TRUE(adapter.Looping());
    adapter.Play();
    EXPECT_TRUE(channel->IsPlaying());
    EXPECT_TRUE(adapter.IsPlaying());
    expectSingle("read back from the platform");
    adapter.SetPositionZ(-4);
    EXPECT_EQ(channel->Sound3D().Position().Z(), -4.0L);
    adapter.Stop();
    EXPECT_FALSE(adapter.IsPlaying());
    adapter.SetLooping(false);
    EXPECT_FALSE(channel->Looping());
    channel.reset();
    mixer.reset();
}

// With --sleep-after the render is untouched until the fade, then its level
// falls linearly to silence at the chosen time, where the scheme stops.
TEST_F(RenderScheme, TheSleepTimerFadesTheLastThirtySecondsToSilence)
{
    ASSERT_EQ(Render("--seconds 50", "awake.wav").Status, 0);
    const TRun asleep = Render("--seconds 50 --sleep-after 40", "asleep.wav");
    ASSERT_EQ(asleep.Status, 0) << asleep.Err;
    const std::string awake = ReadFile(m_dir.Path() / "awake.wav"), fading = ReadFile(m_dir.Path() / "asleep.wav");
    ASSERT_EQ(awake.size(), fading.size());
    const size_t header = 44, bytesPerSecond = 44100 * 2 * 2;
    auto samples = [&](const std::string& image, double from, double to) {
        std::vector<int16_t> out(size_t((to - from) * 44100 * 2));
        std::memcpy(out.data(), image.data() + header + size_t(from * 44100) * 4, out.size() * 2);
        return out;
    };
    EXPECT_EQ(awake.compare(0, header + 10 * bytesPerSecond, fading, 0, header + 10 * bytesPerSecond), 0)
        << "the first 10 s are the same bytes";
    // Where both sound, the fading render is the awake one scaled by the
    // level of the moment: about 1/2 at 25 s, about 1/6 at 35 s.
    EXPECT_NEAR(LevelAgainst(awake, fading, 25), 0.5, 0.03);
    EXPECT_NEAR(LevelAgainst(awake, fading, 35), 5.0 / 30, 0.03);
    int late = 0;
    for (int16_t s : samples(fading, 40.05, 50))
        late = std::max(late, std::abs(int(s)));
    EXPECT_LE(late, 1) << "stopped at 40 s: silence, to the mix's last bit";
}

// The scheme's own fades: the render rises from silence along a quarter
// sine over FadeIn and ends with the fade out that Stop makes; between
// them it is the scene at full level. A room asked for is the one heard.
TEST_F(RenderScheme, TheFadesFollowTheirCurveAndTheRoomAskedForIsHeard)
{
    ASSERT_EQ(Render("--seconds 12", "plain.wav").Status, 0);
    {
        TDatabase db;
        db.SetDirectory(m_data);
        db.Exec("UPDATE schemes SET FadeIn = 2000, FadeOut = 4000 WHERE Name = 'Forest'");
    }
    const TRun faded = Render("--seconds 12", "faded.wav");
    ASSERT_EQ(faded.Status, 0) << faded.Err;
    EXPECT_EQ(Value(faded.Out, "FadeIn"), "2000");
    EXPECT_EQ(Value(faded.Out, "FadeOut"), "4000");
    EXPECT_EQ(Value(faded.Out, "Room"), "None");
    const std::string plain = ReadFile(m_dir.Path() / "plain.wav"), fading = ReadFile(m_dir.Path() / "faded.wav");
    ASSERT_EQ(plain.size(), fading.size());
    const struct {
        double At, Level;
    } curve[] = {{0.5, std::sin(M_PI / 8)}, {1.0, std::sin(M_PI / 4)}, {1.5, std::sin(3 * M_PI / 8)},
                 {4.0, 1.0},  {8.0, 1.0}, {9.0, std::cos(M_PI / 8)}, {10.0, std::cos(M_PI / 4)},
                 {11.0, std::cos(3 * M_PI / 8)}};
    for (const auto& point : curve)
        EXPECT_NEAR(LevelAgainst(plain, fading, point.At), point.Level, 0.03) << "at " << point.At << " s";

    const TRun cave = Render("--seconds 12 --room 4", "cave.wav");
    ASSERT_EQ(cave.Status, 0) << cave.Err;
    EXPECT_EQ(Value(cave.Out, "Room"), "Cave");
    EXPECT_NE(ReadFile(m_dir.Path() / "cave.wav"), fading) << "the cave's reverb is in the mix";
    EXPECT_NE(Render("--seconds 1 --room 7", "bad.wav").Status, 0);

    // A render shorter than its fade out: the fade in has its 2 s, and the
    // fade out the 10 s left, from the full level to silence at the end.
    {
        TDatabase db;
        db.SetDirectory(m_data);
        db.Exec("UPDATE schemes SET FadeOut = 20000 WHERE Name = 'Forest'");
    }
    ASSERT_EQ(Render("--seconds 12", "short.wav").Status, 0);
    const std::string shortened = ReadFile(m_dir.Path() / "short.wav");
    const struct {
        double At, Level;
    } squeezed[] = {{1.0, std::sin(M_PI / 4)},
                    {4.5, std::cos(M_PI / 8)},
                    {7.0, std::cos(M_PI / 4)},
                    {9.5, std::cos(3 * M_PI / 8)},
                    {11.95, 0}};
    for (const auto& point : squeezed)
        EXPECT_NEAR(LevelAgainst(plain, shortened, point.At), point.Level, 0.03) << "at " << point.At << " s";
}

// The tool's help names every option of render-scheme.
TEST_F(RenderScheme, TheHelpNamesTheRoomOption)
{
    const fs::path out = m_dir.Path() / "help.txt";
    ASSERT_EQ(std::system(("'" + std::string(AMBITONE_TOOL_PATH) + "' --help >'" + out.string() + "'").c_str()), 0);
    const std::string help = ReadFile(out);
    EXPECT_NE(help.find("[--room N]"), std::string::npos) << help;
    EXPECT_NE(help.find("6 Underwater"), std::string::npos) << help;
}

// A store made before the variation, room and take columns renders as it
// always did: it gains them, and their defaults change nothing.
TEST_F(RenderScheme, AStoreMadeBeforeTheNewerColumnsRendersAsBefore)
{
    ASSERT_EQ(Render("--seconds 5", "new.wav").Status, 0);
    {
        TDatabase db;
        db.SetDirectory(m_data);
        for (const char* column : {"Room", "FadeIn", "FadeOut"})
            db.Exec(std::string("ALTER TABLE schemes DROP COLUMN ") + column);
        for (const char* trigger :
             {"rowtakes_of_deleted_row", "rowtakes_of_deleted_scheme", "rowtakes_of_deleted_sound"})
            db.Exec(std::string("DROP TRIGGER ") + trigger);
        db.Exec("DROP TABLE rowtakes");
        for (const char* column : {"Gain", "Timing", "GapMin", "GapMax", "PerMinute", "VolumeSpread", "PitchSpread",
                                   "ScatterAngle", "ScatterDistance", "TakeWeight", "TakeOrder", "AvoidRepeats",
                                   "Endless", "SegmentMin", "SegmentMax", "CrossFade"})
            db.Exec(std::string("ALTER TABLE schemedata DROP COLUMN ") + column);
    }
    const TRun old = Render("--seconds 5", "old.wav");
    ASSERT_EQ(old.Status, 0) << old.Err;
    EXPECT_EQ(Value(old.Out, "Rows"), "5");
    EXPECT_TRUE(ReadFile(m_dir.Path() / "old.wav") == ReadFile(m_dir.Path() / "new.wav"));
}

// A scheme of one row whose takes are tones of the given pitches (and
// lengths), the row as `row` (its SoundNo the first take's) with `settings`
// set on it in SQL; the takes' SoundNos and pitches.
std::map<int, double> AddTakesScheme(const fs::path& data, const std::string& title, const std::vector<double>& tones,
                                     const std::function<double(double hz)>& seconds, TRowSpec row,
                                     const std::string& settings)
{
    TDatabase db;
    db.SetDirectory(data);
    TTable sounds(db, "SoundCatalog");
    sounds.Open();
    std::map<int, double> toneOf;
    std::vector<TRowTake> takes;
    for (double hz : tones) {
        sounds.Append();
        sounds.FieldByName("Name").SetAsString(title);
        sounds.WriteBlob("Sound", ToneImage(hz, seconds(hz), 44100));
        sounds.Post();
        toneOf[sounds.FieldByName("RecordNo").AsInteger()] = hz;
        takes.push_back({sounds.FieldByName("RecordNo").AsInteger(), 1});
    }
    row.SoundNo = takes[0].SoundNo;
    AddRows(db, AddScheme(db, title, 60), {row});
    const std::string own = std::to_string(takes[0].SoundNo);
    db.Exec("UPDATE schemedata SET " + settings + " WHERE SoundNo = " + own);
    TTable rows(db, "SchemeData");
    rows.SetFilter("SoundNo = " + own);
    rows.SetFiltered(true);
    rows.Open();
    WriteRowTakes(rows, takes);
    return toneOf;
}

// The frequency of a tone in the left channel of a WAV render between two
// times: whole periods between the first and last rising zero crossings,
// each placed between its two samples.
double ToneFrequency(const std::string& wav, double from, double to)
{
    auto left = [&](size_t frame) {
        int16_t s = 0;
        std::memcpy(&s, wav.data() + 44 + frame * 4, 2);
        return double(s);
    };
    double first = -1, last = -1;
    int periods = -1;
    for (size_t i = size_t(from * 44100); i + 1 < size_t(to * 44100); ++i) {
        const double a = left(i), b = left(i + 1);
        if (a < 0 && b >= 0) {
            last = double(i) + a / (a - b);
            if (first < 0)
                first = last;
            ++periods;
        }
    }
    return periods > 0 ? periods * 44100.0 / (last - first) : 0;
}

// Each firing of a row with a pitch spread is heard at the pitch it prints,
// over the whole spread, whatever the sample's rate.
TEST_F(RenderScheme, EachFiringIsHeardAtThePitchItPrints)
{
    for (const uint32_t rate : {44100u, 96000u}) {
        SCOPED_TRACE(rate);
        const std::string title = "Pitch" + std::to_string(rate);
        {
            TDatabase db;
            db.SetDirectory(m_data);
            TTable sounds(db, "SoundCatalog");
            sounds.Open();
            sounds.Append();
            sounds.FieldByName("Name").SetAsString(title);
            sounds.FieldByName("Category").SetAsInteger(-1);
            sounds.WriteBlob("Sound", ToneImage(1000, 2.4, rate));
            sounds.Post();
            const int soundNo = sounds.FieldByName("RecordNo").AsInteger();
            AddRows(db, AddScheme(db, title, 60), {{soundNo, 0}});
            db.Exec("UPDATE schemedata SET Timing = 1, GapMin = 1, GapMax = 1, PitchSpread = 24 WHERE SoundNo = " +
                    std::to_string(soundNo));
        }
        const TRun run =
            Tool(m_dir, Quote(m_data) + " " + title + " " + Quote(m_dir.Path() / "pitch.wav") + " --seconds 150");
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::string wav = ReadFile(m_dir.Path() / "pitch.wav");
        std::istringstream lines(run.Out);
        int heard = 0;
        double highest = -99, lowest = 99;
        for (std::string line; std::getline(lines, line);) {
            int seconds = 0, ms = 0, row = 0;
            double gain = 0, pitch = 0;
            if (std::sscanf(line.c_str(), "t=%d.%3d row=%d event=fire gain=%lf pitch=%lf", &seconds, &ms, &row, &gain,
                            &pitch) != 5)
                continue;
            const double at = seconds + ms / 1000.0;
            const double measured = ToneFrequency(wav, at + 0.05, at + 0.5); // 2.4 s at 4 x lasts 0.6 s
            EXPECT_NEAR(12 * std::log2(measured / 1000), pitch, 0.05) << "the firing at " << at << " s";
            highest = std::max(highest, pitch);
            lowest = std::min(lowest, pitch);
            ++heard;
        }
        EXPECT_GE(heard, 35);
        EXPECT_GT(highest, 18) << "far above what the frequency alone reaches";
        EXPECT_LT(lowest, -18);
    }
}

// Each firing of a row of three takes (tones of their own pitch and length)
// prints the take it played, is heard at that take's tone moved by the
// pitch it drew, and its burst's replay plays the same.
TEST_F(RenderScheme, EachFiringPlaysTheTakeItPrintsAndItsReplayTheSame)
{
    const std::map<int, double> toneOf =
        AddTakesScheme(m_data, "Takes", {500.0, 800.0, 1250.0}, [](double hz) { return 400 / hz; },
                       {0, 0, false, 1, 2}, "Timing = 1, GapMin = 2, GapMax = 2, PitchSpread = 5, TakeOrder = 1");
    const TRun run = Tool(m_dir, Quote(m_data) + " Takes " + Quote(m_dir.Path() / "takes.wav") + " --seconds 60");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string wav = ReadFile(m_dir.Path() / "takes.wav");
    std::istringstream lines(run.Out);
    int fired = 0, replayed = 0;
    double firingHz = 0;
    std::set<int> played;
    for (std::string line; std::getline(lines, line);) {
        int seconds = 0, ms = 0, row = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "t=%d.%3d row=%d event=%15s", &seconds, &ms, &row, kind) != 4 ||
            std::string(kind) == "end")
            continue;
        const double at = seconds + ms / 1000.0;
        if (at > 59)
            break; // too near the render's end to be heard whole
        if (std::string(kind) == "fire") {
            const size_t take = line.find(" take=");
            ASSERT_NE(take, std::string::npos) << line;
            const int soundNo = std::stoi(line.substr(take + 6));
            ASSERT_EQ(toneOf.count(soundNo), 1u) << line;
            double gain = 0, pitch = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "t=%*d.%*d row=%*d event=fire gain=%lf pitch=%lf", &gain, &pitch), 2);
            played.insert(soundNo);
            firingHz = toneOf.at(soundNo) * std::exp2(pitch / 12);
            ++fired;
        } else {
            ++replayed;
        }
        // The replay starts as the firing's play ends: its first 10 ms
        // step may still hold the end of it.
        EXPECT_NEAR(ToneFrequency(wav, at + 0.02, at + 0.15), firingHz, firingHz * 0.01) << line;
    }
    EXPECT_GE(fired, 20);
    EXPECT_GE(replayed, fired - 1); // the last may fall past the render's end
    EXPECT_EQ(played.size(), 3u);
}

// A looping row made an endless bed of two takes (tones of their own pitch)
// crossfades from one to the other at each time it prints, is heard playing
// the take each line names, and renders the same bytes again.
TEST_F(RenderScheme, AnEndlessBedIsHeardCrossfadingIntoEachTakeItPrints)
{
    const std::map<int, double> toneOf =
        AddTakesScheme(m_data, "Bed", {400.0, 700.0}, [](double) { return 6.0; }, {0, 100},
                       "Endless = 1, SegmentMin = 2, SegmentMax = 3, CrossFade = 0.5");
    const std::string arguments = Quote(m_data) + " Bed " + Quote(m_dir.Path() / "bed.wav") + " --seconds 30";
    const TRun run = Tool(m_dir, arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string wav = ReadFile(m_dir.Path() / "bed.wav");
    std::istringstream lines(run.Out);
    double previousHz = 0, previousAt = 0;
    int segments = 0;
    for (std::string line; std::getline(lines, line);) {
        int seconds = 0, ms = 0, row = 0, soundNo = 0;
        double offset = -1;
        if (std::sscanf(line.c_str(), "t=%d.%3d row=%d event=segment take=%d offset=%lf", &seconds, &ms, &row,
                        &soundNo, &offset) != 5)
            continue;
        const double at = seconds + ms / 1000.0;
        ASSERT_EQ(toneOf.count(soundNo), 1u) << line;
        EXPECT_GE(offset, 0) << line;
        EXPECT_LT(offset, 6) << line;
        if (previousHz > 0) {
            // Another take each time, and the one before heard up to the crossfade.
            EXPECT_NE(toneOf.at(soundNo), previousHz) << line;
            EXPECT_NEAR(ToneFrequency(wav, at - 0.3, at - 0.02), previousHz, previousHz * 0.01) << line;
            EXPECT_GE(at - previousAt, 1.5) << line;
            EXPECT_LE(at - previousAt, 3.6) << line;
        }
        if (at < 29) {
            EXPECT_NEAR(ToneFrequency(wav, at + 0.52, at + 0.8), toneOf.at(soundNo), toneOf.at(soundNo) * 0.01) << line;
        }
        previousHz = toneOf.at(soundNo);
        previousAt = at;
        ++segments;
    }
    EXPECT_GE(segments, 8);
    const TRun again = Tool(m_dir, Quote(m_data) + " Bed " + Quote(m_dir.Path() / "again.wav") + " --seconds 30");
    EXPECT_EQ(again.Out, run.Out);
    EXPECT_EQ(ReadFile(m_dir.Path() / "again.wav"), wav);
}
