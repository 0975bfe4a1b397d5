#pragma once
// A disk that fills up, for the store's tests: an SQLite file system named
// "full_disk" over the default one. Everything passes through to the real
// files; once armed with a budget, writes succeed until that many more bytes
// have been written and every write after fails as a full disk answers
// (SQLITE_FULL), or as a user's used-up quota does (a failed write whose
// errno is EDQUOT).

#include <cstdint>

namespace FullDisk {

// Registers the file system (once); as the default, every connection opened
// from then on goes through it. UseDefault(false) gives the default back.
void UseDefault(bool on);
enum class TFault { Full, Quota };
// From now on `budget` more bytes may be written; then the disk is full, or
// the quota used up.
void Arm(uint64_t budget, TFault fault = TFault::Full);
void Disarm();
// Bytes written through the file system since it was registered.
uint64_t Written();
// A write has been refused since the last Arm.
bool Refused();

} // namespace FullDisk
