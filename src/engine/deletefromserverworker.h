#pragma once

#include "share/bus/eventbase.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class DbManager;
class Pop3ProtocolManager;
class SubscriptionManager;

// Deletes an account's messages on its POP3 server as its clean-up settings
// say: those downloaded more than the set number of days ago (a request
// without message ids), or the given messages deleted for good from the
// Trash. Marks the server ids the server deleted in the account's rows.
//
// The server copies of an emptied Trash are also recorded in the store
// (DbManager::pendingServerDeletions) until a job has asked the server for them:
// every pass for an account takes them along, and they are asked for at start and
// on each timed pass too, so a quit, a crash or an unreachable server skips none.
class DeleteFromServerWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimerInterval = 300000;

    explicit DeleteFromServerWorker(QObject* parent = nullptr);
    ~DeleteFromServerWorker() override;

    // Tests cap the jobs' time-outs.
    void setJobTimeoutLimit(int msec) { m_jobTimeoutLimit = msec; }

public slots:
    void start();
    void stop();
    void onTimerEvent();
    void onDeleteFromServerRequested(EventPtr event);
    void processDeletedUids(const QStringList& uidsList);
    void processListedForSeveral(const QStringList& uids);
    void deleteFromServer(int profileId, QList<int> emailIdList);
    // The recorded server deletions of the account, or of every account for 0.
    void deletePending(int profileId);
    void cleanupInProgress();

private:
    QStringList uuidsToDelete(int profileId, const QList<int>& emailIdList, bool* ok);
    void startJob(int profileId, const QStringList& uuids);
    // The ids of each running job, whose records go when it ends normally.
    QMap<int, QStringList> m_jobUuids;

    DbManager* m_db;
    QTimer m_timer;
    QMap<int, Pop3ProtocolManager*> m_jobs;
    QSet<int> m_waiting;
    QList<SubscriptionManager*> m_subscriptions;
    int m_jobTimeoutLimit = 0;
};
