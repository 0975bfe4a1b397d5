#pragma once
// A scene's level as Play and Stop bring it in and out. The level follows a
// quarter sine (equal power): a scene fading out and another fading in over
// the same time keep, between them, the loudness of one, and a fade is at
// -3 dB half-way. The level is handed to whoever applies it (the scene's
// channels), a step every TickMs on the clock.
//
// Contract: user-interface thread; the ticks run on the given clock. `done`
// may destroy nothing that owns the fade; it may start another fade.

#include "base/clock.h"

#include <cstdint>
#include <functional>

// The level `fraction` (0..1) of the way through a fade in, and out from 1.
float FadeInLevel(double fraction);
float FadeOutLevel(double fraction);

class TSceneFade {
public:
    static constexpr int TickMs = 20;

    // The level starts at `gain` and is set at once.
    TSceneFade(IClock& clock, std::function<void(float gain)> setGain, float gain = 1.0f);
    ~TSceneFade();
    TSceneFade(const TSceneFade&) = delete;
    TSceneFade& operator=(const TSceneFade&) = delete;

    // From silence to full over ms; full at once when ms <= 0.
    void In(int64_t ms);
    // From the present level to silence over ms, then `done`; at once when
    // ms <= 0.
    void Out(int64_t ms, std::function<void()> done);
    // Full level at once; a fade in progress ends without its `done`.
    void Cancel();
    // A fade out in progress goes on from `factor` times its level (0..1),
    // at once: a level that held the scene lower elsewhere joins the fade.
    void Lower(float factor);

    bool Running() const { return m_timer != 0; }
    bool FadingOut() const { return Running() && m_out; }
    float Gain() const { return m_gain; }

private:
    void Start(int64_t ms, bool out);
    void Tick();
    void SetGain(float gain);
    void StopTimer();

    IClock& m_clock;
    std::function<void(float)> m_setGain;
    std::function<void()> m_done;
    IClock::TTimerId m_timer = 0;
    int64_t m_startMs = 0;  // steady time the fade began
    int64_t m_lengthMs = 0;
    float m_from = 1.0f;    // the level a fade out began at
    bool m_out = false;
    float m_gain = 1.0f;
};
