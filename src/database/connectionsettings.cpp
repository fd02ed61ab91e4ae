/*
 * Holds the SQL texts for the connection_settings table and the constructors of its in-memory
 * record. The shorter constructors hand their arguments on to the nine-argument one, which sets
 * the fields; values reach the table through the named placeholders.
 */
#include "database/connectionsettings.h"

// Neither select returns profile_id, which the caller already has as the search value.
const QString ConnectionSettings::m_selectByProfileQuery
    = QStringLiteral("SELECT id, protocol, direction, host, port, username, password, connection_type FROM "
                     "connection_settings WHERE profile_id = :profile_id");
// Leaves out direction, so the columns after protocol stand one place earlier than in the query
// above: host is column 2 here and 3 there.
const QString ConnectionSettings::m_selectByProfileAndDirectionQuery
    = QStringLiteral("SELECT id, protocol, host, port, username, password, connection_type FROM connection_settings "
                     "WHERE (profile_id = :profile_id) AND (direction = :direction)");
const QString ConnectionSettings::m_insertQuery
    = QStringLiteral("INSERT INTO connection_settings(profile_id, protocol, direction, host, port, username, password, "
                     "connection_type) VALUES (:profile_id, :protocol, :direction, :host, :port, :username, "
                     ":password, :connection_type)");
// Rewrites all columns but id, so a record must be filled completely before it is saved this way.
const QString ConnectionSettings::m_updateQuery = QStringLiteral(
    "UPDATE connection_settings SET profile_id = :profile_id, protocol = :protocol, direction = :direction, host = "
    ":host, port = :port, username = :username, password = :password, connection_type = :connection_type WHERE id = "
    ":id");
const QString ConnectionSettings::m_deleteAllByProfileQuery
    = QStringLiteral("DELETE FROM connection_settings WHERE profile_id = :profile_id");

ConnectionSettings::ConnectionSettings()
    : ConnectionSettings(0, 0, Smtp, Incoming, QString(), 0, QString(), QString(), Plain)
{ }

// Passes 0 as the id, as the caller has none to give.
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
