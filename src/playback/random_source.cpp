/*
 * Every draw steps the one 32-bit state the same way, so Random and Uniform take turns on a single
 * sequence for the process.
 */
#include "playback/random_source.h"

#include "base/clock.h"

void TRandomSource::Reseed(IClock& clock)
{
    m_state = static_cast<uint32_t>(clock.MillisecondsSinceMidnightUtc());
}

uint32_t TRandomSource::Random(uint32_t n)
{
    m_state = m_state * 134775813u + 1u;
    // The product of n and s is below 2^64, so its upper 32 bits lie below n: n = 10 and s = 2^31
    // give 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * m_state) >> 32);
}

double TRandomSource::Uniform()
{
    m_state = m_state * 134775813u + 1u;
    uint32_t h = m_state;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h / 4294967296.0;
}

TRandomSource& ProcessRandom()
{
    static TRandomSource source;
    return source;
}
