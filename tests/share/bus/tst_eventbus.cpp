#include "share/bus/eventbus.h"
#include "trywait.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

// An event that counts its live instances, so the test sees every clone freed.
class CountedEvent : public EventBase
{
    Q_OBJECT

public:
    CountedEvent() { ++s_alive; }
    ~CountedEvent() override { --s_alive; }

    int value() const { return m_value; }
    void setValue(int value) { m_value = value; }
    EventBase* clone() const override
    {
        auto* event = new CountedEvent();
        event->setValue(m_value);
        return event;
    }

    static std::atomic<int> s_alive;

private:
    int m_value = 0;
};
std::atomic<int> CountedEvent::s_alive { 0 };

class DerivedEvent : public CountedEvent
{
    Q_OBJECT

public:
    EventBase* clone() const override
    {
        auto* event = new DerivedEvent();
        event->setValue(value());
        return event;
    }
};

class SentinelEvent : public EventBase
{
    Q_OBJECT

public:
    EventBase* clone() const override { return new SentinelEvent(); }
};

// Records what reaches it and in which thread.
class Receiver : public QObject
{
    Q_OBJECT

public:
    struct Delivery
    {
        QThread* thread;
        EventPtr event;
    };

    QList<Delivery> deliveries() const
    {
        QMutexLocker locker(&m_mutex);
        return m_deliveries;
    }
    QList<int> values() const
    {
        QList<int> result;
        for (const Delivery& d : deliveries()) {
            result << qSharedPointerObjectCast<CountedEvent>(d.event)->value();
        }
        return result;
    }

    std::atomic<int> count { 0 };
    std::atomic<int> sentinels { 0 };
    // Cancelled from inside the handler on the first delivery.
    std::atomic<SubscriptionManager*> unsubscribeInHandler { nullptr };
    bool keepEvents = true;

public slots:
    void onEvent(EventPtr event)
    {
        QSharedPointer<CountedEvent> counted = qSharedPointerObjectCast<CountedEvent>(event);
        if (!counted) {
            return;
        }
        if (SubscriptionManager* subscription = unsubscribeInHandler.exchange(nullptr)) {
            subscription->unsubscribe();
        }
        if (keepEvents) {
            QMutexLocker locker(&m_mutex);
            m_deliveries.append({ QThread::currentThread(), event });
        }
        ++count;
    }
    void onSentinel(EventPtr) { ++sentinels; }

private:
    mutable QMutex m_mutex;
    QList<Delivery> m_deliveries;
};

class TestEventBus : public QObject
{
    Q_OBJECT

private:
    QThread m_threadB;
    QObject* m_contextB = nullptr;

    // Runs a function in thread B and waits for it.
    void inThreadB(const std::function<void()>& function)
    {
        QMetaObject::invokeMethod(m_contextB, function, Qt::BlockingQueuedConnection);
    }

    // Publishes from a thread of its own (thread A) and waits until it has published.
    static void publishFromThreadA(const std::function<void()>& publisher)
    {
        QThread* threadA = QThread::create(publisher);
        threadA->start();
        threadA->wait();
        delete threadA;
    }

    static void publishValue(int value)
    {
        CountedEvent event;
        event.setValue(value);
        EventBus::instance()->publish(event);
    }

    static void publishSentinel() { EventBus::instance()->publish(SentinelEvent()); }

    // A dispatch drops the entries of subscriptions that are gone; returns the entries left.
    static int dropDeadSubscriptions()
    {
        publishValue(0);
        EventBus::instance()->publish(DerivedEvent());
        return EventBus::instance()->subscriptionCount("CountedEvent")
            + EventBus::instance()->subscriptionCount("DerivedEvent");
    }

    Receiver* receiverInThreadB()
    {
        auto* receiver = new Receiver();
        receiver->moveToThread(&m_threadB);
        return receiver;
    }

    void destroyInThreadB(Receiver* receiver)
    {
        inThreadB([receiver]() { delete receiver; });
    }

    static SubscriptionManager* subscribeCounted(Receiver* receiver)
    {
        return EventBus::instance()->subscribe<CountedEvent>(receiver, SLOT(onEvent(EventPtr)));
    }

private slots:
    void initTestCase()
    {
        // The bus lives in the application's thread: this one.
        QCOMPARE(EventBus::instance()->thread(), QThread::currentThread());
        m_contextB = new QObject();
        m_contextB->moveToThread(&m_threadB);
        m_threadB.start();
    }

    void cleanupTestCase()
    {
        inThreadB([this]() { delete m_contextB; });
        m_threadB.quit();
        m_threadB.wait();
    }

    // Each test starts with an empty table and no event left alive.
    void cleanup()
    {
        QTRY_COMPARE(dropDeadSubscriptions(), 0);
        QTRY_COMPARE(CountedEvent::s_alive.load(), 0);
    }

    void subscriberReceivesItsOwnCloneInItsThread()
    {
        Receiver* receiver = receiverInThreadB();
        QVERIFY(subscribeCounted(receiver));
        publishFromThreadA([]() { publishValue(42); });
        QTRY_COMPARE(receiver->count.load(), 1);
        const QList<Receiver::Delivery> deliveries = receiver->deliveries();
        QCOMPARE(deliveries.first().thread, &m_threadB);
        QCOMPARE(receiver->values(), QList<int> { 42 });
        destroyInThreadB(receiver);
    }

    void twoSubscriptionsGiveTwoDistinctClones()
    {
        Receiver* first = receiverInThreadB();
        Receiver* second = receiverInThreadB();
        QVERIFY(subscribeCounted(first));
        QVERIFY(subscribeCounted(first));
        QVERIFY(subscribeCounted(second));
        CountedEvent published;
        published.setValue(5);
        EventBus::instance()->publish(published);
        QTRY_COMPARE(first->count.load(), 2);
        QTRY_COMPARE(second->count.load(), 1);

        const QList<Receiver::Delivery> all = first->deliveries() + second->deliveries();
        QVERIFY(all.at(0).event != all.at(1).event);
        QVERIFY(all.at(0).event != all.at(2).event);
        QVERIFY(all.at(1).event != all.at(2).event);
        // Changing one copy changes neither the others nor the publisher's object.
        qSharedPointerObjectCast<CountedEvent>(all.at(0).event)->setValue(99);
        QCOMPARE(qSharedPointerObjectCast<CountedEvent>(all.at(1).event)->value(), 5);
        QCOMPARE(qSharedPointerObjectCast<CountedEvent>(all.at(2).event)->value(), 5);
        QCOMPARE(published.value(), 5);
        destroyInThreadB(first);
        destroyInThreadB(second);
    }

    void deliveredInPublicationOrder()
    {
        Receiver* receiver = receiverInThreadB();
        QVERIFY(subscribeCounted(receiver));
        publishFromThreadA([]() {
            for (int i = 0; i < 50; ++i) {
                publishValue(i);
            }
        });
        QTRY_COMPARE(receiver->count.load(), 50);
        QList<int> expected;
        for (int i = 0; i < 50; ++i) {
            expected << i;
        }
        QCOMPARE(receiver->values(), expected);
        destroyInThreadB(receiver);
    }

    // The first to ask for the bus may be a thread without an event loop (at the start, an
    // account's removal that an earlier run left): the bus still lives and dispatches on the
    // application's thread.
    void busFirstAskedForOffTheApplicationThread()
    {
        EventBus::destroy();
        publishFromThreadA([]() { publishValue(1); });
        QCOMPARE(EventBus::instance()->thread(), QThread::currentThread());
        // Subscribed before this thread's loop dispatches the first event.
        Receiver* receiver = receiverInThreadB();
        QVERIFY(subscribeCounted(receiver));
        publishFromThreadA([]() { publishValue(2); });
        QTRY_COMPARE(receiver->values(), QList<int>({ 1, 2 }));
        destroyInThreadB(receiver);
    }

    void publishOnBusThreadDeliversLater()
    {
        Receiver receiver;
        QVERIFY(subscribeCounted(&receiver));
        publishValue(1);
        QCOMPARE(receiver.count.load(), 0);
        QTRY_COMPARE(receiver.count.load(), 1);
    }

    void eventWithoutSubscriberIsFreed()
    {
        publishFromThreadA([]() { publishValue(3); });
        QCOMPARE(EventBus::instance()->subscriptionCount("CountedEvent"), 0);
        // cleanup() waits until the published clone is gone.
    }

    void unsubscribeStopsDelivery()
    {
        Receiver* receiver = receiverInThreadB();
        SubscriptionManager* subscription = subscribeCounted(receiver);
        QVERIFY(subscription && subscription->isActive());
        QVERIFY(EventBus::instance()->subscribe<SentinelEvent>(receiver, SLOT(onSentinel(EventPtr))));
        publishValue(1);
        QTRY_COMPARE(receiver->count.load(), 1);

        subscription->unsubscribe();
        QVERIFY(!subscription->isActive());
        publishValue(2);
        publishSentinel();
        QTRY_COMPARE(receiver->sentinels.load(), 1);
        QCOMPARE(receiver->count.load(), 1);
        QCOMPARE(EventBus::instance()->subscriptionCount("CountedEvent"), 0);
        destroyInThreadB(receiver);
    }

    void unsubscribeFromInsideHandler()
    {
        Receiver* receiver = receiverInThreadB();
        SubscriptionManager* subscription = subscribeCounted(receiver);
        QVERIFY(EventBus::instance()->subscribe<SentinelEvent>(receiver, SLOT(onSentinel(EventPtr))));
        receiver->unsubscribeInHandler = subscription;
        publishFromThreadA([]() { publishValue(1); });
        QTRY_COMPARE(receiver->count.load(), 1);
        QVERIFY(!subscription->isActive());
        publishFromThreadA([]() {
            publishValue(2);
            publishSentinel();
        });
        QTRY_COMPARE(receiver->sentinels.load(), 1);
        QCOMPARE(receiver->count.load(), 1);
        destroyInThreadB(receiver);
    }

    void receiverDestroyedBetweenPublishAndDispatch()
    {
        Receiver* receiver = receiverInThreadB();
        QPointer<SubscriptionManager> subscription = subscribeCounted(receiver);
        QVERIFY(subscription);
        // The bus thread is this one: nothing is dispatched until the event loop runs.
        publishValue(1);
        destroyInThreadB(receiver);
        // The subscription goes on the bus thread once its receiver is gone.
        QTRY_VERIFY(subscription.isNull());
        QCOMPARE(EventBus::instance()->subscriptionCount("CountedEvent"), 1);
        publishValue(2);
        QTRY_COMPARE(EventBus::instance()->subscriptionCount("CountedEvent"), 0);
    }

    // Receivers come and go in thread B while thread A publishes: no delivery to a dead object, no crash.
    void receiversDestroyedWhilePublishing()
    {
        static constexpr int kBacklog = 500;
        std::atomic<bool> publishing { true };
        QThread* threadA = QThread::create([&publishing]() {
            int i = 0;
            while (publishing.load()) {
                // Thread B's queue is kept short: unbounded, it grew faster than B drained it
                // whenever a receiver was subscribed, and one churn round could wait minutes.
                if (CountedEvent::s_alive.load() > kBacklog) {
                    QThread::yieldCurrentThread();
                    continue;
                }
                publishValue(i++);
                if (i % 64 == 0) {
                    QThread::yieldCurrentThread();
                }
            }
        });
        threadA->start();

        std::atomic<int> rounds { 0 };
        std::function<void()> churn;
        churn = [&]() {
            auto* receiver = new Receiver();
            receiver->keepEvents = false;
            subscribeCounted(receiver);
            if (rounds % 2 == 0) {
                subscribeCounted(receiver)->unsubscribe();
            }
            QCoreApplication::processEvents();
            delete receiver;
            if (++rounds < 300) {
                QMetaObject::invokeMethod(m_contextB, churn, Qt::QueuedConnection);
            }
        };
        QMetaObject::invokeMethod(m_contextB, churn, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(rounds.load(), 300, 30000);
        publishing = false;
        threadA->wait();
        delete threadA;
        // Every published clone and every subscriber clone is freed; the dead entries go at the next dispatch.
        QTRY_COMPARE(CountedEvent::s_alive.load(), 0);
        QTRY_COMPARE(dropDeadSubscriptions(), 0);
    }

    void badSubscriptionsFail()
    {
        Receiver receiver;
        EventBus* bus = EventBus::instance();
        QVERIFY(!bus->subscribe<EventBase>(&receiver, SLOT(onEvent(EventPtr))));
        QVERIFY(!bus->subscribe(QObject::staticMetaObject, &receiver, SLOT(onEvent(EventPtr))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such slot"));
        QVERIFY(!bus->subscribe<CountedEvent>(&receiver, SLOT(noSuchSlot(EventPtr))));
        QCOMPARE(bus->subscriptionCount("CountedEvent"), 0);
    }

    void subscriptionStoredUnderEveryClassUpToTheBase()
    {
        QCOMPARE(EventBus::superClasses(&DerivedEvent::staticMetaObject),
            (QList<QByteArray> { "DerivedEvent", "CountedEvent" }));
        QVERIFY(EventBus::superClasses(&EventBase::staticMetaObject).isEmpty());
        QVERIFY(EventBus::superClasses(&QObject::staticMetaObject).isEmpty());

        Receiver baseReceiver;
        Receiver derivedReceiver;
        QVERIFY(subscribeCounted(&baseReceiver));
        QVERIFY(EventBus::instance()->subscribe<DerivedEvent>(&derivedReceiver, SLOT(onEvent(EventPtr))));
        QCOMPARE(EventBus::instance()->subscriptionCount("DerivedEvent"), 1);
        QCOMPARE(EventBus::instance()->subscriptionCount("CountedEvent"), 2);

        // A published event is matched by its exact class name only.
        DerivedEvent derived;
        EventBus::instance()->publish(derived);
        QTRY_COMPARE(derivedReceiver.count.load(), 1);
        publishValue(1);
        QTRY_COMPARE(baseReceiver.count.load(), 1);
        QTRY_COMPARE(derivedReceiver.count.load(), 2);
        QCOMPARE(baseReceiver.count.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEventBus)
#include "tst_eventbus.moc"
