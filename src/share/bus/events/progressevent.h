#pragma once

#include "progress.h"
#include "share/bus/eventbase.h"

// One step of a fetch or send. The Progress is carried by raw pointer, shared by every clone;
// the one subscriber deletes it.
class ProgressEvent : public EventBase
{
    Q_OBJECT

public:
    ProgressEvent() = default;

    Progress* progress() const { return m_progress; }
    void setProgress(Progress* progress) { m_progress = progress; }

    EventBase* clone() const override
    {
        auto* event = new ProgressEvent();
        event->setProgress(m_progress);
        return event;
    }

private:
    Progress* m_progress = nullptr;
};
