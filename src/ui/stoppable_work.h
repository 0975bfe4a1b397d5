#pragma once
// Long work on the user-interface thread (an import, an export, the starter
// sounds) handles the window's events at each step. A request to end the
// program arriving meanwhile (logout, Ctrl+C) must not close the window under
// that work, nor leave the program running with no window once it ends: the
// work is asked to stop, as its Cancel would, and the program ends when the
// last piece has unwound.

#include <functional>

class TStoppableWork {
public:
    TStoppableWork();
    ~TStoppableWork();
    TStoppableWork(const TStoppableWork&) = delete;
    TStoppableWork& operator=(const TStoppableWork&) = delete;

    // True once an end has been asked for while this work ran: its next step
    // stops it.
    static bool StopRequested();
    // Runs `end` at once when no work runs; otherwise asks every running
    // piece to stop and runs `end` from the event loop after the last one
    // has ended.
    static void RequestEnd(std::function<void()> end);
};
