#include "engine/migrationthread.h"

#include "engine/migrationworker.h"

#include <QMutexLocker>

#include <openssl/crypto.h>

MigrationThread::MigrationThread(QObject* parent)
    : QThread(parent)
{ }

void MigrationThread::requestStop()
{
    QMutexLocker locker(&m_mutex);
    m_stopRequested = true;
    if (m_worker) {
        m_worker->requestStop();
    }
}

void MigrationThread::run()
{
    auto* worker = new MigrationWorker();
    {
        QMutexLocker locker(&m_mutex);
        m_worker = worker;
        if (m_stopRequested) {
            worker->requestStop();
        }
    }
    connect(worker, &MigrationWorker::migrationStarted, this, &MigrationThread::migrationStarted);
    connect(worker, &MigrationWorker::migrationFinished, this, &MigrationThread::migrationFinished);
    connect(worker, &MigrationWorker::rekeyPostponed, this, &MigrationThread::rekeyPostponed);
    connect(worker, &MigrationWorker::dataLocked, this, &MigrationThread::dataLocked);
    connect(worker, &MigrationWorker::updateProgress, this, &MigrationThread::updateProgress);
    // Direct: a quit queued to the thread that owns this object would wait for that thread's
    // loop, which has ended when the process quits while the migration runs. A quit before
    // exec() ends it at once.
    connect(worker, &MigrationWorker::finished, this, &QThread::quit, Qt::DirectConnection);
    worker->start();
    exec();
    {
        QMutexLocker locker(&m_mutex);
        m_worker = nullptr;
    }
    delete worker;
    // The thread's OpenSSL state goes now, before wait() returns, as on the engine's other threads:
    // a quit during the migration ends the process right after, and the thread's exit handlers
    // then free it while OpenSSL's own clean-up at exit frees it too.
    OPENSSL_thread_stop();
}
