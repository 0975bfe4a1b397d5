#pragma once
// A store read beside the program, straight through SQLite: the integrity
// check's verdict and, per table, the row count and a checksum of every
// value in row order, so that two readings show whether anything changed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct TStoreProbe {
    std::string Integrity; // "ok" for a sound file
    std::map<std::string, int64_t> Counts;
    std::map<std::string, uint64_t> Sums;

    bool operator==(const TStoreProbe&) const = default;
};

// Shown in a test's failure: the verdict, then name=count/checksum per table.
void PrintTo(const TStoreProbe& probe, std::ostream* out);

TStoreProbe ProbeStore(const std::filesystem::path& dbFile);

// Every row of a query, each column as its bytes (text, blob or the number
// as text; empty for NULL).
std::vector<std::vector<std::string>> QueryStore(const std::filesystem::path& dbFile, const std::string& sql);
