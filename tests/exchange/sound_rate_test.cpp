// A sound whose sample rate is more than the wave loader plays, or than the
// loudness meter measures when loudness is evened out, is refused at import,
// naming its rate, rather than stored as a sample that never loads or failing
// for a reason the user cannot act on.
#include "exchange/sound_import.h"
#include "store/library_tables.h"
#include "support/wave_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SoundRate, ARateBeyondWhatIsPlayedOrMeasuredIsRefusedByNameAndNothingStored)
{
    const struct {
        uint32_t Rate;
        uint16_t Channels;
        std::optional<double> Lufs;
        const char* Named;
    } cases[] = {
        {1000000000, 2, std::nullopt, "1000000000 Hz"}, // four billion bytes a second
        {3000000, 1, -23.0, "3000000 Hz"},              // plays, but its loudness is not measured
        {17, 1, -23.0, "17 Hz"},                        // a rate the meter would write past its buffers at
    };
    char pattern[] = "/tmp/sound-rate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    TLibraryTables tables;
    tables.Open(dir / "data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        const fs::path file = dir / "fast.wav";
        const TBytes image = PcmWaveImage(c.Channels, c.Rate, 16, 100);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        try {
            ImportSoundFile(tables, file, {-1, c.Lufs});
            ADD_FAILURE() << "imported";
        } catch (const ESoundImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
        }
        tables.tblSounds->Refresh();
        EXPECT_EQ(tables.tblSounds->RecordCount(), 0);
    }
    tables.Close();
    fs::remove_all(dir);
}

} // namespace
