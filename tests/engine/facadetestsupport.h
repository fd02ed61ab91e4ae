#pragma once

#include "engine/manager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/eventfields.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// Published by a test after the events it looks for: dispatch keeps the order of one thread's
// events, so once this arrives every event published before it has arrived too.
class TapFlushEvent : public EventBase
{
    Q_OBJECT

public:
    EventBase* clone() const override { return new TapFlushEvent(); }
};

// Listens on the bus where the workers do and writes each event as a short text: the class
// name, then "p=<account>", "e=<message>", "ids=<a,b>" for the fields the event has, and
// "<host>:<port> d=<direction>" for a connection test.
class EventTap : public QObject
{
    Q_OBJECT

public:
    explicit EventTap(const QList<const QMetaObject*>& classes)
    {
        EventBus* bus = EventBus::instance();
        for (const QMetaObject* eventClass : classes) {
            m_subscriptions << bus->subscribe(*eventClass, this, SLOT(onEvent(EventPtr)));
        }
        m_subscriptions << bus->subscribe<TapFlushEvent>(this, SLOT(onFlush(EventPtr)));
    }
    ~EventTap() override
    {
        for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
            subscription->unsubscribe();
        }
    }

    QStringList events;

    // Waits until every event published so far from this thread has arrived.
    bool flush(int msec = 10000)
    {
        const int wanted = ++m_flushesSent;
        EventBus::instance()->publish(TapFlushEvent());
        return QTest::qWaitFor([this, wanted] { return m_flushesSeen >= wanted; }, msec);
    }

    QStringList take()
    {
        const QStringList taken = events;
        events.clear();
        return taken;
    }

    static QString describe(const EventBase* event)
    {
        QString text = QString::fromLatin1(event->metaObject()->className());
        if (const auto* field = dynamic_cast<const ProfileIdField*>(event)) {
            text += QStringLiteral(" p=%1").arg(field->profileId());
        }
        if (const auto* field = dynamic_cast<const EmailIdField*>(event)) {
            text += QStringLiteral(" e=%1").arg(field->emailId());
        }
        if (const auto* field = dynamic_cast<const EmailIdListField*>(event)) {
            QStringList ids;
            for (int id : field->emailIdList()) {
                ids << QString::number(id);
            }
            text += QStringLiteral(" ids=") + ids.join(QLatin1Char(','));
        }
        if (const auto* check = qobject_cast<const ConnectionCheckedEvent*>(event)) {
            const ConnectionSettings settings = check->connectionSettings();
            text += QStringLiteral(" %1:%2 d=%3").arg(settings.host()).arg(settings.port()).arg(settings.direction());
        }
        return text;
    }

public slots:
    void onEvent(EventPtr event) { events << describe(event.data()); }
    void onFlush(EventPtr) { ++m_flushesSeen; }

private:
    QList<SubscriptionManager*> m_subscriptions;
    int m_flushesSent = 0;
    int m_flushesSeen = 0;
};

// The facade of a fresh run, once it has started; null when it did not start in time.
inline Manager* startedManager(int msec = 20000)
{
    Manager* manager = Manager::instance();
    QSignalSpy started(manager, &Manager::started);
    return started.wait(msec) ? manager : nullptr;
}
