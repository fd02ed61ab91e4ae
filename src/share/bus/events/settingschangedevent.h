#pragma once

#include "share/bus/eventbase.h"

// Tells the receiver and the sender to restart their timers with the stored intervals.
class SettingsChangedEvent : public EventBase
{
    Q_OBJECT

public:
    SettingsChangedEvent() = default;

    EventBase* clone() const override
    {
        auto* event = new SettingsChangedEvent();
        return event;
    }
};
