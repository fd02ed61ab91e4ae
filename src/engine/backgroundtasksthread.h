#pragma once

#include "engine/backgroundthread.h"

#include <atomic>

class ConnectionCheckerWorker;
class DeleteFromServerWorker;
class MailCleanerWorker;
class MessageDecryptorWorker;
class ProfileSynchronizerWorker;

// Maintenance and checks: cleaning, connection tests, decryption retries, account names and
// deletion on the server share this thread and its event loop.
class BackgroundTasksThread : public BackgroundThread
{
    Q_OBJECT

public:
    explicit BackgroundTasksThread(QObject* parent = nullptr);

    // Whether the cleaner's first run has ended (what earlier runs left is gone); any thread.
    bool isEarlierRunsCleaned() const { return m_earlierRunsCleaned; }

signals:
    // Emitted once, on this thread, when the cleaner's first run has ended.
    void earlierRunsCleaned();

private:
    std::atomic<bool> m_earlierRunsCleaned { false };
    MailCleanerWorker* m_mailCleaner = nullptr;
    ConnectionCheckerWorker* m_connectionChecker = nullptr;
    MessageDecryptorWorker* m_messageDecryptor = nullptr;
    ProfileSynchronizerWorker* m_profileSynchronizer = nullptr;
    DeleteFromServerWorker* m_deleteFromServer = nullptr;
};
