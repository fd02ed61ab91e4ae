#pragma once

#include <QtGlobal>

// The accounts being removed, the fetch of each account while it runs, and the changes of
// stored messages that a writer of their own writes later in the order asked (the main window's
// store writer). An account's removal marks it and waits until its fetch, if one runs, has
// ended, with every message the fetch handed to the store stored or dropped, and until every
// such change asked before the account was marked is written: only then are the account's files
// listed, so a message moved out of it before keeps its files. While the mark lasts no fetch of
// the account starts, whatever still arrives for it is dropped with its files, and the window
// asks no change of it. Any thread.
class AccountRemovals
{
public:
    // The removal was asked: marked at once, before its work starts elsewhere. Marks count;
    // each ends with its own `end`.
    static void mark(int profileId);
    // Marks the account; returns once no fetch of it runs and the changes asked before its
    // first mark are written.
    static void begin(int profileId);
    static void end(int profileId);
    static bool isRemoving(int profileId);

    // A fetch of the account starts: false, and nothing is recorded, while it is being removed.
    static bool fetchStarted(int profileId);
    static void fetchEnded(int profileId);

    // A change asked of an ordered writer: its ticket, handed back once it is written (or refused).
    static quint64 changeAsked();
    static void changeWritten(quint64 ticket);
    // How many removals wait for changes asked before them.
    static int waitingForChanges();
};
