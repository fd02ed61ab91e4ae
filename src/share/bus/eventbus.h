#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/subscriptionmanager.h"

#include <QByteArray>
#include <QList>
#include <QMultiHash>
#include <QMutex>
#include <QPointer>

#include <atomic>

class QThread;

// Process-wide publish and subscribe bus between the engine facade and its workers. It lives
// on the application's thread, whichever thread first asks for it (without an application
// object, on that thread). publish() clones the event and queues its dispatch to the bus's
// thread; dispatch hands every live subscription of the event's exact class a fresh clone
// through a queued signal, so the subscriber's slot runs in the subscriber's thread.
class EventBus : public QObject
{
    Q_OBJECT

public:
    static EventBus* instance();
    static void destroy();

    void publish(const EventBase& event);

    // slot is a SLOT()-style signature taking EventPtr, e.g. "1onEvent(EventPtr)". Null on failure.
    SubscriptionManager* subscribe(const QMetaObject& eventClass, QObject* receiver, const char* slot);
    template<typename T> SubscriptionManager* subscribe(QObject* receiver, const char* slot)
    {
        return subscribe(T::staticMetaObject, receiver, slot);
    }

    // The class names from meta up to, not including, EventBase; empty when meta does not derive from it.
    static QList<QByteArray> superClasses(const QMetaObject* meta);

    // Table entries under one class name, dead ones included until the next dispatch drops them.
    int subscriptionCount(const QByteArray& className);

public slots:
    void dispatchEvent(EventPtr event);

private:
    EventBus();

    static std::atomic<EventBus*> m_instance;
    static QMutex m_singletonLock;

    QMutex m_lock;
    QThread* m_homeThread;
    QMultiHash<QByteArray, QPointer<SubscriptionManager>> m_subscriptions;
};
