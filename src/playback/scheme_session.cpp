#include "playback/scheme_session.h"

#include "audio/main_mixer.h"
#include "audio/mixer_errors.h"
#include "audio/riff_reader.h"
#include "base/error.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation_store.h"
#include "playback/stored_sample.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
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

// A row's samples, its channel's and its takes', moved into `images` to be
// freed with them.
void HandOverImages(TSchemeRow& row, std::vector<std::shared_ptr<const void>>& images)
{
    images.push_back(std::shared_ptr<const TMMMemoryStore>(row.Channel().Wave().TakeImage()));
    for (const TTakeSound& take : row.Takes())
        images.push_back(take.Image);
}

// The first of the current SchemeData row's takes whose sound is in the
// catalogue; none when every one is gone.
TBookmark FirstTakeThatExists(TTable& schemeData, const TTable& sounds)
{
    for (const TRowTake& take : ReadRowTakes(schemeData)) {
        const TBookmark sound{take.SoundNo};
        if (sound.IsValid() && sounds.BookmarkValid(sound))
            return sound;
    }
    return {};
}

// A take's image read from the store, without moving the caller's cursor;
// none when its sound is gone or the wave loader would refuse it.
// A take's frames read from any place, for an endless bed: from its blob
// when it streams, else from its image; none for a layout no source reads.
std::shared_ptr<ISampleSource> TakeSource(const TTakeSound& take)
{
    if (take.Feed)
        return std::shared_ptr<ISampleSource>(take.Feed, &take.Feed->Source());
    if (!take.Image)
        return nullptr;
    const std::optional<TWaveInfo> info = ReadWaveInfo(*take.Image);
    if (!info || uint64_t{info->DataOffset} + info->DataBytes > take.Image->size())
        return nullptr;
    std::shared_ptr<const std::vector<uint8_t>> image = take.Image;
    const uint64_t first = info->DataOffset, bytes = info->DataBytes;
    try {
        return std::make_shared<TDecodedSampleSource>(*info, [image, first, bytes](uint64_t at, uint8_t* out,
                                                                                    size_t size) {
            if (at > bytes || size > bytes - at)
                throw EMMWaveError("Error reading wave file");
            std::memcpy(out, image->data() + first + at, size);
        });
    } catch (const EMMDSWaveMixError&) {
        return nullptr;
    }
}

// The sound of the current row of `sounds`: held whole, or, too long for
// that, a feed from its blob.
TTakeSound ReadCurrentTake(TTable& sounds, double weight)
{
    TTakeSound take{sounds.FieldByName("RecordNo").AsInteger(), weight, nullptr, StreamedSampleFeed(sounds)};
    // The blob's bytes become the image as they are: a sample of megabytes
    // is read once and never copied again.
    if (!take.Feed)
        take.Image = std::make_shared<const std::vector<uint8_t>>(sounds.ReadBlob("Sound"));
    return take;
}

// A later take: nothing when its sound is gone or cannot play.
std::optional<TTakeSound> ReadLaterTake(TTable& sounds, const TRowTake& wanted)
{
    TTable sound(sounds.Database(), sounds.TableName());
    sound.SetFilter("RecordNo = " + std::to_string(wanted.SoundNo));
    sound.SetFiltered(true);
    sound.Open();
    if (sound.IsEmpty())
        return std::nullopt;
    try {
        TTakeSound take = ReadCurrentTake(sound, wanted.Weight);
        if (take.Image && !ReadWaveInfo(*take.Image))
            return std::nullopt;
        return take;
    } catch (const EMMWaveError&) {
        return std::nullopt;
    }
}

// The row's takes that can play. Sounds' current row is the first: the
// caller put it on the row's first take whose sound exists, so the takes
// before it are gone. One sample used by several takes is read once.
std::vector<TTakeSound> ReadTakeSounds(TTable& sounds, const std::vector<TRowTake>& takes)
{
    const int32_t current = sounds.FieldByName("RecordNo").AsInteger();
    const auto first =
        std::find_if(takes.begin(), takes.end(), [&](const TRowTake& take) { return take.SoundNo == current; });
    std::vector<TTakeSound> found{ReadCurrentTake(sounds, first == takes.end() ? 1.0 : first->Weight)};
    if (first == takes.end())
        return found;
    for (auto take = first + 1; take != takes.end(); ++take) {
        const auto same = std::find_if(found.begin(), found.end(),
                                       [&](const TTakeSound& known) { return known.SoundNo == take->SoundNo; });
        if (same != found.end()) {
            found.push_back({take->SoundNo, take->Weight, same->Image, same->Feed});
        } else if (std::optional<TTakeSound> read = ReadLaterTake(sounds, *take)) {
            found.push_back(std::move(*read));
        }
    }
    return found;
}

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
        const TBookmark sound = FirstTakeThatExists(schemeData, sounds);
        if (!sound.IsValid()) {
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
    std::vector<TTakeSound> takes = ReadTakeSounds(sounds, ReadRowTakes(schemeData));
    record.Takes.clear();
    for (const TTakeSound& take : takes)
        record.Takes.push_back({take.SoundNo, take.Weight});
    return AddRow(
        [&](TSchemeRow& row) {
            row.m_takes = std::move(takes);
            MakeTakePlayable(row, 0);
        },
        record, schemeData.GetBookmark());
}

TSchemeRow& TSchemeSession::AddRow(std::istream& soundImage, const TPlaybackRow& record, TBookmark dataRecord)
{
    return AddRow([&](TSchemeRow& row) { row.m_channel->Wave().LoadFromStream(soundImage); }, record, dataRecord);
}

void TSchemeSession::MakeTakePlayable(TSchemeRow& row, size_t take)
{
    if (take >= row.m_takes.size())
        return;
    TMMDSMixChannel& channel = *row.m_channel;
    TMMWave& wave = channel.Wave();
    const TTakeSound& sound = row.m_takes[take];
    if (take == row.m_channelTake &&
        (sound.Feed ? channel.Feed() == sound.Feed : channel.Feed() == nullptr && !wave.Image().empty()))
        return;
    if (sound.Feed) {
        // Too long to hold whole: it plays from its blob, from its start.
        wave.ClearWave();
        channel.SetFeed(sound.Feed);
    } else {
        channel.SetFeed(nullptr);
        wave.LoadShared(sound.Image);
    }
    row.m_channelTake = take;
}

void TSchemeSession::MakeEndless(TSchemeRow& row, bool on)
{
    TMMDSMixChannel& channel = *row.m_channel;
    if (!on) {
        if (row.m_endless && channel.Feed() == row.m_endless) {
            channel.SetFeed(nullptr);
            MakeTakePlayable(row, row.m_channelTake);
        }
        row.m_endless.reset();
        return;
    }
    std::vector<TEndlessTake> takes;
    for (const TTakeSound& take : row.m_takes)
        if (std::shared_ptr<ISampleSource> source = TakeSource(take))
            takes.push_back({std::move(source), take.SoundNo, take.Weight});
    if (takes.empty())
        return;
    TSchemeRow* target = &row;
    row.m_endless = std::make_shared<TEndlessFeed>(std::move(takes), row.m_record.TakeSettings, m_random,
                                                   [this, target](const TSegmentStart& segment) {
                                                       SegmentStarted(*target, segment);
                                                   });
    row.m_endlessStartMs = m_clock.SteadyMilliseconds();
    channel.SetFeed(row.m_endless);
}

void TSchemeSession::SegmentStarted(TSchemeRow& row, const TSegmentStart& segment)
{
    if (!OnSegment || !row.m_endless)
        return;
    // Only the rows that play now: a scene leaving in a crossfade is not told.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() != &row)
            continue;
        const int64_t rate = std::max(row.m_endless->Format().Rate, 1);
        OnSegment(static_cast<int>(i), row.m_endlessStartMs + segment.Frame * 1000 / rate, segment);
        return;
    }
}

TSchemeRow& TSchemeSession::AddRow(const std::function<void(TSchemeRow&)>& load, const TPlaybackRow& record,
                                   TBookmark dataRecord)
{
    auto row = std::make_unique<TSchemeRow>(m_mixer);
    TMMDSMixChannel& channel = *row->m_channel;
    // The rows' channels face +Z like every channel made at run time; only
    // the preview faces the other way.
    ApplyChannelSettings(channel, 1);
    channel.SetFade(m_fade.Gain());
    load(*row);
    TSchemeRow* built = row.get();
    row->m_adapter.SetTakeSelection([this, built](size_t take) { MakeTakePlayable(*built, take); });
    row->m_adapter.SetEndlessChoice([this, built](bool endless) { MakeEndless(*built, endless); });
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
    m_retired.back()->m_takes.clear();
}

TSchemeRow& TSchemeSession::ReloadRow(size_t index, TTable& schemeData, TTable& sounds)
{
    if (index >= m_rows.size())
        throw std::out_of_range("TSchemeSession::ReloadRow: no such row");
    AddRow(schemeData, sounds);
    std::unique_ptr<TSchemeRow> old = std::move(m_rows[index]);
    m_rows[index] = std::move(m_rows.back());
    m_rows.pop_back();
    m_rows[index]->m_channel->SetTag(static_cast<int>(index));
    SyncRows();
    TMMDSMixChannel& channel = *old->m_channel;
    channel.SetOnPlayEnd({});
    m_retired.push_back(std::move(old));
    channel.Stop();
    channel.Wave().ClearWave();
    channel.SetFeed(nullptr);
    m_retired.back()->m_takes.clear(); // its takes' images go now, as a removed row's do
    return *m_rows[index];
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
    record.TakeSettings = ReadRowTakeSettings(schemeData);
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
    std::shared_ptr<std::vector<std::shared_ptr<const void>>> images;
    if (m_releaseLater && !m_rows.empty()) {
        images = std::make_shared<std::vector<std::shared_ptr<const void>>>();
        for (const std::unique_ptr<TSchemeRow>& row : m_rows)
            HandOverImages(*row, *images);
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
        auto images = std::make_shared<std::vector<std::shared_ptr<const void>>>();
        for (const std::unique_ptr<TSchemeRow>& row : rows)
            HandOverImages(*row, *images);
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
