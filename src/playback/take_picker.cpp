/*
 * Chooses the take each firing of a row plays and keeps the row's pick history. Next resets the
 * history when the number of takes changes, returns 0 for a row of one take, and otherwise
 * dispatches on the row's order. PickRandom draws by weight, avoiding recent picks; PickShuffled
 * deals a shuffled round from its back. Every pick is appended to m_recent, which InOrder and the
 * avoidance both read.
 */
#include "playback/take_picker.h"

#include "playback/random_source.h"

#include <algorithm>

namespace {

// An index below n from one draw: the generator's scrambled value, since
// the states after successive reseeds lie on a line.
size_t Below(size_t n, TRandomSource& random)
{
    // The clamp keeps a product that reaches n at n - 1.
    return std::min(static_cast<size_t>(random.Uniform() * static_cast<double>(n)), n - 1);
}

} // namespace

size_t TTakePicker::Next(const std::vector<TRowTake>& takes, const TRowTakeSettings& settings, TRandomSource& random)
{
    // The history and the round hold indices into takes, so a different count voids them.
    if (takes.size() != m_count) {
        m_count = takes.size();
        m_recent.clear();
        m_round.clear();
    }
    if (m_count <= 1)
        return 0;
    size_t pick = 0;
    switch (settings.Order) {
    case TTakeOrder::Shuffle:
        pick = PickShuffled(m_count, random);
        break;
    case TTakeOrder::InOrder:
        // Follows the last recorded pick: with 3 takes and the last pick 2, the next is 0.
        pick = m_recent.empty() ? 0 : (m_recent.back() + 1) % m_count;
        break;
    default:
        pick = PickRandom(takes, static_cast<size_t>(UsedAvoidRepeats(settings, m_count)), random);
        break;
    }
    // Drops the oldest pick, so the history stays at most MaxTakes long.
    if (m_recent.size() >= MaxTakes)
        m_recent.erase(m_recent.begin());
    m_recent.push_back(pick);
    return pick;
}

size_t TTakePicker::PickRandom(const std::vector<TRowTake>& takes, size_t avoid, TRandomSource& random) const
{
    const auto avoided = [&](size_t take) {
        // Only the last avoid picks count; an avoid above the history's length covers all of it.
        const size_t from = m_recent.size() - std::min(avoid, m_recent.size());
        return std::find(m_recent.begin() + static_cast<std::ptrdiff_t>(from), m_recent.end(), take) != m_recent.end();
    };
    std::vector<double> weights(takes.size());
    double total = 0;
    for (size_t i = 0; i < takes.size(); ++i)
        total += weights[i] = avoided(i) ? 0 : KeptWeight(takes[i].Weight);
    if (total <= 0) {
        for (size_t i = 0; i < takes.size(); ++i)
            total += weights[i] = KeptWeight(takes[i].Weight);
    }
    if (total <= 0) {
        for (size_t i = 0; i < takes.size(); ++i)
            total += weights[i] = avoided(i) ? 0 : 1;
    }
    // With weights {0, 2, 1} and left 2.5, take 0 is skipped and take 1 leaves 0.5, so take 2 is
    // picked.
    double left = random.Uniform() * total;
    size_t last = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] <= 0)
            continue;
        last = i;
        if (left < weights[i])
            return i;
        left -= weights[i];
    }
    return last; // rounding left a sliver past the end
}

size_t TTakePicker::PickShuffled(size_t count, TRandomSource& random)
{
    if (m_round.empty()) {
        m_round.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_round[i] = i;
        // A Fisher–Yates shuffle of the indices 0..count-1.
        for (size_t i = count - 1; i > 0; --i)
            std::swap(m_round[i], m_round[Below(i + 1, random)]);
        // The round is played from its back: its first take is not the
        // one just heard.
        if (!m_recent.empty() && m_round.back() == m_recent.back())
            std::swap(m_round.back(), m_round[Below(count - 1, random)]);
    }
    const size_t pick = m_round.back();
    m_round.pop_back();
    return pick;
}
