#pragma once
// A disk that fills up, for the store's tests: an SQLite file system named
// "full_disk" over the default one. Everything passes through to the real
// files; once armed with a budget, writes succeed until that many more bytes
// have been written and every write after fails with SQLITE_FULL, as a full
// disk answers.

#include <cstdint>

namespace FullDisk {

// Registers the file system (once); as the default, every connection opened
// from then on goes through it. UseDefault(false) gives the default back.
void UseDefault(bool on);
// From now on `budget` more bytes may be written; then the disk is full.
void Arm(uint64_t budget);
void Disarm();
// Bytes written through the file system since it was registered.
uint64_t Written();
// A write has been refused since the last Arm.
bool Refused();

} // namespace FullDisk
