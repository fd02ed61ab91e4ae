/*
 * Declares one end of a relay link: a Connection bound to a single QIODevice, with the tables that
 * tie sessions, requests and channels to their numbers. The parser is a member because a command
 * may be cut between two reads, and its half-read state has to last until the next one. Channels
 * are indexed in both directions, by id and by pointer, so the two tables have to change together.
 */
#pragma once

#include "share/new_relay/connection.h"
#include "share/new_relay/v2parser.h"

#include <QHash>
#include <QList>
#include <QQueue>
#include <QSet>
#include <QTimer>
#include <QVariant>

class QIODevice;

namespace Relay {
namespace V2 {

// Speaks relay protocol version 2 over one device and carries relayed
// connections over it, one channel per connection id.
class Handler : public Connection
{
    Q_OBJECT

public:
    struct PendingConnection
    {
        quint64 sessionId = 0;
        QByteArray serviceId;
        // A default QVariant is invalid, so an absent request id can be told from the id 0, which
        // a plain quint64 could not do.
        QVariant requestId;
        quint64 peerConnectionId = 0;
    };

    struct ConnectionContext
    {
        quint64 id = 0;
        int chunksDelivered = 0;
        int chunksSent = 0;
        bool connected = false;
        bool closesWithDisconnected = false;
    };

    // A client link only opens connections into sessions: nothing on the client
    // serves a session, so requests to begin one or to connect into one are refused.
    enum Role { AnyRole, ClientRole };

    static constexpr int kDefaultKeepAliveInterval = 10000;
    static constexpr int kMaxKeepAlivesMissed = 3;

    Handler(QIODevice* device, QObject* parent = nullptr, Role role = AnyRole);
    ~Handler() override;

    // In milliseconds. If the timer is already running, QTimer restarts it with the new interval,
    // so the time elapsed so far is lost.
    void setKeepAliveInterval(int msec) { m_keepAliveTimer.setInterval(msec); }
    int keepAliveInterval() const { return m_keepAliveTimer.interval(); }

    bool isReady() const override { return m_ready; }
    void close() override;
    void handshake() override;
    void startSession() override;
    void connectTo(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) override;
    void watchSession(quint64 sessionId) override;
    void listening(quint64 sessionId) override;
    void accept(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) override;
    void watchedSessionState(quint64 sessionId, bool isOpen) override;
    void handleConnection(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) override;

private slots:
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onChannelConnected();
    void onChannelData();
    void onChannelSent();
    void onChannelClosed();
    void onChannelError(const QString& message);
    void onIdleTimer();

private:
    void processData();
    void handleCommand(const Command& command);
    void emitCommand(const Command& command);
    void emitError(quint64 id, const QString& message);
    void sendErrorCommand(quint64 id, const QString& message);
    void sendData(quint64 id, const QByteArray& data);
    void sendNextChunk(Channel* channel);
    quint64 nextRequestId();
    quint64 addChannel(Channel* channel);
    void addChannel(Channel* channel, quint64 id);
    void removeChannel(Channel* channel);
    Channel* registeredChannel(quint64 id);
    void rejectLink();
    void refuseRequest(const Command& command, const QVariant& requestId);

    QIODevice* m_device;
    Role m_role;
    ProtocolParser m_parser;
    bool m_ready = false;
    QTimer m_keepAliveTimer;
    bool m_activity = false;
    int m_unansweredKeepAlives = 0;
    // quint64 is a typedef of unsigned long long in Qt, so ids enter and leave these containers
    // without conversion.
    QList<unsigned long long> m_startedSessions;
    QSet<unsigned long long> m_sessionRequests;
    QQueue<QVariant> m_incomingSessionRequests;
    quint64 m_lastConnectionId = 0;
    QList<PendingConnection> m_pendingConnections;
    // Keyed by bare pointer: the hash neither owns the channel nor notices its deletion, and an
    // entry left behind could be matched by a new channel at the same address.
    QHash<Channel*, PendingConnection> m_acceptedConnections;
    QHash<unsigned long long, Channel*> m_connectRequests;
    QHash<unsigned long long, Channel*> m_channels;
    // The way back from m_channels: leads from a channel to its id and its chunk counters.
    QHash<Channel*, ConnectionContext> m_contexts;
    quint64 m_lastRequestId = 0;
    // Once closed, the link is dead for good: later input is ignored.
    bool m_closed = false;
};

} // namespace V2
} // namespace Relay
