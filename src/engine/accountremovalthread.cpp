#include "engine/accountremovalthread.h"

#include "engine/accountremovals.h"

#include <openssl/crypto.h>

AccountRemovalThread::AccountRemovalThread(Removal removal, Record record, QObject* parent)
    : QThread(parent)
    , m_removal(std::move(removal))
    , m_record(std::move(record))
{
    setObjectName(QStringLiteral("AccountRemovalThread"));
}

AccountRemovalThread::~AccountRemovalThread()
{
    stop();
}

void AccountRemovalThread::remove(int profileId)
{
    QMutexLocker locker(&m_lock);
    if (m_stopped) {
        return;
    }
    m_waiting.enqueue(profileId);
    m_asked.wakeAll();
    if (!isRunning()) {
        start();
    }
}

void AccountRemovalThread::stop()
{
    requestInterruption();
    {
        QMutexLocker locker(&m_lock);
        m_stopped = true;
        m_asked.wakeAll();
    }
    // A removal waiting for the account's work to end returns.
    AccountRemovals::wakeWaiters();
    wait();
}

void AccountRemovalThread::run()
{
    for (;;) {
        int profileId = 0;
        {
            QMutexLocker locker(&m_lock);
            while (m_waiting.isEmpty() && !isInterruptionRequested()) {
                m_asked.wait(&m_lock);
            }
            if (isInterruptionRequested()) {
                break;
            }
            profileId = m_waiting.head();
        }
        const bool removed = m_removal(profileId);
        {
            QMutexLocker locker(&m_lock);
            m_waiting.dequeue();
        }
        // Cut off, or ended as the stop came: the record tells the next start which.
        if (isInterruptionRequested()) {
            break;
        }
        emit removalEnded(profileId, removed);
    }
    QList<int> waiting;
    {
        QMutexLocker locker(&m_lock);
        waiting = m_waiting;
        m_waiting.clear();
    }
    for (int profileId : qAsConst(waiting)) {
        m_record(profileId);
    }
    // The thread's OpenSSL state goes now, before wait() returns, as on the engine's other threads.
    OPENSSL_thread_stop();
}
