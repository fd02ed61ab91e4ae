#pragma once

#include "database/connectionsettings.h"
#include "share/bus/eventbase.h"

// Asks the connection checker to test a login; the settings travel in the event.
class ConnectionCheckedEvent : public EventBase
{
    Q_OBJECT

public:
    ConnectionCheckedEvent() = default;

    ConnectionSettings connectionSettings() const { return m_connectionSettings; }
    void setConnectionSettings(const ConnectionSettings& connectionSettings)
    {
        m_connectionSettings = connectionSettings;
    }

    EventBase* clone() const override
    {
        auto* event = new ConnectionCheckedEvent();
        event->setConnectionSettings(m_connectionSettings);
        return event;
    }

private:
    ConnectionSettings m_connectionSettings;
};
