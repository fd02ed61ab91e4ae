#pragma once

#include <functional>

// Work a writer hands to threads of the search index's upkeep instead of doing it between its own
// commits: merging the index's first level and copying the log into the file. Each costs
// milliseconds (a copy that syncs the files, hundreds under load), and a writer storing message
// after message (a fetch) did them between one message and the next. For each kind of work one
// thread listens; each request wakes it once, and it takes all that was asked since. With no
// thread listening a writer does the work itself, as it also does when the work has not been done
// in time (DbManager and LogCheckpoint say when).
class UpkeepRequests
{
public:
    enum Work { MergeFirstLevel, CopyLog };

    // `wake` is called on the asking thread when the work is asked while no request waits to be
    // taken, and must only wake the listener. Replaces an earlier listener of the work.
    static void listen(Work work, const void* listener, const std::function<void()>& wake);
    // The request not taken yet falls to the writers again. Nothing when another one listens.
    static void stopListening(Work work, const void* listener);
    // Asks for the work: false when nobody listens. The listening thread may ask too: the work
    // then comes once it is back in its loop.
    static bool ask(Work work);
    // Whether the work was asked since the last call.
    static bool take(Work work);
};
