#pragma once

#include "engine/backgroundthread.h"

class ConnectionCheckerWorker;
class DeleteFromServerWorker;
class MailCleanerWorker;
class MessageDecryptorWorker;
class ProfileSynchronizerWorker;
class SearchIndexWorker;

// Maintenance and checks: cleaning, connection tests, decryption retries, account names,
// deletion on the server and filling the search index share this thread and its event loop.
class BackgroundTasksThread : public BackgroundThread
{
    Q_OBJECT

public:
    explicit BackgroundTasksThread(QObject* parent = nullptr);

private:
    MailCleanerWorker* m_mailCleaner = nullptr;
    ConnectionCheckerWorker* m_connectionChecker = nullptr;
    MessageDecryptorWorker* m_messageDecryptor = nullptr;
    ProfileSynchronizerWorker* m_profileSynchronizer = nullptr;
    DeleteFromServerWorker* m_deleteFromServer = nullptr;
    SearchIndexWorker* m_searchIndex = nullptr;
};
