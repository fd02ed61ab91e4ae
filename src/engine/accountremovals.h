#pragma once

#include <QtGlobal>

#include <functional>

// The accounts being removed, the work that writes into an account while it runs, and the
// changes of stored messages that a writer of their own writes later in the order asked (the
// main window's store writer). An account's removal marks it and waits until no work writes
// into it (a fetch, with every message it handed to the store stored or dropped; an import; the
// build of a message to send; the retry of one undecryptable message), and until every such
// change asked before the account was marked is written: only then are the account's files
// listed, so a message moved out of it before keeps its files. While the mark lasts no work on
// the account starts, whatever still arrives for it is dropped with its files, and the window
// asks no change of it. Any thread.
class AccountRemovals
{
public:
    // The removal was asked: marked at once, before its work starts elsewhere. Marks count;
    // each ends with its own `end`. The first mark asks the account's work to stop.
    static void mark(int profileId);
    // Marks the account; returns true once no work writes into it and the changes asked before
    // its first mark are written. Returns false at once, the mark taken all the same, when the
    // calling thread is asked to stop (QThread::requestInterruption() followed by wakeWaiters()).
    static bool begin(int profileId);
    static void end(int profileId);
    static bool isRemoving(int profileId);
    // Wakes the threads that wait in begin(), so that one asked to stop returns.
    static void wakeWaiters();

    // Work of `worker` that writes into the account starts: false, and nothing is recorded, while
    // the account is being removed. A removal asked while it runs calls `stop`, when given, once,
    // on the thread that asks the removal, under this class's lock: it only asks the work to end
    // soon (it must not call back here) and returns at once; the work ends with workEnded.
    static bool workStarted(int profileId, const void* worker, const std::function<void()>& stop = {});
    static void workEnded(int profileId, const void* worker);

    // A change asked of an ordered writer: its ticket, handed back once it is written (or refused).
    static quint64 changeAsked();
    static void changeWritten(quint64 ticket);
    // How many removals wait for changes asked before them.
    static int waitingForChanges();
};
