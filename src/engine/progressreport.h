#pragma once

#include "progress.h"

#include <QString>

// How a worker reports one step of a fetch or a send.
namespace ProgressReport {

// Publishes a ProgressEvent carrying a new Progress with these values. The Progress is
// handed over to the bus's thread, where its one receiver (the engine facade) deletes it.
void publish(int profileId, int emailId, Progress::State state, Progress::Direction direction,
    const QString& errorText = QString());

// Publishes the end of an account's fetch or send cycle (e-mail id 0): finished after a
// normal end, an error carrying `errorMessage` (the cause and what to do) when it failed.
void publishEnd(int profileId, Progress::Direction direction, const QString& errorMessage);

} // namespace ProgressReport
