#pragma once
// The process-wide random generator: a 32-bit state, reseeded from the
// milliseconds since midnight UTC (read through the clock), stepped as
// s := s x 134775813 + 1 for each draw.

#include <cstdint>

class IClock;

class TRandomSource {
public:
    // Sets the state to the clock's milliseconds since midnight UTC.
    void Reseed(IClock& clock);
    // A value in 0..n-1, the upper 32 bits of n x s after the step; 0 for n = 0.
    uint32_t Random(uint32_t n);
    // A value in [0, 1) from one step, like Random. The state is scrambled
    // first: the states after successive reseeds lie on a straight line
    // (the seeds are 1000 ms apart), which fed straight to a firing's gap
    // would lock the firings into a pattern.
    double Uniform();
    uint32_t State() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }

private:
    uint32_t m_state = 0;
};

TRandomSource& ProcessRandom();
