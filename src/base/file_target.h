#pragma once
// Where an export really writes, and with what permissions, so that every
// file the program creates for the user behaves as a careful desktop program:
// a chosen name that is a symbolic link keeps the link and replaces what it
// points to, and a new file takes the user's umask.

#include <filesystem>
#include <sys/types.h>

// The file a write to `chosen` should replace: `chosen` itself, or, when it
// is a symbolic link (or a chain of them), the path the last link names,
// whether or not that file exists yet. A loop of links is left as it is.
std::filesystem::path WriteTarget(const std::filesystem::path& chosen);

// The permission bits for the file that will replace `target`: its own bits
// when it exists, else 0666 less the process's umask.
mode_t NewFileMode(const std::filesystem::path& target);
