#include "ui/compose/messagelock.h"

#include "database/email.h"
#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QHash>

static Log::Logger l("MessageLock");

namespace {
// How many windows hold each message.
QHash<int, int>& holders()
{
    static QHash<int, int> counts;
    return counts;
}

// A lock on a message outside the Outbox is never the sender's; with no window of this run holding
// it, it was left by a run that ended with the window open.
bool leftByAnEarlierRun(int emailId)
{
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    return ok && email.isValid() && email.isLocked() && email.type() != Outbox;
}
} // namespace

MessageLock::~MessageLock()
{
    letGo();
}

bool MessageLock::take(int emailId, bool* ok)
{
    setOk(ok, true);
    if (holds() && m_emailId == emailId) {
        return true;
    }
    release();
    if (emailId <= 0) {
        return false;
    }
    if (!holders().contains(emailId)) {
        bool taken = false;
        if (!Manager::instance()->takeEmailLock(emailId, &taken)) {
            l.error(nullptr) << "Cannot lock message" << emailId;
            setOk(ok, false);
            return false;
        }
        if (!taken && !leftByAnEarlierRun(emailId)) {
            return false;
        }
    }
    ++holders()[emailId];
    m_emailId = emailId;
    return true;
}

void MessageLock::release()
{
    const int emailId = m_emailId;
    if (letGo() && !Manager::instance()->releaseEmailLock(emailId)) {
        l.error(nullptr) << "Cannot unlock message" << emailId;
    }
}

bool MessageLock::letGo()
{
    if (!holds()) {
        return false;
    }
    const auto it = holders().find(m_emailId);
    m_emailId = 0;
    if (it == holders().end() || --it.value() > 0) {
        return false;
    }
    holders().erase(it);
    return true;
}
