/*
 * Turns one step of a worker's progress into an event on the application's bus, handing the object
 * that carries it to the bus's thread.
 */
#include "engine/progressreport.h"

#include "share/bus/eventbus.h"
#include "share/bus/events/progressevent.h"

namespace ProgressReport {

void publish(int profileId, int emailId, Progress::State state, Progress::Direction direction, const QString& errorText)
{
    // Created without a parent, as moveToThread() refuses an object that has one. All values are
    // set before the move, while the object still belongs to this thread.
    auto* progress = new Progress(profileId);
    progress->setEmailId(emailId);
    progress->setState(state);
    progress->setDirection(direction);
    progress->setErrorString(errorText);
    EventBus* bus = EventBus::instance();
    // The receiver lives on the bus's thread and deletes it there.
    progress->moveToThread(bus->thread());
    ProgressEvent event;
    event.setProgress(progress);
    bus->publish(event);
}

void publishEnd(int profileId, Progress::Direction direction, const QString& errorMessage)
{
    // The message text alone decides the outcome, so a failure must come with a non-empty one.
    publish(profileId, 0, errorMessage.isEmpty() ? Progress::ProgressFinished : Progress::ProgressError, direction,
        errorMessage);
}

} // namespace ProgressReport
