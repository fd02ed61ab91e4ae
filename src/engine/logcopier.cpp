/*
 * Waits on its own thread for requests to copy the log and carries them out one after another
 * through a database connection opened on that thread. The listener only sets a flag under the
 * lock and wakes the thread, so whoever asks does not wait for the copy.
 */
#include "engine/logcopier.h"

#include "database/dbmanager.h"
#include "database/upkeeprequests.h"

#include <QMutexLocker>

#include <openssl/crypto.h>

LogCopier::LogCopier(QObject* parent)
    : QThread(parent)
{ }

LogCopier::~LogCopier()
{
    stop();
}

void LogCopier::stop()
{
    {
        QMutexLocker locker(&m_lock);
        m_stopping = true;
        m_asked.wakeAll();
    }
    wait();
}

void LogCopier::run()
{
    {
        DbManager db;
        UpkeepRequests::listen(UpkeepRequests::CopyLog, this, [this] {
            QMutexLocker locker(&m_lock);
            m_wanted = true;
            m_asked.wakeAll();
        });
        for (;;) {
            {
                QMutexLocker locker(&m_lock);
                while (!m_wanted && !m_stopping) {
                    m_asked.wait(&m_lock);
                }
                if (m_stopping) {
                    break;
                }
                // Cleared before the copy, so a request made during it sets the flag again and
                // gets another round.
                m_wanted = false;
            }
            if (UpkeepRequests::take(UpkeepRequests::CopyLog)) {
                db.copyLogAsked();
            }
        }
        UpkeepRequests::stopListening(UpkeepRequests::CopyLog, this);
    }
    // The thread's OpenSSL state goes with it, as on the engine's other threads.
    OPENSSL_thread_stop();
}
