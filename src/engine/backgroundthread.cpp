#include "engine/backgroundthread.h"

#include "share/tools/threadpriority.h"

#include <openssl/crypto.h>

BackgroundThread::BackgroundThread(QObject* parent)
    : QThread(parent)
{ }

void BackgroundThread::run()
{
    // Receiving, sending and the upkeep run below the window's thread, which they would otherwise
    // keep waiting for a processor while a large fetch is parsed and stored.
    ThreadPriority::lowerCurrent();
    QList<QObject*> workers;
    for (const Entry& entry : qAsConst(m_workers)) {
        workers << entry.create();
    }
    emit workersStarted();
    exec();
    for (int i = 0; i < workers.size(); ++i) {
        delete workers.at(i);
        m_workers.at(i).forget();
    }
    // The thread's OpenSSL state goes now, before wait() returns, rather than in the thread's
    // exit handlers, which can still run while the process ends after the facade is deleted.
    OPENSSL_thread_stop();
}
