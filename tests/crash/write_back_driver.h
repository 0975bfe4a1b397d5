#pragma once
// The window's write-back, run over and over in a process of its own so that
// a test can kill it at any moment: a main window opens the store in
// dataDir and the scheme titled `title`, says "Ready" on standard output,
// then `count` times gives every row of the scheme X = n and the loop
// length 10 + n seconds (n = 1, 2, ...) and writes them back as the window
// does when another scheme is opened. Returns the exit status.

#include <string>

int RunWriteBackDriver(const std::string& dataDir, const std::string& title, int count);
