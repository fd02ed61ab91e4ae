#include "database/connectionsettings.h"

ConnectionSettings::ConnectionSettings()
    : ConnectionSettings(0, 0, Smtp, Incoming, QString(), 0, QString(), QString(), Plain)
{ }

ConnectionSettings::ConnectionSettings(int profileId, ProtocolType protocol, Direction direction, const QString& host,
    int port, const QString& username, const QString& password, ConnectionType type)
    : ConnectionSettings(0, profileId, protocol, direction, host, port, username, password, type)
{ }

ConnectionSettings::ConnectionSettings(int id, int profileId, ProtocolType protocol, Direction direction,
    const QString& host, int port, const QString& username, const QString& password, ConnectionType type)
    : Record(id)
    , m_profileId(profileId)
    , m_protocol(protocol)
    , m_direction(direction)
    , m_host(host)
    , m_port(port)
    , m_username(username)
    , m_password(password)
    , m_type(type)
{ }
