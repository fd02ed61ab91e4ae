/*
 * Registers the mail receiver, which run() later creates on this thread.
 */
#include "engine/backgroundpop3tasksthread.h"

#include "engine/mailreceiverworker.h"

BackgroundPop3TasksThread::BackgroundPop3TasksThread(QObject* parent)
    : BackgroundThread(parent)
{
    addWorker(&m_mailReceiver);
}
