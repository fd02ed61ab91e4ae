#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the receiver to stop an account's running fetch.
class StopMessageReceivedEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<StopMessageReceivedEvent, ProfileIdField>(*this); }
};
