#pragma once

#include "share/new_relay/channel.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace Relay {

// Pumps a TCP socket into a channel and the channel back into the socket,
// one chunk in flight each way.
class ChannelSocketWrapper : public QObject
{
    Q_OBJECT

public:
    ChannelSocketWrapper(Channel* channel, QTcpSocket* socket, qint64 chunkSize, bool owns, QObject* parent);
    ~ChannelSocketWrapper() override;

    void close();

    Channel* channel() const { return m_channel; }
    QTcpSocket* socket() const { return m_socket; }

signals:
    void closed();

private slots:
    void onSocketConnected();
    void onSocketReadyRead();
    void onSocketBytesWritten(qint64 bytes);
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketDisconnected();
    void onChannelConnected();
    void onChannelNewData();
    void onChannelDataSent();
    void onChannelClosed();
    void onChannelError(const QString& message);

private:
    void processSocketData();
    void processChannelData();
    void closeWhenDrained();

    bool m_owns;
    Channel* m_channel;
    QTcpSocket* m_socket;
    bool m_channelConnected = false;
    qint64 m_chunkSize;
    qint64 m_bytesInFlight = 0;
    int m_chunksInFlight = 0;
    // A chunk the channel refused; it is offered again before reading more.
    QByteArray m_refusedChunk;
    bool m_socketDisconnected = false;
};

} // namespace Relay
