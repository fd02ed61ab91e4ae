#pragma once

#include <functional>

struct sqlite3;

// Lets another thread ask the long work of this one to stop. While an instance lives on a thread,
// the connections that thread opens give up a running statement once the check holds (SQLite rolls
// its transaction back) and stop waiting for another connection's lock; the work's own loops ask
// requested() between their steps. A stopped step leaves what a failed one leaves.
class StopCheck
{
public:
    explicit StopCheck(std::function<bool()> requested);
    ~StopCheck();
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

    // Whether this thread's work is asked to stop; false on a thread without a check.
    static bool requested();
    // Has a connection this thread opened give up its statements once requested().
    static void watch(sqlite3* handle);

private:
    std::function<bool()> m_requested;
    StopCheck* m_outer = nullptr;
};
