/*
 * Carries events between threads by way of one shared bus object. publish() may run in any thread
 * and only queues a clone; dispatchEvent() later looks up the event's class name in the
 * subscription table and fires each active entry. The table is guarded by m_lock, while creating
 * and destroying the bus is guarded by a separate static lock.
 */
#include "share/bus/eventbus.h"

#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

static Log::Logger l("EventBus");

std::atomic<EventBus*> EventBus::m_instance { nullptr };
QMutex EventBus::m_singletonLock;

EventBus* EventBus::instance()
{
    // The atomic load spares later callers the lock. The second load under the lock keeps two
    // threads that both saw null from each making a bus.
    EventBus* bus = m_instance.load();
    if (!bus) {
        QMutexLocker locker(&m_singletonLock);
        bus = m_instance.load();
        if (!bus) {
            bus = new EventBus();
            m_instance.store(bus);
        }
    }
    return bus;
}

void EventBus::destroy()
{
    QMutexLocker locker(&m_singletonLock);
    // Deleting null does nothing, so a repeated call is harmless. Pointers obtained earlier dangle
    // afterwards, and the next instance() call makes a new bus with no subscriptions.
    delete m_instance.exchange(nullptr);
}

EventBus::EventBus()
    : m_homeThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread())
{
    // A queued call has to copy its arguments, which Qt can do only for registered types.
    qRegisterMetaType<EventPtr>("EventPtr");
    // Whichever thread asks first: a thread without an event loop (an account's removal at the
    // start) would take every dispatch with it.
    if (thread() != m_homeThread) {
        moveToThread(m_homeThread);
    }
}

void EventBus::publish(const EventBase& event)
{
    // Cloned before returning, so the caller may destroy its event as soon as publish() is done.
    const EventPtr copy(event.clone());
    // The slot is found by its name at run time, so renaming dispatchEvent or changing its
    // parameter type would break this without a compile error.
    QMetaObject::invokeMethod(this, "dispatchEvent", Qt::QueuedConnection, Q_ARG(EventPtr, copy));
}

SubscriptionManager* EventBus::subscribe(const QMetaObject& eventClass, QObject* receiver, const char* slot)
{
    QMutexLocker locker(&m_lock);
    const QList<QByteArray> names = superClasses(&eventClass);
    if (names.isEmpty() || !receiver || !slot) {
        l.error(this) << "SubscriptionManager* EventBus::subscribe(const QMetaObject &, QObject *, const char *)"
                      << "Not an event class:" << eventClass.className();
        return nullptr;
    }
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    auto* subscription = new SubscriptionManager(nullptr);
    // Connect before moving to the bus thread, so a failed subscription is deleted in the thread that made it.
    if (!QObject::connect(subscription, SIGNAL(eventFired(EventPtr)), receiver, slot, Qt::QueuedConnection)) {
        l.error(this) << "SubscriptionManager* EventBus::subscribe(const QMetaObject &, QObject *, const char *)"
                      << "Cannot connect to" << slot;
        delete subscription;
        return nullptr;
    }
    subscription->moveToThread(m_homeThread);
    // Once the receiver is gone the subscription is deleted in its own thread; the QPointers in
    // the table then turn null and the next dispatch drops them.
    QObject::connect(receiver, SIGNAL(destroyed()), subscription, SLOT(deleteLater()), Qt::QueuedConnection);
    for (const QByteArray& name : names) {
        m_subscriptions.insert(name, QPointer<SubscriptionManager>(subscription));
    }
    return subscription;
}

QList<QByteArray> EventBus::superClasses(const QMetaObject* meta)
{
    QList<QByteArray> names;
    const QByteArray base = EventBase::staticMetaObject.className();
    // Reaching null means the chain never passed through EventBase. EventBase itself also gives an
    // empty list, so it cannot be subscribed to.
    while (meta && base != meta->className()) {
        names.append(meta->className());
        meta = meta->superClass();
    }
    if (!meta) {
        return QList<QByteArray>();
    }
    return names;
}

int EventBus::subscriptionCount(const QByteArray& className)
{
    QMutexLocker locker(&m_lock);
    return m_subscriptions.count(className);
}

void EventBus::dispatchEvent(EventPtr event)
{
    if (!event) {
        return;
    }
    QMutexLocker locker(&m_lock);
    const QByteArray name = event->metaObject()->className();
    auto it = m_subscriptions.find(name);
    // Entries with equal keys are adjacent in the hash, so the walk ends at the first other key.
    while (it != m_subscriptions.end() && it.key() == name) {
        SubscriptionManager* subscription = it.value().data();
        if (subscription && subscription->isActive()) {
            // The signal is connected as queued, so no subscriber's slot runs while m_lock is
            // held, and a slot may itself call subscribe().
            subscription->fireEvent(EventPtr(event->clone()));
            ++it;
        } else {
            it = m_subscriptions.erase(it);
        }
    }
}
