#include "playback/scheme_session.h"

#include "audio/main_mixer.h"
#include "base/error.h"
#include "playback/row_variation_store.h"
#include "playback/stored_sample.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace {

// Puts a table's cursor back on the row it was on when the walk began, if
// that row is still visible. A walk that succeeds calls Return itself and
// hears of its errors; on the way out of a failure the return is best
// effort, so that the first error is the one the caller hears of.
class TCursorReturn {
public:
    explicit TCursorReturn(TTable& table) : m_table(table)
    {
        if (!m_table.IsEmpty())
            m_bookmark = m_table.GetBookmark();
    }
    ~TCursorReturn()
    {
        try {
            Return();
        } catch (...) {
        }
    }
    TCursorReturn(const TCursorReturn&) = delete;
    TCursorReturn& operator=(const TCursorReturn&) = delete;

    void Return()
    {
        const TBookmark bookmark = std::exchange(m_bookmark, TBookmark{});
        if (bookmark.IsValid() && m_table.BookmarkValid(bookmark))
            m_table.GotoBookmark(bookmark);
    }

private:
    TTable& m_table;
    TBookmark m_bookmark;
};

} // namespace

bool BuildRowOrLeaveOut(TTable& sounds, TSchemeRowsLoaded& loaded, const std::function<void()>& build)
{
    try {
        build();
        return true;
    } catch (const EMMWaveError& e) {
        loaded.LeftOut.push_back({sounds.FieldByName("Name").AsString(), e.what()});
        return false;
    }
}

std::string LeftOutLine(const TRowLeftOut& row)
{
    return row.Sample + ": " + row.Why;
}

TSchemeRow::TSchemeRow(TMMDSWaveMixer* mixer)
    : m_channel(std::make_unique<TMMDSMixChannel>(mixer)), m_adapter(*m_channel)
{
}

struct TSchemeSession::TLeavingScene {
    uint64_t Id = 0; // the session's count of scenes that left, so that none is taken for another
    std::vector<std::unique_ptr<TSchemeRow>> Rows;
    std::unique_ptr<TSceneFade> Fade;
};

TSchemeSession::TSchemeSession(TMMDSWaveMixer& mixer, IClock& clock, TRandomSource& random)
    : m_mixer(&mixer), m_clock(clock), m_random(random), m_scheduler(clock, random),
      m_fade(clock, [this](float gain) { SetSceneGain(gain); })
{
}

TSchemeSession::TSchemeSession(IClock& clock, TRandomSource& random)
    : m_mixer(nullptr), m_clock(clock), m_random(random), m_scheduler(clock, random),
      m_fade(clock, [this](float gain) { SetSceneGain(gain); })
{
}

TSchemeSession::~TSchemeSession()
{
    *m_alive = false;
    try {
        if (m_scheduler.Playing())
            m_scheduler.Stop();
    } catch (...) {
        // Teardown goes on: the channels still have to let go of the device.
    }
    DropRows();
    EndAllLeaving();
}

TSchemeRowsLoaded TSchemeSession::LoadScheme(TTable& schemeData, TTable& sounds, int32_t schemeNo)
{
    Clear();
    if (!schemeData.Filtered())
        schemeData.SetFiltered(true);
    schemeData.SetFilter("SchemeNo = " + std::to_string(schemeNo));
    return LoadRows(schemeData, sounds);
}

TSchemeRowsLoaded TSchemeSession::LoadRows(TTable& schemeData, TTable& sounds)
{
    Clear();
    TCursorReturn dataCursor(schemeData), soundCursor(sounds);
    TSchemeRowsLoaded loaded;
    for (schemeData.First(); !schemeData.IsEmpty() && !schemeData.Eof(); schemeData.Next()) {
        const TBookmark sound{schemeData.FieldByName("SoundNo").AsInteger()};
        if (!sound.IsValid() || !sounds.BookmarkValid(sound)) {
            ++loaded.Skipped;
            continue;
        }
        sounds.GotoBookmark(sound);
        if (BuildRowOrLeaveOut(sounds, loaded, [&] { AddRow(schemeData, sounds); }))
            ++loaded.Built;
    }
    dataCursor.Return();
    soundCursor.Return();
    return loaded;
}

TSchemeRow& TSchemeSession::AddRow(TTable& schemeData, TTable& sounds)
{
    TPlaybackRow record;
    FillRecord(schemeData, record);
    // A sample too long to hold whole plays from its blob in pieces.
    if (std::shared_ptr<ISampleFeed> feed = StreamedSampleFeed(sounds)) {
        TSchemeRow& row = AddRow([](TMMWave&) {}, record, schemeData.GetBookmark());
        row.Channel().SetFeed(std::move(feed));
        return row;
    }
    // The blob's bytes become the wave's image as they are: a sample of
    // megabytes is read once and never copied again.
    std::vector<uint8_t> image = sounds.ReadBlob("Sound");
    return AddRow([&](TMMWave& wave) { wave.LoadFromBytes(std::move(image)); }, record, schemeData.GetBookmark());
}

TSchemeRow& TSchemeSession::AddRow(std::istream& soundImage, const TPlaybackRow& record, TBookmark dataRecord)
{
    return AddRow([&](TMMWave& wave) { wave.LoadFromStream(soundImage); }, record, dataRecord);
}

TSchemeRow& TSchemeSession::AddRow(const std::function<void(TMMWave&)>& loadImage, const TPlaybackRow& record,
                                   TBookmark dataRecord)
{
    auto row = std::make_unique<TSchemeRow>(m_mixer);
    TMMDSMixChannel& channel = *row->m_channel;
    // The rows' channels face +Z like every channel made at run time; only
    // the preview faces the other way.
    ApplyChannelSettings(channel, 1);
    channel.SetFade(m_fade.Gain());
    loadImage(channel.Wave());
    channel.SetTag(static_cast<int>(m_rows.size()));
    channel.SetOnPlayEnd([this](TMMDSMixChannel& sender, TMMDSPlayEnd reason) {
        m_scheduler.ChannelEndPlay(sender.Tag(), reason == TMMDSPlayEnd::peFinished);
    });
    row->m_record = record;
    KeepHomeInRange(row->m_record);
    // Heard at its own level from the first sound, a play by hand included;
    // a firing may draw below it.
    row->m_adapter.SetVolume(RowLevel(record.Variation));
    row->m_record.Channel = &row->m_adapter;
    UpdatePeriodDisplay(row->m_record, m_scheduler.LoopLength());
    row->m_dataRecord = dataRecord;
    m_rows.push_back(std::move(row));
    SyncRows();
    return *m_rows.back();
}

void TSchemeSession::RemoveRow(size_t index)
{
    if (index >= m_rows.size())
        return;
    // The scheduler forgets the row before its channel goes: the stop its
    // going reports finds no row of that tag.
    std::unique_ptr<TSchemeRow> row = std::move(m_rows[index]);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
    for (size_t i = index; i < m_rows.size(); ++i)
        m_rows[i]->m_channel->SetTag(static_cast<int>(i));
    SyncRows();
    // A channel that goes closes the mixer's device, and every other sound
    // with it; the removed row only falls silent, its wave cleared, and
    // waits unheard until the rows are dropped.
    TMMDSMixChannel& channel = *row->m_channel;
    channel.SetOnPlayEnd({});
    m_retired.push_back(std::move(row));
    channel.Stop();
    channel.Wave().ClearWave();
    channel.SetFeed(nullptr);
}

void TSchemeSession::Clear()
{
    std::exception_ptr failure;
    try {
        if (m_scheduler.Playing())
            m_scheduler.Stop();
    } catch (...) {
        // The rows go all the same, so that a failed stop cannot leave a
        // half-cleared session; the caller still hears of it.
        failure = std::current_exception();
    }
    DropRows();
    if (failure)
        std::rethrow_exception(failure);
}

void TSchemeSession::FillRecord(TTable& schemeData, TPlaybackRow& record)
{
    record.SliderPosition = SliderFromStoredFreq(schemeData.FieldByName("Freq").AsInteger());
    record.Randomize = schemeData.FieldByName("Randomize").AsBoolean();
    record.Elapsed = 0;
    // The columns are 64-bit; the record holds single precision, within
    // what the mixer takes.
    record.CoordX = HomeCoordinate(schemeData.FieldByName("CoordX").AsFloat());
    record.CoordY = HomeCoordinate(schemeData.FieldByName("CoordY").AsFloat());
    record.CoordZ = HomeCoordinate(schemeData.FieldByName("CoordZ").AsFloat());
    record.Pattern = schemeData.FieldByName("Pattern").AsInteger();
    record.PatternSpeed = schemeData.FieldByName("PatternSpeed").AsInteger();
    record.ReversePattern = schemeData.FieldByName("ReversePattern").AsBoolean();
    record.RepeatMethod = schemeData.FieldByName("RepeatPatten").AsInteger();
    record.RepeatCount = static_cast<uint16_t>(schemeData.FieldByName("Repeat").AsInteger());
    record.RepeatsDone = 0;
    record.RepeatTarget = FreshRepeatTarget(record.RepeatMethod, record.RepeatCount, m_random);
    record.Variation = ReadRowVariation(schemeData);
}

void TSchemeSession::DropRows()
{
    // The scheduler lets go first, so that no tick reaches a dying row; the
    // stops that each channel's going causes in the others still find the
    // scheduler alive.
    m_scheduler.SetRows({});
    // Handing tens of megabytes back to the system takes a millisecond or
    // more: the owner may have the samples' bytes freed later. The channels
    // go now.
    // Rows that go close the device, which silences a scene still fading
    // out beside them: it goes too.
    const bool closing = !m_rows.empty() || !m_retired.empty();
    std::shared_ptr<std::vector<std::unique_ptr<TMMMemoryStore>>> images;
    if (m_releaseLater && !m_rows.empty()) {
        images = std::make_shared<std::vector<std::unique_ptr<TMMMemoryStore>>>();
        for (const std::unique_ptr<TSchemeRow>& row : m_rows)
            images->push_back(row->m_channel->Wave().TakeImage());
    }
    while (!m_rows.empty())
        m_rows.pop_back();
    m_retired.clear();
    if (images)
        m_releaseLater(std::move(images));
    if (closing)
        EndAllLeaving();
}

void TSchemeSession::SetSettings(const TSchemeSettings& settings)
{
    m_settings = KeptInRange(settings);
    if (m_mixer)
        m_mixer->SetRoom(m_settings.Room);
}

void TSchemeSession::Play()
{
    if (m_fade.FadingOut()) {
        // A Play during the fade out starts the scene afresh.
        StopNow();
    }
    if (m_scheduler.Playing()) {
        m_scheduler.Play();
        return;
    }
    // The level is down before the first sound starts; a row that fails
    // to start leaves the others fading in.
    m_fade.In(m_settings.FadeIn);
    m_scheduler.Play();
}

void TSchemeSession::Stop()
{
    StopOver(m_settings.FadeOut);
}

void TSchemeSession::StopOver(int64_t fadeOutMs)
{
    if (fadeOutMs <= 0 || !m_scheduler.Playing()) {
        StopNow();
        return;
    }
    if (m_fade.FadingOut())
        return;
    m_fade.Out(fadeOutMs, [this] { StopNow(); });
}

void TSchemeSession::StopNow()
{
    // Silent first, then full again, so that no sound plays up at full
    // level before it stops.
    std::exception_ptr failure;
    try {
        m_scheduler.Stop();
    } catch (...) {
        failure = std::current_exception();
    }
    m_fade.Cancel();
    if (failure)
        std::rethrow_exception(failure);
}

void TSchemeSession::LeaveRows(int64_t fadeMs)
{
    auto scene = std::make_unique<TLeavingScene>();
    scene->Id = ++m_leavingCount;
    m_scheduler.SetRows({});
    for (std::unique_ptr<TSchemeRow>& row : m_rows)
        row->m_channel->SetOnPlayEnd({}); // its ends no longer reach the scheduler
    scene->Rows = std::move(m_rows);
    m_rows.clear();
    // The removed rows are silent already: they go with the scene.
    for (std::unique_ptr<TSchemeRow>& row : m_retired)
        scene->Rows.push_back(std::move(row));
    m_retired.clear();
    TLeavingScene* leaving = scene.get();
    scene->Fade = std::make_unique<TSceneFade>(
        m_clock,
        [leaving](float gain) {
            for (const std::unique_ptr<TSchemeRow>& row : leaving->Rows)
                row->m_channel->SetFade(gain);
        },
        m_fade.Gain());
    m_leaving.push_back(std::move(scene));
    // The rows now coming start from the full level unless a fade says otherwise.
    m_fade.Cancel();
    std::weak_ptr<bool> alive = m_alive;
    const uint64_t id = leaving->Id;
    leaving->Fade->Out(std::max<int64_t>(fadeMs, MinCrossfadeMs), [this, alive, id] {
        // The fade's own tick is on the stack: the scene goes from the event loop.
        m_clock.Post([this, alive, id] {
            if (alive.expired() || !*alive.lock())
                return;
            for (size_t i = 0; i < m_leaving.size(); ++i) {
                if (m_leaving[i]->Id != id)
                    continue;
                std::unique_ptr<TLeavingScene> ended = std::move(m_leaving[i]);
                m_leaving.erase(m_leaving.begin() + static_cast<std::ptrdiff_t>(i));
                EndLeaving(*ended);
                return;
            }
        });
    });
}

size_t TSchemeSession::LeavingScenes() const
{
    return m_leaving.size();
}

void TSchemeSession::EndLeaving(TLeavingScene& scene)
{
    scene.Fade.reset();
    for (std::unique_ptr<TSchemeRow>& row : scene.Rows) {
        TMMDSMixChannel& channel = *row->m_channel;
        channel.SetOnPlayEnd({});
        try {
            channel.Stop();
        } catch (...) {
        }
        channel.SetMixer(nullptr);
    }
    ReleaseImages(scene.Rows);
}

void TSchemeSession::EndAllLeaving()
{
    std::vector<std::unique_ptr<TLeavingScene>> leaving = std::move(m_leaving);
    m_leaving.clear();
    for (std::unique_ptr<TLeavingScene>& scene : leaving)
        EndLeaving(*scene);
}

void TSchemeSession::ReleaseImages(std::vector<std::unique_ptr<TSchemeRow>>& rows)
{
    if (m_releaseLater && !rows.empty()) {
        auto images = std::make_shared<std::vector<std::unique_ptr<TMMMemoryStore>>>();
        for (const std::unique_ptr<TSchemeRow>& row : rows)
            images->push_back(row->m_channel->Wave().TakeImage());
        rows.clear();
        m_releaseLater(std::move(images));
    }
    rows.clear();
}

void TSchemeSession::SetSceneGain(float gain)
{
    for (const std::unique_ptr<TSchemeRow>& row : m_rows)
        row->m_channel->SetFade(gain);
}

void TSchemeSession::SyncRows()
{
    std::vector<TPlaybackRow*> records;
    records.reserve(m_rows.size());
    for (auto& row : m_rows)
        records.push_back(&row->m_record);
    m_scheduler.SetRows(std::move(records));
}
