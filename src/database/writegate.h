#pragma once

// A folder-wide change holds the file's write lock for seconds without the process-wide mutex,
// so that the other threads' reads go on. A transaction begun meanwhile would wait for that lock
// inside the mutex and hold up every other thread's reads with it: it waits here first instead,
// holding nothing.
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

    // Returns once no folder-wide change runs.
    static void pass();
};
