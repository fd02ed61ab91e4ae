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
// writers' commits would leave it growing for as long as writers keep coming, and each copy walks
// the whole log. So once the log is large and a copy leaves pages behind that others committed
// meanwhile, the rest is copied in a turn of its own, after the writers that queued before it:
// rarely, as the copy syncs the files, which under load can take hundreds of milliseconds that
// the writers queued behind it wait. So what came during a copy is copied again outside the turn
// first, and the files are synced before that turn: the copy in it, and its own syncs, find little
// left to do.
//
// While the upkeep's copier listens (UpkeepRequests), a commit leaves the copy to it: a writer
// storing message after message then never copies between two of them.
class LogCheckpoint
{
public:
    // Pages not yet in the file from which a commit asks for a copy (SQLite's own default).
    static constexpr int kPages = 1000;
    // Pages in the log from which a copy that leaves some behind finishes in a turn of its own: a
    // few steps of a large removal (about 5,000 pages each).
    static constexpr int kLargeLog = 16 * kPages;
    // Pages in the log from which a commit in the turn copies it there, as SQLite's own would:
    // while readers keep a log from starting over, copies outside the turn race the writers and
    // it grows without bound, and every copy and read walks it whole.
    static constexpr int kMaxLog = 4 * kLargeLog;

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

    // While it lives, a commit of this thread only notes the copy, however large the log: a change
    // of a whole folder writes hundreds of megabytes of log in one transaction, whose copy would
    // hold every writer queued behind it in the turn for seconds; its thread copies it once the
    // change's answer has gone (afterTurn()).
    class Later
    {
    public:
        Later();
        ~Later();
        Later(const Later&) = delete;
        Later& operator=(const Later&) = delete;
    };

    // Copies the log when a commit of this thread noted it. Called once the connection has passed
    // the turn on and left the process-wide lock.
    static void afterTurn(sqlite3* handle);
    // Copies the log as asked of the upkeep (UpkeepRequests::CopyLog), on its connection, outside
    // any transaction of it.
    static void copyAsked(sqlite3* handle);
};
