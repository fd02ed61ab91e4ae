/*
 * Registers the five upkeep workers in their start order and passes on the cleaner's report that
 * its first run ended. The worker pointers are still null in the constructor, so that connection
 * waits for workersStarted.
 */
#include "engine/backgroundtasksthread.h"

#include "engine/connectioncheckerworker.h"
#include "engine/deletefromserverworker.h"
#include "engine/mailcleanerworker.h"
#include "engine/messagedecryptorworker.h"
#include "engine/profilesynchronizerworker.h"

BackgroundTasksThread::BackgroundTasksThread(QObject* parent)
    : BackgroundThread(parent)
{
    addWorker(&m_mailCleaner);
    addWorker(&m_connectionChecker);
    addWorker(&m_messageDecryptor);
    addWorker(&m_profileSynchronizer);
    addWorker(&m_deleteFromServer);
    // Run on this thread once the workers exist, before the cleaner's first run (queued at its start).
    connect(
        this, &BackgroundThread::workersStarted, this,
        [this] {
            connect(
                m_mailCleaner, &MailCleanerWorker::earlierRunsCleaned, this,
                [this] {
                    // Set before the signal, so a receiver that asks isEarlierRunsCleaned()
                    // already gets true.
                    m_earlierRunsCleaned = true;
                    emit earlierRunsCleaned();
                },
                Qt::DirectConnection);
        },
        Qt::DirectConnection);
}
