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

// Finishes the removal of messages the user removed for good: deletes their
// attachment files and rows. A service account's sent message keeps its row
// until its server has dropped the stored copy (DELETE OUTBOX). Runs for every
// account on a timer and for one account on each MessageDeletedEvent.
class MailCleanerWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCleanInterval = 300000;

    explicit MailCleanerWorker(QObject* parent = nullptr);
    ~MailCleanerWorker() override;

    // Tests shorten the period and the jobs' time-outs.
    void setInterval(int msec) { m_timer.setInterval(msec); }
    void setJobTimeoutLimit(int msec) { m_jobTimeoutLimit = msec; }

public slots:
    void start();
    void stop();
    void onTimerEvent();
    void onMessageDeleted(EventPtr event);
    void cleanProfilesByTimer();
    void cleanProfiles(int profileId);
    void cleanProfilesFromQueue();
    void cleanupInProgress();
    void cleanupMessages(const QStringList& deletedUuids);

private:
    void cleanProfile(int profileId, bool brevantMail);
    void removeDeletedEmailsFiles(int profileId);
    void startOutboxJob(int profileId, const QStringList& uuids);

    DbManager* m_db;
    QTimer m_timer;
    QMap<int, Pop3ProtocolManager*> m_jobs;
    QSet<int> m_waiting;
    QList<SubscriptionManager*> m_subscriptions;
    int m_jobTimeoutLimit = 0;
};
