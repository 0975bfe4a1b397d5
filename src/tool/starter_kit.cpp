// ambitone-tool starter-kit / add-starter: the starter sounds as WAV files,
// and the starter content added to a record store as the window adds it.
#include "kit/starter_kit.h"
#include "audio/wave_export.h"
#include "base/error.h"
#include "exchange/starter_content.h"
#include "store/library_tables.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int RunStarterKitCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "Usage: ambitone-tool starter-kit DIR\n");
        return 2;
    }
    const std::filesystem::path folder = args[0];
    std::error_code error;
    // The error_code form reports failure without throwing. The is_directory test also covers a
    // path that exists but is not a folder.
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        throw EAmbitoneError(std::string("ambitone-tool: cannot make the folder ") + folder.string() + ": " +
                             (error ? error.message() : "a file of that name is in the way"));
    for (const TKitSound& sound : MakeStarterKit()) {
        // Each sound becomes one file named after it with ".wav" added, directly inside the
        // folder.
        WriteWaveExport(folder / (sound.Name + ".wav"), KitWaveImage(sound));
        std::printf("Sound=%s\n", sound.Name.c_str());
    }
    return 0;
}

int RunAddStarterCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "Usage: ambitone-tool add-starter DATA_DIR\n");
        return 2;
    }
    TLibraryTables tables;
    // Unlike the package commands, this command opens the store directly, with no check that it
    // already exists.
    tables.Open(args[0]);
    const TStarterContent content = AddStarterContent(tables);
    // SoundCount is the number of sound records added, followed by one line for each added scheme.
    std::printf("CategoryNo=%d\nSoundCount=%zu\n", content.CategoryNo, content.SoundNos.size());
    for (int32_t schemeNo : content.SchemeNos)
        std::printf("SchemeNo=%d\n", schemeNo);
    return 0;
}
