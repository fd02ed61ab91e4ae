#pragma once

#include "engine/storedfilesweep.h"
#include "share/bus/eventbase.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class DbManager;
class Pop3ProtocolManager;
class SubscriptionManager;

// Finishes the removal of messages the user removed for good: deletes their
// attachment files and rows. A service account's sent message keeps its row
// until its server has dropped the stored copy (DELETE OUTBOX). Runs for every
// account on a timer and for one account on each MessageDeletedEvent.
//
// Its first run, once started, finishes what an earlier run left: the decrypted copies opened
// for the user, the removals a quit cut off, and (a step at a time) the stored files that no row
// names (StoredFileSweep).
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

signals:
    // The first run has ended (the sweep of the stored files included).
    void earlierRunsCleaned();

private:
    void cleanEarlierRuns();
    void sweepStep();
    void cleanProfile(int profileId, bool brevantMail);
    void removeDeletedEmailsFiles(int profileId);
    void startOutboxJob(int profileId, const QStringList& uuids);

    DbManager* m_db;
    QTimer m_timer;
    QMap<int, Pop3ProtocolManager*> m_jobs;
    QSet<int> m_waiting;
    QList<SubscriptionManager*> m_subscriptions;
    int m_jobTimeoutLimit = 0;
    bool m_firstRunQueued = false;
    bool m_firstRunDone = false;
    // The sweep under way, a step per turn of the thread's event loop; one that failed is run
    // again by the next timed pass.
    std::unique_ptr<StoredFileSweep> m_sweep;
    QTimer m_sweepTimer;
    bool m_sweepAgain = false;
};
