#include "engine/backgroundthread.h"

BackgroundThread::BackgroundThread(QObject* parent)
    : QThread(parent)
{
}

void BackgroundThread::run()
{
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
}
