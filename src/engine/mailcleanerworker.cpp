/*
 * Removes the files and rows of messages deleted for good, account by account, and sweeps leftover
 * stored files in small steps. The timer, a deletion event, the first run and the end of a server
 * job all lead to cleanProfiles(), which passes over an account whose job still runs. For service
 * accounts a sent message first goes through such a job, and its row is removed when the server's
 * ids come back. m_jobs holds the running job of an account, and m_waiting the accounts to look at
 * again when a job ends.
 */
#include "engine/mailcleanerworker.h"

#include "database/dbmanager.h"
#include "engine/pop3jobs.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagedeletedevent.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"
#include "share/tools/tempfolders.h"
#include "utils.h"

static Log::Logger l("MailCleanerWorker");

MailCleanerWorker::MailCleanerWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager())
{
    m_timer.setInterval(kCleanInterval);
    connect(&m_timer, &QTimer::timeout, this, &MailCleanerWorker::onTimerEvent);
    // With an interval of 0 the timer fires once per turn of the event loop, so events are handled
    // between two steps of the sweep.
    m_sweepTimer.setInterval(0);
    connect(&m_sweepTimer, &QTimer::timeout, this, &MailCleanerWorker::sweepStep);
}

MailCleanerWorker::~MailCleanerWorker()
{
    stop();
    delete m_db;
}

void MailCleanerWorker::start()
{
    m_timer.start();
    if (SubscriptionManager* subscription
        = EventBus::instance()->subscribe<MessageDeletedEvent>(this, SLOT(onMessageDeleted(EventPtr)))) {
        m_subscriptions << subscription;
    }
    // stop() halts only the timer of a sweep and keeps its state, so a later start() goes on where
    // it stood.
    if (m_sweep) {
        m_sweepTimer.start();
    }
    // Queued: the thread's other workers start first.
    if (!m_firstRunQueued) {
        m_firstRunQueued = true;
        QTimer::singleShot(0, this, &MailCleanerWorker::cleanEarlierRuns);
    }
}

void MailCleanerWorker::stop()
{
    m_timer.stop();
    m_sweepTimer.stop();
    Pop3Jobs::unsubscribe(&m_subscriptions);
}

void MailCleanerWorker::onTimerEvent()
{
    cleanProfilesByTimer();
    // A sweep that failed is repeated here and not at once, so a lasting failure costs one attempt
    // per timed pass.
    if (m_sweepAgain && !m_sweep) {
        m_sweepAgain = false;
        m_sweep = std::make_unique<StoredFileSweep>(m_db, StoredFileSweep::runStart());
        m_sweepTimer.start();
    }
}

void MailCleanerWorker::cleanEarlierRuns()
{
    // The user's decrypted data, in the open, since a crash skipped their removal at the quit.
    TempFolders::removeOlderThan(StoredFileSweep::runStart());
    // Messages removed for good whose clean-up a quit cut off.
    cleanProfiles(0);
    m_sweep = std::make_unique<StoredFileSweep>(m_db, StoredFileSweep::runStart());
    m_sweepTimer.start();
}

void MailCleanerWorker::sweepStep()
{
    // step() returns true while there is more to do; the timer then calls again.
    if (!m_sweep || m_sweep->step()) {
        return;
    }
    m_sweepTimer.stop();
    // The result has to be read before reset() destroys the sweep.
    m_sweepAgain = m_sweep->failed();
    m_sweep.reset();
    // Repeated sweeps end here too, but the signal is sent just once, and even if the first sweep
    // failed.
    if (!m_firstRunDone) {
        m_firstRunDone = true;
        emit earlierRunsCleaned();
    }
}

void MailCleanerWorker::onMessageDeleted(EventPtr event)
{
    const auto deleted = event.objectCast<MessageDeletedEvent>();
    if (!deleted) {
        return;
    }
    if (deleted->profileId() > 0) {
        // Noted before the clean-up, so the account stays in the queue if reading it fails or its
        // job is still running. An id of 0 stands for all accounts and is not queued.
        m_waiting.insert(deleted->profileId());
    }
    cleanProfiles(deleted->profileId());
}

void MailCleanerWorker::cleanProfilesByTimer()
{
    cleanProfiles(0);
}

void MailCleanerWorker::cleanProfiles(int profileId)
{
    bool ok = false;
    const QList<Profile> profiles
        = Pop3Jobs::accounts(m_db, profileId, QStringLiteral("void MailCleanerWorker::cleanProfiles(int)"), &ok);
    // On a failed read the list says nothing about the account, so m_waiting is left as it is.
    if (!ok) {
        return;
    }
    if (profiles.isEmpty()) {
        // The account is gone: nothing of it is left to clean.
        m_waiting.remove(profileId);
    }
    for (const Profile& profile : qAsConst(profiles)) {
        // A running job's account stays waiting and is cleaned when the job ends.
        if (m_jobs.contains(profile.id())) {
            continue;
        }
        m_waiting.remove(profile.id());
        cleanProfile(profile.id(), profile.isBrevantMail());
    }
}

void MailCleanerWorker::cleanProfile(int profileId, bool brevantMail)
{
    const QString signature = QStringLiteral("void MailCleanerWorker::cleanProfiles(int)");
    // Files go before rows, because the stored paths are looked up through the removed messages
    // and could not be found once the rows are gone.
    removeDeletedEmailsFiles(profileId);

    bool ok = false;
    const QList<Email> removed = m_db->removedEmails(profileId, &ok);
    if (!ok || removed.isEmpty()) {
        return;
    }
    if (!brevantMail) {
        if (!m_db->removeEmails(removed)) {
            l.error(this) << signature << "Cannot remove emails";
        }
        return;
    }
    // A sent message's stored copy on the server goes first; its row waits for that.
    QList<Email> immediate;
    QStringList outbox;
    for (const Email& email : removed) {
        // Given a sent message with id "u1", a sent one without an id and a message of another
        // type, only "u1" goes to the server; the other two rows are removed at once. Without an
        // id there is nothing the server could be asked to delete.
        if (email.type() == Sent && !email.uuid().isEmpty()) {
            outbox << email.uuid();
        } else {
            immediate << email;
        }
    }
    if (!immediate.isEmpty() && !m_db->removeEmails(immediate)) {
        l.error(this) << signature << "Cannot remove emails";
    }
    if (!outbox.isEmpty()) {
        startOutboxJob(profileId, outbox);
    }
}

void MailCleanerWorker::removeDeletedEmailsFiles(int profileId)
{
    const QString signature = QStringLiteral("void MailCleanerWorker::removeDeletedEmailsFiles(int)");
    bool ok = false;
    const QList<Attachment> attachments = m_db->deletedEmailsAttachmentsList(profileId, &ok);
    if (!ok) {
        l.error(this) << signature << "Cannot get attachments of removed emails of profile" << profileId;
        return;
    }
    for (const Attachment& attachment : attachments) {
        // Only files of the stored-file tree are ever deleted: a row naming
        // anything else (an absolute path, "..") is refused.
        if (!isStoredFileRelativePath(attachment.relativeFilePath())) {
            l.error(this) << signature << "refused a stored path outside the stored-file tree, attachment"
                          << attachment.id();
            continue;
        }
        // A file a compose window still copies from goes when that window lets go of it.
        if (!HeldFiles::remove(getAttachmentAbsolutePath(attachment.relativeFilePath()))) {
            l.error(this) << signature << "Cannot remove file" << attachment.relativeFilePath();
        }
    }
}

void MailCleanerWorker::startOutboxJob(int profileId, const QStringList& uuids)
{
    Pop3ProtocolManager* job = Pop3Jobs::create(m_db, profileId, Pop3ProtocolManager::DeleteOutbox,
        m_jobTimeoutLimit, QStringLiteral("void MailCleanerWorker::cleanProfiles(int)"));
    // Without a job nothing is entered in m_jobs, so the account is not blocked and a later pass
    // tries again.
    if (!job) {
        return;
    }
    job->setDeleteUidList(uuids);
    // The slots find their job through sender(), so they work only when called by a job's signal.
    connect(job, &Pop3ProtocolManager::removeUids, this, &MailCleanerWorker::cleanupMessages);
    connect(job, &ProtocolManager::disconnected, this, &MailCleanerWorker::cleanupInProgress);
    connect(job, &ProtocolManager::error, this, &MailCleanerWorker::cleanupInProgress);
    // Recorded before it starts: a job may report its end from start() itself.
    m_jobs.insert(profileId, job);
    job->start();
}

void MailCleanerWorker::cleanupInProgress()
{
    // Continues only when release() has given up a job of m_jobs; the account is then free for the
    // queue.
    if (!Pop3Jobs::release(sender(), &m_jobs)) {
        return;
    }
    cleanProfilesFromQueue();
}

void MailCleanerWorker::cleanProfilesFromQueue()
{
    // Works on a copy, because cleanProfiles() removes ids from m_waiting during the loop.
    const QSet<int> waiting = m_waiting;
    for (int profileId : waiting) {
        cleanProfiles(profileId);
    }
}

void MailCleanerWorker::cleanupMessages(const QStringList& deletedUuids)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    // Only ids the job reported lose their rows; a message the server did not delete keeps its row
    // for a later pass.
    if (!m_db->removeEmailsByUuids(job->profileId(), deletedUuids)) {
        l.error(this) << "void MailCleanerWorker::cleanupMessages(const QStringList &)"
                      << "Cannot remove emails of profile" << job->profileId();
    }
}
