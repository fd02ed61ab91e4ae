/*
 * Connects relayed channels to TCP ports on 127.0.0.1. handleConnection() looks the service id up
 * in the registered tables, then joins the channel and a new socket in a wrapper, which is a child
 * of the service and is deleted after its closed() signal.
 */
#include "share/new_relay/localservice.h"

#include "share/new_relay/channelpair.h"
#include "share/new_relay/socketchannel.h"
#include "share/tools/log/logger.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
Log::Logger l("Relay::LocalService");
}

namespace Relay {

LocalService::LocalService(QObject* parent)
    : Service(parent)
{ }

void LocalService::forward(const QByteArray& serviceId, quint16 port)
{
    m_ports.insert(serviceId, port);
}

void LocalService::forwardToConnection(const QByteArray& serviceId, int type)
{
    m_connectionTypes.insert(serviceId, type);
}

void LocalService::handleConnection(quint64, const QByteArray& serviceId, Channel* channel)
{
    if (!m_connectionTypes.contains(serviceId)) {
        l.debug(this) << "unknown service" << serviceId;
        // Sent before close() so that the other end has the reason; if it is not open yet, its
        // open() reports the text.
        channel->sendError(QStringLiteral("Service not found"));
        channel->close();
        return;
    }
    const quint16 port = m_ports.value(serviceId, 0);
    // Owned by the wrapper alone, so the two never die in the wrong order.
    auto* socket = new QTcpSocket;
    // Caps Qt's read buffer at one chunk, so a slow channel holds data back in TCP and not in
    // memory.
    socket->setReadBufferSize(kChunkSize);
    auto* wrapper = new ChannelSocketWrapper(channel, socket, kChunkSize, true, this);
    connect(wrapper, &ChannelSocketWrapper::closed, wrapper, &QObject::deleteLater);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite);
}

} // namespace Relay
