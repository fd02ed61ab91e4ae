#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the sender to stop sending some messages of an account.
class StopMessageSentEvent : public EventBase, public ProfileIdField, public EmailIdListField
{
    Q_OBJECT

public:
    EventBase* clone() const override
    {
        return cloneWithFields<StopMessageSentEvent, ProfileIdField, EmailIdListField>(*this);
    }
};
