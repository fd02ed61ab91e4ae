#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the decryptor to retry an account's messages whose decryption failed.
class MessageDecryptedEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<MessageDecryptedEvent, ProfileIdField>(*this); }
};
