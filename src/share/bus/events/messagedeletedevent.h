#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the cleaner to clean up an account's completely removed messages.
class MessageDeletedEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<MessageDeletedEvent, ProfileIdField>(*this); }
};
