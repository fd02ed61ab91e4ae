#include "database/logcheckpoint.h"

#include "database/upkeeprequests.h"
#include "database/writegate.h"
#include "database/writequeue.h"
#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <atomic>

static Log::Logger l("LogCheckpoint");

namespace {
// How long a copy waits for its turn behind the writers queued before it.
const int kTurnWaitMs = 5000;
// At most this many copies outside the turn before one in it.
const int kRoundsOutsideTheTurn = 4;
// The log's pages after the last commit of any connection (one file is in the log's mode), and
// how many of them the last copy left in the file.
std::atomic<int> s_logPages { 0 };
std::atomic<int> s_copied { 0 };
std::atomic<quint64> s_salt { 0 };
thread_local bool t_inTurn = false;
thread_local bool t_later = false;
thread_local bool t_wanted = false;

// Copies what it can: the pages of the log when some are left (a reader still needs them, or they
// came meanwhile), 0 when it was copied whole, -1 when it could not be copied now (another copy
// runs). `readerKept` says whether a reader kept pages that were there when the copy began.
int copyLog(sqlite3* handle, bool* readerKept = nullptr)
{
    int log = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    if (rc != SQLITE_OK) {
        if (rc != SQLITE_BUSY) {
            l.warn(nullptr) << "int copyLog(sqlite3 *)"
                            << "the log was not copied into the file:" << sqlite3_errmsg(handle);
        }
        return -1;
    }
    s_copied = copied;
    if (readerKept) {
        *readerKept = copied < log;
    }
    // Its count of the log's pages is that of its start; a commit may have come since.
    log = qMax(log, s_logPages.load());
    return copied < log ? log : 0;
}

// Writes to the disk what is still only in the system's cache of the log and the file (a copy
// that leaves pages behind syncs the file not at all, and the log only up to its start).
void syncFiles(sqlite3* handle)
{
    for (const int op : { SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER }) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(handle, "main", op, &file) == SQLITE_OK && file && file->pMethods) {
            file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
        }
    }
}

// The salts of the log's header, which SQLite draws anew whenever the log starts over; 0 when it
// cannot be read.
quint64 logSalt(sqlite3* handle)
{
    sqlite3_file* file = nullptr;
    unsigned char salt[8] = {};
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->xRead(file, salt, int(sizeof salt), 16) != SQLITE_OK) {
        return 0;
    }
    quint64 value = 0;
    for (const unsigned char byte : salt) {
        value = (value << 8) | byte;
    }
    return value;
}

// After each commit that wrote pages, with the pages in the log: a copy once kPages of them are
// not in the file (SQLite's own asks at kPages in the log, so at every commit of a log that
// cannot start over; and each copy walks the whole log).
int committed(void*, sqlite3* handle, const char*, int pages)
{
    // The log started over: it holds fewer pages than before the commit, or as many or more when
    // one transaction wrote them all (a whole folder's change, then the same again), which only
    // its header's new salts tell.
    const quint64 salt = logSalt(handle);
    const bool fewer = pages <= s_logPages.exchange(pages);
    if (s_salt.exchange(salt) != salt || fewer) {
        s_copied = 0;
    }
    if (pages - s_copied >= LogCheckpoint::kPages) {
        // The upkeep's copier copies it on its own connection, and this thread goes on with its
        // work (a fetch's next message). A log past the bound is copied here, in the turn, unless
        // the writer answers first and copies it after (the window's writer).
        if (pages >= LogCheckpoint::kMaxLog) {
            if (t_inTurn && t_later) {
                t_wanted = true;
            } else {
                copyLog(handle);
            }
        } else if (!UpkeepRequests::ask(UpkeepRequests::CopyLog)) {
            if (t_inTurn) {
                t_wanted = true;
            } else {
                copyLog(handle);
            }
        }
    }
    return SQLITE_OK;
}

// Copies the log outside any turn; a large log that others' commits kept from being copied whole
// is finished in a turn of its own.
void copyOutsideTheTurn(sqlite3* handle)
{
    bool readerKept = false;
    int log = copyLog(handle, &readerKept);
    // What others committed during a copy is copied again outside the turn, as long as a copy
    // still finds much of it (right after a schema update a copy in the turn found 33,000 pages and
    // held every writer for a second): the copy in the turn takes only what came meanwhile.
    int copiedBefore = 0;
    for (int round = 1; round < kRoundsOutsideTheTurn && log >= LogCheckpoint::kLargeLog && !readerKept
         && s_copied - copiedBefore >= LogCheckpoint::kPages;
         ++round) {
        copiedBefore = s_copied;
        log = copyLog(handle, &readerKept);
    }
    if (log < LogCheckpoint::kLargeLog || readerKept || WriteGate::closedElsewhere()) {
        return;
    }
    // Pages are left that others committed meanwhile: copied in a turn, where no writer is in the
    // middle of a transaction, so that the next writer starts the log over. Pages a reader still
    // needed wait for a later copy, outside the turn: the reader may be done once the turn comes,
    // and copying them there held every writer for 700 ms (13,000 pages). That copy syncs the
    // log and the file, and under load a sync that finds the pages of the copies before it still
    // to be written took over 350 ms, which every writer queued behind it waited: they are
    // written here, before the turn. The window's thread takes the turn only when nobody waits;
    // a folder-wide change, which holds the turn for long, is not waited for.
    syncFiles(handle);
    const bool window
        = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (WriteQueue::enter(!window, kTurnWaitMs)) {
        // While another thread's copy runs, this thread tries again after its next commit.
        t_wanted = copyLog(handle) < 0;
        WriteQueue::leave();
    }
}
} // namespace

void LogCheckpoint::watch(sqlite3* handle)
{
    sqlite3_wal_hook(handle, committed, nullptr);
}

LogCheckpoint::InTurn::InTurn()
{
    t_inTurn = true;
}

LogCheckpoint::InTurn::~InTurn()
{
    t_inTurn = false;
}

LogCheckpoint::Later::Later()
{
    t_later = true;
}

LogCheckpoint::Later::~Later()
{
    t_later = false;
}

void LogCheckpoint::afterTurn(sqlite3* handle)
{
    // Inside a transaction of this connection (another one of the thread committed) the copy
    // waits for a later call.
    if (!t_wanted || !handle || !sqlite3_get_autocommit(handle)) {
        return;
    }
    t_wanted = false;
    copyOutsideTheTurn(handle);
}

void LogCheckpoint::copyAsked(sqlite3* handle)
{
    if (handle && sqlite3_get_autocommit(handle)) {
        copyOutsideTheTurn(handle);
    }
}
