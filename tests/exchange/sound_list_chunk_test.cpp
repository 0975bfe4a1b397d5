// A WAV whose LIST chunk states more bytes than the file holds is refused at
// once as damaged, with nothing stored, instead of holding the import for
// hours while the decoder walks the missing bytes.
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

TEST(SoundListChunk, AListChunkRunningPastTheEndIsRefusedAtOnce)
{
    char pattern[] = "/tmp/sound-list-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "listed.wav";
    {
        // A LIST chunk of 600 MB in a file of a hundred bytes, as a damaged
        // file found it: the decoder then reads on past the end for hours.
        TBytes body{'(', 0};
        body.resize(87, 0xFF);
        body[68] = 0xEF;
        const TBytes image = TRiffBuilder().Chunk("LIST", body, 600000000).Build();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    TLibraryTables tables;
    tables.Open(dir / "data");
    try {
        ImportSoundFile(tables, file);
        ADD_FAILURE() << "imported";
    } catch (const ESoundImportError& e) {
        EXPECT_NE(std::string(e.what()).find("LIST chunk"), std::string::npos) << e.what();
    }
    tables.tblSounds->Refresh();
    EXPECT_EQ(tables.tblSounds->RecordCount(), 0);
    tables.Close();
    fs::remove_all(dir);
}

} // namespace
