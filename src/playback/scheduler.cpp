#include "playback/scheduler.h"

#include "base/clock.h"
#include "playback/motion.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

namespace {

constexpr int MaxLoopLength = 999; // the 3-digit loop length display
constexpr int MaxPlayTime = 99999; // the 5-digit play time display
constexpr int LoopStep = 60;

bool Timed(const TPlaybackRow& row)
{
    return row.Variation.Timing == TRowTiming::Between || row.Variation.Timing == TRowTiming::OnAverage;
}

// The wait, in ms, before a timed row's next firing.
int DrawGapMs(const TRowVariation& v, TRandomSource& random)
{
    double seconds = v.GapMin;
    if (v.Timing == TRowTiming::OnAverage) {
        // The shortest gap, then an exponential wait that brings the mean
        // gap to 60 / PerMinute: the row fires PerMinute times a minute
        // wherever the shortest gap allows it. 1 - u lies in (0, 1], so the
        // logarithm is finite.
        // Drawn even when GapMin leaves no wait, so that the draws after
        // it stay as they are.
        const double u = random.Uniform();
        const double mean = 60.0 / v.PerMinute - v.GapMin;
        if (mean > 0)
            seconds += -mean * std::log(1.0 - u);
    } else if (v.GapMax > v.GapMin) {
        seconds = v.GapMin + random.Uniform() * (v.GapMax - v.GapMin);
    }
    return static_cast<int>(std::max<long long>(std::llround(seconds * 1000), 1));
}

int ClampSlider(int position)
{
    return std::clamp(position, 0, 100);
}

// What a natural end of a play asks of the row's repeat method: whether the
// channel plays again. The counters are 16-bit and wrap; the "- 1" tests are
// made on integers so that a count or target of 0 never matches.
bool RepeatAgain(TPlaybackRow& row, TRandomSource& random)
{
    const int done = row.RepeatsDone;
    const int target = row.RepeatTarget;
    bool burstOver;
    switch (row.RepeatMethod) {
    case 1: // normal
        burstOver = done == row.RepeatCount - 1;
        if (burstOver)
            row.RepeatsDone = 0;
        break;
    case 2: // increment
        burstOver = done == target;
        if (burstOver) {
            ++row.RepeatTarget;
            row.RepeatsDone = 0;
            if (row.RepeatTarget == row.RepeatCount)
                row.RepeatTarget = 0;
        }
        break;
    case 3: // decrement
        burstOver = done == target - 1;
        if (burstOver) {
            --row.RepeatTarget;
            row.RepeatsDone = 0;
            if (row.RepeatTarget == 0)
                row.RepeatTarget = row.RepeatCount;
        }
        break;
    case 4: // randomize
        burstOver = done == target;
        if (burstOver) {
            row.RepeatTarget = static_cast<uint16_t>(random.Random(row.RepeatCount));
            row.RepeatsDone = 0;
        }
        break;
    default: // no repeat, or a method this version does not know
        return false;
    }
    return !burstOver;
}

} // namespace

TScheduler::TScheduler(IClock& clock, TRandomSource& random) : m_clock(clock), m_random(random)
{
    // The motion tick runs from start-up, so that a row played by hand
    // before the first Play moves along its pattern.
    m_patternTimer = m_clock.StartTimer(PatternInterval, [this] { MotionTimerTick(); });
}

TScheduler::~TScheduler()
{
    StopTimers();
}

void TScheduler::SetLoopLength(int seconds)
{
    m_loopLength = std::clamp(seconds, 0, MaxLoopLength);
    Changed();
}

void TScheduler::Play()
{
    if (m_playTimer != 0) {
        // A click on the button that is already down must leave it down.
        m_buttonDown = true;
        Changed();
        return;
    }
    m_buttonDown = true;
    StartPlayTimer();
    Changed();
    // One row that cannot be placed or started keeps no other silent; the
    // first failure is told once every row has had its turn.
    std::exception_ptr failure;
    for (TPlaybackRow* row : m_rows) {
        IPlaybackChannel* channel = row->Channel;
        if (channel == nullptr)
            continue;
        try {
            channel->SetPositionX(row->CoordX);
            channel->SetPositionY(row->CoordY);
            channel->SetPositionZ(row->CoordZ);
            if (Timed(*row))
                ArmRowClock(*row);
            else if (row->SliderPosition == 100)
                StartLoop(*row);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TScheduler::Stop()
{
    m_buttonDown = false;
    StopTimers();
    Changed();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (IPlaybackChannel* channel = m_rows[i]->Channel) {
            channel->Stop();
            channel->SetLooping(false);
        }
        if (OnRowChanged)
            OnRowChanged(static_cast<int>(i));
    }
    m_loopPosition = 0;
    m_loopCount = 0;
    m_gauge = 0;
    m_playTime = 0;
    Changed();
}

void TScheduler::Tick()
{
    m_random.Reseed(m_clock);

    ++m_loopPosition;
    m_loopCount = std::min(m_loopPosition, MaxLoopLength);
    // The counter itself stops at what its display can show.
    m_playTime = std::min(m_playTime + 1, MaxPlayTime);
    if (m_loopLength > 0)
        m_gauge = static_cast<int>(std::clamp<int64_t>(
            RoundHalfEven(static_cast<long double>(int64_t(m_loopPosition) * 100) / m_loopLength), 0, 100));
    else
        m_gauge = 0; // a loop of 0 has no fraction done
    Changed();

    // Rows added while the tick runs wait for the next one; rows taken away
    // end it.
    const size_t count = m_rows.size();
    for (size_t i = 0; i < count && i < m_rows.size(); ++i) {
        TPlaybackRow& row = *m_rows[i];
        const int index = static_cast<int>(i);
        if (row.Elapsed < std::numeric_limits<int32_t>::max())
            ++row.Elapsed;
        IPlaybackChannel* channel = row.Channel;
        if (channel == nullptr)
            continue;
        if (Timed(row)) {
            // Its own clock fires it. An end that is never reported (a
            // stop) must not keep a due firing waiting for ever; one whose
            // report is merely on its way (the mixer polls) must still reach
            // the repeat logic first, so the row waits two silent seconds.
            TRowClock& clock = m_rowClocks[&row];
            if (clock.Pending && !channel->IsPlaying()) {
                if (++clock.SilentTicks >= 2)
                    FirePending(row);
            } else {
                clock.SilentTicks = 0;
            }
            continue;
        }
        const int period = PeriodFromSlider(row.SliderPosition, m_loopLength);
        if (!channel->Looping() && OnRowProgress)
            OnRowProgress(index, row.Elapsed, period);
        // A loop of 0 admits no displayed period, so nothing fires then.
        const bool due = row.PeriodDisplay > 0 && row.PeriodDisplay < m_loopLength && row.Elapsed >= period;
        if (due && !channel->IsPlaying())
            Fire(index, row);
    }

    if (m_loopPosition >= m_loopLength) {
        m_loopPosition = 0;
        Changed();
    }
}

void TScheduler::Fire(int index, TPlaybackRow& row)
{
    IPlaybackChannel& channel = *row.Channel;
    const TRowVariation variation = KeptInRange(row.Variation);
    TRowClock& clock = m_rowClocks[&row];
    bool scattered = false;
    const int32_t take = PickTake(row, clock);
    // A firing plays its take, whatever the row looped before.
    channel.SetEndless(false);
    clock.Looped = false;
    clock.Drawn = DrawFiring(row, variation, scattered);
    clock.Drawn.Take = take;
    clock.Scattered = scattered;
    clock.HasDrawn = true;
    clock.Pending = false;
    channel.SetVolume(HundredthsDb(clock.Drawn.Gain));
    channel.SetPitch(clock.Drawn.Pitch);
    if (scattered) {
        // Every pattern starts from the scattered place.
        channel.SetPositionX(clock.Drawn.Position.X);
        channel.SetPositionY(clock.Drawn.Position.Y);
        channel.SetPositionZ(clock.Drawn.Position.Z);
    } else if (row.Pattern == 2) { // each pass starts again from home
        channel.SetPositionZ(row.CoordZ);
    } else if (row.Pattern == 3) {
        channel.SetPositionX(row.CoordX);
    }
    // A timed row's next gap is drawn first: a play that raises must not
    // leave the row without a clock, silent for the rest of the scene.
    if (Timed(row) && m_playTimer != 0)
        ArmRowClock(row);
    channel.Play();
    // What is heard, should the platform not take the whole of the draw.
    clock.Drawn.Pitch = channel.Pitch();
    // A displayed period of 1 admits no wait above 0 below it: the slider
    // stays where it is rather than drawing for ever.
    if (!Timed(row) && row.Randomize && row.PeriodDisplay > 1) {
        uint32_t e = 0;
        while (e == 0)
            e = m_random.Random(static_cast<uint32_t>(row.PeriodDisplay));
        row.SliderPosition = ClampSlider(100 - static_cast<int>(e));
    }
    if (OnRowChanged)
        OnRowChanged(index);
    row.Elapsed = 0;
    if (OnEvent)
        OnEvent(index, TPlaybackEvent::Fire);
}

void TScheduler::StartLoop(TPlaybackRow& row)
{
    // A loop is heard at the row's own level, at its own pitch; it draws
    // nothing but its take (a row of several), so that a loop row's
    // schedule and draws stay as they were.
    IPlaybackChannel& channel = *row.Channel;
    TRowClock& clock = m_rowClocks[&row];
    // An endless bed's stretches choose their own takes.
    if (!row.TakeSettings.Endless)
        PickTake(row, clock);
    channel.SetEndless(row.TakeSettings.Endless);
    clock.Looped = true;
    clock.LoopSettings = row.TakeSettings;
    channel.SetVolume(RowLevel(row.Variation));
    channel.SetPitch(0);
    channel.SetLooping(true);
    channel.Play();
}

int32_t TScheduler::PickTake(TPlaybackRow& row, TRowClock& clock)
{
    const size_t take = clock.Takes.Next(row.Takes, row.TakeSettings, m_random);
    if (row.Takes.size() > 1)
        row.Channel->SelectTake(take);
    return row.Takes.empty() ? 0 : row.Takes[take].SoundNo;
}

TFiringDraw TScheduler::DrawFiring(TPlaybackRow& row, const TRowVariation& v, bool& scattered)
{
    TFiringDraw drawn;
    drawn.Gain = v.Gain;
    if (v.VolumeSpread > 0)
        drawn.Gain -= m_random.Uniform() * v.VolumeSpread;
    if (v.PitchSpread > 0)
        drawn.Pitch = (2 * m_random.Uniform() - 1) * v.PitchSpread;
    long double x = row.CoordX, y = row.CoordY, z = row.CoordZ;
    scattered = v.ScatterAngle > 0 || v.ScatterDistance > 0;
    if (v.ScatterAngle > 0) {
        const long double turn = (m_random.Uniform() - 0.5) * v.ScatterAngle * std::numbers::pi_v<long double> / 180;
        const long double turnedX = x * std::cos(turn) - z * std::sin(turn);
        z = x * std::sin(turn) + z * std::cos(turn);
        x = turnedX;
    }
    if (v.ScatterDistance > 0) {
        const long double change = (2 * m_random.Uniform() - 1) * v.ScatterDistance;
        // A source at the listener has no direction to move along.
        const long double distance = std::sqrt(x * x + y * y + z * z);
        if (distance > 0) {
            const long double wanted = std::max<long double>(distance + change, row.Channel->MinDistance());
            x *= wanted / distance;
            y *= wanted / distance;
            z *= wanted / distance;
        }
    }
    drawn.Position = {x, y, z};
    return drawn;
}

void TScheduler::ArmRowClock(TPlaybackRow& row)
{
    TRowClock& clock = m_rowClocks[&row];
    StopRowClock(clock);
    TPlaybackRow* target = &row;
    clock.Timer =
        m_clock.StartTimer(DrawGapMs(KeptInRange(row.Variation), m_random), [this, target] { RowClockDue(target); });
}

void TScheduler::StopRowClock(TRowClock& clock)
{
    m_clock.StopTimer(clock.Timer);
    clock.Timer = 0;
    clock.Pending = false;
}

void TScheduler::RowClockDue(TPlaybackRow* row)
{
    TRowClock& clock = m_rowClocks[row];
    // One shot: the next gap is drawn when the row fires.
    StopRowClock(clock);
    const int index = IndexOf(row);
    if (index < 0 || row->Channel == nullptr || !Timed(*row))
        return;
    if (row->Channel->IsPlaying()) {
        clock.Pending = true;
        clock.SilentTicks = 0;
    } else
        Fire(index, *row);
}

void TScheduler::FirePending(TPlaybackRow& row)
{
    const int index = IndexOf(&row);
    if (index >= 0 && row.Channel != nullptr)
        Fire(index, row);
}

int TScheduler::IndexOf(const TPlaybackRow* row) const
{
    const auto found = std::find(m_rows.begin(), m_rows.end(), row);
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

void TScheduler::SetRows(std::vector<TPlaybackRow*> rows)
{
    m_rows = std::move(rows);
    // Rows taken away take their clocks with them.
    for (auto it = m_rowClocks.begin(); it != m_rowClocks.end();) {
        if (IndexOf(it->first) < 0) {
            m_clock.StopTimer(it->second.Timer);
            it = m_rowClocks.erase(it);
        } else {
            ++it;
        }
    }
    if (m_playTimer == 0)
        return;
    for (TPlaybackRow* row : m_rows) {
        const TRowClock& clock = m_rowClocks[row];
        if (row->Channel != nullptr && Timed(*row) && clock.Timer == 0 && !clock.Pending)
            ArmRowClock(*row);
    }
}

void TScheduler::VariationChanged(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return;
    TPlaybackRow& record = *m_rows[row];
    StopRowClock(m_rowClocks[&record]);
    if (m_playTimer == 0 || record.Channel == nullptr)
        return;
    if (Timed(record)) {
        record.Channel->SetLooping(false); // a looping sound ends at its end
        ArmRowClock(record);
    } else {
        record.Elapsed = 0;
        if (record.SliderPosition == 100 && !record.Channel->Looping())
            StartLoop(record);
    }
}

void TScheduler::TakeSettingsChanged(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return;
    TPlaybackRow& record = *m_rows[row];
    const TRowClock& clock = m_rowClocks[&record];
    if (m_playTimer == 0 || record.Channel == nullptr || Timed(record) || record.SliderPosition != 100 ||
        !record.Channel->Looping())
        return;
    const bool changed = clock.LoopSettings.Endless != record.TakeSettings.Endless ||
                         (record.TakeSettings.Endless && !(clock.LoopSettings == record.TakeSettings));
    if (changed || !clock.Looped)
        StartLoop(record);
}

TFiringDraw TScheduler::LastDraw(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return {};
    const TPlaybackRow& record = *m_rows[row];
    const auto found = m_rowClocks.find(&record);
    if (found != m_rowClocks.end() && found->second.HasDrawn)
        return found->second.Drawn;
    TFiringDraw home;
    home.Position = {record.CoordX, record.CoordY, record.CoordZ};
    return home;
}

void TScheduler::MotionTimerTick()
{
    std::vector<const TPlaybackPosition*> homes;
    if (!m_rowClocks.empty()) {
        homes.resize(m_rows.size(), nullptr);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const auto found = m_rowClocks.find(m_rows[i]);
            if (found != m_rowClocks.end() && found->second.Scattered)
                homes[i] = &found->second.Drawn.Position;
        }
    }
    MotionTick(m_rows, m_loopLength, homes);
    if (OnMotionTick)
        OnMotionTick();
}

void TScheduler::ChannelEndPlay(int row, bool ranOut)
{
    // A stop is not an end: nothing replays a channel that was silenced.
    if (!ranOut || row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return;
    TPlaybackRow& record = *m_rows[row];
    if (record.Channel != nullptr && RepeatAgain(record, m_random)) {
        record.Channel->Play();
        ++record.RepeatsDone;
        if (OnEvent)
            OnEvent(row, TPlaybackEvent::Repeat);
        return;
    }
    if (OnEvent)
        OnEvent(row, TPlaybackEvent::End);
    // A timed row that fell due while it sounded fires now.
    const auto found = m_rowClocks.find(&record);
    if (found != m_rowClocks.end() && found->second.Pending && m_playTimer != 0 && record.Channel != nullptr)
        FirePending(record);
}

void TScheduler::ChangeLoopLength(int tag)
{
    const int before = m_loopLength;
    if (tag == 1) {
        m_loopLength = std::min(before + LoopStep, MaxLoopLength);
    } else if (tag == 2) {
        if (before - LoopStep < LoopStep) {
            m_loopLength = LoopStep;
            Changed();
            return;
        }
        m_loopLength = before - LoopStep;
    } else {
        return;
    }
    Changed();

    for (size_t i = 0; i < m_rows.size(); ++i) {
        TPlaybackRow& row = *m_rows[i];
        const int position = row.SliderPosition;
        // The row keeps its fraction of the loop; a loop of 0 had none, so
        // the slider's own position stands for it.
        if (before > 0)
            row.SliderPosition = ClampSlider(
                100 - static_cast<int>(RoundHalfEven(static_cast<long double>(int64_t(row.PeriodDisplay) * 100) / before)));
        UpdatePeriodDisplay(row, m_loopLength);
        row.SliderPosition = position; // a position moved by Randomize survives
        if (OnRowChanged)
            OnRowChanged(static_cast<int>(i));
    }
}

void TScheduler::PlayRow(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || m_rows[row]->Channel == nullptr)
        return;
    m_rows[row]->Channel->Play();
}

void TScheduler::SchemeSelected(int loopLength)
{
    StopTimers();
    m_buttonDown = false;
    ResetLoop(loopLength);
}

void TScheduler::ResetLoop(int loopLength)
{
    m_loopPosition = 0;
    m_loopCount = 0;
    m_playTime = 0;
    m_gauge = 0;
    m_loopLength = std::clamp(loopLength, 0, MaxLoopLength);
    Changed();
}

void TScheduler::SliderMovedWhilePlaying(int row)
{
    if (!m_buttonDown || row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return;
    TPlaybackRow& record = *m_rows[row];
    if (Timed(record))
        return; // its slider does not time it
    UpdatePeriodDisplay(record, m_loopLength);
    if (IPlaybackChannel* channel = record.Channel) {
        if (record.SliderPosition == 100) {
            StartLoop(record); // each further move at 100 starts it again
        } else {
            channel->SetLooping(false);
            channel->Stop();
        }
    }
    record.Elapsed = 0;
    if (OnRowChanged)
        OnRowChanged(row);
}

void TScheduler::StartPlayTimer()
{
    if (m_playTimer == 0)
        m_playTimer = m_clock.StartTimer(PlayInterval, [this] { Tick(); });
    if (m_patternTimer == 0)
        m_patternTimer = m_clock.StartTimer(PatternInterval, [this] { MotionTimerTick(); });
}

void TScheduler::StopTimers()
{
    m_clock.StopTimer(m_playTimer);
    m_clock.StopTimer(m_patternTimer);
    m_playTimer = 0;
    m_patternTimer = 0;
    for (auto& [row, clock] : m_rowClocks)
        StopRowClock(clock);
}

void TScheduler::Changed()
{
    if (OnTransportChanged)
        OnTransportChanged();
}
