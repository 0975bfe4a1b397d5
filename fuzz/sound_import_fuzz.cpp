// links: ambitone_exchange
// flags: -close_fd_mask=2
// Arbitrary bytes imported as a sound file into a record store: the WAV
// walk over the file, libsndfile's decode, the stored PCM image and the
// loudness step. The first byte chooses the file's extension (a .wav goes
// in as it is when the wave loader takes it) and whether loudness is
// evened out; the rest is the file. An import either refuses cleanly,
// leaving no row, or stores an image the wave reader plays whose sizes
// state what it holds. The store's disk is said to hold little, so that no
// input makes an image of more than 16 MB. The MPEG decoder inside
// libsndfile reports every damaged frame on standard error, so the run
// closes it (sanitizer reports still come through).
#include "audio/riff_reader.h"
#include "exchange/package_exchange.h"
#include "exchange/sound_import.h"
#include "store/library_tables.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr uint64_t MiB = uint64_t{1} << 20;

struct TFixture {
    TFixture()
    {
        char name[] = "/dev/shm/ambitone-sound-import-fuzz-XXXXXX";
        Check(mkdtemp(name) != nullptr);
        Directory = name;
        Tables.Open(Directory / "Data");
    }
    ~TFixture()
    {
        Tables.Close();
        std::error_code ignored;
        fs::remove_all(Directory, ignored);
    }

    int64_t RowCount() { return Scalar("SELECT count(*) FROM SoundCatalog"); }
    int64_t Scalar(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v2(Tables.Database.Handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK);
        Check(sqlite3_step(stmt) == SQLITE_ROW);
        const int64_t value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }
    std::vector<uint8_t> Image(int32_t soundNo)
    {
        const std::string sql = "SELECT Sound FROM SoundCatalog WHERE RecordNo = " + std::to_string(soundNo);
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v2(Tables.Database.Handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK);
        Check(sqlite3_step(stmt) == SQLITE_ROW);
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
        std::vector<uint8_t> image(bytes, bytes + sqlite3_column_bytes(stmt, 0));
        sqlite3_finalize(stmt);
        return image;
    }
    void Forget()
    {
        Check(sqlite3_exec(Tables.Database.Handle(), "DELETE FROM SoundCatalog", nullptr, nullptr, nullptr) ==
              SQLITE_OK);
        Tables.tblSounds->Refresh();
    }

    fs::path Directory;
    TLibraryTables Tables;
};

// The stored image of a successful import.
void CheckStored(TFixture& fixture, const TImportedSound& sound, const std::vector<uint8_t>& file)
{
    Check(sound.SoundNo > 0 && fixture.RowCount() == 1);
    const std::vector<uint8_t> image = fixture.Image(sound.SoundNo);
    const std::optional<TWaveInfo> info = ReadWaveInfo(image);
    Check(info.has_value());
    Check(StoredSoundShape(fixture.Tables, sound.SoundNo).has_value());
    if (!sound.Converted) {
        Check(image == file);
        return;
    }
    // A converted image is the plain 44-byte header and whole frames.
    const WAVEFORMATEX& f = info->Format.Header();
    Check(f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 16 || f.wBitsPerSample == 24));
    Check(f.nChannels >= 1 && f.nChannels <= 16 && f.nSamplesPerSec > 0);
    Check(info->DataOffset == 44 && info->DataOffset + info->DataBytes == image.size());
    Check(info->DataBytes > 0 && info->DataBytes % f.nBlockAlign == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFixture fixture;
    if (size == 0)
        return 0;
    static const char* const extensions[] = {"wav", "flac", "ogg", "mp3", "aiff", "au"};
    const fs::path file = fixture.Directory / (std::string("input.") + extensions[(data[0] >> 1) % 6]);
    const std::vector<uint8_t> bytes(data + 1, data + size);
    FILE* f = std::fopen(file.c_str(), "wb");
    Check(f != nullptr);
    if (!bytes.empty())
        Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);

    TSoundImportOptions options;
    if (data[0] & 1)
        options.LoudnessLufs = -23.0;
    const TFreeSpaceQuery freeSpace = [](const fs::path&) { return 272 * MiB; };
    try {
        const TImportedSound sound = ImportSoundFile(fixture.Tables, file, options, {}, freeSpace);
        CheckStored(fixture, sound, bytes);
        fixture.Forget();
    } catch (const ESoundImportError&) {
        // Not sound, or damaged: refused, nothing stored.
        Check(fixture.RowCount() == 0);
    } catch (const EPackageRoomError&) {
        Check(fixture.RowCount() == 0);
    }
    return 0;
}
