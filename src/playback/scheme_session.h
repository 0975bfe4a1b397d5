#pragma once
// The open scheme as the engine plays it: one row per scheme sample, each
// with its channel on the mixer, the adapter the scheduler plays it through
// and its run-time record, and the scheduler that plays them. The main
// window and `ambitone-tool render-scheme` both play schemes through it.
//
// The session owns the scheduler (and so the one set of playback timers: the
// scheduler's second and the motion tick) and the rows; it borrows the mixer
// and the clock, which must outlive it. The loop length and the loop position
// live in the scheduler only. The scheduler's rows follow the session's at
// every change, in row order, and row i's channel carries the tag i.
//
// Teardown order: the scheduler stops, forgets the rows, the channels go,
// and only then the scheduler. A channel's destruction closes the mixer's
// device and so stops every other channel, whose end reports then still
// reach a live scheduler (which passes over stops).
//
// A row built from the store keeps its takes (TTakeSound) whole in memory;
// its channel plays the one the scheduler selects for a firing
// (IPlaybackChannel::SelectTake), sharing that take's image.
//
// Contract: user-interface thread only, like the mixer and the scheduler.
// Errors of the store (EStoreError), the wave loader and the mixer pass
// through unchanged, except that a load leaves out a row whose sample the
// wave loader refuses; rows built before a failure stay.

#include "audio/ds_channel.h"
#include "audio/sample_source.h"
#include "playback/endless_feed.h"
#include "playback/mix_channel_adapter.h"
#include "playback/playback_row.h"
#include "playback/random_source.h"
#include "playback/scene_fade.h"
#include "playback/scheduler.h"
#include "playback/scheme_settings.h"
#include "store/table.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

class IClock;
class TMMDSWaveMixer;

// One take of a row as the session keeps it: its sound and that sound's
// whole RIFF WAVE image, shared with the channel while it plays it and with
// whatever else plays the row's takes.
struct TTakeSound {
    int32_t SoundNo = 0;
    double Weight = 1;
    // A take held whole; none for one too long for that, which plays
    // through Feed from its blob in pieces.
    std::shared_ptr<const std::vector<uint8_t>> Image;
    std::shared_ptr<TSourceFeed> Feed;
};

// One row of the session. Its address, its channel's and its record's stay
// put for as long as the row is in the session.
class TSchemeRow {
public:
    // Without a mixer the channel holds its sample and never sounds.
    explicit TSchemeRow(TMMDSWaveMixer* mixer);
    TSchemeRow(const TSchemeRow&) = delete;
    TSchemeRow& operator=(const TSchemeRow&) = delete;

    TMMDSMixChannel& Channel() { return *m_channel; }
    TPlaybackRow& Record() { return m_record; }
    const TPlaybackRow& Record() const { return m_record; }
    // The SchemeData row it was built from; no row for one added from an image.
    TBookmark DataRecord() const { return m_dataRecord; }
    // Its takes that can play, in its order: the record's Takes, with their
    // images. None for a row added from an image.
    const std::vector<TTakeSound>& Takes() const { return m_takes; }
    // The take its channel holds (an index into Takes); 0 without takes.
    size_t ChannelTake() const { return m_channelTake; }

private:
    friend class TSchemeSession;
    std::unique_ptr<TMMDSMixChannel> m_channel;
    TMixChannelAdapter m_adapter;
    TPlaybackRow m_record;
    TBookmark m_dataRecord;
    std::vector<TTakeSound> m_takes;
    size_t m_channelTake = 0;
    // The endless bed its loop plays, and when that began (the clock's steady ms).
    std::shared_ptr<TEndlessFeed> m_endless;
    int64_t m_endlessStartMs = 0;
};

// A scheme sample left out of a load: its sound's Name, and why.
struct TRowLeftOut {
    std::string Sample;
    std::string Why; // the wave loader's message
};

struct TSchemeRowsLoaded {
    int Built = 0;   // scheme samples whose sound exists, now rows
    int Skipped = 0; // scheme samples whose sound is gone (left in the store)
    std::vector<TRowLeftOut> LeftOut; // sounds the wave loader refused, in row order
};

// How every load of a scheme treats one scheme sample, in the window and in
// the render alike: `build` builds its row from the current rows of the
// tables; a sample that the wave loader refuses leaves no row, is noted in
// `loaded` under the current sound's Name, and the load goes on (whether a
// row was built is returned). Anything else `build` raises ends the load.
bool BuildRowOrLeaveOut(TTable& sounds, TSchemeRowsLoaded& loaded, const std::function<void()>& build);
// "Name: why", one line of the report of what a load left out.
std::string LeftOutLine(const TRowLeftOut& row);

class TSchemeSession {
public:
    TSchemeSession(TMMDSWaveMixer& mixer, IClock& clock, TRandomSource& random = ProcessRandom());
    // Without a sound device: the scheduler, its loop and the rows work as
    // ever, and nothing sounds.
    explicit TSchemeSession(IClock& clock, TRandomSource& random = ProcessRandom());
    ~TSchemeSession();
    TSchemeSession(const TSchemeSession&) = delete;
    TSchemeSession& operator=(const TSchemeSession&) = delete;

    TScheduler& Scheduler() { return m_scheduler; }
    const TScheduler& Scheduler() const { return m_scheduler; }

    // Replaces the rows with the scheme's: the SchemeData rows whose SchemeNo
    // is schemeNo, in SchemeData order. Periods are worked out on the
    // scheduler's loop length, so tell the scheduler of the scheme
    // (SchemeSelected) first. A randomized repeat target is drawn from the
    // session's generator, row by row.
    // Leaves schemeData filtered to the scheme ("SchemeNo = <schemeNo>",
    // filtering on) with its cursor on its first row, as opening a scheme
    // leaves it; otherwise as LoadRows.
    TSchemeRowsLoaded LoadScheme(TTable& schemeData, TTable& sounds, int32_t schemeNo);
    // Replaces the rows with one per visible row of schemeData, as the
    // caller has filtered it. A row none of whose takes names a row of
    // sounds visible through its filter is skipped, so pass sounds
    // unfiltered; a take whose sound is gone is left out of its row. A row
    // whose first sample the wave loader refuses is left out and noted
    // (BuildRowOrLeaveOut). Both
    // cursors walk (posting any pending edit and raising AfterScroll on each
    // move) and are put back on the rows they were on.
    TSchemeRowsLoaded LoadRows(TTable& schemeData, TTable& sounds);

    // Adds a row at the end from the current rows of schemeData (the
    // settings and takes) and sounds (the sample in its Sound blob, the
    // row's first take that plays); the row's takes after it are read from
    // the store, and one whose sound is gone or whose image the wave loader
    // refuses is left out. Moves neither cursor. A playing scheduler counts the row from its next tick (a row
    // at 100 starts looping at the next Play, as the others do).
    TSchemeRow& AddRow(TTable& schemeData, TTable& sounds);
    // Adds a row at the end playing the WAV image, with the given settings
    // (its Channel is the session's to set; the period display follows from
    // the slider and the scheduler's loop length).
    TSchemeRow& AddRow(std::istream& soundImage, const TPlaybackRow& record, TBookmark dataRecord = {});

    // Takes row `index` out: its channel stops and its wave is cleared (the
    // channel itself stays until the rows are dropped, so that the other
    // rows play on), and every later row moves up one place, its channel's
    // tag with it, so that their end reports reach the right rows.
    void RemoveRow(size_t index);
    // Builds row `index` again from the current rows of schemeData and
    // sounds, as AddRow does, in its place: its sample and takes as stored
    // now. The old row falls silent as a removed one does; what the build
    // raises leaves the rows as they were.
    TSchemeRow& ReloadRow(size_t index, TTable& schemeData, TTable& sounds);
    // Stops the scheduler if it plays (its Stop: the channels silent, the
    // transport at 0) and drops every row with its channel.
    void Clear();
    // Drops every row with its channel (which silences it) and leaves the
    // scheduler as it is: a loop that plays goes on, with no rows, as it
    // does when the open scheme is written back and another is created.
    void DropRows();

    // ----- the scene's room and fades
    // The open scheme's settings: the room reaches the mixer at once (a
    // playing scene changes room without a gap), the fades the next Play or
    // Stop.
    void SetSettings(const TSchemeSettings& settings);
    const TSchemeSettings& Settings() const { return m_settings; }
    // The scheduler's Play, raised from silence over FadeIn when the scheme
    // was not playing. During a fade out the scheme stops at once and starts
    // afresh.
    void Play();
    // The scheduler's Stop, after the scene has been lowered to silence over
    // FadeOut while it plays on; at once when FadeOut is 0 or nothing plays.
    // Another Stop during the fade changes nothing.
    void Stop();
    // The same with a fade out of its own length, from the level the scene
    // has (a render ends its fade with itself).
    void StopOver(int64_t fadeOutMs);
    // The scheduler's Stop at once; the level is full again for the next Play.
    void StopNow();
    bool FadingOut() const { return m_fade.FadingOut(); }
    // During the fade out: it goes on from `factor` times its level, so that
    // a level the whole mix was held at (the sleep timer's) can be handed to
    // it without a jump.
    void LowerFadeOut(float factor) { m_fade.Lower(factor); }
    // The level the fades have the rows at, 0..1.
    float SceneGain() const { return m_fade.Gain(); }
    // The rows leave the scheduler but go on sounding, lowered to silence
    // over `fadeMs` (at least MinCrossfadeMs), and only then go: the old
    // scene of a crossfade. The session is left as DropRows leaves it, ready
    // for the next scheme's rows; what the scheduler does is the caller's.
    void LeaveRows(int64_t fadeMs);
    // Scenes still fading out after LeaveRows.
    size_t LeavingScenes() const;

    size_t RowCount() const { return m_rows.size(); }
    TSchemeRow& Row(size_t index) { return *m_rows.at(index); }
    const TSchemeRow& Row(size_t index) const { return *m_rows.at(index); }

    // Where dropped rows' samples go to be freed: handed the bytes, the
    // owner may free them later, once the user is no longer waiting (the
    // window does so from its event loop). Without it they are freed at once.
    // Each crossfade of an endless bed of the rows that play now: the row,
    // the clock's steady ms at which it is heard, and where it lands. Told as the
    // mixer reads ahead, so a little before it is heard.
    std::function<void(int row, int64_t ms, const TSegmentStart& segment)> OnSegment;

    using TReleaseLater = std::function<void(std::shared_ptr<void> samples)>;
    void SetReleaseLater(TReleaseLater releaseLater) { m_releaseLater = std::move(releaseLater); }

private:
    // A row whose sound `load` gives it; what it raises leaves no row.
    TSchemeRow& AddRow(const std::function<void(TSchemeRow&)>& load, const TPlaybackRow& record, TBookmark dataRecord);
    // Makes take `take` of the row what its channel plays next: the one
    // place where a take becomes a channel's sound. The wave loader's
    // errors pass through.
    // Row `row` plays its endless bed from the next Play (on), or its take
    // again (off). A row without takes that can stream plays its loop.
    void MakeEndless(TSchemeRow& row, bool on);
    void SegmentStarted(TSchemeRow& row, const TSegmentStart& segment);
    void MakeTakePlayable(TSchemeRow& row, size_t take);
    void FillRecord(TTable& schemeData, TPlaybackRow& record);
    void SyncRows();
    void SetSceneGain(float gain);
    // The rows' samples to the owner's release, or freed now.
    void ReleaseImages(std::vector<std::unique_ptr<TSchemeRow>>& rows);
    struct TLeavingScene;
    // Silences the leaving scene and lets its channels go without closing
    // the device, which the rows that play now still use.
    void EndLeaving(TLeavingScene& scene);
    void EndAllLeaving();

    TMMDSWaveMixer* m_mixer;
    IClock& m_clock;
    TRandomSource& m_random;
    // Before the rows, so that it outlives every channel's end report.
    TScheduler m_scheduler;
    std::vector<std::unique_ptr<TSchemeRow>> m_rows;
    std::vector<std::unique_ptr<TSchemeRow>> m_retired; // removed, silent, kept until the rows go
    TReleaseLater m_releaseLater;
    TSchemeSettings m_settings;
    // After the rows, whose channels it sets from its first level.
    TSceneFade m_fade;
    std::vector<std::unique_ptr<TLeavingScene>> m_leaving;
    uint64_t m_leavingCount = 0;
    // Cleared by the destructor: work posted for a leaving scene finds it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
