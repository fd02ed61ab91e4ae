#pragma once

#include "share/bus/eventbase.h"
#include "trywait.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class SubscriptionManager;

// Listens on the bus where the engine facade or the workers do and keeps each event of the
// given classes, in arrival order, with a short text of it:
//   the class name, then "p=<account>", "e=<message>", "ids=<a,b>" for the fields the event has;
//   "<in|out> <started|finished|error|percent>" before them and the error text after them for a
//   ProgressEvent; "<host>:<port> d=<direction>" for a ConnectionCheckedEvent;
//   "error=<code> d=<direction>" for a ConnectionCheckedResultEvent.
// It owns the Progress of every ProgressEvent it records and frees it, as the facade does: never
// record that class beside a running facade.
class EventRecorder : public QObject
{
    Q_OBJECT

public:
    // The workers' reports the facade subscribes to: progress, refused logins, connection test
    // results and decryption results.
    EventRecorder();
    explicit EventRecorder(const QList<const QMetaObject*>& classes);
    ~EventRecorder() override;

    QStringList events() const { return m_events; }
    // The recorded events of one class; a recorded ProgressEvent no longer holds its Progress.
    template<typename Event> QList<QSharedPointer<Event>> recorded() const
    {
        QList<QSharedPointer<Event>> found;
        for (const EventPtr& event : m_recorded) {
            if (const auto typed = event.objectCast<Event>()) {
                found << typed;
            }
        }
        return found;
    }
    void clear();
    QStringList take();

    // Waits until `event` has been recorded `count` times.
    bool waitFor(const QString& event, int count = 1, int msec = kTryWaitMs);
    // Waits until every event published so far has arrived: from this thread, or from a thread
    // that has ended. The bus keeps the order of one publisher's events.
    bool flush(int msec = kTryWaitMs);
    // The Progress objects freed here.
    int progressFreed() const { return m_progressFreed; }

public slots:
    void onEvent(EventPtr event);
    void onFlush(EventPtr event);

private:
    QList<SubscriptionManager*> m_subscriptions;
    QStringList m_events;
    QList<EventPtr> m_recorded;
    int m_progressFreed = 0;
    int m_flushesSent = 0;
    int m_flushesSeen = 0;
};
