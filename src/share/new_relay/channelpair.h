#pragma once

#include "share/new_relay/channel.h"

#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QSharedPointer>

namespace Relay {

// What every relayed connection uses: chunks of at most this many bytes move between a
// socket and its channel, and a channel holds at most kChannelCapacity bytes per direction.
constexpr int kChunkSize = 0x8000;
constexpr int kChannelCapacity = 0x40000;

// In-memory channel; always made as a crosswise pair by makePair().
class BufferedChannel : public Channel
{
    Q_OBJECT

public:
    using ChunkQueue = QQueue<QByteArray>;

    ~BufferedChannel() override;

    // Both channels are closed, unparented and owned by the caller.
    static QPair<Channel*, Channel*> makePair(int capacity);

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QByteArray peek() override;
    QByteArray recv() override;
    bool send(const QByteArray& chunk) override;
    QString lastError() const override { return m_lastError; }
    void sendError(const QString& message) override;

    int queuedBytes() const { return m_queuedBytes; }

private:
    BufferedChannel(
        const QSharedPointer<ChunkQueue>& readQueue, const QSharedPointer<ChunkQueue>& writeQueue, int capacity);

    bool m_open = false;
    QString m_lastError;
    QSharedPointer<ChunkQueue> m_readQueue;
    QSharedPointer<ChunkQueue> m_writeQueue;
    int m_capacity;
    int m_queuedBytes = 0;
    QPointer<BufferedChannel> m_peer;
};

} // namespace Relay
