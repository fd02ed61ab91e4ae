#pragma once

#include "database/connectionsettings.h"
#include "protocols/protocolmanager.h"
#include "share/bus/eventbase.h"

#include <QList>
#include <QObject>
#include <QSet>

class SubscriptionManager;

// Tests one server setting on request (the settings travel in the event, so an account need
// not exist yet): connects, logs in and answers with exactly one result per test.
class ConnectionCheckerWorker : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionCheckerWorker(QObject* parent = nullptr);
    ~ConnectionCheckerWorker() override;

    void checkConnection(ConnectionSettings settings);

    // An upper bound in milliseconds for the jobs' own time-outs; 0 leaves them. Tests use it.
    void setTimeoutLimit(int msec) { m_timeoutLimit = msec; }

public slots:
    void start();
    void stop();
    void onConnectionChecked(EventPtr event);
    // Gives up every test under way: each job goes at once, with its connection, and its test
    // answers CommandAborted (the window counts the answers it is owed).
    void onStopConnectionChecked(EventPtr event);
    void connectionCheckedOk();
    void connectionCheckedError(ProtocolManager::ProtocolError error);

private:
    // Publishes the test's one result and lets the job go: later reports of it reach nobody.
    // A stopped test's job is deleted at once, which closes its connection.
    void finishTest(ProtocolManager* job, ProtocolManager::ProtocolError error, bool stopped = false);
    static void publishResult(
        ProtocolManager::ProtocolError error, ConnectionSettings::Direction direction, const QString& message);

    QList<SubscriptionManager*> m_subscriptions;
    QSet<ProtocolManager*> m_jobs;
    int m_timeoutLimit = 0;
};
