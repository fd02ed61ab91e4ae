#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the sender to send a stored message; email id 0 means the account's whole outbox.
class MessageSentEvent : public EventBase, public ProfileIdField, public EmailIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<MessageSentEvent, ProfileIdField, EmailIdField>(*this); }
};
