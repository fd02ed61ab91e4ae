/*
 * Carries a Profile by value, so every clone on the bus holds a profile of its own.
 */
#pragma once

#include "database/profile.h"
#include "share/bus/eventbase.h"

// An account's names were refreshed.
class ProfileUpdatedEvent : public EventBase
{
    Q_OBJECT

public:
    ProfileUpdatedEvent() = default;

    Profile profile() const { return m_profile; }
    void setProfile(const Profile& profile) { m_profile = profile; }

    EventBase* clone() const override
    {
        // A field added to this class must be copied here too, or subscribers see its default.
        auto* event = new ProfileUpdatedEvent();
        event->setProfile(m_profile);
        return event;
    }

private:
    Profile m_profile;
};
