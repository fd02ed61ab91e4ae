/*
 * Joins two in-memory channels crosswise: what one end sends lands in the queue the other end
 * reads, and the signals are emitted straight on the peer. The queues are shared, so chunks
 * already sent stay readable after the sending end is closed or destroyed. Each end counts its own
 * unread bytes, and recv() on the other end gives that room back and announces it with dataSent().
 */
#include "share/new_relay/channelpair.h"

namespace Relay {

BufferedChannel::BufferedChannel(
    const QSharedPointer<ChunkQueue>& readQueue, const QSharedPointer<ChunkQueue>& writeQueue, int capacity)
    : m_readQueue(readQueue)
    , m_writeQueue(writeQueue)
    , m_capacity(capacity)
{ }

BufferedChannel::~BufferedChannel()
{
    close();
}

QPair<Channel*, Channel*> BufferedChannel::makePair(int capacity)
{
    QSharedPointer<ChunkQueue> a(new ChunkQueue);
    QSharedPointer<ChunkQueue> b(new ChunkQueue);
    auto* first = new BufferedChannel(a, b, capacity);
    auto* second = new BufferedChannel(b, a, capacity);
    first->m_peer = second;
    second->m_peer = first;
    return qMakePair<Channel*, Channel*>(first, second);
}

void BufferedChannel::open()
{
    // An error left by the peer's sendError() before opening is reported here, and the channel
    // stays closed.
    if (!m_lastError.isEmpty()) {
        emit error(m_lastError);
        return;
    }
    if (m_open) {
        return;
    }
    m_open = true;
    if (m_peer && m_peer->m_open) {
        // The peer may be destroyed by a slot of ours; keep our own guard too.
        QPointer<BufferedChannel> peer = m_peer;
        emit connected();
        if (peer) {
            emit peer->connected();
        }
    }
}

void BufferedChannel::close()
{
    if (!m_open) {
        return;
    }
    // Cleared before the peer is closed, because the peer's close() calls back into this one and
    // must find it closed.
    m_open = false;
    emit closed();
    if (m_peer) {
        m_peer->close();
    }
}

QByteArray BufferedChannel::peek()
{
    return m_readQueue->isEmpty() ? QByteArray() : m_readQueue->head();
}

QByteArray BufferedChannel::recv()
{
    if (m_readQueue->isEmpty()) {
        return QByteArray();
    }
    const QByteArray chunk = m_readQueue->dequeue();
    if (m_peer) {
        m_peer->m_queuedBytes -= chunk.size();
        emit m_peer->dataSent();
    }
    return chunk;
}

bool BufferedChannel::send(const QByteArray& chunk)
{
    // With a capacity of 0x40000, eight unread chunks of 0x8000 fill it exactly and a ninth is
    // refused until the peer reads.
    if (!m_open || qint64(m_queuedBytes) + chunk.size() > m_capacity) {
        return false;
    }
    m_writeQueue->enqueue(chunk);
    m_queuedBytes += chunk.size();
    if (m_peer) {
        emit m_peer->newData();
    }
    return true;
}

void BufferedChannel::sendError(const QString& message)
{
    if (!m_peer) {
        return;
    }
    m_peer->m_lastError = message;
    if (m_peer->m_open) {
        emit m_peer->error(message);
    }
}

} // namespace Relay
