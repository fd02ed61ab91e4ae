/*
 * Moves received messages from the receiving thread to the database through a bounded queue and a
 * thread of its own. hand() takes a place from m_free, queues the message under m_lock and signals
 * m_queued; run() waits for that signal, stores the head of the queue, takes it off and gives the
 * place back. The lock covers the queue and m_stopping but is not held while a message is stored.
 * store() chooses between an ordinary message, a placeholder and a failure, and that choice also
 * decides which files are removed.
 */
#include "engine/receivedmessagestore.h"

#include "database/dbmanager.h"
#include "database/email.h"
#include "database/uuid.h"
#include "engine/accountremovals.h"
#include "engine/mailreceiverworker.h"
#include "engine/progressreport.h"
#include "engine/receivedmessagerows.h"
#include "share/tools/log/logger.h"

#include <QFile>

#include <openssl/crypto.h>

namespace {
Log::Logger l("ReceivedMessageStore");

// Called only after the rows are committed, so the id reported belongs to a stored message; a
// failure is reported with id 0 instead.
void publishStored(int profileId, int emailId)
{
    ProgressReport::publish(profileId, emailId, Progress::ProgressFinished, Progress::Incoming);
}

void removeMessageFiles(const ReceivedMessage& received)
{
    for (const QString& path : received.messageFiles) {
        QFile::remove(path);
    }
}
} // namespace

// Atomic because it is set by one thread and read on the store thread.
std::atomic<ReceivedMessageStore::CommittedHook> ReceivedMessageStore::s_committedHook { nullptr };

void ReceivedMessageStore::setCommittedHook(CommittedHook hook)
{
    s_committedHook = hook;
}

ReceivedMessageStore::ReceivedMessageStore(QObject* parent)
    : QThread(parent)
{ }

ReceivedMessageStore::~ReceivedMessageStore()
{
    // Joined before the members go: run() uses the queue, the lock and both semaphores, and a
    // QThread must not be destroyed while it runs.
    stop();
}

void ReceivedMessageStore::hand(const ReceivedMessage& message)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_stopping) {
            locker.unlock();
            removeFiles(message);
            return;
        }
    }
    if (!isRunning()) {
        start();
    }
    // Waits without holding m_lock, since run() needs that lock to take a message off before it
    // frees a place. With kWaiting at 4, one message being stored and three behind it use up the
    // places, and a fifth call blocks here until the first is finished.
    m_free.acquire();
    {
        QMutexLocker locker(&m_lock);
        m_waiting.enqueue(message);
    }
    // Released only after the message is in the queue, so run() finds a head whenever it wakes
    // without a stop.
    m_queued.release();
}

void ReceivedMessageStore::stop()
{
    {
        QMutexLocker locker(&m_lock);
        m_stopping = true;
    }
    // Wakes a store thread that sleeps on an empty queue. This release has no message behind it,
    // which is why run() looks at m_stopping before it reads the head.
    m_queued.release();
    wait();
    // The store thread has ended, so it no longer shares the queue with this loop.
    for (const ReceivedMessage& left : qAsConst(m_waiting)) {
        removeFiles(left);
    }
    // Emptied so that a second stop(), such as the destructor's after an explicit one, finds no
    // files to remove again.
    m_waiting.clear();
}

void ReceivedMessageStore::run()
{
    // Local to run(), so the connection is opened, used and closed on the store thread.
    DbManager db;
    for (;;) {
        m_queued.acquire();
        ReceivedMessage next;
        {
            QMutexLocker locker(&m_lock);
            if (m_stopping) {
                break;
            }
            // Taken off the queue only once stored: the place stays counted until then.
            next = m_waiting.head();
        }
        store(&db, next);
        {
            QMutexLocker locker(&m_lock);
            m_waiting.dequeue();
        }
        m_free.release();
        // Emitted whatever store() did, even for a message dropped with its account, so it does
        // not signal success.
        emit done(next.message.profileId());
    }
    // The thread's OpenSSL state goes with it, as on the engine's other threads.
    OPENSSL_thread_stop();
}

void ReceivedMessageStore::store(DbManager* db, const ReceivedMessage& received)
{
    const MimeMessage& message = received.message;
    if (AccountRemovals::isRemoving(message.profileId())) {
        // Its account goes: nothing of the message is kept, and nobody is told.
        removeFiles(received);
        return;
    }
    bool stored = false;
    // A message marked as failed skips the database and takes the same path as a failed store,
    // which keeps its error report in the order of arrival.
    if (!received.failed) {
        stored = message.isDecryptFailed() ? saveDecryptFailedMessage(db, received) : saveMessage(db, received);
    }
    if (!stored) {
        // No server id was recorded: the next fetch retrieves the message again.
        removeFiles(received);
        ProgressReport::publish(message.profileId(), 0, Progress::ProgressError, Progress::Incoming,
            MailReceiverWorker::tr("A received message could not be stored; it is fetched again next time."));
    } else if (!message.isDecryptFailed()) {
        // Read once into a local, so the pointer tested is the one called even if the hook is
        // changed meanwhile.
        if (const CommittedHook hook = s_committedHook) {
            hook();
        }
        // A kill before this leaves the files to the next start (ReceivedFileSweep).
        removeMessageFiles(received);
    }
}

Uuid ReceivedMessageStore::serverIdRow(const ReceivedMessage& received)
{
    const MimeMessage& message = received.message;
    // Only a message that failed to decrypt has its file name recorded; through it the kept file
    // is found again.
    Uuid row = message.isDecryptFailed()
        ? ReceivedMessageRows::serverIdRow(message.profileId(), message.uuid(), true, message.mimeFileName())
        : ReceivedMessageRows::serverIdRow(message.profileId(), message.uuid());
    row.setListedForSeveral(received.listedForSeveral);
    return row;
}

bool ReceivedMessageStore::saveMessage(DbManager* db, const ReceivedMessage& received)
{
    const MimeMessage& message = received.message;
    Email email;
    email.setProfileId(message.profileId());
    ReceivedMessageRows::fillEmail(&email, message);
    email.setType(Inbox);
    // Spam is a flag beside the Inbox type, set when either the message itself or the block list
    // says so.
    email.setSpam(message.isSpam() || ReceivedMessageRows::isBlockedSender(db, message));
    if (!ReceivedMessageRows::store(
            db, &email, message, serverIdRow(received), ReceivedMessageRows::addressStrings(message))) {
        l.error(nullptr) << "Failed to store a received message";
        return false;
    }
    publishStored(message.profileId(), email.id());
    return true;
}

bool ReceivedMessageStore::saveDecryptFailedMessage(DbManager* db, const ReceivedMessage& received)
{
    const MimeMessage& message = received.message;
    const int profileId = message.profileId();
    Email email;
    email.setProfileId(profileId);
    email.setFromAddress(MailReceiverWorker::tr("unknown"));
    email.setSubject(MailReceiverWorker::tr("***Email decryption failed!***"));
    email.setEmailText(MailReceiverWorker::tr(
        "This email can't be decrypted with current private key. Please, check your key or import new key."));
    // The two dates are the only values taken from the message itself; sender, subject and text
    // are fixed wording.
    email.setSendingDate(message.sentDate());
    email.setReceivedDate(message.receivedDate());
    // An otherwise empty message stands in for the real one, so store() writes a single recipient
    // row and no attachment rows. The empty collect list keeps the address book unchanged.
    MimeMessage placeholder;
    placeholder.setToAddresses({ received.accountEmail });
    if (!ReceivedMessageRows::store(db, &email, placeholder, serverIdRow(received), QStringList())) {
        l.error(nullptr) << "Failed to store the placeholder of a message that cannot be decrypted";
        return false;
    }
    publishStored(profileId, email.id());
    return true;
}

void ReceivedMessageStore::removeFiles(const ReceivedMessage& received)
{
    ReceivedMessageRows::removeAttachmentFiles(received.message);
    removeMessageFiles(received);
}
