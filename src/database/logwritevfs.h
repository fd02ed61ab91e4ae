#pragma once

// The file layer every connection of the data store opens its file through: the system's own,
// except that what SQLite appends to a write-ahead log reaches the system in large writes. SQLite
// writes each page of a transaction to the log in two calls (the frame's header, then the page):
// a whole folder's change of 300,000 pages made 600,000 calls, a fifth of its time. The pages are
// kept in order and written together once the transaction's last page (its commit) is written, or
// sooner when they fill the buffer, and always before the log is synced, sized or cut, or read where
// the buffer holds only part of the read, so that no reader, no copy into the file and no sync can
// miss one. A connection that holds a lock of the log also reads it ahead where its reads go on one
// after another (a commit that writes each frame's checksums anew reads the whole transaction
// again), and writes into that stretch together.
class LogWriteVfs
{
public:
    // The layer's name for sqlite3_open_v2(), registered on the first call; nullptr (the system's
    // own layer) when it cannot be.
    static const char* name();

    // The bytes a buffer collects before they are written: below the 128 KiB the system's layer
    // writes in one call at most (it cuts a longer write short).
    static const int kBufferBytes = 64 * 1024;
};
