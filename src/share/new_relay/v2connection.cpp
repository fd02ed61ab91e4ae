/*
 * Speaks the relay protocol over one device and multiplexes many channels on it. Incoming bytes go
 * through the parser to handleCommand(), which answers, emits signals for the owner or passes data
 * to the channel with the given ID; channel signals go the other way and become commands. Requests
 * are remembered until the answer names them, and incoming connections wait in a pending list
 * until accept() supplies a channel. Nothing but HELLO and OK is taken before the link is ready,
 * and nothing at all after it is closed. Each connection has at most one unacknowledged DATA per
 * direction.
 */
#include "share/new_relay/v2connection.h"

#include "share/tools/log/logger.h"

#include <QAbstractSocket>
#include <QIODevice>

namespace {
Log::Logger l("Relay::V2::Handler");

constexpr quint64 kProtocolVersion = 2;
// The context of a parse error goes to the peer inside an ERROR; keep it short.
constexpr int kMaxErrorContext = 256;

QVariant num(quint64 value)
{
    return QVariant::fromValue<quint64>(value);
}
} // namespace

namespace Relay {
namespace V2 {

Handler::Handler(QIODevice* device, QObject* parent, Role role)
    : Connection(parent)
    , m_device(device)
    , m_role(role)
{
    l.trace(this) << "created";
    connect(m_device, &QIODevice::readyRead, this, &Handler::onReadyRead);
    connect(m_device, &QIODevice::bytesWritten, this, &Handler::onBytesWritten);
    m_keepAliveTimer.setInterval(kDefaultKeepAliveInterval);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &Handler::onIdleTimer);
    // Keep-alives run just while the link is up, since a handler that is not ready rejects the
    // link when it gets a KEEP.
    connect(this, &Connection::ready, &m_keepAliveTimer, qOverload<>(&QTimer::start));
    connect(this, &Connection::closed, &m_keepAliveTimer, &QTimer::stop);
    // Stop-and-wait sends small answers; Nagle's delay would stall every chunk.
    if (auto* socket = qobject_cast<QAbstractSocket*>(m_device)) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        connect(socket, &QAbstractSocket::connected, this,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    }
    // Bytes already buffered may have had their readyRead(), so they are read now. This stays
    // last, because parsing can emit ready(), which has to find the timer connected.
    if (m_device->isOpen()) {
        processData();
    }
}

Handler::~Handler()
{
    close();
    // Left only when the link never became ready.
    qDeleteAll(m_connectRequests);
    m_connectRequests.clear();
    const QList<Channel*> channels = m_contexts.keys();
    for (Channel* channel : channels) {
        removeChannel(channel);
    }
}

void Handler::onReadyRead()
{
    processData();
}

// Pacing comes from the peer's TRANS answers, not from what the device has written, so there is
// nothing to do here.
void Handler::onBytesWritten(qint64)
{ }

void Handler::processData()
{
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    // Relayed bytes carry mail and passwords: only their count is logged.
    l.trace(this) << "processData:" << bytes.size() << "bytes";
    m_parser.feed(bytes);
    if (m_parser.error()) {
        QString message = m_parser.errorMessage();
        const QByteArray line = m_parser.errorLine();
        l.error(this) << "Sending error to peer:" << 0 << message << "context of" << line.size() << "bytes";
        if (!line.isEmpty()) {
            // Encoding keeps line breaks and binary bytes out of the message: a newline becomes
            // %0A, while colons and spaces stay readable. As one byte can turn into three
            // characters, 256 bytes of context give at most 768.
            message += QStringLiteral(" in context: ")
                + QString::fromLatin1(line.left(kMaxErrorContext).toPercentEncoding(": "));
        }
        // Not emitError(), which would write the message, now with the peer's bytes in it, to the
        // log.
        sendErrorCommand(0, message);
        // A peer that cannot speak the protocol before the handshake will not learn it after.
        if (m_ready) {
            close();
        } else if (!m_closed) {
            rejectLink();
        }
    }
    // After a parse error the link is closed, so commands parsed before it are still popped but
    // handleCommand() drops them.
    while (m_parser.hasCommands()) {
        handleCommand(m_parser.popCommand());
    }
}

// Looks up a channel by connection ID. For an unknown ID the peer gets a general error, and the
// caller gets null and has to stop.
Channel* Handler::registeredChannel(quint64 id)
{
    Channel* channel = m_channels.value(id);
    if (!channel) {
        emitError(0, QStringLiteral("Invalid connection ID %1").arg(id));
    }
    return channel;
}

// Ends a link that never became ready. close() acts only on a ready link and would return there
// without a signal. No QUIT is sent.
void Handler::rejectLink()
{
    m_closed = true;
    emit closed();
}

// Answers a request this role does not serve. FAIL carries the text's length, the request ID if
// the peer gave one, and the text: for request 5 that is 27, 5 and the 27 bytes.
void Handler::refuseRequest(const Command& command, const QVariant& requestId)
{
    l.warn(this) << "Refused" << Command::toStr(command.type()) << "on a client link";
    const QByteArray text = QByteArrayLiteral("Not served on a client link");
    QList<QVariant> args { num(quint64(text.size())) };
    if (requestId.isValid()) {
        args << requestId;
    }
    args << text;
    emitCommand(Command(FAIL, args));
}

void Handler::handleCommand(const Command& command)
{
    l.trace(this) << "handleCommand(" << Command::toStr(command.type()) << ")";
    // Set by any command, even one ignored below, so onIdleTimer() sends no KEEP after an interval
    // with traffic.
    m_activity = true;
    if (m_closed) {
        return;
    }
    if (!m_ready && command.type() != HELLO && command.type() != OK) {
        rejectLink();
        return;
    }

    switch (command.type()) {
    case HELLO: {
        if (m_ready) {
            l.warn(this) << "Ignoring duplicate HELLO";
            break;
        }
        const quint64 version = command.arg<quint64>(0);
        if (version == kProtocolVersion) {
            m_ready = true;
            // OK goes out before ready() is emitted, so the peer sees it ahead of whatever the
            // slots send, such as BEGIN_SESSION.
            emitCommand(Command(OK));
            l.debug(this) << "Connection ready after HELLO";
            emit ready();
        } else {
            emitError(0, QStringLiteral("Protocol version %1 not supported").arg(version));
            rejectLink();
        }
        break;
    }
    // OK has three uses, told apart by state and arguments. Without arguments on a link that is
    // not ready it ends the handshake; with two it answers BEGIN_SESSION, so OK 7 3 gives session
    // 7 to request 3; otherwise it is counted against an open KEEP.
    case OK:
        if (!m_ready && command.argCount() == 0) {
            m_ready = true;
            l.debug(this) << "Connection ready after OK";
            emit ready();
        } else if (command.argCount() == 2 && m_sessionRequests.contains(command.arg<quint64>(1))) {
            m_sessionRequests.remove(command.arg<quint64>(1));
            const quint64 sessionId = command.arg<quint64>(0);
            m_startedSessions.append(sessionId);
            emit sessionStarted(sessionId);
        } else if (m_unansweredKeepAlives == 0) {
            emitError(0, QStringLiteral("OK command unexpected in this context"));
        } else {
            --m_unansweredKeepAlives;
        }
        break;
    case KEEP:
    case KEEP_ALIVE:
        emitCommand(Command(OK));
        break;
    case QUIT:
        l.debug(this) << "closing after QUIT";
        close();
        break;
    case BEGIN_SESSION: {
        const QVariant requestId = command.argCount() > 0 ? num(command.arg<quint64>(0)) : QVariant();
        if (m_role == ClientRole) {
            refuseRequest(command, requestId);
            break;
        }
        // Queued before the signal, because a slot may call listening() at once. A request without
        // an ID is queued too, as an invalid variant, so that answers keep the order of the
        // requests.
        m_incomingSessionRequests.enqueue(requestId);
        emit listen();
        break;
    }
    case CLOSED:
        emit watchedSessionClosed(command.arg<quint64>(0));
        break;
    case WATCH:
        emit watch(command.arg<quint64>(0));
        break;
    case CONNECT_TO: {
        PendingConnection pending;
        pending.sessionId = command.arg<quint64>(0);
        pending.serviceId = command.arg<QByteArray>(1);
        if (command.argCount() > 2) {
            pending.requestId = num(command.arg<quint64>(2));
        }
        if (m_role == ClientRole) {
            refuseRequest(command, pending.requestId);
            break;
        }
        m_pendingConnections.append(pending);
        emit newConnection(pending.sessionId, pending.serviceId);
        break;
    }
    // With a request ID this is the answer to connectTo(). Without one, the peer opens a
    // connection to a session started here, and its ID is kept so that accept() uses the same
    // number.
    case CONNECTED: {
        const quint64 id = command.arg<quint64>(0);
        const QByteArray serviceId = command.arg<QByteArray>(1);
        if (m_channels.contains(id)) {
            emitError(0, QStringLiteral("Connection number conflict, %1 is already in use").arg(id));
            close();
        } else if (command.argCount() > 2) {
            const quint64 requestId = command.arg<quint64>(2);
            Channel* channel = m_connectRequests.take(requestId);
            if (channel) {
                // Registered first, so that onChannelConnected() hears of the opening.
                addChannel(channel, id);
                channel->open();
            } else {
                emitError(0, QStringLiteral("Unexpected request ID %1 in CONNECTED, ignoring").arg(requestId));
            }
        } else if (m_startedSessions.isEmpty()) {
            l.error(this) << "Received CONNECTED, but no session was started. Rejecting.";
            emitCommand(Command(CONNECTION, { num(id), false }));
        } else {
            PendingConnection pending;
            // The command names no session, so the most recently started one is assumed.
            pending.sessionId = m_startedSessions.last();
            pending.serviceId = serviceId;
            pending.peerConnectionId = id;
            m_pendingConnections.append(pending);
            emit newLocalConnection(pending.sessionId, serviceId);
        }
        break;
    }
    // The peer's answer to a CONNECTED sent by handleConnection(): true opens the waiting channel,
    // false drops it.
    case CONNECTION: {
        const quint64 id = command.arg<quint64>(0);
        Channel* channel = registeredChannel(id);
        if (!channel) {
            break;
        }
        if (m_contexts.value(channel).connected) {
            l.warn(this)
                << QStringLiteral("CONNECTION received for an already existing connection %1, ignoring.").arg(id);
        } else if (command.arg<bool>(1)) {
            channel->open();
        } else {
            channel->sendError(QStringLiteral("Peer refused connection"));
            removeChannel(channel);
        }
        break;
    }
    case DATA: {
        const quint64 id = command.arg<quint64>(0);
        Channel* channel = registeredChannel(id);
        if (!channel) {
            break;
        }
        ConnectionContext& context = m_contexts[channel];
        if (!context.connected) {
            emitError(id, QStringLiteral("Sending data before connection is established"));
        } else if (context.chunksDelivered > 0) {
            emitCommand(Command(TRANS, { num(id), false }));
            emitError(id, QStringLiteral("Sending data before previous packet was ACKed"));
        } else if (command.arg<QByteArray>(1).isEmpty()) {
            // No consumer ever takes an empty chunk, so it would hold the connection unacknowledged.
            emitCommand(Command(TRANS, { num(id), true }));
        } else {
            // Counted first: a consumer may take the chunk before send() returns.
            ++context.chunksDelivered;
            if (!channel->send(command.arg<QByteArray>(1))) {
                // Looked up afresh, since send() may have led to the channel's removal, which
                // would leave the reference above dangling.
                if (m_contexts.contains(channel)) {
                    --m_contexts[channel].chunksDelivered;
                }
                emitCommand(Command(TRANS, { num(id), false }));
            }
        }
        break;
    }
    case TRANS: {
        const quint64 id = command.arg<quint64>(0);
        Channel* channel = registeredChannel(id);
        if (!channel) {
            break;
        }
        if (command.arg<bool>(1)) {
            ConnectionContext& context = m_contexts[channel];
            if (context.chunksSent > 0) {
                --context.chunksSent;
            }
            // sendNextChunk() only peeked at the chunk; now that the peer has it, it leaves the
            // channel. This may lead to the channel's removal, hence the check before the next
            // chunk goes out.
            channel->recv();
            if (m_contexts.contains(channel)) {
                sendNextChunk(channel);
            }
        } else {
            // The peer dropped the chunk; resending could loop, so the connection ends.
            channel->sendError(QStringLiteral("Transfer failed"));
            if (m_contexts.contains(channel)) {
                channel->close();
            }
        }
        break;
    }
    case ERROR:
    case PEER_ERROR: {
        const quint64 id = command.arg<quint64>(0);
        const QByteArray payload = command.arg<QByteArray>(1);
        const QString text = QString::fromUtf8(payload);
        if (id != 0) {
            if (Channel* channel = registeredChannel(id)) {
                channel->sendError(text);
            }
        } else {
            l.warn(this) << "Peer sends general error:" << payload;
            emit error(text);
        }
        break;
    }
    case FAIL: {
        // The request ID is optional: FAIL with a single argument has just the text and counts as
        // request 0.
        const quint64 requestId = command.argCount() > 1 ? command.arg<quint64>(0) : 0;
        const QString text = QString::fromUtf8(command.arg<QByteArray>(command.argCount() - 1));
        if (m_connectRequests.contains(requestId)) {
            // This channel was still waiting for CONNECTED and is not in m_contexts, so it is
            // told, closed and freed here instead of by removeChannel().
            Channel* channel = m_connectRequests.take(requestId);
            channel->sendError(text);
            channel->close();
            channel->deleteLater();
        } else if (m_sessionRequests.contains(requestId)) {
            m_sessionRequests.remove(requestId);
            l.error(this) << "FAIL in response to BEGIN_SESSION:" << text;
            emit error(text);
        } else {
            l.warn(this) << "FAIL" << requestId << text << "received"
                         << "with no known source.";
        }
        break;
    }
    case DISCONNECT:
    case DISCONNECTED:
        if (Channel* channel = registeredChannel(command.arg<quint64>(0))) {
            // removeChannel() cuts the signals first, so the close is not echoed to the peer.
            removeChannel(channel);
        }
        break;
    default:
        break;
    }
}

void Handler::emitCommand(const Command& command)
{
    if (l.isTrace()) {
        auto out = l.trace(this) << "emitCommand(" << Command::toStr(command.type());
        if (Command::isPayloadCommand(command.type())) {
            out << "payload of" << command.args().last().toByteArray().size() << "bytes";
        }
        out << ")";
    }
    command.serialize(m_device);
}

void Handler::emitError(quint64 id, const QString& message)
{
    l.error(this) << "Sending error to peer:" << id << message;
    sendErrorCommand(id, message);
}

void Handler::sendErrorCommand(quint64 id, const QString& message)
{
    // The length sent counts UTF-8 bytes, not characters: a single é counts as 2.
    const QByteArray text = message.toUtf8();
    emitCommand(Command(ERROR, { num(id), num(quint64(text.size())), text }));
}

void Handler::sendData(quint64 id, const QByteArray& data)
{
    emitCommand(Command(DATA, { num(id), num(quint64(data.size())), data }));
}

// Sends the channel's next chunk if none is outstanding. The channel has to be registered, since
// operator[] would otherwise add an empty context for it.
void Handler::sendNextChunk(Channel* channel)
{
    // One DATA per connection outstanding: the next goes out on TRANS OK.
    ConnectionContext& context = m_contexts[channel];
    if (!context.connected || context.chunksSent > 0) {
        return;
    }
    const QByteArray chunk = channel->peek();
    if (chunk.isEmpty()) {
        return;
    }
    ++context.chunksSent;
    sendData(context.id, chunk);
}

// Sessions and connections share this counter, so the ID in a FAIL fits at most one of the two
// request tables.
quint64 Handler::nextRequestId()
{
    return ++m_lastRequestId;
}

quint64 Handler::addChannel(Channel* channel)
{
    // The peer may have picked IDs too, so used ones are skipped: with 3 as the last ID and 4
    // taken, the channel gets 5.
    quint64 id = m_lastConnectionId + 1;
    while (m_channels.contains(id)) {
        ++id;
    }
    m_lastConnectionId = id;
    addChannel(channel, id);
    return id;
}

void Handler::addChannel(Channel* channel, quint64 id)
{
    l.trace(this) << "Adding channel" << channel << "with ID =" << id;
    m_channels.insert(id, channel);
    ConnectionContext context;
    context.id = id;
    m_contexts.insert(channel, context);
    connect(channel, &Channel::connected, this, &Handler::onChannelConnected);
    connect(channel, &Channel::newData, this, &Handler::onChannelData);
    connect(channel, &Channel::dataSent, this, &Handler::onChannelSent);
    connect(channel, &Channel::error, this, &Handler::onChannelError);
    connect(channel, &Channel::closed, this, &Handler::onChannelClosed);
}

// Drops a channel without telling the peer; a caller that has to report the end does so first.
// Signals are cut before close(), or onChannelClosed() could run and call this again. Deletion is
// deferred because the call may come from one of the channel's own signals.
void Handler::removeChannel(Channel* channel)
{
    l.trace(this) << "Removing channel" << channel;
    disconnect(channel, nullptr, this, nullptr);
    channel->close();
    const auto it = m_contexts.find(channel);
    if (it != m_contexts.end()) {
        m_channels.remove(it->id);
        m_contexts.erase(it);
    }
    m_acceptedConnections.remove(channel);
    channel->deleteLater();
}

void Handler::handshake()
{
    emitCommand(Command(HELLO, { num(kProtocolVersion) }));
}

void Handler::startSession()
{
    const quint64 requestId = nextRequestId();
    m_sessionRequests.insert(requestId);
    emitCommand(Command(BEGIN_SESSION, { num(requestId) }));
}

// Takes over the channel: until CONNECTED moves it to the connection tables, FAIL, close() or the
// destructor frees it.
void Handler::connectTo(quint64 sessionId, const QByteArray& serviceId, Channel* channel)
{
    const quint64 requestId = nextRequestId();
    m_connectRequests.insert(requestId, channel);
    emitCommand(Command(CONNECT_TO, { num(sessionId), serviceId, num(requestId) }));
}

void Handler::watchSession(quint64 sessionId)
{
    emitCommand(Command(WATCH, { num(sessionId) }));
}

void Handler::listening(quint64 sessionId)
{
    l.info(this) << "Established local session ID =" << sessionId;
    if (m_incomingSessionRequests.isEmpty()) {
        l.warn(this) << "listening() without a session request, ignoring";
        return;
    }
    const QVariant requestId = m_incomingSessionRequests.dequeue();
    if (requestId.isValid()) {
        emitCommand(Command(OK, { num(sessionId), requestId }));
    } else {
        emitCommand(Command(OK, { num(sessionId) }));
    }
}

void Handler::watchedSessionState(quint64 sessionId, bool isOpen)
{
    emitCommand(isOpen ? Command(OK) : Command(CLOSED, { num(sessionId) }));
}

// Offers a connection to the peer without a request ID. The channel is registered but not opened
// here; that waits for the peer's CONNECTION.
void Handler::handleConnection(quint64, const QByteArray& serviceId, Channel* channel)
{
    const quint64 id = addChannel(channel);
    emitCommand(Command(CONNECTED, { num(id), serviceId }));
}

// Supplies the channel for a connection announced by newConnection() or newLocalConnection(). The
// first entry with the same session and service is used, so equal requests are served in order of
// arrival. Without a match the channel is left untouched.
void Handler::accept(quint64 sessionId, const QByteArray& serviceId, Channel* channel)
{
    for (int i = 0; i < m_pendingConnections.size(); ++i) {
        const PendingConnection pending = m_pendingConnections.at(i);
        if (pending.sessionId != sessionId || pending.serviceId != serviceId) {
            continue;
        }
        if (pending.peerConnectionId != 0) {
            addChannel(channel, pending.peerConnectionId);
        } else {
            addChannel(channel);
        }
        // Recorded before open(), because onChannelConnected() and onChannelError() read the entry
        // to choose the reply.
        m_acceptedConnections.insert(channel, pending);
        m_pendingConnections.removeAt(i);
        channel->open();
        return;
    }
    l.warn(this) << "accept() without a pending connection for" << sessionId << serviceId;
}

void Handler::close()
{
    if (!m_ready) {
        return;
    }
    // Cleared first, so that a nested call returns at once and closed() is not emitted twice.
    m_ready = false;
    m_closed = true;
    l.trace(this) << "closing";
    const QList<Channel*> channels = m_contexts.keys();
    for (Channel* channel : channels) {
        removeChannel(channel);
    }
    for (Channel* channel : qAsConst(m_connectRequests)) {
        channel->deleteLater();
    }
    m_connectRequests.clear();
    if (m_device->isOpen()) {
        emitCommand(Command(QUIT));
    }
    emit closed();
}

void Handler::onChannelConnected()
{
    auto* channel = qobject_cast<Channel*>(sender());
    if (!channel || !m_contexts.contains(channel)) {
        return;
    }
    ConnectionContext& context = m_contexts[channel];
    context.connected = true;
    context.closesWithDisconnected = true;
    const quint64 id = context.id;
    l.info(this) << "Established connection ID =" << id;
    // The reply depends on who chose the ID: CONNECTION confirms the peer's own, CONNECTED
    // announces one picked here and repeats the request ID if there was one. It has to precede the
    // first DATA.
    if (m_acceptedConnections.contains(channel)) {
        const PendingConnection pending = m_acceptedConnections.take(channel);
        if (pending.peerConnectionId != 0) {
            context.closesWithDisconnected = false;
            emitCommand(Command(CONNECTION, { num(id), true }));
        } else if (pending.requestId.isValid()) {
            emitCommand(Command(CONNECTED, { num(id), pending.serviceId, pending.requestId }));
        } else {
            emitCommand(Command(CONNECTED, { num(id), pending.serviceId }));
        }
    }
    sendNextChunk(channel);
}

void Handler::onChannelData()
{
    auto* channel = qobject_cast<Channel*>(sender());
    if (channel && m_contexts.contains(channel)) {
        sendNextChunk(channel);
    }
}

void Handler::onChannelSent()
{
    auto* channel = qobject_cast<Channel*>(sender());
    if (!channel || !m_contexts.contains(channel)) {
        return;
    }
    ConnectionContext& context = m_contexts[channel];
    // The consumer has taken the chunk, and TRANS with true lets the peer send the next one.
    emitCommand(Command(TRANS, { num(context.id), true }));
    if (context.chunksDelivered > 0) {
        --context.chunksDelivered;
    }
}

void Handler::onChannelClosed()
{
    auto* channel = qobject_cast<Channel*>(sender());
    if (!channel || !m_contexts.contains(channel)) {
        return;
    }
    const ConnectionContext context = m_contexts.value(channel);
    // A connection that was never established has no end to report to the peer.
    if (context.connected) {
        l.info(this) << "Closing connection ID =" << context.id;
        emitCommand(Command(context.closesWithDisconnected ? DISCONNECTED : DISCONNECT, { num(context.id) }));
    }
    removeChannel(channel);
}

void Handler::onChannelError(const QString& message)
{
    auto* channel = qobject_cast<Channel*>(sender());
    if (!channel || !m_contexts.contains(channel)) {
        return;
    }
    const ConnectionContext context = m_contexts.value(channel);
    l.info(this) << "Received error over channel" << channel << "ID =" << context.id << ":" << message;
    // On an established connection an error is only passed on and the connection stays. Before
    // that it counts as a refusal, which is answered once because take() removes the entry.
    if (context.connected) {
        sendErrorCommand(context.id, message);
        return;
    }
    if (m_acceptedConnections.contains(channel)) {
        const PendingConnection pending = m_acceptedConnections.take(channel);
        if (pending.peerConnectionId != 0) {
            emitCommand(Command(CONNECTION, { num(context.id), false }));
        } else {
            const QByteArray text = message.toUtf8();
            QList<QVariant> args { num(quint64(text.size())) };
            if (pending.requestId.isValid()) {
                args << pending.requestId;
            }
            args << text;
            emitCommand(Command(FAIL, args));
        }
    }
    channel->close();
    // A channel that never opened reports no closed(); drop it here.
    if (m_contexts.contains(channel)) {
        removeChannel(channel);
    }
}

// Counts silent intervals. Traffic resets the count to 0; each interval without it sends a KEEP
// and adds one, until kMaxKeepAlivesMissed is reached and the link is closed.
void Handler::onIdleTimer()
{
    l.trace(this) << "keep-alive timer fired";
    if (m_activity) {
        m_activity = false;
        m_unansweredKeepAlives = 0;
        return;
    }
    l.trace(this) << "keep-alive sent";
    emitCommand(Command(KEEP));
    ++m_unansweredKeepAlives;
    if (m_unansweredKeepAlives >= kMaxKeepAlivesMissed) {
        emit error(QStringLiteral("Connection timeout"));
        l.error(this) << "Missed two keep-alive packets, assuming connection dead.";
        close();
    }
}

} // namespace V2
} // namespace Relay
