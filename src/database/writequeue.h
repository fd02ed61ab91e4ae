#pragma once

// The connections of this process take the file's write lock in the order they asked for it.
// SQLite's busy handler polls, sleeping longer the longer a connection has waited, so with many
// writers (a removal's steps, the index's upkeep, the receiver's stores, the window's changes) one
// could wait for seconds while the others took the lock in turn. A connection whose turn it is
// takes the lock as before (it may still wait for another process, or for a folder-wide change).
class WriteQueue
{
public:
    // Waits for the turn: false when it did not come within `timeoutMs` (the time another
    // thread's folder-wide change runs not counted), or at once when `wait` is false and another
    // connection has the turn or waits for it.
    static bool enter(bool wait, int timeoutMs);
    // Ends the turn of the connection that has it.
    static void leave();
    // How many connections wait for their turn.
    static int waiting();
    // Whether a connection has the turn.
    static bool taken();
    // For measurements: called on the thread that asks for the turn, on the one that takes it and
    // on the one that ends it, under the queue's lock; nullptr stops it.
    enum class Moment { Asked, Taken, Left };
    static void setWatcher(void (*watcher)(Moment moment));
};
