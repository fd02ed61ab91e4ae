#include "ui/compose/messagelock.h"

#include "database/dbmanager.h"
#include "database/email.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

static Log::Logger l("MessageLock");

namespace {
// How many windows hold each message; a store on the writer's thread takes a hold too.
struct Holders
{
    QMutex mutex;
    QHash<int, int> counts;
};

Holders& holders()
{
    static Holders instance;
    return instance;
}

// A lock on a message outside the Outbox is never the sender's; with no window of this run holding
// it, it was left by a run that ended with the window open.
bool leftByAnEarlierRun(DbManager& db, int emailId)
{
    bool ok = false;
    const Email email = db.email(emailId, &ok);
    return ok && email.isValid() && email.isLocked() && email.type() != Outbox;
}
} // namespace

MessageLock::~MessageLock()
{
    letGo();
}

bool MessageLock::take(DbManager& db, int emailId, bool* ok)
{
    setOk(ok, true);
    if (holds() && m_emailId == emailId) {
        return true;
    }
    release(db);
    if (emailId <= 0) {
        return false;
    }
    Holders& all = holders();
    QMutexLocker locker(&all.mutex);
    if (!all.counts.contains(emailId)) {
        // Nothing waits for the file behind this: the counts are not held meanwhile.
        locker.unlock();
        bool taken = false;
        if (!db.takeEmailLock(emailId, &taken)) {
            l.error(nullptr) << "Cannot lock message" << emailId;
            setOk(ok, false);
            return false;
        }
        if (!taken && !leftByAnEarlierRun(db, emailId)) {
            return false;
        }
        locker.relock();
    }
    ++all.counts[emailId];
    m_emailId = emailId;
    return true;
}

void MessageLock::release(DbManager& db)
{
    const int emailId = m_emailId;
    if (letGo() && !db.releaseEmailLock(emailId)) {
        l.error(nullptr) << "Cannot unlock message" << emailId;
    }
}

bool MessageLock::letGo()
{
    if (!holds()) {
        return false;
    }
    Holders& all = holders();
    QMutexLocker locker(&all.mutex);
    const auto it = all.counts.find(m_emailId.exchange(0));
    if (it == all.counts.end() || --it.value() > 0) {
        return false;
    }
    all.counts.erase(it);
    return true;
}
