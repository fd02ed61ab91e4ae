#pragma once

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace Relay {
class Connection;
class LocalService;
class Router;
} // namespace Relay

class QTcpSocket;

// A relay server on 127.0.0.1: every accepted link gets a protocol handler
// registered with one router. Its local service answers session 1, as the
// relay server a home bridge runs itself.
class FakeRelayServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeRelayServer(QObject* parent = nullptr);
    ~FakeRelayServer() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }

    Relay::Router* router() const { return m_router; }
    Relay::LocalService* localService() const { return m_localService; }
    // Offers a TCP port of this host as a service of session 1.
    void addLocalService(const QByteArray& serviceId, quint16 port);

    void setKeepAliveInterval(int msec) { m_keepAliveInterval = msec; }
    int linkCount() const { return m_links.size(); }
    // Cuts every link at once, as a relay that goes away.
    void dropAll();
    // The keywords of every command read on any link, oldest first.
    QByteArrayList commandsReceived() const { return m_commandsReceived; }

signals:
    void linkAccepted();
    void linkClosed();

private:
    struct Link
    {
        QTcpSocket* socket;
        Relay::Connection* connection;
    };

    void onNewConnection();
    void closeLink(QTcpSocket* socket);

    QTcpServer m_server;
    Relay::Router* m_router;
    Relay::LocalService* m_localService;
    QList<Link> m_links;
    int m_keepAliveInterval = 0;
    QByteArrayList m_commandsReceived;
};
