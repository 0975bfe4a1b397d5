#pragma once
// The scheme the playback benchmarks play: `rows` rows, two of them looping
// and the others firing every 3 to 24 s, most of them moving (circles and
// passes at every speed), some in repeat bursts or randomized, over 1 to 4 s
// samples at 44100 and 22050 Hz (a tone with a little noise), so that most
// rows sound at once.
#include "store/database.h"
#include "store/table.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline void Le(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A mono 16-bit WAV image: a tone with a little noise on it.
inline std::vector<uint8_t> BenchSoundImage(int index)
{
    const uint32_t rate = index % 2 ? 22050 : 44100;
    const uint32_t frames = rate * static_cast<uint32_t>(1 + index % 4);
    std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
    Le(image, 36 + frames * 2, 4);
    for (char c : std::string("WAVEfmt "))
        image.push_back(static_cast<uint8_t>(c));
    Le(image, 16, 4); // fmt size
    Le(image, 1, 2);  // PCM
    Le(image, 1, 2);  // mono
    Le(image, rate, 4);
    Le(image, rate * 2, 4); // bytes per second
    Le(image, 2, 2);        // block align
    Le(image, 16, 2);       // bits
    for (char c : std::string("data"))
        image.push_back(static_cast<uint8_t>(c));
    Le(image, frames * 2, 4);
    uint32_t x = static_cast<uint32_t>(index) * 2654435761u + 1;
    for (uint32_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double tone = 8000 * std::sin(2 * M_PI * (200 + 50 * index) * i / rate);
        Le(image, static_cast<uint16_t>(static_cast<int16_t>(tone + (static_cast<int32_t>(x >> 20) - 2048))), 2);
    }
    return image;
}

inline void MakeBenchScheme(const std::filesystem::path& dir, const std::string& title, int rows, int loopSeconds)
{
    TDatabase db;
    db.SetDirectory(dir);
    CreateTables(db);
    TTable schemes(db, "Schemes"), sounds(db, "SoundCatalog"), data(db, "SchemeData");
    schemes.Open();
    sounds.Open();
    data.Open();
    schemes.Append();
    schemes.FieldByName("Name").SetAsString(title);
    schemes.FieldByName("LoopPeriod").SetAsInteger(loopSeconds);
    schemes.Post();
    const int schemeNo = schemes.FieldByName("RecordNo").AsInteger();
    for (int i = 0; i < rows; ++i) {
        sounds.Append();
        sounds.FieldByName("Name").SetAsString("sound " + std::to_string(i));
        sounds.FieldByName("Category").SetAsInteger(-1);
        sounds.WriteBlob("Sound", BenchSoundImage(i));
        sounds.Post();
        data.Append();
        data.FieldByName("SchemeNo").SetAsInteger(schemeNo);
        data.FieldByName("SoundNo").SetAsInteger(sounds.FieldByName("RecordNo").AsInteger());
        data.FieldByName("Freq").SetAsInteger(i < 2 ? 100 : 60 + 35 * (i - 2) / (rows - 3));
        data.FieldByName("Randomize").SetAsBoolean(i % 5 == 3);
        data.FieldByName("Pattern").SetAsInteger(i % 4);
        data.FieldByName("PatternSpeed").SetAsInteger(1 + i % 4);
        data.FieldByName("ReversePattern").SetAsBoolean(i % 3 == 0);
        data.FieldByName("RepeatPatten").SetAsInteger(i % 6 == 5 ? 1 + i % 4 : 0);
        data.FieldByName("Repeat").SetAsInteger(3);
        const double angle = 2 * M_PI * i / rows;
        data.FieldByName("CoordX").SetAsFloat(4 * std::cos(angle));
        data.FieldByName("CoordY").SetAsFloat(0.5);
        data.FieldByName("CoordZ").SetAsFloat(4 * std::sin(angle));
        data.Post();
    }
}

