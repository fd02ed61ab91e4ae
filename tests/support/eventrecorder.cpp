/*
 * Records events from the bus for tests to compare as short texts. Each delivered event is turned
 * into a line and also kept as an object; a ProgressEvent then gives up its Progress, which is
 * freed here. To know that nothing is still on its way, flush() publishes a marker event of its
 * own and waits until onFlush() has counted it. The texts and objects can be cleared at any time,
 * while the flush counters run on for the life of the recorder.
 */
#include "eventrecorder.h"

#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/eventfields.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/progressevent.h"
#include "trywait.h"

#include <QTest>

namespace {

// Published by flush(); it names its recorder, so recorders that live side by side do not
// count each other's.
class RecorderFlushEvent : public EventBase
{
    Q_OBJECT

public:
    explicit RecorderFlushEvent(const QObject* recorder = nullptr)
        : m_recorder(recorder)
    { }
    const QObject* recorder() const { return m_recorder; }
    // The copy has to name the same recorder, or onFlush() would not recognise it and flush()
    // would time out.
    EventBase* clone() const override { return new RecorderFlushEvent(m_recorder); }

private:
    // Only compared with this, never followed.
    const QObject* m_recorder;
};

QString progressText(const Progress& progress)
{
    // Indexed by the numeric value of the state, so the order has to match Progress; a value
    // outside 0 to 3 is shown as "?".
    static const char* const kStates[] = { "started", "finished", "error", "percent" };
    const int state = progress.state();
    // Starts with a blank because it is appended to the class name: "ProgressEvent out finished
    // p=1 e=7".
    QString text = QStringLiteral(" %1 %2 p=%3 e=%4")
                       .arg(QLatin1String(progress.direction() == Progress::Outgoing ? "out" : "in"),
                           QLatin1String(state >= 0 && state < 4 ? kStates[state] : "?"))
                       .arg(progress.profileId())
                       .arg(progress.emailId());
    if (!progress.errorString().isEmpty()) {
        text += QLatin1Char(' ') + progress.errorString();
    }
    return text;
}

QString describe(const EventBase* event)
{
    QString text = QString::fromLatin1(event->metaObject()->className());
    // Returns at once, since the progress text already gives both ids.
    if (const auto* step = qobject_cast<const ProgressEvent*>(event)) {
        return text + (step->progress() ? progressText(*step->progress()) : QStringLiteral(" without a record"));
    }
    // The fields are base classes beside EventBase, found by dynamic_cast. An event may have
    // several, so the parts add up in a fixed order, such as "p=2 ids=4,5".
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
    if (const auto* result = qobject_cast<const ConnectionCheckedResultEvent*>(event)) {
        text += QStringLiteral(" error=%1 d=%2").arg(int(result->error())).arg(int(result->direction()));
    }
    return text;
}

} // namespace

EventRecorder::EventRecorder()
    : EventRecorder({ &ProgressEvent::staticMetaObject, &AuthErrorEvent::staticMetaObject,
        &ConnectionCheckedResultEvent::staticMetaObject, &MessageDecryptedResultEvent::staticMetaObject })
{ }

EventRecorder::EventRecorder(const QList<const QMetaObject*>& classes)
{
    EventBus* bus = EventBus::instance();
    for (const QMetaObject* eventClass : classes) {
        m_subscriptions << bus->subscribe(*eventClass, this, SLOT(onEvent(EventPtr)));
    }
    // Subscribed whatever classes were asked for, as flush() depends on it.
    m_subscriptions << bus->subscribe<RecorderFlushEvent>(this, SLOT(onFlush(EventPtr)));
}

EventRecorder::~EventRecorder()
{
    // Ends delivery before the object is gone; an empty entry in the list is skipped.
    for (SubscriptionManager* subscription : qAsConst(m_subscriptions)) {
        if (subscription) {
            subscription->unsubscribe();
        }
    }
}

void EventRecorder::clear()
{
    m_events.clear();
    m_recorded.clear();
}

QStringList EventRecorder::take()
{
    const QStringList taken = m_events;
    clear();
    return taken;
}

bool EventRecorder::waitFor(const QString& event, int count, int msec)
{
    // Counts exact matches of the whole text since the last clear() or take(); more than asked for
    // is fine too.
    return TryWait::until([&] { return m_events.count(event) >= count; }, msec);
}

bool EventRecorder::flush(int msec)
{
    // The number belongs to this call: if a first flush timed out, the second waits for 2, so the
    // late first marker alone does not end it.
    const int wanted = ++m_flushesSent;
    EventBus::instance()->publish(RecorderFlushEvent(this));
    return TryWait::until([this, wanted] { return m_flushesSeen >= wanted; }, msec);
}

void EventRecorder::onEvent(EventPtr event)
{
    // The text has to be made first, because it reads the Progress that is deleted below.
    m_events << describe(event.data());
    m_recorded << event;
    if (const auto step = event.objectCast<ProgressEvent>()) {
        if (step->progress()) {
            delete step->progress();
            // The event stays in m_recorded, so it must not keep a pointer to the deleted object.
            step->setProgress(nullptr);
            ++m_progressFreed;
        }
    }
}

void EventRecorder::onFlush(EventPtr event)
{
    const auto flush = event.objectCast<RecorderFlushEvent>();
    // Markers of other recorders arrive here as well and are not counted.
    if (flush && flush->recorder() == this) {
        ++m_flushesSeen;
    }
}

#include "eventrecorder.moc"
