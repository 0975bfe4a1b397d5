// The songbirds, each in three takes: the same voice singing other phrases
// (other notes, counts, paces and orders), as a bird does from one song to
// the next.
#include "kit/kit_song.h"

#include <algorithm>

using namespace kit;

namespace {

struct TFlute {
    double At, Seconds, From, To;
};

// A blackbird's phrase: mellow fluted notes, each a different slur, then a
// squeaky twitter of `chirps` falling chips from `twitterAt`, and perhaps a
// last rising squeal.
void BlackbirdPhrase(TSignal& sound, TKitRandom& random, const std::vector<TFlute>& notes, double twitterAt, int chirps,
                     bool squeal)
{
    for (const TFlute& n : notes)
        AddNote(sound, n.At, n.Seconds, Glide(n.From, n.To, 22, 45, n.Seconds), Swell(0.15, 0.3), 0.12, 0.03);
    double at = twitterAt;
    for (int k = 0; k < chirps; ++k) {
        const double top = random.Between(5200, 6400);
        AddNote(sound, at, 0.035, Glide(top, top - 2200), Swell(0.1, 0.4, 0.55), 0.05);
        at += 0.05;
    }
    if (squeal)
        AddNote(sound, at + 0.06, 0.13, Glide(3000, 4300), Swell(0.2, 0.3, 0.6), 0.05);
}

// A cuckoo's call: the high "cu" and the low "ckoo", or a stammered "cu-cu".
void CuckooCall(TSignal& sound, double at, double high, double low, bool stammer, double level = 1)
{
    AddNote(sound, at, 0.17, Glide(high, high - 30), Swell(0.15, 0.35, level), 0.22, 0.08);
    if (stammer) {
        AddNote(sound, at + 0.24, 0.15, Glide(high, high - 30), Swell(0.15, 0.35, level), 0.22, 0.08);
        at += 0.24;
    }
    AddNote(sound, at + 0.3, 0.34, Glide(low, low - 25), Swell(0.1, 0.45, level), 0.22, 0.08);
}

// The great tit's two syllables: "tea", a high pure whistle, and "cher", a
// lower one struck sharply.
void Tea(TSignal& sound, double at)
{
    AddNote(sound, at, 0.09, Glide(5700, 5250), Swell(0.2, 0.4), 0.04);
}
void Cher(TSignal& sound, double at)
{
    AddNote(sound, at, 0.1, Glide(4100, 3350), Swell(0.05, 0.5), 0.06);
}

// The wren's song is made of runs: falling zips, a rattling trill, rising
// (or falling) chips. Each returns where the run ends.
double Zips(TSignal& sound, double at, int count)
{
    for (int k = 0; k < count; ++k, at += 0.06)
        AddNote(sound, at, 0.035, Glide(7600, 4700), Swell(0.1, 0.3, 0.8), 0.03);
    return at;
}
double Trill(TSignal& sound, double at, double seconds, double rate, double centre)
{
    AddNote(
        sound, at, seconds, [=](double u) { return centre + 900 * std::sin(2 * Pi * rate * seconds * u); },
        [=](double u) {
            return 0.7 * (0.55 + 0.45 * std::sin(2 * Pi * rate * seconds * u)) * std::min(1.0, u * 20) *
                   std::min(1.0, (1 - u) * 10);
        },
        0.03);
    return at + seconds + 0.05;
}
double Chips(TSignal& sound, TKitRandom& random, double at, int count, double rise)
{
    for (int k = 0; k < count; ++k, at += 0.055) {
        const double low = random.Between(3400, 3900);
        AddNote(sound, at, 0.03, Glide(low, low + rise), Swell(0.15, 0.3, 0.8), 0.03);
    }
    return at;
}
void WrenEnd(TSignal& sound, double at, double seconds)
{
    AddNote(
        sound, at, seconds, [](double u) { return 4400 + 700 * std::sin(2 * Pi * 24 * u) - 600 * u; },
        // Full at once but not in one frame: a cut would click.
        [](double u) {
            return 0.7 * std::pow(std::sin(Pi * u), 0.5) * std::min({1.0, u * 40, (1 - u) * 40});
        },
        0.05);
}

TKitSound Finish(const char* takes, int take, TSignal sound, double echoes, double fadeOut)
{
    AddEchoes(sound, echoes);
    FadeEnds(sound, 0.004, fadeOut);
    return FinishTake("Creatures", takes, take, std::move(sound));
}

} // namespace

TKitSound MakeBlackbird(int take)
{
    TKitRandom random(take == 1 ? 0x626C6163 : 0x626C6100 + static_cast<uint64_t>(take));
    TSignal sound(Frames(2.6));
    if (take == 1)
        BlackbirdPhrase(sound, random,
                        {{0.05, 0.2, 1850, 2300},
                         {0.29, 0.12, 2650, 2050},
                         {0.45, 0.28, 1700, 1820},
                         {0.78, 0.15, 2250, 2550},
                         {0.97, 0.22, 2100, 1550}},
                        1.28, 7, true);
    else if (take == 2) // a slow climbing phrase and a long twitter
        BlackbirdPhrase(sound, random, {{0.05, 0.32, 1600, 1750}, {0.45, 0.25, 1900, 2250}, {0.78, 0.3, 2300, 2700}},
                        1.2, 11, false);
    else // quick falling notes, a pause, a short twitter and a squeal
        BlackbirdPhrase(
            sound, random,
            {{0.05, 0.1, 2700, 2300}, {0.19, 0.1, 2450, 2000}, {0.33, 0.12, 2200, 1700}, {0.5, 0.35, 1500, 1900}}, 1.45,
            4, true);
    return Finish("Blackbird", take, std::move(sound), 0.35, 0.15);
}

TKitSound MakeCuckoo(int take)
{
    TSignal sound(Frames(take == 1 ? 2.1 : 2.6));
    if (take == 1) // "cu-ckoo", twice: a hollow falling third
        for (double at : {0.05, 1.0})
            CuckooCall(sound, at, 735, 600, false);
    else if (take == 2) // three calls, quicker, the last fainter
        for (double at : {0.05, 0.8, 1.55})
            CuckooCall(sound, at, 720, 590, false, at > 1 ? 0.6 : 1.0);
    else { // an excited "cu-cu-ckoo", then a plain one
        CuckooCall(sound, 0.05, 745, 600, true);
        CuckooCall(sound, 1.45, 735, 600, false, 0.8);
    }
    return Finish("Cuckoo", take, std::move(sound), 0.4, 0.15);
}

TKitSound MakeGreatTit(int take)
{
    TSignal sound(Frames(take == 3 ? 1.7 : 1.5));
    if (take == 1) // "tea-cher, tea-cher, ..."
        for (int k = 0; k < 4; ++k) {
            Tea(sound, 0.04 + 0.3 * k);
            Cher(sound, 0.17 + 0.3 * k);
        }
    else if (take == 2) // the other way round, quicker: "cher-tea, cher-tea, ..."
        for (int k = 0; k < 5; ++k) {
            Cher(sound, 0.04 + 0.24 * k);
            Tea(sound, 0.16 + 0.24 * k);
        }
    else // "tea-tea-cher", three times, slower
        for (int k = 0; k < 3; ++k) {
            Tea(sound, 0.04 + 0.5 * k);
            Tea(sound, 0.17 + 0.5 * k);
            Cher(sound, 0.3 + 0.5 * k);
        }
    return Finish("Great Tit", take, std::move(sound), 0.3, 0.1);
}

TKitSound MakeWren(int take)
{
    TKitRandom random(take == 1 ? 0x7772656E : 0x77726500 + static_cast<uint64_t>(take));
    TSignal sound(Frames(2.4));
    if (take == 1) { // zips, a trill, rising chips, a warble
        double at = Zips(sound, 0.04, 6);
        at = Trill(sound, at, 0.45, 40, 5200);
        at = Chips(sound, random, at, 8, 2600);
        WrenEnd(sound, at + 0.03, 0.4);
    } else if (take == 2) { // a long slow trill first, then falling chips and zips
        double at = Trill(sound, 0.04, 0.8, 22, 4800);
        at = Chips(sound, random, at + 0.1, 6, -1400);
        Zips(sound, at + 0.1, 9);
    } else { // a short burst: chips, a fast trill, a warble
        double at = Chips(sound, random, 0.04, 12, 2000);
        at = Trill(sound, at + 0.05, 0.3, 60, 5600);
        WrenEnd(sound, at, 0.55);
    }
    return Finish("Wren", take, std::move(sound), 0.3, 0.12);
}
