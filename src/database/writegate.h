#pragma once

// A folder-wide change holds the file's write lock for seconds to minutes without the
// process-wide mutex, so that the other threads' reads go on. Every other writer waits for the
// write lock holding nothing; while a change runs it waits here, or in SQLite's busy handler for
// as long as the change holds the lock, instead of giving up after the usual busy time-out.
class WriteGate
{
public:
    // Closes the gate while it lives.
    class Closed
    {
    public:
        Closed();
        ~Closed();
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;
    };

    // Returns once no folder-wide change of another thread runs.
    static void pass();
    // Whether a folder-wide change of another thread runs.
    static bool closedElsewhere();
};
