#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks for messages to be deleted on the server; an empty list means those older than the
// account's clean-up days.
class DeleteFromServerEvent : public EventBase, public ProfileIdField, public EmailIdListField
{
    Q_OBJECT

public:
    EventBase* clone() const override
    {
        return cloneWithFields<DeleteFromServerEvent, ProfileIdField, EmailIdListField>(*this);
    }
};
