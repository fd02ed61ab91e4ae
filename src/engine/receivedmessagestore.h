#pragma once

#include "mime/mimemessage.h"

#include <QMutex>
#include <QQueue>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class DbManager;
class Uuid;

// A message the receiving thread has built, with everything its store needs: nothing of that
// thread's objects is read on the store thread.
struct ReceivedMessage
{
    MimeMessage message;
    // The received file and its decrypted copy: removed once the message is stored (a placeholder
    // keeps its received file for a later decryption) or when it is not stored.
    QStringList messageFiles;
    // The account's own address, the recipient of a placeholder.
    QString accountEmail;
    // Not to be stored (its file could not be read, or the account of its placeholder): logged on
    // the receiving thread, reported in its turn.
    bool failed = false;
    // Its server id was listed for other messages too: its row says so (Uuid::isListedForSeveral).
    bool listedForSeveral = false;
};

// Stores received messages on a thread of its own, with its own database connection, while the
// receiving thread goes on retrieving and splitting the next ones. Messages are stored one at a
// time in the order handed over, each with its server id in one transaction. At most kWaiting
// messages are handed over and not yet stored: hand() waits for a free place, while the store
// thread never waits for the receiving one. Stopping lets the message being stored finish and
// drops those still waiting, with their files: their server ids are not recorded, so the next
// fetch brings them again. The messages of an account being removed (AccountRemovals) are
// dropped with their files too.
class ReceivedMessageStore : public QThread
{
    Q_OBJECT

public:
    static constexpr int kWaiting = 4;

    explicit ReceivedMessageStore(QObject* parent = nullptr);
    ~ReceivedMessageStore() override;

    // From one thread, the receiving one; starts the store thread with the first message.
    void hand(const ReceivedMessage& message);
    // Joins the store thread; nothing is stored after it.
    void stop();

    // For tests: runs on the store thread between a message's commit and the removal of its
    // received file, where a kill leaves that file behind for the next start to sweep.
    using CommittedHook = void (*)();
    static void setCommittedHook(CommittedHook hook);

signals:
    // Emitted on the store thread once the message of the account is stored, or has failed.
    void done(int profileId);

protected:
    void run() override;

private:
    // The message's rows, its progress report and what is left of its files.
    static void store(DbManager* db, const ReceivedMessage& received);
    static bool saveMessage(DbManager* db, const ReceivedMessage& received);
    static bool saveDecryptFailedMessage(DbManager* db, const ReceivedMessage& received);
    // The server id row of the message, downloaded now.
    static Uuid serverIdRow(const ReceivedMessage& received);
    // For a message not stored: nothing refers to its files.
    static void removeFiles(const ReceivedMessage& received);

    QMutex m_lock;
    QQueue<ReceivedMessage> m_waiting;
    bool m_stopping = false;
    QSemaphore m_free { kWaiting };
    QSemaphore m_queued;
    static std::atomic<CommittedHook> s_committedHook;
};
