/*
 * Holds the latest step of one account's transfer and turns it into a signal on demand: setters
 * and copy() only store values, and publish() picks the signal by direction, then state.
 */
#include "progress.h"

#include <atomic>

namespace {
// Atomic because records may be created in one thread and destroyed in another.
std::atomic<int> g_live { 0 };
}

Progress::Progress(int profileId, QObject* parent)
    : QObject(parent)
    , m_profileId(profileId)
{
    ++g_live;
}

Progress::~Progress()
{
    --g_live;
}

int Progress::liveCount()
{
    return g_live.load();
}

// Takes over the values only: parent, thread and connections stay, so a later publish() reaches
// this object's own receivers. `other` must not be null.
void Progress::copy(Progress* other)
{
    m_profileId = other->m_profileId;
    m_emailId = other->m_emailId;
    m_state = other->m_state;
    m_errorString = other->m_errorString;
    m_progressPercent = other->m_progressPercent;
    m_direction = other->m_direction;
}

// A start names the profile, a finish or an error the email, and a percentage goes out without any
// id.
void Progress::publish()
{
    if (m_direction == Incoming) {
        switch (m_state) {
        case ProgressStarted:
            emit incomingStarted(m_profileId);
            break;
        case ProgressFinished:
            emit incomingFinished(m_emailId);
            break;
        case ProgressError:
            emit incomingError(m_emailId, m_errorString);
            break;
        case ProgressPercent:
            emit incomingProgress(m_progressPercent);
            break;
        }
    } else if (m_direction == Outgoing) {
        switch (m_state) {
        case ProgressStarted:
            emit outgoingStarted(m_profileId);
            break;
        case ProgressFinished:
            emit outgoingFinished(m_emailId);
            break;
        case ProgressError:
            emit outgoingError(m_emailId, m_errorString);
            break;
        case ProgressPercent:
            emit outgoingProgress(m_progressPercent);
            break;
        }
    }
}
