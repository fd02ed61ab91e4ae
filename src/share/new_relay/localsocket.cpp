/*
 * Accepts TCP connections on a forward port and gives each a channel pair: a wrapper joins the
 * socket to the first end, and the second end goes out through newConnection(). m_wrappers holds
 * the live wrappers until their closed() signal removes them.
 */
#include "share/new_relay/localsocket.h"

#include "share/new_relay/channelpair.h"
#include "share/new_relay/socketchannel.h"
#include "share/tools/log/logger.h"

#include <QTcpSocket>

namespace {
Log::Logger l("Relay::LocalSocket");
}

namespace Relay {

LocalSocket::LocalSocket(QObject* parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &LocalSocket::onNewConnection);
}

LocalSocket::~LocalSocket()
{
    stop();
}

void LocalSocket::stop()
{
    close();
    // Loops over a copy, since a wrapper that emits closed() while closing is taken out of
    // m_wrappers by onDisconnected().
    const QSet<ChannelSocketWrapper*> wrappers = m_wrappers;
    for (ChannelSocketWrapper* wrapper : wrappers) {
        wrapper->close();
    }
}

void LocalSocket::onNewConnection()
{
    QTcpSocket* socket = nextPendingConnection();
    if (!socket) {
        return;
    }
    l.trace(this) << "Accepted connection from" << socket->peerAddress() << ":" << socket->peerPort();
    // The server is the socket's parent and would delete it on destruction; from here on the
    // wrapper works with it instead.
    socket->setParent(nullptr);
    socket->setReadBufferSize(kChunkSize);
    const QPair<Channel*, Channel*> pair = BufferedChannel::makePair(kChannelCapacity);
    auto* wrapper = new ChannelSocketWrapper(pair.first, socket, kChunkSize, true, this);
    m_wrappers.insert(wrapper);
    connect(wrapper, &ChannelSocketWrapper::closed, this, &LocalSocket::onDisconnected);
    emit newConnection(pair.second);
}

void LocalSocket::onDisconnected()
{
    auto* wrapper = qobject_cast<ChannelSocketWrapper*>(sender());
    // remove() succeeds once per wrapper, so a repeated closed() does nothing.
    if (wrapper && m_wrappers.remove(wrapper)) {
        wrapper->deleteLater();
    }
}

} // namespace Relay
