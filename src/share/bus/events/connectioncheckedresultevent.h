#pragma once

#include "database/connectionsettings.h"
#include "protocols/protocolmanager.h"
#include "share/bus/eventbase.h"

// The result of a connection test; the defaults read as success for the incoming direction.
class ConnectionCheckedResultEvent : public EventBase
{
    Q_OBJECT

public:
    ConnectionCheckedResultEvent() = default;

    ProtocolManager::ProtocolError error() const { return m_error; }
    void setError(ProtocolManager::ProtocolError error) { m_error = error; }
    ConnectionSettings::Direction direction() const { return m_direction; }
    void setDirection(ConnectionSettings::Direction direction) { m_direction = direction; }
    // The job's account of the failure when it says more than the code; empty otherwise.
    QString errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& message) { m_errorMessage = message; }

    EventBase* clone() const override
    {
        auto* event = new ConnectionCheckedResultEvent();
        event->setError(m_error);
        event->setDirection(m_direction);
        event->setErrorMessage(m_errorMessage);
        return event;
    }

private:
    ProtocolManager::ProtocolError m_error = ProtocolManager::NoError;
    ConnectionSettings::Direction m_direction = ConnectionSettings::Incoming;
    QString m_errorMessage;
};
