#pragma once

// The accounts being removed, and the fetch of each account while it runs. An account's removal
// marks it and waits until its fetch, if one runs, has ended, with every message the fetch handed
// to the store stored or dropped: only then are the account's files listed. While the mark lasts
// no fetch of the account starts, and whatever still arrives for it is dropped with its files.
// Any thread.
class AccountRemovals
{
public:
    // Marks the account; returns once no fetch of it runs.
    static void begin(int profileId);
    static void end(int profileId);
    static bool isRemoving(int profileId);

    // A fetch of the account starts: false, and nothing is recorded, while it is being removed.
    static bool fetchStarted(int profileId);
    static void fetchEnded(int profileId);
};
