#pragma once

struct sqlite3;

// Copies the write-ahead log back into the file (a checkpoint) outside the turn to write.
// SQLite's own automatic checkpoint runs inside the commit after which the log holds 1,000 pages
// or more, while that connection still has the turn: after a step of a large removal it takes
// ~100 ms, which every writer queued behind the step waited for. Here a commit made in the turn
// only notes that the log wants copying; the same connection copies it once it has passed the
// turn on.
//
// The log starts over only when a writer begins on a log copied whole. A copy racing the next
// writers' commits would leave it growing for as long as writers keep coming: each copy walks the
// whole log, and each commit writes past its end. So when others committed during the copy, the
// rest is copied in a turn of its own: a few pages, after the writers that queued before it.
class LogCheckpoint
{
public:
    // Pages not yet in the file from which a commit asks for a copy (SQLite's own default).
    static constexpr int kPages = 1000;

    // Replaces SQLite's automatic checkpoint on this connection to the file.
    static void watch(sqlite3* handle);

    // While it lives, a commit of this thread that makes the log large enough only notes it.
    class InTurn
    {
    public:
        InTurn();
        ~InTurn();
        InTurn(const InTurn&) = delete;
        InTurn& operator=(const InTurn&) = delete;
    };

    // Copies the log when a commit of this thread noted it. Called once the connection has passed
    // the turn on and left the process-wide lock.
    static void afterTurn(sqlite3* handle);
};
