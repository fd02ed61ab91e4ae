#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the receiver to fetch an account's new mail now.
class MessageReceivedEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<MessageReceivedEvent, ProfileIdField>(*this); }
};
