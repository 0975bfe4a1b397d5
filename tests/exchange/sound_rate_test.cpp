// A sound whose sample rate is more than the wave loader plays is refused at
// import, naming its rate, rather than stored as a sample that never loads.
#include "exchange/sound_import.h"
#include "store/library_tables.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SoundRate, ASampleRateBeyondWhatIsPlayedIsRefusedAndNothingStored)
{
    char pattern[] = "/tmp/sound-rate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "fast.wav";
    {
        // 16-bit stereo at a billion frames a second: four billion bytes a second.
        const TBytes image = PcmWaveImage(2, 1000000000, 16, 100);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    TLibraryTables tables;
    tables.Open(dir / "data");
    try {
        ImportSoundFile(tables, file);
        ADD_FAILURE() << "imported";
    } catch (const ESoundImportError& e) {
        EXPECT_NE(std::string(e.what()).find("1000000000 Hz"), std::string::npos) << e.what();
    }
    tables.tblSounds->Refresh();
    EXPECT_EQ(tables.tblSounds->RecordCount(), 0);
    tables.Close();
    fs::remove_all(dir);
}

} // namespace
