/*
 * Describes one server login of an account as a plain value: which account it belongs to, how to
 * reach the server and which credentials to use. Setters change just the object; storing it takes
 * running one of the SQL texts with the field values bound.
 */
#pragma once

#include "database/record.h"

#include <QString>

// One server of an account for one direction.
class ConnectionSettings : public Record
{
public:
    // The values are spelled out so that reordering the names does not change their numbers.
    enum ProtocolType : int { Smtp = 0, Pop3 = 1 };
    enum Direction : int { Incoming = 0, Outgoing = 1 };
    // Same values as the protocol managers' connection types.
    enum ConnectionType : int { Plain = 0, SslTls = 1, StartTls = 2 };

    // Defined in the .cpp file and filled during static initialisation, so another file's static
    // initialiser cannot count on them being ready.
    static const QString m_selectByProfileQuery;
    static const QString m_selectByProfileAndDirectionQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_deleteAllByProfileQuery;

    ConnectionSettings();
    ConnectionSettings(int profileId, ProtocolType protocol, Direction direction, const QString& host, int port,
        const QString& username, const QString& password, ConnectionType type);
    ConnectionSettings(int id, int profileId, ProtocolType protocol, Direction direction, const QString& host, int port,
        const QString& username, const QString& password, ConnectionType type);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    ProtocolType protocol() const { return m_protocol; }
    void setProtocol(ProtocolType protocol) { m_protocol = protocol; }
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction) { m_direction = direction; }
    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    // 0 in a default-constructed record; the setter takes any int as it is.
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    QString username() const { return m_username; }
    void setUsername(const QString& username) { m_username = username; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    ConnectionType type() const { return m_type; }
    void setType(ConnectionType type) { m_type = type; }

private:
    // These have no initialisers of their own, so a new constructor must set them or delegate to
    // one that does.
    int m_profileId;
    ProtocolType m_protocol;
    Direction m_direction;
    QString m_host;
    int m_port;
    QString m_username;
    QString m_password;
    ConnectionType m_type;
};
