#include "engine/backgroundtasksthread.h"

#include "engine/connectioncheckerworker.h"
#include "engine/deletefromserverworker.h"
#include "engine/mailcleanerworker.h"
#include "engine/messagedecryptorworker.h"
#include "engine/profilesynchronizerworker.h"
#include "engine/searchindexworker.h"

BackgroundTasksThread::BackgroundTasksThread(QObject* parent)
    : BackgroundThread(parent)
{
    addWorker(&m_mailCleaner);
    addWorker(&m_connectionChecker);
    addWorker(&m_messageDecryptor);
    addWorker(&m_profileSynchronizer);
    addWorker(&m_deleteFromServer);
    addWorker(&m_searchIndex);
}
