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

// Puts a finished file in place so that a power cut leaves either the file
// it replaces or the whole new one: the bytes written through `fd` reach the
// disk, `temporary` is renamed over `target`, and then the folder's record
// of the rename reaches the disk too. Returns 0, or the errno of the step
// that failed; the caller still owns (and closes) `fd`, and removes
// `temporary` when the rename did not happen.
int ReplaceDurably(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target);
