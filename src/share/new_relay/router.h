/*
 * Tracks the connections of a relay and who owns which session. One table leads from a connection
 * to its sessions and watches, the other from a session ID back to the owning connection, so the
 * two have to change together when a connection comes or goes. The private slots take the
 * arguments of a connection's signals, and a local service can be plugged in.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

namespace Relay {

class Connection;
class Service;

// The switch of a relay server: hands out sessions and joins connection
// requests to the session's owner or to the local service (session 1).
class Router : public QObject
{
    Q_OBJECT

public:
    static constexpr quint64 kLocalSessionId = 1;

    struct ConnectionContext
    {
        QList<quint64> sessions;
        QSet<quint64> watching;
        QSet<QPair<quint64, Connection*>> watchers;
    };

    explicit Router(QObject* parent = nullptr);
    ~Router() override;

    void setLocalService(Service* service) { m_localService = service; }
    void addConnection(Connection* connection);
    void removeConnection(Connection* connection);

    // Gives null for an unknown session ID, without adding an entry to the table.
    Connection* sessionOwner(quint64 sessionId) const { return m_sessions.value(sessionId); }
    int connectionCount() const { return m_contexts.size(); }

private slots:
    void onListen();
    void onNewConnection(quint64 sessionId, const QByteArray& serviceId);
    void onNewLocalConnection(quint64 sessionId, const QByteArray& serviceId);
    void onWatch(quint64 sessionId);
    void onClosed();

private:
    Connection* registeredSender() const;
    void forgetConnection(Connection* connection);
    void makeConnection(Connection* source, quint64 sessionId, const QByteArray& serviceId, Service* target);

    // Starts at the local service's ID, so the first step up gives 2 and 1 stays reserved.
    quint64 m_lastSessionId = kLocalSessionId;
    QHash<Connection*, ConnectionContext> m_contexts;
    QHash<quint64, Connection*> m_sessions;
    Service* m_localService = nullptr;
};

} // namespace Relay
