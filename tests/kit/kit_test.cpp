// The starter sounds as a listener would judge them, measured: each one
// sounds, none clips, they are equally loud, beds loop without a seam,
// one-shots start and end in silence, no two sound alike, and every run
// gives the same bytes in an image the wave reader takes.
#include "kit/kit_test_support.h"

#include "audio/riff_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

namespace {

int Peak(const TKitSound& sound)
{
    int peak = 0;
    for (int16_t s : sound.Samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST(StarterKit, HoldsTheBedsAndTheTakesOfEachFamily)
{
    struct TExpected {
        const char* Name;
        const char* Category;
        bool Bed;
        size_t Takes; // at least
    };
    const TExpected expected[] = {{"Rain", "Weather", true, 1},
                                  {"Wind", "Weather", true, 1},
                                  {"Brook", "Water", true, 1},
                                  {"Sea Wash", "Water", true, 1},
                                  {"Night Crickets", "Creatures", true, 1},
                                  {"Campfire", "Fire", true, 1},
                                  {"White Noise", "Noise", true, 1},
                                  {"Pink Noise", "Noise", true, 1},
                                  {"Brown Noise", "Noise", true, 1},
                                  {"Fan", "Noise", true, 1},
                                  {"Breaker", "Water", false, 3},
                                  {"Thunder", "Weather", false, 3},
                                  {"Water Drops", "Water", false, 3},
                                  {"Fire Crackle", "Fire", false, 1},
                                  {"Blackbird", "Creatures", false, 3},
                                  {"Cuckoo", "Creatures", false, 3},
                                  {"Great Tit", "Creatures", false, 3},
                                  {"Wren", "Creatures", false, 3},
                                  {"Owl", "Creatures", false, 3},
                                  {"Frog", "Creatures", false, 3},
                                  {"Wind Chime", "Chimes", false, 3},
                                  {"Temple Bell", "Chimes", false, 3},
                                  {"Singing Bowl", "Chimes", false, 3}};
    const std::vector<TKitSound>& kit = Kit();
    std::set<std::string> names;
    for (const TKitSound& sound : kit) {
        EXPECT_TRUE(names.insert(sound.Name).second) << sound.Name << " twice";
        EXPECT_EQ(sound.Channels, sound.Loops ? 2 : 1) << sound.Name;
        EXPECT_EQ(sound.Samples.size() % static_cast<size_t>(sound.Channels), 0u) << sound.Name;
        // A bed gives an endless row room for its stretches and crossfades.
        const double seconds = static_cast<double>(sound.Samples.size()) / sound.Channels / KitSampleRate;
        EXPECT_TRUE(sound.Loops ? seconds >= 20 && seconds <= 30 : seconds >= 0.3 && seconds <= 8)
            << sound.Name << " lasts " << seconds << " s";
    }
    for (const TExpected& e : expected) {
        const std::vector<const TKitSound*> takes = TakesOf(e.Name);
        ASSERT_GE(takes.size(), e.Takes) << e.Name;
        EXPECT_EQ(takes.front()->Name, e.Name); // the first take bears the plain name
        for (const TKitSound* take : takes) {
            EXPECT_EQ(take->Category, e.Category) << take->Name;
            EXPECT_EQ(take->Loops, e.Bed) << take->Name;
        }
    }
}

TEST(StarterKit, EverySoundIsAudibleUnclippedAndAsLoudAsTheOthers)
{
    double quietest = 0, loudest = -200;
    for (const TKitSound& sound : Kit()) {
        const int peak = Peak(sound);
        EXPECT_GT(peak, 3000) << sound.Name << " is nearly silent";
        EXPECT_LT(peak, 32767) << sound.Name << " reaches full scale";
        const double loudness = KitLoudness(sound.Samples, sound.Channels);
        EXPECT_NEAR(loudness, KitTargetLoudness, 1.5) << sound.Name;
        quietest = std::min(quietest, loudness);
        loudest = std::max(loudest, loudness);
    }
    EXPECT_LE(loudest - quietest, 2.0);
}

// The measure itself: silence around a sound does not count, and half the
// amplitude is 6 dB less.
TEST(StarterKit, LoudnessCountsOnlyWhatSoundsAndFollowsTheLevel)
{
    auto tone = [](double amplitude, double seconds, double silence) {
        std::vector<int16_t> samples(static_cast<size_t>((seconds + silence) * KitSampleRate), 0);
        for (size_t i = 0; i < static_cast<size_t>(seconds * KitSampleRate); ++i)
            samples[i] = static_cast<int16_t>(
                std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 1000 * i / KitSampleRate)));
        return samples;
    };
    const double alone = KitLoudness(tone(0.25, 1, 0), 1);
    EXPECT_NEAR(alone, 10 * std::log10(0.25 * 0.25 / 2) + 0.7, 0.3); // the weighting lifts 1 kHz a little
    EXPECT_NEAR(KitLoudness(tone(0.25, 1, 5), 1), alone, 0.3);
    EXPECT_NEAR(KitLoudness(tone(0.125, 1, 0), 1), alone - 6.02, 0.1);
}

// The step from the last frame to the first is one the sound takes all the
// time there: no larger than the largest of its steps within 50 ms of the
// seam on either side.
TEST(StarterKit, BedsLoopWithoutASeam)
{
    for (const TKitSound& sound : Kit()) {
        if (!sound.Loops)
            continue;
        const size_t frames = sound.Samples.size() / 2, near = KitSampleRate / 20;
        for (size_t c = 0; c < 2; ++c) {
            auto at = [&](size_t frame) { return static_cast<int>(sound.Samples[2 * (frame % frames) + c]); };
            int local = 0;
            for (size_t i = frames - near; i < frames + near; ++i)
                if (i != frames - 1)
                    local = std::max(local, std::abs(at(i + 1) - at(i)));
            EXPECT_LE(std::abs(at(0) - at(frames - 1)), local) << sound.Name << " channel " << c;
            // And the level runs on across the seam about as it does from
            // any tenth of a second to the next (the seam is one draw of
            // those changes: a little leeway).
            const size_t span = KitSampleRate / 10;
            double change = 0;
            for (size_t from = span; from + span <= frames; from += span)
                change = std::max(
                    change, std::abs(BlockLoudness(sound, c, from, span) - BlockLoudness(sound, c, from - span, span)));
            EXPECT_LE(std::abs(BlockLoudness(sound, c, 0, span) - BlockLoudness(sound, c, frames - span, span)),
                      change + 3)
                << sound.Name << " channel " << c;
        }
    }
}

TEST(StarterKit, OneShotsStartAndEndInSilence)
{
    const size_t edge = KitSampleRate * 5 / 1000;
    for (const TKitSound& sound : Kit()) {
        if (sound.Loops)
            continue;
        const auto& s = sound.Samples;
        auto loudestIn = [&s](size_t from, size_t to) {
            int peak = 0;
            for (size_t i = from; i < to; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(s[i])));
            return peak;
        };
        EXPECT_LE(loudestIn(0, KitSampleRate * 2 / 1000), 328) << sound.Name << " starts with a click";
        EXPECT_LE(loudestIn(s.size() - edge, s.size()), 100) << sound.Name << " is cut off";
        EXPECT_LE(std::abs(s.back()), 4) << sound.Name;
    }
}

// Average spectra in ten octave bands, shaped by their own loudest band:
// every two sounds differ by several dB somewhere, the birds included (the
// takes of one sound share its voice: they differ in their phrases).
TEST(StarterKit, NoTwoSoundsSoundAlike)
{
    const std::vector<TKitSound>& kit = Kit();
    std::vector<std::vector<double>> profiles;
    for (const TKitSound& sound : kit)
        profiles.push_back(OctaveProfile(sound));
    for (size_t a = 0; a < kit.size(); ++a)
        for (size_t b = a + 1; b < kit.size(); ++b) {
            if (kit[a].Takes == kit[b].Takes)
                continue;
            double largest = 0;
            for (size_t band = 0; band < profiles[a].size(); ++band)
                largest = std::max(largest, std::abs(profiles[a][band] - profiles[b][band]));
            EXPECT_GE(largest, 5.0) << kit[a].Name << " and " << kit[b].Name << " have the same spectrum";
        }
    // The birds sing in different registers: their strongest bands differ
    // or their profiles do by a wide margin.
    const char* birds[] = {"Blackbird", "Cuckoo", "Great Tit", "Wren", "Owl"};
    for (const char* a : birds)
        for (const char* b : birds)
            if (std::strcmp(a, b) < 0) {
                const std::vector<double> pa = OctaveProfile(*Find(a)), pb = OctaveProfile(*Find(b));
                double distance = 0;
                for (size_t band = 0; band < pa.size(); ++band)
                    distance += (pa[band] - pb[band]) * (pa[band] - pb[band]);
                EXPECT_GE(std::sqrt(distance / pa.size()), 5.0) << a << " and " << b;
            }
}

// The takes of one sound are other phrases, not one phrase moved in pitch
// or time: their loudness over time (in 20 ms steps) matches at no offset,
// where a copy at another pitch or a moment later would match at once.
TEST(StarterKit, TheTakesOfASoundAreDifferentPhrases)
{
    std::set<std::string> sounds;
    for (const TKitSound& sound : Kit())
        if (!sound.Loops)
            sounds.insert(sound.Takes);
    for (const std::string& name : sounds) {
        const std::vector<const TKitSound*> takes = TakesOf(name);
        for (size_t a = 0; a < takes.size(); ++a)
            for (size_t b = a + 1; b < takes.size(); ++b)
                EXPECT_LT(EnvelopeMatch(*takes[a], *takes[b]), 0.8) << takes[a]->Name << " and " << takes[b]->Name;
    }
    // The measure itself: a take against itself at half the level, 0.1 s
    // later, matches (the envelope does not see pitch, so neither would a
    // copy at another pitch escape it).
    const TKitSound& blackbird = *Find("Blackbird");
    TKitSound moved = blackbird;
    moved.Samples.assign(moved.Samples.size() + 4410, 0);
    for (size_t i = 0; i < blackbird.Samples.size(); ++i)
        moved.Samples[i + 4410] = static_cast<int16_t>(blackbird.Samples[i] / 2);
    EXPECT_GT(EnvelopeMatch(blackbird, moved), 0.95);
}

// The noises' power per octave of pitch: white flat, pink falling 3 dB an
// octave, brown 6 dB, measured from 88 Hz to 11 kHz by a straight line
// through the octave bands (a band holds twice the width of the one below,
// so a flat spectrum rises 3 dB a band).
TEST(StarterKit, TheNoisesFallAsTheirColoursDo)
{
    const std::pair<const char*, double> noises[] = {{"White Noise", 0}, {"Pink Noise", -3}, {"Brown Noise", -6}};
    for (const auto& [name, perOctave] : noises) {
        const std::vector<double> bands = OctaveProfile(*Find(name));
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        constexpr int first = 2, last = 8, n = last - first + 1;
        for (int band = first; band <= last; ++band) {
            sx += band;
            sy += bands[static_cast<size_t>(band)];
            sxx += band * band;
            sxy += band * bands[static_cast<size_t>(band)];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx) - 3;
        EXPECT_NEAR(slope, perOctave, 0.5) << name;
        for (int band = first; band <= last; ++band) // a straight line, not a bent one
            EXPECT_NEAR(bands[static_cast<size_t>(band)] - bands[first], (slope + 3) * (band - first), 1.5)
                << name << " band " << band;
    }
}

TEST(StarterKit, EveryRunGivesTheSameSounds)
{
    const std::vector<TKitSound> again = MakeStarterKit();
    ASSERT_EQ(again.size(), Kit().size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].Name, Kit()[i].Name);
        EXPECT_TRUE(again[i].Samples == Kit()[i].Samples) << again[i].Name;
    }
}

TEST(StarterKit, WaveImagesReadBackAsTheSamples)
{
    for (const TKitSound& sound : Kit()) {
        const std::vector<uint8_t> image = KitWaveImage(sound);
        const std::optional<TWaveInfo> info = ReadWaveInfo(image);
        ASSERT_TRUE(info) << sound.Name;
        const WAVEFORMATEX& f = info->Format.Header();
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, sound.Channels);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(info->FileSize, image.size());
        EXPECT_EQ(info->SampleCount, sound.Samples.size() / static_cast<size_t>(sound.Channels));
        ASSERT_EQ(info->DataBytes, sound.Samples.size() * 2) << sound.Name;
        EXPECT_EQ(std::memcmp(image.data() + info->DataOffset, sound.Samples.data(), info->DataBytes), 0);
    }
}

} // namespace
