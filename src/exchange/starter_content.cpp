#include "exchange/starter_content.h"
#include "exchange/keep_cursor.h"

#include "kit/starter_kit.h"
#include "playback/row_variation.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// ----- the ambitones, as data
//
// Places are the listener's: +X right, +Y up, +Z in front; one unit is the
// distance within which a sound plays at its full level, and ten units away
// it plays at a tenth. Beds loop (Freq 100) near the listener; creatures and
// chimes fire now and then, each firing drawn a little quieter or louder,
// higher or lower, and from another place around its home.

struct TSpread {
    double Volume = 0, Pitch = 0, Angle = 0, Distance = 0;
};

TRowVariation Looping(double gain)
{
    TRowVariation v;
    v.Gain = gain;
    return v;
}

// On the loop frequency (Freq, Randomize), with its draws.
TRowVariation OnTheLoop(double gain, TSpread spread)
{
    TRowVariation v = Looping(gain);
    v.VolumeSpread = spread.Volume;
    v.PitchSpread = spread.Pitch;
    v.ScatterAngle = spread.Angle;
    v.ScatterDistance = spread.Distance;
    return v;
}

// Each gap drawn between `gapMin` and `gapMax` seconds.
TRowVariation Between(double gain, double gapMin, double gapMax, TSpread spread)
{
    TRowVariation v = OnTheLoop(gain, spread);
    v.Timing = TRowTiming::Between;
    v.GapMin = gapMin;
    v.GapMax = gapMax;
    return v;
}

// `perMinute` firings a minute at random, never closer than `gapMin`.
TRowVariation OnAverage(double gain, double perMinute, double gapMin, TSpread spread)
{
    TRowVariation v = OnTheLoop(gain, spread);
    v.Timing = TRowTiming::OnAverage;
    v.PerMinute = perMinute;
    v.GapMin = gapMin;
    return v;
}

enum TPattern { NoPattern = 0, Circle = 1, PassFromBehind = 2, PassFromLeft = 3 };
enum TRepeat { NoRepeat = 0, Normal = 1, Randomize = 4 };

struct TStarterRow {
    const char* Sound;
    float X, Y, Z;
    int Freq;       // 100 loops; below, the period is (100 - Freq)% of the loop
    bool Randomize; // re-timed at random after each firing
    int Pattern, PatternSpeed;
    bool Reverse;
    int RepeatMethod, RepeatCount;
    TRowVariation Variation;
};

struct TStarterScheme {
    const char* Title;
    int LoopPeriod; // seconds; a long loop also slows the circles
    std::vector<TStarterRow> Rows;
};

const std::vector<TStarterScheme>& StarterSchemes()
{
    static const std::vector<TStarterScheme> schemes{
        {"Night Garden",
         300,
         {
             {"Night Crickets", 0, 0, 1, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(4)},
             {"Wind", -2, 0, 2, 100, false, Circle, 1, true, NoRepeat, 0, Looping(3)},
             {"Owl", -4, 2.5f, -3.5f, 90, false, NoPattern, 1, false, NoRepeat, 0,
              OnAverage(12, 1.2, 25, {4, 0.5, 70, 1.5})},
             {"Frog", 3, -1, 2.5f, 90, false, NoPattern, 1, false, Randomize, 3, Between(10, 6, 20, {4, 1.5, 40, 1})},
             {"Frog", -5, -1, 4, 90, false, NoPattern, 1, false, NoRepeat, 0, Between(10, 9, 30, {5, 2, 40, 1.5})},
             {"Wind Chime", 3, 1.5f, -2, 80, true, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(6, {6, 0.2, 0, 0})},
             {"Water Drops", -2.5f, -1, 2.5f, 90, false, NoPattern, 1, false, NoRepeat, 0,
              OnAverage(4, 2, 8, {4, 2, 30, 0.5})},
         }},
        {"Rain on the Cabin",
         300,
         {
             {"Rain", 0, 1, 0.5f, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(3)},
             {"Wind", -3, 0, -3, 100, false, Circle, 1, false, NoRepeat, 0, Looping(8)},
             {"Campfire", 2, -0.5f, 1.5f, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(2)},
             {"Thunder", -5, 2, 4, 90, false, NoPattern, 1, false, NoRepeat, 0, OnAverage(12, 0.7, 35, {6, 2, 180, 3})},
             {"Water Drops", -2, -1, 1.5f, 90, false, NoPattern, 1, false, NoRepeat, 0,
              Between(2, 8, 25, {3, 2, 20, 0.5})},
             {"Fire Crackle", 2, -0.5f, 1.5f, 90, false, NoPattern, 1, false, NoRepeat, 0,
              OnAverage(4, 3, 6, {6, 3, 20, 0.3})},
             {"Wind Chime", 4, 1, 2, 90, true, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(4, {6, 0.2, 0, 0})},
         }},
        {"Seashore at Dawn",
         300,
         {
             {"Waves", 0, 0, 1.2f, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(6)},
             {"Wind", -4, 0, 1, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(6)},
             {"Blackbird", -4, 2, -2.5f, 90, false, NoPattern, 1, false, NoRepeat, 0,
              Between(12, 10, 30, {4, 0.7, 90, 2})},
             {"Great Tit", 3, 2, -3, 90, false, NoPattern, 1, false, Randomize, 2,
              OnAverage(10, 2, 10, {4, 0.5, 60, 1.5})},
             {"Wren", 6, 1, 2, 90, false, PassFromLeft, 2, false, NoRepeat, 0, OnAverage(8, 1, 20, {3, 0.5, 0, 0})},
             {"Cuckoo", -8, 3, -6, 70, true, NoPattern, 1, false, Normal, 2, OnTheLoop(12, {3, 0, 40, 2})},
             {"Temple Bell", 0, 3, -10, 60, false, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(12, {2, 0, 20, 0})},
         }},
        {"Temple Garden",
         300,
         {
             {"Brook", 0, -0.5f, 1, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(6)},
             {"Wind", -3, 0, -2, 100, false, Circle, 1, false, NoRepeat, 0, Looping(4)},
             {"Singing Bowl", -2, 0, 2.5f, 75, true, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(8, {4, 0, 0, 0})},
             {"Temple Bell", 4, 2, -7, 80, false, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(12, {2, 0, 0, 0})},
             {"Wind Chime", -4, 2, -1, 90, true, NoPattern, 1, false, NoRepeat, 0, OnTheLoop(8, {6, 0.2, 0, 0})},
             {"Great Tit", 5, 2, 3, 90, false, NoPattern, 1, false, NoRepeat, 0,
              OnAverage(12, 1.5, 12, {4, 0.5, 90, 2})},
             {"Blackbird", -3, 3, 5, 90, false, PassFromBehind, 1, false, NoRepeat, 0,
              Between(12, 15, 40, {3, 0.5, 0, 0})},
         }},
    };
    return schemes;
}

// The sub-categories under "Starter Sounds", in the order the tree shows
// them; a family the kit adds later follows them.
constexpr const char* FamilyOrder[] = {"Water", "Weather", "Fire", "Creatures", "Chimes"};

// ----- the store


int32_t AppendCategory(TLibraryTables& t, const std::string& name, int32_t parentNo)
{
    TEditScope append(*t.tblCategory, TEditScope::Append);
    t.tblCategoryName->SetAsString(name);
    t.tblCategoryParentNo->SetAsInteger(parentNo);
    append.Post();
    return t.tblCategoryRecordNo->AsInteger();
}

int32_t AppendSound(TLibraryTables& t, const TKitSound& sound, int32_t categoryNo)
{
    TEditScope append(*t.tblSounds, TEditScope::Append);
    t.tblSoundsName->SetAsString(sound.Name);
    t.tblSoundsCategory->SetAsInteger(categoryNo);
    t.tblSounds->WriteBlob("Sound", KitWaveImage(sound));
    append.Post();
    return t.tblSoundsRecordNo->AsInteger();
}

int32_t AppendScheme(TLibraryTables& t, const TStarterScheme& scheme, const std::map<std::string, int32_t>& sounds)
{
    int32_t schemeNo = 0;
    {
        TEditScope append(*t.tblSchemes, TEditScope::Append);
        t.tblSchemesName->SetAsString(scheme.Title);
        t.tblSchemesLoopPeriod->SetAsInteger(scheme.LoopPeriod);
        // Each comes in over a moment and goes over a few seconds, so that
        // Stop is never a cut.
        TSchemeSettings settings;
        settings.FadeIn = 2000;
        settings.FadeOut = 4000;
        WriteSchemeSettings(*t.tblSchemes, settings);
        append.Post();
        schemeNo = t.tblSchemesRecordNo->AsInteger();
    }
    for (const TStarterRow& row : scheme.Rows) {
        const auto sound = sounds.find(row.Sound);
        if (sound == sounds.end())
            throw std::logic_error(std::string("The starter ambitone \"") + scheme.Title + "\" uses \"" + row.Sound +
                                   "\", which the kit does not make");
        TEditScope append(*t.tblData, TEditScope::Append);
        t.tblDataSchemeNo->SetAsInteger(schemeNo);
        t.tblDataSoundNo->SetAsInteger(sound->second);
        t.tblDataFreq->SetAsInteger(row.Freq);
        t.tblDataRandomize->SetAsBoolean(row.Randomize);
        t.tblDataCoordX->SetAsFloat(row.X);
        t.tblDataCoordY->SetAsFloat(row.Y);
        t.tblDataCoordZ->SetAsFloat(row.Z);
        t.tblDataPattern->SetAsInteger(row.Pattern);
        t.tblDataPatternSpeed->SetAsInteger(row.PatternSpeed);
        t.tblDataReversePattern->SetAsBoolean(row.Reverse);
        t.tblDataRepeatPatten->SetAsInteger(row.RepeatMethod);
        t.tblDataRepeat->SetAsInteger(row.RepeatCount);
        WriteRowVariation(*t.tblData, row.Variation);
        append.Post();
    }
    return schemeNo;
}

} // namespace

std::vector<const char*> StarterSchemeTitles()
{
    std::vector<const char*> titles;
    for (const TStarterScheme& scheme : StarterSchemes())
        titles.push_back(scheme.Title);
    return titles;
}

TStarterContent AddStarterContent(TLibraryTables& tables)
{
    // Made before the transaction opens: the synthesis takes a moment, and
    // the store need not wait for it.
    return AddStarterContent(tables, MakeStarterKit());
}

TStarterContent AddStarterContent(TLibraryTables& tables, const std::vector<TKitSound>& kit)
{
    TLibraryTables& t = tables;
    return InOneTransaction(t, {t.tblCategory.get(), t.tblSounds.get(), t.tblSchemes.get(), t.tblData.get()}, [&] {
        TStarterContent content;
        const bool noSchemes = t.tblSchemes->IsEmpty();
        {
            TKeepCursor keepCategories(*t.tblCategory), keepSounds(*t.tblSounds), keepSchemes(*t.tblSchemes),
                keepData(*t.tblData);
            content.CategoryNo = AppendCategory(t, "Starter Sounds", 0);
            std::vector<std::string> families(std::begin(FamilyOrder), std::end(FamilyOrder));
            for (const TKitSound& sound : kit)
                if (std::find(families.begin(), families.end(), sound.Category) == families.end())
                    families.push_back(sound.Category);
            std::map<std::string, int32_t> familyNos, soundNos;
            for (const std::string& family : families)
                for (const TKitSound& sound : kit)
                    if (sound.Category == family) {
                        familyNos[family] = AppendCategory(t, family, content.CategoryNo);
                        break;
                    }
            for (const TKitSound& sound : kit) {
                const int32_t soundNo = AppendSound(t, sound, familyNos.at(sound.Category));
                content.SoundNos.push_back(soundNo);
                soundNos[sound.Name] = soundNo;
            }
            for (const TStarterScheme& scheme : StarterSchemes())
                content.SchemeNos.push_back(AppendScheme(t, scheme, soundNos));
        }
        // A library that had no ambitone offers the first starter one.
        if (noSchemes)
            t.tblSchemes->GotoBookmark(TBookmark{content.SchemeNos.front()});
        return content;
    });
}
