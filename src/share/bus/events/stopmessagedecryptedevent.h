#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// Asks the decryptor to stop; a profile id below 1 stops every account.
class StopMessageDecryptedEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<StopMessageDecryptedEvent, ProfileIdField>(*this); }
};
