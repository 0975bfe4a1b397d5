#include "exchange/starter_content.h"
#include "exchange/keep_cursor.h"
#include "exchange/package_exchange.h"

#include "kit/starter_kit.h"
#include "playback/row_takes.h"
#include "playback/row_takes_store.h"
#include "playback/row_variation.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "store/table.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// ----- the ambitones, as data
//
// Places are the listener's: +X right, +Y up, +Z in front; one unit is the
// distance within which a sound plays at its full level, and ten units away
// it plays at a tenth. Beds play endless (Freq 100, crossfading between
// stretches of their loop) near the listener; creatures, chimes and breakers
// fire now and then, each firing a take of their sound drawn at random
// (never the last one again), a little quieter or louder, higher or lower,
// and from another place around its home.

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
    const char* Sound; // the sound's takes: every kit sound of that TKitSound::Takes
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
             {"Sea Wash", 0, 0, 1.2f, 100, false, NoPattern, 1, false, NoRepeat, 0, Looping(5)},
             {"Breaker", 0.5f, -0.5f, 3, 90, false, NoPattern, 1, false, NoRepeat, 0,
              Between(8, 4, 11, {3, 0.5, 50, 1.5})},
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
constexpr const char* FamilyOrder[] = {"Water", "Weather", "Fire", "Creatures", "Chimes", "Noise"};
constexpr const char* TopCategory = "Starter Sounds";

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

// The samples filed in a category, by name (the first where names repeat).
std::map<std::string, int32_t> SoundsIn(TLibraryTables& t, int32_t categoryNo)
{
    TTable sounds(t.Database, "soundcatalog");
    sounds.SetFilter("Category = " + std::to_string(categoryNo));
    sounds.SetFiltered(true);
    sounds.Open();
    const int name = sounds.ColumnIndex("Name");
    std::vector<std::pair<int64_t, std::string>> rows;
    sounds.ForEachRow([&](const TRowView& row) { rows.emplace_back(row.Bookmark().RecordNo, row.Text(name)); });
    std::sort(rows.begin(), rows.end());
    std::map<std::string, int32_t> byName;
    for (const auto& [recordNo, soundName] : rows)
        byName.emplace(soundName, static_cast<int32_t>(recordNo));
    return byName;
}

// Whether the library holds the starter ambitone of this title as it is made
// now: one that plays takes or endless beds. One made before takes is the
// user's to keep; the remade one goes beside it.
bool HoldsStarterScheme(TLibraryTables& t, const std::string& title)
{
    std::vector<int64_t> schemeNos;
    const int name = t.tblSchemes->ColumnIndex("Name");
    t.tblSchemes->ForEachRow([&](const TRowView& row) {
        if (row.Text(name) == title)
            schemeNos.push_back(row.Bookmark().RecordNo);
    });
    for (int64_t schemeNo : schemeNos) {
        TTable rows(t.Database, "schemedata");
        rows.SetFilter("SchemeNo = " + std::to_string(schemeNo));
        rows.SetFiltered(true);
        rows.Open();
        for (rows.First(); !rows.IsEmpty() && !rows.Eof(); rows.Next())
            if (ReadRowTakeSettings(rows).Endless || ReadRowTakes(rows).size() > 1)
                return true;
    }
    return false;
}

// A row's takes: every kit sound of its takes in the kit's order, as the
// library holds them.
std::vector<TRowTake> TakesOf(const std::string& takes, const std::vector<TKitSound>& kit,
                              const std::map<std::string, int32_t>& sounds)
{
    std::vector<TRowTake> found;
    for (const TKitSound& sound : kit)
        if (sound.Takes == takes)
            found.push_back({sounds.at(sound.Name), 1});
    return found;
}

bool IsBed(const std::string& takes, const std::vector<TKitSound>& kit)
{
    return std::any_of(kit.begin(), kit.end(),
                       [&](const TKitSound& sound) { return sound.Takes == takes && sound.Loops; });
}

int32_t AppendScheme(TLibraryTables& t, const TStarterScheme& scheme, const std::vector<TKitSound>& kit,
                     const std::map<std::string, int32_t>& sounds)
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
        const std::vector<TRowTake> takes = TakesOf(row.Sound, kit, sounds);
        if (takes.empty())
            throw std::logic_error(std::string("The starter ambitone \"") + scheme.Title + "\" uses \"" + row.Sound +
                                   "\", which the kit does not make");
        TEditScope append(*t.tblData, TEditScope::Append);
        t.tblDataSchemeNo->SetAsInteger(schemeNo);
        t.tblDataSoundNo->SetAsInteger(takes.front().SoundNo);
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
        // A bed never plays its loop end to end: stretches of it crossfade
        // into other places, so that no period can be heard.
        TRowTakeSettings settings;
        settings.Endless = row.Freq == 100 && IsBed(row.Sound, kit);
        WriteRowTakeSettings(*t.tblData, settings);
        append.Post();
        if (takes.size() > 1)
            WriteExtraTakes(t.Database, t.tblDataRecordNo->AsInteger(),
                            std::vector<TRowTake>(takes.begin() + 1, takes.end()));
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
            content.CategoryNo = FindCategoryPath(t, TopCategory);
            if (content.CategoryNo == 0)
                content.CategoryNo = AppendCategory(t, TopCategory, 0);
            std::vector<std::string> families(std::begin(FamilyOrder), std::end(FamilyOrder));
            for (const TKitSound& sound : kit)
                if (std::find(families.begin(), families.end(), sound.Category) == families.end())
                    families.push_back(sound.Category);
            // What the library holds already is used as it is; the rest is
            // filed beside it.
            std::map<std::string, int32_t> familyNos, soundNos;
            for (const std::string& family : families)
                for (const TKitSound& sound : kit)
                    if (sound.Category == family) {
                        int32_t familyNo = FindCategoryPath(t, std::string(TopCategory) + "/" + family);
                        if (familyNo == 0)
                            familyNo = AppendCategory(t, family, content.CategoryNo);
                        familyNos[family] = familyNo;
                        for (const auto& [name, soundNo] : SoundsIn(t, familyNo))
                            soundNos.emplace(name, soundNo);
                        break;
                    }
            for (const TKitSound& sound : kit)
                if (!soundNos.contains(sound.Name)) {
                    const int32_t soundNo = AppendSound(t, sound, familyNos.at(sound.Category));
                    content.SoundNos.push_back(soundNo);
                    soundNos[sound.Name] = soundNo;
                }
            for (const TStarterScheme& scheme : StarterSchemes())
                if (!HoldsStarterScheme(t, scheme.Title))
                    content.SchemeNos.push_back(AppendScheme(t, scheme, kit, soundNos));
        }
        // A library that had no ambitone offers the first starter one.
        if (noSchemes && !content.SchemeNos.empty())
            t.tblSchemes->GotoBookmark(TBookmark{content.SchemeNos.front()});
        return content;
    });
}
