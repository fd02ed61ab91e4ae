#pragma once

#include "share/bus/eventbase.h"
#include "share/bus/events/eventfields.h"

// A server refused an account's login.
class AuthErrorEvent : public EventBase, public ProfileIdField
{
    Q_OBJECT

public:
    EventBase* clone() const override { return cloneWithFields<AuthErrorEvent, ProfileIdField>(*this); }
};
