#include "enginetestsupport.h"

#include "database/connectionsettings.h"
#include "database/dbmanager.h"
#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/progressevent.h"
#include "utils.h"

#include <QDir>
#include <QTest>

namespace EngineTest {

EventRecorder::EventRecorder()
{
    EventBus* bus = EventBus::instance();
    m_subscriptions << bus->subscribe<ProgressEvent>(this, SLOT(onProgress(EventPtr)))
                    << bus->subscribe<AuthErrorEvent>(this, SLOT(onAuthError(EventPtr)))
                    << bus->subscribe<MessageDecryptedResultEvent>(this, SLOT(onDecryptedResult(EventPtr)));
}

EventRecorder::~EventRecorder()
{
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        subscription->unsubscribe();
    }
}

bool EventRecorder::waitFor(const QString& event, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_events.count(event) >= count; }, timeoutMs);
}

void EventRecorder::onProgress(EventPtr event)
{
    const auto progressEvent = qSharedPointerObjectCast<ProgressEvent>(event);
    Progress* progress = progressEvent ? progressEvent->progress() : nullptr;
    if (!progress) {
        m_events << QStringLiteral("progress without record");
        return;
    }
    static const char* const kStates[] = { "started", "finished", "error", "percent" };
    const int state = progress->state();
    QString text = QStringLiteral("progress %1 %2 %3 %4")
                       .arg(QLatin1String(progress->direction() == Progress::Incoming ? "in" : "out"),
                           QLatin1String(state >= 0 && state < 4 ? kStates[state] : "?"))
                       .arg(progress->profileId())
                       .arg(progress->emailId());
    if (!progress->errorString().isEmpty()) {
        text += QLatin1Char(' ') + progress->errorString();
    }
    m_events << text;
    delete progress;
    ++m_progressFreed;
}

void EventRecorder::onAuthError(EventPtr event)
{
    if (const auto authError = qSharedPointerObjectCast<AuthErrorEvent>(event)) {
        m_events << QStringLiteral("auth %1").arg(authError->profileId());
    }
}

void EventRecorder::onDecryptedResult(EventPtr event)
{
    if (const auto result = qSharedPointerObjectCast<MessageDecryptedResultEvent>(event)) {
        m_events << QStringLiteral("decrypted %1 %2").arg(result->profileId()).arg(result->emailId());
    }
}

void publish(const EventBase& event)
{
    EventBus::instance()->publish(event);
}

int addPop3Account(DbManager& db, const QString& email, quint16 port, int type, bool active)
{
    Profile profile(email, QString(), QString(), email, false, active, 0, 0, type);
    if (!db.addProfile(&profile)) {
        return 0;
    }
    ConnectionSettings incoming(profile.id(), ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QStringLiteral("127.0.0.1"), port, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
    return db.addConnectionSettings(&incoming) ? profile.id() : 0;
}

void removeAccountFolders()
{
    QDir data(brevantDataDirPath());
    for (const QString& name : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toInt(&number);
        if (number) {
            QDir(data.filePath(name)).removeRecursively();
        }
    }
}

} // namespace EngineTest
