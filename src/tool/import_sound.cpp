// ambitone-tool import-sound: sound files of any common format into the
// catalogue through the window's own import engine. A file that fails is
// named on stderr and the rest still go in; what was changed so that a
// sound plays follows its SoundNo line.
#include "exchange/package_exchange.h"
#include "exchange/sound_import.h"
#include "store/database.h"
#include "store/library_tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* ImportSoundUsage =
    "Usage: ambitone-tool import-sound DATA_DIR FILE... [--category PATH] [--loudness LUFS]\n";

} // namespace

int RunImportSoundCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::string categoryPath;
    TSoundImportOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--category" && hasValue) {
            categoryPath = args[++i];
        } else if (args[i] == "--loudness" && hasValue) {
            const std::string& text = args[++i];
            char* end = nullptr;
            const double lufs = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(lufs >= -70 && lufs <= 0)) {
                std::fprintf(stderr, "ambitone-tool: --loudness must lie in [-70, 0] LUFS, not \"%s\"\n", text.c_str());
                return 2;
            }
            options.LoudnessLufs = lufs;
        } else if (args[i].rfind("--", 0) == 0) {
            std::fputs(ImportSoundUsage, stderr);
            return 2;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2) {
        std::fputs(ImportSoundUsage, stderr);
        return 2;
    }
    // The store must exist: connecting would make an empty one.
    TDatabase probe;
    probe.SetDirectory(positional[0]);
    if (!std::filesystem::is_regular_file(probe.FilePath())) {
        std::fprintf(stderr, "ambitone-tool: no record store at %s\n", probe.FilePath().c_str());
        return 1;
    }
    TLibraryTables tables;
    tables.Open(positional[0]);
    if (!categoryPath.empty()) {
        options.Category = FindCategoryPath(tables, categoryPath);
        if (options.Category == 0) {
            std::fprintf(stderr, "ambitone-tool: no category \"%s\"\n", categoryPath.c_str());
            return 1;
        }
    }
    bool failed = false;
    for (size_t i = 1; i < positional.size(); ++i) {
        try {
            const TImportedSound sound = ImportSoundFile(tables, positional[i], options);
            std::printf("SoundNo=%d\n", sound.SoundNo);
            if (!sound.Summary.empty())
                std::printf("%s\n", sound.Summary.c_str());
            std::fflush(stdout);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            failed = true;
        }
    }
    return failed ? 1 : 0;
}
