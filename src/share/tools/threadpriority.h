#pragma once

// Long background work (receiving, sending and the store's upkeep) runs below the window's own
// thread. The window's own writes do not: the user waits for them.
class ThreadPriority
{
public:
    // How far the calling thread is lowered: its nice value goes up by this much, which gives the
    // window's thread three times its share of a processor they both want.
    static constexpr int kBackgroundSteps = 5;
    // The nice value a thread at `nice` has once lowered (the system's lowest priority is 19).
    static constexpr int lowered(int nice) { return nice + kBackgroundSteps < 19 ? nice + kBackgroundSteps : 19; }

    // Lowers the calling thread (not its process) below the process's other threads. False where
    // the system refused or has no per-thread priority.
    static bool lowerCurrent();
    // The calling thread's nice value (0 where the system has none).
    static int currentNice();
};
