/*
 * Moves a scene's gain along equal-power fades on a repeating clock timer. In and Out record the
 * start time and length, Tick turns elapsed time into a level, and SetGain passes only changed
 * levels to the callback. A fade out scales its curve by the level it began at and runs `done`
 * once when it ends.
 */
#include "playback/scene_fade.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

float FadeInLevel(double fraction)
{
    // At half-way both sin and cos are about 0.707, -3 dB, and their squares always sum to 1.
    return static_cast<float>(std::sin(std::numbers::pi / 2 * std::clamp(fraction, 0.0, 1.0)));
}

float FadeOutLevel(double fraction)
{
    return static_cast<float>(std::cos(std::numbers::pi / 2 * std::clamp(fraction, 0.0, 1.0)));
}

TSceneFade::TSceneFade(IClock& clock, std::function<void(float)> setGain, float gain)
    : m_clock(clock), m_setGain(std::move(setGain))
{
    m_gain = -1; // so that the first level is always set
    SetGain(gain);
}

TSceneFade::~TSceneFade()
{
    StopTimer();
}

void TSceneFade::In(int64_t ms)
{
    m_done = nullptr;
    if (ms <= 0) {
        StopTimer();
        SetGain(1);
        return;
    }
    SetGain(0);
    Start(ms, false);
}

void TSceneFade::Out(int64_t ms, std::function<void()> done)
{
    // Taken before anything changes, so a fade out starts from whatever level an earlier fade
    // left.
    m_from = m_gain;
    if (ms <= 0) {
        StopTimer();
        m_done = nullptr;
        SetGain(0);
        if (done)
            done();
        return;
    }
    m_done = std::move(done);
    Start(ms, true);
}

void TSceneFade::Cancel()
{
    StopTimer();
    m_done = nullptr;
    SetGain(1);
}

void TSceneFade::Lower(float factor)
{
    if (!FadingOut())
        return;
    // NaN compares false with 0 and so becomes silence. A factor of 0.5 halves both the start
    // level and the present level.
    factor = factor > 0 ? std::min(factor, 1.0f) : 0.0f; // NaN too is silence
    m_from *= factor;
    SetGain(m_gain * factor);
}

void TSceneFade::Start(int64_t ms, bool out)
{
    StopTimer();
    m_out = out;
    m_lengthMs = ms;
    m_startMs = m_clock.SteadyMilliseconds();
    m_timer = m_clock.StartTimer(TickMs, [this] { Tick(); });
}

void TSceneFade::Tick()
{
    // Measured from steady time rather than counted ticks, so a late tick catches up: 500 ms into
    // a 1000 ms fade gives 0.5.
    const double fraction = static_cast<double>(m_clock.SteadyMilliseconds() - m_startMs) / m_lengthMs;
    if (!m_out) {
        SetGain(FadeInLevel(fraction));
        if (fraction >= 1)
            StopTimer();
        return;
    }
    SetGain(m_from * FadeOutLevel(fraction));
    if (fraction < 1)
        return;
    StopTimer();
    // Taken first: `done` may start another fade.
    if (std::function<void()> done = std::exchange(m_done, nullptr))
        done();
}

void TSceneFade::SetGain(float gain)
{
    if (gain == m_gain)
        return;
    m_gain = gain;
    if (m_setGain)
        m_setGain(gain);
}

void TSceneFade::StopTimer()
{
    if (m_timer != 0)
        m_clock.StopTimer(std::exchange(m_timer, 0));
}
