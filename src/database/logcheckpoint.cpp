#include "database/logcheckpoint.h"

#include "database/writequeue.h"
#include "share/tools/log/logger.h"

#include <sqlcipher/sqlite3.h>

static Log::Logger l("LogCheckpoint");

namespace {
thread_local bool t_inTurn = false;
thread_local bool t_wanted = false;

// Copies what it can: the pages of the log when some are left (a reader still needs them, or they
// came meanwhile), 0 when it was copied whole or could not be copied now (another copy runs).
int copyLog(sqlite3* handle)
{
    int log = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    if (rc != SQLITE_OK) {
        if (rc != SQLITE_BUSY) {
            l.warn(nullptr) << "int copyLog(sqlite3 *)"
                            << "the log was not copied into the file:" << sqlite3_errmsg(handle);
        }
        return 0;
    }
    return copied < log ? log : 0;
}

// After each commit, with the pages in the log: as SQLite's own, from kPages on.
int committed(void*, sqlite3* handle, const char*, int pages)
{
    if (pages >= LogCheckpoint::kPages) {
        if (t_inTurn) {
            t_wanted = true;
        } else {
            copyLog(handle);
        }
    }
    return SQLITE_OK;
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

void LogCheckpoint::afterTurn(sqlite3* handle)
{
    if (!t_wanted || !handle) {
        return;
    }
    t_wanted = false;
    // What others committed meanwhile is left; a large log then copies the rest while no writer
    // can begin, and the next one starts it over.
    if (copyLog(handle) >= kLargeLog && WriteQueue::enter(false, 0)) {
        copyLog(handle);
        WriteQueue::leave();
    }
}
