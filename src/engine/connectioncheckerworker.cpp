/*
 * Runs connection tests asked for over the event bus and publishes each outcome there. A request
 * becomes a POP3 or SMTP job, held in m_jobs while it runs, so several tests can be under way
 * together. Login, error, disconnection and a stop request all lead to finishTest(), which cuts
 * the job's signals before it publishes, so one test gives one result.
 */
#include "engine/connectioncheckerworker.h"

#include "protocols/pop3protocolmanager.h"
#include "protocols/smtpprotocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/stopconnectioncheckedevent.h"
#include "share/tools/log/logger.h"

namespace {
Log::Logger l("ConnectionCheckerWorker");
}

ConnectionCheckerWorker::ConnectionCheckerWorker(QObject* parent)
    : QObject(parent)
{ }

ConnectionCheckerWorker::~ConnectionCheckerWorker()
{
    stop();
}

void ConnectionCheckerWorker::start()
{
    m_subscriptions << EventBus::instance()->subscribe<ConnectionCheckedEvent>(
        this, SLOT(onConnectionChecked(EventPtr)));
    m_subscriptions << EventBus::instance()->subscribe<StopConnectionCheckedEvent>(
        this, SLOT(onStopConnectionChecked(EventPtr)));
}

void ConnectionCheckerWorker::stop()
{
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        if (subscription) {
            subscription->unsubscribe();
        }
    }
    // Emptied so that a second call, such as the destructor's after an explicit stop(), finds
    // nothing to unsubscribe.
    m_subscriptions.clear();
}

void ConnectionCheckerWorker::onConnectionChecked(EventPtr event)
{
    const QSharedPointer<ConnectionCheckedEvent> request = event.objectCast<ConnectionCheckedEvent>();
    if (request) {
        checkConnection(request->connectionSettings());
    }
}

void ConnectionCheckerWorker::onStopConnectionChecked(EventPtr)
{
    // A copy, because finishTest() removes each job from m_jobs while the loop runs.
    const QSet<ProtocolManager*> jobs = m_jobs;
    for (ProtocolManager* job : jobs) {
        l.debug(this) << "test stopped" << job;
        finishTest(job, ProtocolManager::CommandAborted, true);
    }
}

void ConnectionCheckerWorker::checkConnection(ConnectionSettings settings)
{
    ProtocolManager* job = nullptr;
    switch (settings.protocol()) {
    case ConnectionSettings::Pop3:
        job = new Pop3ProtocolManager(0);
        break;
    case ConnectionSettings::Smtp:
        job = new SmtpProtocolManager(0);
        break;
    }
    // A protocol outside the two cases leaves job null. The request is still answered, with
    // Incoming as the direction because no job exists to tell it.
    if (!job) {
        l.error(this) << "Unknown connection protocol " << int(settings.protocol());
        publishResult(ProtocolManager::InternalError, ConnectionSettings::Incoming, QString());
        return;
    }
    job->setHost(settings.host());
    job->setPort(settings.port());
    job->setLogin(settings.username());
    job->setPassword(settings.password());
    // Cast by number, so the setting's type values must match those of
    // ProtocolManager::ConnectionType.
    job->setConnectionType(ProtocolManager::ConnectionType(settings.type()));
    job->setTimeoutLimit(m_timeoutLimit);
    connect(job, &ProtocolManager::authenticated, this, &ConnectionCheckerWorker::connectionCheckedOk);
    connect(job, &ProtocolManager::error, this, &ConnectionCheckerWorker::connectionCheckedError);
    // A session that closes without a login or an error (a refused STLS, a server that hangs up)
    // still owes the waiting window its one result.
    connect(job, &ProtocolManager::disconnected, this,
        [this, job] { finishTest(job, ProtocolManager::ConnectionError); });
    // A test still under way when the thread ends goes with the worker.
    connect(this, &QObject::destroyed, job, &QObject::deleteLater);
    // Entered before start(), so a job that ends within that call is taken out again and does not
    // stay behind in the set.
    m_jobs.insert(job);
    job->start();
}

void ConnectionCheckerWorker::connectionCheckedOk()
{
    // sender() is set only while a signal of the job calls this slot; called directly, it gives
    // null and finishTest() returns without a result.
    finishTest(qobject_cast<ProtocolManager*>(sender()), ProtocolManager::NoError);
}

void ConnectionCheckerWorker::connectionCheckedError(ProtocolManager::ProtocolError error)
{
    finishTest(qobject_cast<ProtocolManager*>(sender()), error);
}

void ConnectionCheckerWorker::finishTest(ProtocolManager* job, ProtocolManager::ProtocolError error, bool stopped)
{
    ConnectionSettings::Direction direction = ConnectionSettings::Incoming;
    // The job's class tells the direction: SMTP is outgoing, POP3 incoming. A null job matches
    // neither and ends here, before it is used.
    if (qobject_cast<SmtpProtocolManager*>(job)) {
        direction = ConnectionSettings::Outgoing;
    } else if (!qobject_cast<Pop3ProtocolManager*>(job)) {
        l.error(this) << "Unknown connection protocol for object " << job;
        return;
    }
    // Both directions are cut first. An error followed by a disconnection would otherwise publish
    // twice, and the worker's destroyed signal no longer needs to reach a job that is being
    // deleted here.
    QObject::disconnect(job, nullptr, this, nullptr);
    QObject::disconnect(this, nullptr, job, nullptr);
    m_jobs.remove(job);
    // The job's own words when they say more than the code (the server's reply, say).
    const QString message = stopped || job->errorMessage() == ProtocolManager::errorText(error)
        ? QString()
        : job->errorMessage();
    if (stopped) {
        // Its connection closes now, not when the job's time-outs would end it.
        delete job;
    } else {
        // This can run inside one of the job's own signals, so the job must outlive the call and
        // is deleted from the event loop.
        job->deleteLater();
    }
    publishResult(error, direction, message);
}

void ConnectionCheckerWorker::publishResult(
    ProtocolManager::ProtocolError error, ConnectionSettings::Direction direction, const QString& message)
{
    // Filled from the arguments alone, so a request that never got a job can be answered the same
    // way.
    ConnectionCheckedResultEvent result;
    result.setError(error);
    result.setDirection(direction);
    result.setErrorMessage(message);
    EventBus::instance()->publish(result);
}
