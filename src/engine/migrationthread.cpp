#include "engine/migrationthread.h"

#include "engine/migrationworker.h"

MigrationThread::MigrationThread(QObject* parent)
    : QThread(parent)
{ }

void MigrationThread::run()
{
    auto* worker = new MigrationWorker();
    connect(worker, &MigrationWorker::migrationStarted, this, &MigrationThread::migrationStarted);
    connect(worker, &MigrationWorker::migrationFinished, this, &MigrationThread::migrationFinished);
    connect(worker, &MigrationWorker::rekeyPostponed, this, &MigrationThread::rekeyPostponed);
    connect(worker, &MigrationWorker::dataLocked, this, &MigrationThread::dataLocked);
    connect(worker, &MigrationWorker::updateProgress, this, &MigrationThread::updateProgress);
    // Delivered through the creating thread's loop; a quit that comes before exec() ends it at once.
    connect(worker, &MigrationWorker::finished, this, &QThread::quit);
    worker->start();
    exec();
    delete worker;
}
