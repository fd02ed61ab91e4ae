#include "engine/deletefromserverworker.h"

#include "database/dbmanager.h"
#include "engine/pop3jobs.h"
#include "engine/receivedmessagerows.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDateTime>

static Log::Logger l("DeleteFromServerWorker");

DeleteFromServerWorker::DeleteFromServerWorker(QObject* parent)
    : QObject(parent)
    , m_db(new DbManager())
{
    m_timer.setInterval(kTimerInterval);
    connect(&m_timer, &QTimer::timeout, this, &DeleteFromServerWorker::onTimerEvent);
}

DeleteFromServerWorker::~DeleteFromServerWorker()
{
    stop();
    delete m_db;
}

void DeleteFromServerWorker::start()
{
    m_timer.start();
    if (SubscriptionManager* subscription = EventBus::instance()->subscribe<DeleteFromServerEvent>(
            this, SLOT(onDeleteFromServerRequested(EventPtr)))) {
        m_subscriptions << subscription;
    }
    // What an earlier run was asked for and did not finish; queued, so the thread's other workers start first.
    QTimer::singleShot(0, this, [this] { deletePending(0); });
}

void DeleteFromServerWorker::stop()
{
    m_timer.stop();
    Pop3Jobs::unsubscribe(&m_subscriptions);
}

void DeleteFromServerWorker::onTimerEvent()
{
    // Deletions by age run on requests only; recorded ones are asked for again until done.
    deletePending(0);
}

void DeleteFromServerWorker::deletePending(int profileId)
{
    const QString signature = QStringLiteral("void DeleteFromServerWorker::deletePending(int)");
    bool ok = false;
    const QList<Profile> profiles = Pop3Jobs::accounts(m_db, profileId, signature, &ok);
    if (!ok) {
        return;
    }
    for (const Profile& profile : qAsConst(profiles)) {
        if (m_jobs.contains(profile.id())) {
            continue;
        }
        const QStringList uuids = m_db->pendingServerDeletions(profile.id(), &ok);
        if (!ok) {
            l.error(this) << signature << "Cannot read the server deletions still to do of profile:" << profile.id();
        } else if (!uuids.isEmpty()) {
            startJob(profile.id(), uuids);
        }
    }
}

void DeleteFromServerWorker::onDeleteFromServerRequested(EventPtr event)
{
    const auto request = event.objectCast<DeleteFromServerEvent>();
    if (!request) {
        return;
    }
    if (request->profileId() > 0) {
        m_waiting.insert(request->profileId());
    }
    deleteFromServer(request->profileId(), request->emailIdList());
}

void DeleteFromServerWorker::deleteFromServer(int profileId, QList<int> emailIdList)
{
    bool ok = false;
    const QList<Profile> profiles = Pop3Jobs::accounts(
        m_db, profileId, QStringLiteral("void DeleteFromServerWorker::deleteFromServer(int, QList<int>)"), &ok);
    if (!ok) {
        return;
    }
    for (const Profile& profile : qAsConst(profiles)) {
        // A request for an account whose job runs is passed over, not kept.
        if (m_jobs.contains(profile.id())) {
            continue;
        }
        m_waiting.remove(profile.id());
        const QStringList uuids = uuidsToDelete(profile.id(), emailIdList, &ok);
        if (ok && !uuids.isEmpty()) {
            startJob(profile.id(), uuids);
        }
    }
}

QStringList DeleteFromServerWorker::uuidsToDelete(int profileId, const QList<int>& emailIdList, bool* ok)
{
    const QString signature = QStringLiteral("void DeleteFromServerWorker::deleteFromServer(int, QList<int>)");
    const OtherSettings settings = m_db->otherSettings(profileId, ok);
    if (!*ok) {
        l.error(this) << signature << "Can't get Other Settings from db";
        return {};
    }
    // Ids not to ask for (again): those taken already, and the only copies of messages.
    QSet<QString> leftOut;
    // Those recorded for the account go along with any request.
    QStringList uuids = m_db->pendingServerDeletions(profileId, ok);
    if (!*ok) {
        l.error(this) << signature << "Cannot read the server deletions still to do of profile:" << profileId;
        return {};
    }
    if (emailIdList.isEmpty()) {
        if (settings.isDeleteAfterActive()) {
            const QDateTime cutOff = QDateTime::currentDateTimeUtc().addDays(-settings.deleteAfterDays());
            uuids << m_db->uuidsListOlderThan(cutOff, profileId, ok);
            if (!*ok) {
                l.error(this) << signature << "Cannot get UUIDs list from db for profile:" << profileId;
                return {};
            }
            // A message waiting for a decryption whose kept file is gone has its only copy on the server.
            const QList<Uuid> waiting = m_db->decryptFailedUuidsList(profileId, ok);
            if (!*ok) {
                l.error(this) << signature << "Cannot read the messages kept for decryption of profile:" << profileId;
                return {};
            }
            for (const Uuid& row : waiting) {
                if (ReceivedMessageRows::keptFilePath(profileId, row.mimeFile()).isEmpty()) {
                    leftOut.insert(row.uuid());
                }
            }
        }
    } else if (settings.isDeleteTrashedActive()) {
        // An emptied Trash hands on thousands: read together, not one statement each.
        bool read = false;
        uuids << m_db->serverIdsOfMessages(profileId, emailIdList, &read);
        if (!read) {
            l.error(this) << signature << "Cannot read the server ids of messages of profile" << profileId;
        }
    }
    // An imported message's id names a message of another server.
    QStringList own;
    for (const QString& id : qAsConst(uuids)) {
        if (Uuid::isOwnServerId(id) && !leftOut.contains(id)) {
            leftOut.insert(id);
            own << id;
        }
    }
    return own;
}

void DeleteFromServerWorker::startJob(int profileId, const QStringList& uuids)
{
    // A commit returns before the disk has it: the server's copy goes only once what was stored
    // of these messages (rows and files) is on the disk.
    if (!FileUtils::syncFileSystem(brevantDataDirPath())) {
        l.error(this) << "void DeleteFromServerWorker::deleteFromServer(int, QList<int>)"
                      << "cannot write the stored data to the disk; nothing is deleted from the server";
        return;
    }
    Pop3ProtocolManager* job = Pop3Jobs::create(m_db, profileId, Pop3ProtocolManager::DeleteFromServer,
        m_jobTimeoutLimit, QStringLiteral("void DeleteFromServerWorker::deleteFromServer(int, QList<int>)"));
    if (!job) {
        return;
    }
    job->setDeleteUidList(uuids);
    connect(job, &Pop3ProtocolManager::uidsDeletedFromServer, this, &DeleteFromServerWorker::processDeletedUids);
    connect(job, &Pop3ProtocolManager::uidsListedForSeveral, this, &DeleteFromServerWorker::processListedForSeveral);
    connect(job, &ProtocolManager::disconnected, this, &DeleteFromServerWorker::cleanupInProgress);
    connect(job, &ProtocolManager::error, this, &DeleteFromServerWorker::cleanupInProgress);
    // Recorded before it starts: a job may report its end from start() itself.
    m_jobs.insert(profileId, job);
    m_jobUuids.insert(profileId, uuids);
    job->start();
}

void DeleteFromServerWorker::processDeletedUids(const QStringList& uidsList)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (!job) {
        return;
    }
    // Server ids repeat across accounts: only the job's own account's rows are marked, those of
    // messages still stored. One write for all: a large deletion holds the file once.
    if (!m_db->setDeletedFromServer(job->profileId(), uidsList)) {
        l.error(this) << "void DeleteFromServerWorker::processDeletedUids(const QStringList &)"
                      << "Cannot edit Uuid in db";
    }
}

void DeleteFromServerWorker::processListedForSeveral(const QStringList& uids)
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    // Remembered: once one of those messages is gone, a later listing names the id once, and
    // not for the message the client stored.
    if (job && !m_db->setListedForSeveral(job->profileId(), uids)) {
        l.error(this) << "void DeleteFromServerWorker::processListedForSeveral(const QStringList &)"
                      << "Cannot mark the server ids listed for several messages of profile" << job->profileId();
    }
}

void DeleteFromServerWorker::cleanupInProgress()
{
    auto* job = qobject_cast<Pop3ProtocolManager*>(sender());
    if (job && m_jobs.value(job->profileId()) == job) {
        const QStringList uuids = m_jobUuids.take(job->profileId());
        // Asked for to the end: deleted, refused or no longer there, the server has its answer.
        // After a failure the records stay for the next pass.
        if (job->isSessionEnded() && job->errorMessage().isEmpty()
            && !m_db->clearPendingServerDeletions(job->profileId(), uuids)) {
            l.error(this) << "void DeleteFromServerWorker::cleanupInProgress()"
                          << "Cannot clear the server deletions done of profile:" << job->profileId();
        }
    }
    Pop3Jobs::release(sender(), &m_jobs);
}
