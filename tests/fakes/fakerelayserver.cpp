/*
 * Accepts relay links and hands each one to a protocol handler registered with a shared router. A
 * second parser peeks at the same bytes to log command names without taking them from the handler.
 * m_links pairs each socket with its handler, and closeLink() is where a single link ends,
 * whichever of the two reports the end first.
 */
#include "fakerelayserver.h"

#include "share/new_relay/localservice.h"
#include "share/new_relay/router.h"
#include "share/new_relay/v2connection.h"
#include "share/new_relay/v2parser.h"

#include <QTcpSocket>

#include <memory>

FakeRelayServer::FakeRelayServer(QObject* parent)
    : QObject(parent)
    , m_router(new Relay::Router(this))
    , m_localService(new Relay::LocalService(this))
{
    m_router->setLocalService(m_localService);
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRelayServer::onNewConnection);
}

FakeRelayServer::~FakeRelayServer()
{
    // The list is emptied first, so a close signal raised by the deletions below finds no link in
    // closeLink(). Each handler goes before the socket it was given.
    const QList<Link> links = m_links;
    m_links.clear();
    for (const Link& link : links) {
        m_router->removeConnection(link.connection);
        delete link.connection;
        delete link.socket;
    }
}

bool FakeRelayServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeRelayServer::addLocalService(const QByteArray& serviceId, quint16 port)
{
    m_localService->forward(serviceId, port);
    m_localService->forwardToConnection(serviceId, 1);
}

void FakeRelayServer::dropAll()
{
    // Works on a copy, because abort() emits disconnected at once and closeLink() then removes the
    // entry from m_links.
    const QList<Link> links = m_links;
    for (const Link& link : links) {
        link.socket->abort();
    }
}

void FakeRelayServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Connected before the handler, so it sees every block before the handler reads it.
        auto parser = std::make_shared<Relay::V2::ProtocolParser>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, parser] {
            // peek() leaves the bytes for the handler. The log relies on the handler draining
            // them, as bytes left behind would be fed to this parser again.
            parser->feed(socket->peek(socket->bytesAvailable()));
            while (parser->hasCommands()) {
                m_commandsReceived << Relay::V2::Command::toStr(parser->popCommand().type());
            }
        });
        auto* handler = new Relay::V2::Handler(socket, nullptr);
        // Zero keeps the handler's own interval; a value set later affects only links accepted
        // after it.
        if (m_keepAliveInterval > 0) {
            handler->setKeepAliveInterval(m_keepAliveInterval);
        }
        m_router->addConnection(handler);
        m_links.append({ socket, handler });
        connect(handler, &Relay::Connection::closed, this, [this, socket] { closeLink(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closeLink(socket); });
        emit linkAccepted();
    }
}

void FakeRelayServer::closeLink(QTcpSocket* socket)
{
    for (int i = 0; i < m_links.size(); ++i) {
        if (m_links.at(i).socket != socket) {
            continue;
        }
        // Taken off the list before anything is closed, so a nested call finds nothing and
        // linkClosed is emitted once per link.
        const Link link = m_links.takeAt(i);
        // Closing the handler tells the router; a handler already closed ignores it.
        disconnect(link.connection, nullptr, this, nullptr);
        disconnect(link.socket, nullptr, this, nullptr);
        link.connection->close();
        m_router->removeConnection(link.connection);
        // Deletion is deferred because this may be running inside a signal of the handler or the
        // socket.
        link.connection->deleteLater();
        link.socket->disconnectFromHost();
        link.socket->deleteLater();
        emit linkClosed();
        return;
    }
}
