/*
 * Couples a TCP socket and a channel so that each direction moves at the pace of its receiver.
 * From the socket, a chunk is read and sent into the channel, and the next one waits until the
 * channel reports dataSent(). From the channel, a chunk is peeked and written to the socket, and
 * is taken off the channel only when the socket has written it. The channel's close ends the
 * socket too, while a socket's disconnection closes an open channel only once the remaining input
 * has gone through.
 */
#include "share/new_relay/socketchannel.h"

#include "share/tools/log/logger.h"

#include <QTcpSocket>

namespace {
Log::Logger l("ChannelSocketWrapper");
}

namespace Relay {

ChannelSocketWrapper::ChannelSocketWrapper(
    Channel* channel, QTcpSocket* socket, qint64 chunkSize, bool owns, QObject* parent)
    : QObject(parent)
    , m_owns(owns)
    , m_channel(channel)
    , m_socket(socket)
    , m_chunkSize(chunkSize)
{
    connect(m_socket, &QTcpSocket::connected, this, &ChannelSocketWrapper::onSocketConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ChannelSocketWrapper::onSocketReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ChannelSocketWrapper::onSocketBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &ChannelSocketWrapper::onSocketDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ChannelSocketWrapper::onSocketError);
    connect(m_channel, &Channel::connected, this, &ChannelSocketWrapper::onChannelConnected);
    connect(m_channel, &Channel::newData, this, &ChannelSocketWrapper::onChannelNewData);
    connect(m_channel, &Channel::dataSent, this, &ChannelSocketWrapper::onChannelDataSent);
    connect(m_channel, &Channel::closed, this, &ChannelSocketWrapper::onChannelClosed);
    connect(m_channel, &Channel::error, this, &ChannelSocketWrapper::onChannelError);
    // A socket that is already connected will not emit connected() again, so its slot is run by
    // hand. This stands after the connects, since opening the channel can trigger its signals.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        onSocketConnected();
    }
}

ChannelSocketWrapper::~ChannelSocketWrapper()
{
    l.trace(this) << "destroyed";
    // Owners react to closed() by deleting us; a dying wrapper must not ask for that.
    blockSignals(true);
    close();
    // Deleting a connected socket reports its disconnection; nobody here listens any more.
    disconnect(m_socket, nullptr, this, nullptr);
    disconnect(m_channel, nullptr, this, nullptr);
    if (m_owns) {
        delete m_channel;
        m_channel = nullptr;
        delete m_socket;
        m_socket = nullptr;
    }
}

void ChannelSocketWrapper::close()
{
    if (m_channel) {
        m_channel->close();
    }
}

void ChannelSocketWrapper::processSocketData()
{
    if (!m_channelConnected) {
        return;
    }
    // A refused chunk goes first, or its bytes would be lost or overtaken. Otherwise up to
    // m_chunkSize bytes are read: with a chunk size of 1000, 2500 waiting bytes leave in three
    // rounds of 1000, 1000 and 500.
    const QByteArray chunk = m_refusedChunk.isEmpty() ? m_socket->read(m_chunkSize) : m_refusedChunk;
    if (chunk.isEmpty()) {
        return;
    }
    if (m_channel->send(chunk)) {
        m_refusedChunk.clear();
        ++m_chunksInFlight;
        return;
    }
    // Kept for the next try, which onChannelDataSent() makes when the chunk in flight is through.
    m_refusedChunk = chunk;
    if (m_chunksInFlight == 0) {
        // Nothing in flight would free room: the channel will never take it.
        l.error(this) << "processSocketData()"
                      << "channel refused a chunk of" << chunk.size() << "bytes, closing";
        m_channel->sendError(QStringLiteral("Channel refused data"));
        m_channel->close();
    }
}

void ChannelSocketWrapper::processChannelData()
{
    // peek() leaves the chunk in the channel; recv() in onSocketBytesWritten() removes it after
    // the write.
    const QByteArray chunk = m_channel->peek();
    if (chunk.isEmpty()) {
        return;
    }
    const qint64 written = m_socket->write(chunk);
    if (written < 0) {
        m_channel->sendError(QStringLiteral("Socket write failed"));
        return;
    }
    m_bytesInFlight += written;
}

void ChannelSocketWrapper::onSocketConnected()
{
    l.trace(this) << "socket connected";
    m_channel->open();
    processSocketData();
}

void ChannelSocketWrapper::onSocketReadyRead()
{
    // With a chunk in flight the bytes stay in the socket's buffer until onChannelDataSent()
    // fetches them.
    if (m_chunksInFlight == 0) {
        processSocketData();
    }
    if (m_socketDisconnected) {
        closeWhenDrained();
    }
}

void ChannelSocketWrapper::onSocketBytesWritten(qint64 bytes)
{
    m_bytesInFlight -= bytes;
    // One write can be reported in parts: for a chunk of 1000 bytes, reports of 600 and 400 bring
    // the count to 400 and then 0, and just then is the chunk released and the next one fetched.
    if (m_bytesInFlight <= 0) {
        m_bytesInFlight = 0;
        m_channel->recv();
        processChannelData();
    }
}

void ChannelSocketWrapper::onSocketError(QAbstractSocket::SocketError error)
{
    l.debug(this) << "socket error" << error;
    m_channel->sendError(QStringLiteral("Remote socket error"));
    // A connection that never came up sees no disconnection; end here instead.
    if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_channel->isOpen()) {
        emit closed();
    }
}

void ChannelSocketWrapper::onSocketDisconnected()
{
    l.trace(this) << "socket disconnected";
    m_socketDisconnected = true;
    closeWhenDrained();
}

void ChannelSocketWrapper::closeWhenDrained()
{
    // What the peer wrote before it closed still goes through the channel first.
    const bool drained = m_chunksInFlight == 0 && m_refusedChunk.isEmpty() && m_socket->bytesAvailable() == 0;
    // A channel that never connected or is no longer open cannot take the leftover bytes, so
    // waiting for them would never end.
    if (m_socketDisconnected && (drained || !m_channelConnected || !m_channel->isOpen())) {
        m_channel->close();
    }
}

void ChannelSocketWrapper::onChannelConnected()
{
    // Bytes that came in before this were left in the socket, and their readyRead() is past, so
    // they are fetched here.
    m_channelConnected = true;
    processSocketData();
}

void ChannelSocketWrapper::onChannelNewData()
{
    if (m_bytesInFlight == 0) {
        processChannelData();
    }
}

void ChannelSocketWrapper::onChannelDataSent()
{
    if (m_chunksInFlight > 0) {
        --m_chunksInFlight;
    }
    if (m_chunksInFlight == 0) {
        processSocketData();
    }
    if (m_socketDisconnected) {
        closeWhenDrained();
    }
}

void ChannelSocketWrapper::onChannelClosed()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
    }
    // Emitted last, as the owner may delete this wrapper in response.
    emit closed();
}

void ChannelSocketWrapper::onChannelError(const QString& message)
{
    // The far side refused the connection before it came up: end the local one.
    if (!m_channelConnected) {
        l.debug(this) << "connection refused:" << message;
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->disconnectFromHost();
        }
    }
}

} // namespace Relay
