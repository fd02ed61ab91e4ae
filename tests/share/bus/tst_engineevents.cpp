/*
 * Runs one table-driven test over the engine's event classes through their shared EventBase
 * interface. A table entry supplies functions that build an event, read its fields as a list of
 * variants, fill it and alter it, so a single test body can check classes with different fields.
 * That body goes from the defaults to cloning and then to delivery through the shared EventBus
 * instance, comparing field lists at each stage. Delivery needs a running event loop, so the body
 * waits for the copy before reading it. A separate test covers the pointer carried by
 * ProgressEvent, whose target must outlive the event.
 */
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/messagedeletedevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/profileupdatedevent.h"
#include "share/bus/events/progressevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "trywait.h"

#include <QtTest>

#include <functional>

namespace {

// Flattens a profile into one string so that comparing variants compares its values. Chained arg()
// calls fill the lowest-numbered marker left, so the calls must stay in marker order; the
// four-string call fills %2 to %5 at once.
QString text(const Profile& p)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
        .arg(p.id())
        .arg(p.name(), p.firstName(), p.lastName(), p.email())
        .arg(p.isBrevantMail())
        .arg(p.isActiveProfile())
        .arg(p.signatureIdNewMessages())
        .arg(p.signatureIdRepliesForwards())
        .arg(p.type());
}

// The password has to be part of the text: the change step for ConnectionCheckedEvent alters
// nothing else, so without it a clone sharing its settings with the original would go unnoticed.
QString text(const ConnectionSettings& s)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(s.id())
        .arg(s.profileId())
        .arg(int(s.protocol()))
        .arg(int(s.direction()))
        .arg(s.host())
        .arg(s.port())
        .arg(s.username(), s.password())
        .arg(int(s.type()));
}

// Lists compare by content as text (variants of lists would compare by identity).
QVariant ids(const QList<int>& list)
{
    // Order and length both count: { 1, 2, 3 } becomes "1,2,3" and { 9 } becomes "9".
    QStringList texts;
    for (int id : list) {
        texts << QString::number(id);
    }
    return texts.join(QLatin1Char(','));
}

// Made-up addresses that serve only as two distinct pointer values. No Progress object lives
// there, so they may be stored and compared as numbers but not dereferenced or deleted.
Progress* const kProgressA = reinterpret_cast<Progress*>(0x1000);
Progress* const kProgressB = reinterpret_cast<Progress*>(0x2000);

// One engine event class: how to build it, read its fields, set them, and change them again.
struct EventCase
{
    // Must equal the class name reported by the meta object; it also labels the test row.
    const char* name;
    // Returns a new object that the caller owns; events() puts it in a scoped pointer.
    std::function<EventBase*()> make;
    std::function<QVariantList(EventBase*)> fields;
    // Must list the values in the same order as fields returns them.
    QVariantList defaults;
    // Should set values that differ from the defaults, or a clone() that forgets a field would
    // still pass.
    std::function<void(EventBase*)> fill;
    // Applied to the clone only. It has to alter at least one field, where the class has any, for
    // the check on the original to mean something.
    std::function<void(EventBase*)> change;
};

// Gives null when the event is not a T, and the callers dereference the result directly, so an
// entry's functions must only be given events of its own class.
template<typename T> T* as(EventBase* event)
{
    return qobject_cast<T*>(event);
}

// An event class with only a profile id.
template<typename T> EventCase profileIdCase(const char* name)
{
    // The original is filled with 3 and its clone then changed to 4; the original must still read
    // 3.
    return { name, []() { return new T(); }, [](EventBase* e) { return QVariantList { as<T>(e)->profileId() }; }, { 0 },
        [](EventBase* e) { as<T>(e)->setProfileId(3); }, [](EventBase* e) { as<T>(e)->setProfileId(4); } };
}

template<typename T> EventCase profileAndEmailCase(const char* name)
{
    return { name, []() { return new T(); },
        [](EventBase* e) {
            return QVariantList { as<T>(e)->profileId(), as<T>(e)->emailId() };
        },
        { 0, 0 },
        [](EventBase* e) {
            as<T>(e)->setProfileId(3);
            as<T>(e)->setEmailId(11);
        },
        [](EventBase* e) { as<T>(e)->setEmailId(12); } };
}

template<typename T> EventCase profileAndListCase(const char* name)
{
    return { name, []() { return new T(); },
        [](EventBase* e) {
            return QVariantList { as<T>(e)->profileId(), ids(as<T>(e)->emailIdList()) };
        },
        { 0, ids({}) },
        [](EventBase* e) {
            as<T>(e)->setProfileId(3);
            as<T>(e)->setEmailIdList({ 1, 2, 3 });
        },
        [](EventBase* e) { as<T>(e)->setEmailIdList({ 9 }); } };
}

const QList<EventCase>& eventCases()
{
    // Built on the first call and kept until exit, so references to entries stay valid.
    // SettingsChangedEvent has no fields to read: its empty list and empty steps leave the class,
    // clone identity and delivery checks.
    static const QList<EventCase> cases {
        profileIdCase<MessageReceivedEvent>("MessageReceivedEvent"),
        profileIdCase<StopMessageReceivedEvent>("StopMessageReceivedEvent"),
        profileAndEmailCase<MessageSentEvent>("MessageSentEvent"),
        profileAndListCase<StopMessageSentEvent>("StopMessageSentEvent"),
        { "SettingsChangedEvent", []() { return new SettingsChangedEvent(); },
            [](EventBase*) { return QVariantList(); }, {}, [](EventBase*) {}, [](EventBase*) {} },
        profileIdCase<MessageDeletedEvent>("MessageDeletedEvent"),
        profileAndListCase<DeleteFromServerEvent>("DeleteFromServerEvent"),
        profileIdCase<MessageDecryptedEvent>("MessageDecryptedEvent"),
        profileIdCase<StopMessageDecryptedEvent>("StopMessageDecryptedEvent"),
        { "ConnectionCheckedEvent", []() { return new ConnectionCheckedEvent(); },
            [](EventBase* e) { return QVariantList { text(as<ConnectionCheckedEvent>(e)->connectionSettings()) }; },
            { text(ConnectionSettings()) },
            [](EventBase* e) {
                as<ConnectionCheckedEvent>(e)->setConnectionSettings(ConnectionSettings(7, 2, ConnectionSettings::Pop3,
                    ConnectionSettings::Incoming, "h", 995, "u", "p", ConnectionSettings::SslTls));
            },
            [](EventBase* e) {
                // Changes one value and writes the whole object back, so the other settings stay
                // equal and only the password can make the texts differ.
                ConnectionSettings s = as<ConnectionCheckedEvent>(e)->connectionSettings();
                s.setPassword(QStringLiteral("changed"));
                as<ConnectionCheckedEvent>(e)->setConnectionSettings(s);
            } },
        { "ConnectionCheckedResultEvent", []() { return new ConnectionCheckedResultEvent(); },
            [](EventBase* e) {
                auto* r = as<ConnectionCheckedResultEvent>(e);
                return QVariantList { int(r->error()), int(r->direction()) };
            },
            { 0, 0 },
            [](EventBase* e) {
                as<ConnectionCheckedResultEvent>(e)->setError(ProtocolManager::AuthError);
                as<ConnectionCheckedResultEvent>(e)->setDirection(ConnectionSettings::Outgoing);
            },
            [](EventBase* e) { as<ConnectionCheckedResultEvent>(e)->setError(ProtocolManager::SslError); } },
        profileIdCase<AuthErrorEvent>("AuthErrorEvent"),
        profileAndEmailCase<MessageDecryptedResultEvent>("MessageDecryptedResultEvent"),
        { "ProgressEvent", []() { return new ProgressEvent(); },
            [](EventBase* e) { return QVariantList { quintptr(as<ProgressEvent>(e)->progress()) }; }, { quintptr(0) },
            [](EventBase* e) { as<ProgressEvent>(e)->setProgress(kProgressA); },
            [](EventBase* e) { as<ProgressEvent>(e)->setProgress(kProgressB); } },
        { "ProfileUpdatedEvent", []() { return new ProfileUpdatedEvent(); },
            [](EventBase* e) { return QVariantList { text(as<ProfileUpdatedEvent>(e)->profile()) }; },
            { text(Profile()) },
            [](EventBase* e) {
                as<ProfileUpdatedEvent>(e)->setProfile(Profile(5, "n", "f", "l", "a@b.c", true, true, 1, 2, 3));
            },
            [](EventBase* e) {
                Profile p = as<ProfileUpdatedEvent>(e)->profile();
                p.setFirstName(QStringLiteral("changed"));
                as<ProfileUpdatedEvent>(e)->setProfile(p);
            } },
    };
    return cases;
}

} // namespace

// Collects the events delivered to it.
class EventSink : public QObject
{
    Q_OBJECT

public:
    QList<EventPtr> events;

public slots:
    // The bus is given this slot as text through SLOT(), so a changed name or parameter type shows
    // up at run time, not when compiling.
    void onEvent(EventPtr event) { events.append(event); }
};

// All fifteen engine events: defaults, independent clones, and delivery by their class name.
class TestEngineEvents : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before events() and then runs events() once per row. A row holds just an
    // index, which spares registering EventCase as a meta type.
    void events_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < eventCases().size(); ++i) {
            QTest::newRow(eventCases().at(i).name) << i;
        }
        // Adding an event class to the table means raising this number too.
        QCOMPARE(eventCases().size(), 15);
    }
    void events()
    {
        QFETCH(int, index);
        const EventCase& c = eventCases().at(index);
        QScopedPointer<EventBase> event(c.make());
        QCOMPARE(event->metaObject()->className(), c.name);
        // Compares meta object addresses, so the event must derive from EventBase directly, with
        // no class in between.
        QCOMPARE(event->metaObject()->superClass(), &EventBase::staticMetaObject);
        QCOMPARE(c.fields(event.data()), c.defaults);

        // A clone of a default event keeps the defaults.
        QScopedPointer<EventBase> defaultClone(event->clone());
        QCOMPARE(c.fields(defaultClone.data()), c.defaults);

        c.fill(event.data());
        // Snapshot taken before cloning; the clone, the original after the clone is changed, and
        // the delivered copy are all held against it.
        const QVariantList filled = c.fields(event.data());
        QScopedPointer<EventBase> clone(event->clone());
        QVERIFY(clone.data() != event.data());
        // Catches a clone() that builds an object of another class.
        QCOMPARE(clone->metaObject(), event->metaObject());
        QCOMPARE(c.fields(clone.data()), filled);
        c.change(clone.data());
        QCOMPARE(c.fields(event.data()), filled);

        // Through the bus: the subscriber of this class receives an equal copy.
        EventSink sink;
        // Subscribes by meta object because the class is known only at run time here.
        SubscriptionManager* subscription
            = EventBus::instance()->subscribe(*event->metaObject(), &sink, SLOT(onEvent(EventPtr)));
        QVERIFY(subscription);
        EventBus::instance()->publish(*event);
        // Keeps the event loop running until the copy arrives; first() below needs a non-empty
        // list.
        QTRY_COMPARE(sink.events.size(), 1);
        QCOMPARE(c.fields(sink.events.first().data()), filled);
        QVERIFY(sink.events.first().data() != event.data());
        // Cancelled while the sink is still alive, so this subscription does not carry over into
        // the next row.
        subscription->unsubscribe();
    }

    void progressPointerIsSharedNotOwned()
    {
        // Lives on the stack and is declared before the event, so it outlives both the event and
        // its clone. Neither may delete it.
        Progress progress(1);
        ProgressEvent event;
        event.setProgress(&progress);
        QScopedPointer<EventBase> clone(event.clone());
        QCOMPARE(qobject_cast<ProgressEvent*>(clone.data())->progress(), &progress);
        clone.reset();
        // Destroying the clone left the carried record alone.
        QCOMPARE(progress.profileId(), 1);
    }
};

// Supplies a main() with a QCoreApplication, which gives the bus an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestEngineEvents)
#include "tst_engineevents.moc"
