#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// A message was decrypted; email id 0 means the account's retry has finished.
class MessageDecryptedResultEvent : public EventBase, public ProfileIdField, public EmailIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override
    {
        return cloneWithFields<MessageDecryptedResultEvent, ProfileIdField, EmailIdField>(*this);
    }
};
