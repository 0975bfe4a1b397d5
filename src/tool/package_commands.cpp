// ambitone-tool export-scheme / import-scheme / export-category /
// import-category: the window's package exchange, headless, through the
// same engine code, so that the files are byte for byte the same.
#include "exchange/package_exchange.h"
#include "store/database.h"
#include "store/library_tables.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Defined in container.cpp: a clock whose time moves, for the password wait.
IClock& ToolSteadyClock();

namespace {

// True only when there are exactly `count` arguments; otherwise prints the usage line, and every
// caller here then returns 2. For example, export-scheme given two arguments prints "Usage:
// ambitone-tool export-scheme DATA_DIR TITLE OUT.amx".
bool Usage(const std::vector<std::string>& args, size_t count, const char* usage)
{
    if (args.size() == count)
        return true;
    std::fprintf(stderr, "Usage: ambitone-tool %s\n", usage);
    return false;
}

// The store in dataDir, which must exist: connecting would make an empty one.
void OpenStore(TLibraryTables& tables, const std::string& dataDir)
{
    TDatabase probe;
    probe.SetDirectory(dataDir);
    // The EAmbitoneError thrown here is not caught by the commands below, because each calls
    // OpenStore outside its try block, so it goes to their caller.
    if (!std::filesystem::is_regular_file(probe.FilePath()))
        throw EAmbitoneError("ambitone-tool: no record store at " + probe.FilePath().string());
    tables.Open(dataDir);
}

// A package too large for the program is no damage: said as it is.
int RefusedByLimit(const std::string& path, const EPackageLimitError& e)
{
    // Names the refused file in quotes, then gives the limit error's own text, and exits with 1
    // like any other failure.
    std::fprintf(stderr, "\"%s\" was not imported. %s\n", path.c_str(), e.what());
    return 1;
}

} // namespace

int RunExportSchemeCommand(const std::vector<std::string>& args)
{
    if (!Usage(args, 3, "export-scheme DATA_DIR TITLE OUT.amx"))
        return 2;
    TLibraryTables tables;
    OpenStore(tables, args[0]);
    // A result of 0 means no scheme has that title.
    const int32_t schemeNo = FindSchemeByTitle(tables, args[1]);
    if (schemeNo == 0) {
        std::fprintf(stderr, "ambitone-tool: no scheme titled \"%s\"\n", args[1].c_str());
        return 1;
    }
    // Not inside a try block, so an error while writing the package goes to the caller.
    const TSchemePackageHeader header = WriteStoredSchemeFile(tables, schemeNo, args[2], ToolSteadyClock());
    std::printf("SchemeNo=%d\nEntryCount=%d\nLoopLength=%d\n", schemeNo, header.EntryCount, header.LoopLength);
    return 0;
}

int RunImportSchemeCommand(const std::vector<std::string>& args)
{
    if (!Usage(args, 2, "import-scheme DATA_DIR IN.amx"))
        return 2;
    TLibraryTables tables;
    OpenStore(tables, args[0]);
    // The specific handlers come first. Any other std::exception reaching the last handler is
    // reported as a damaged or foreign file.
    try {
        // Opening the source is inside the try block, so a file that cannot be read as a package
        // also gets the corrupt-file message.
        TPackageFileSource source(args[1], ToolSteadyClock());
        TSchemePackageReader reader(source);
        const TImportedScheme imported = ImportSchemeIntoStore(tables, reader);
        std::printf("SchemeNo=%d\n", imported.SchemeNo);
    } catch (const EStoreUnavailableError& e) {
        // The package is sound; the library's disk, or its lock, is not.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const EPackageLimitError& e) {
        return RefusedByLimit(args[1], e);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The import file is corrupt, or is not a Ambitone file.\n%s\n", e.what());
        return 1;
    }
    return 0;
}

int RunExportCategoryCommand(const std::vector<std::string>& args)
{
    if (!Usage(args, 3, "export-category DATA_DIR PATH OUT.amc"))
        return 2;
    TLibraryTables tables;
    OpenStore(tables, args[0]);
    const int32_t categoryNo = FindCategoryPath(tables, args[1]);
    if (categoryNo == 0) {
        std::fprintf(stderr, "ambitone-tool: no category \"%s\"\n", args[1].c_str());
        return 1;
    }
    const std::vector<TCategoryExportNode> nodes = ReadStoredCategory(tables, categoryNo);
    WriteCategoryPackageFile(args[2], nodes, tables, {}, ToolSteadyClock());
    // NodeTotal is one less than the size of the node list: five nodes print NodeTotal=4.
    std::printf("CategoryNo=%d\nNodeTotal=%zu\n", categoryNo, nodes.size() - 1);
    return 0;
}

int RunImportCategoryCommand(const std::vector<std::string>& args)
{
    if (!Usage(args, 2, "import-category DATA_DIR IN.amc"))
        return 2;
    TLibraryTables tables;
    OpenStore(tables, args[0]);
    try {
        TPackageFileSource source(args[1], ToolSteadyClock());
        TCategoryPackageReader reader(source);
        const TImportedCategory imported = ImportCategoryIntoStore(tables, reader);
        // The first record number of the import is printed as the category's number.
        std::printf("CategoryNo=%d\n", imported.RecordNos.front());
    } catch (const EStoreUnavailableError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const EPackageLimitError& e) {
        return RefusedByLimit(args[1], e);
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "The file you are attempting to import has been corrupted, or is \r\nnot a Ambitone category "
                     "file.\n%s\n",
                     e.what());
        return 1;
    }
    return 0;
}
