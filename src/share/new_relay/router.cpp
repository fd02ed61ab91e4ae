/*
 * Joins relay links with each other and with a local service. A link that listens gets a session
 * id, and a request for that id becomes a channel pair, one end accepted by the requester and the
 * other handled by the session's owner. Requests and replies travel as queued calls, so a link is
 * not re-entered from inside its own signal. m_sessions maps ids to owners, while m_contexts holds
 * each link's sessions, the sessions it watches and its watchers; both have to change together.
 */
#include "share/new_relay/router.h"

#include "share/new_relay/channelpair.h"
#include "share/new_relay/connection.h"
#include "share/tools/log/logger.h"

#include <QMetaObject>

namespace {
Log::Logger l("Relay::Router");
} // namespace

namespace Relay {

Router::Router(QObject* parent)
    : QObject(parent)
{
    // Queued calls copy their arguments by registered type, so this must come before
    // makeConnection() passes a channel.
    qRegisterMetaType<Relay::Channel*>("Relay::Channel*");
}

Router::~Router()
{
    // Loops over a copy of the keys, because removeConnection() takes entries out of m_contexts.
    // The links themselves are not deleted.
    const QList<Connection*> connections = m_contexts.keys();
    for (Connection* connection : connections) {
        removeConnection(connection);
    }
}

void Router::addConnection(Connection* connection)
{
    if (m_contexts.contains(connection)) {
        return;
    }
    m_contexts.insert(connection, ConnectionContext());
    connect(connection, &Connection::listen, this, &Router::onListen, Qt::QueuedConnection);
    connect(connection, &Connection::newConnection, this, &Router::onNewConnection, Qt::QueuedConnection);
    connect(connection, &Connection::newLocalConnection, this, &Router::onNewLocalConnection, Qt::QueuedConnection);
    connect(connection, &Connection::watch, this, &Router::onWatch, Qt::QueuedConnection);
    // Not forced into the queue like the requests above, so a closed link's sessions go without
    // waiting; requests of that link still queued are then dropped by registeredSender().
    connect(connection, &Connection::closed, this, &Router::onClosed);
    // A connection deleted without closing must not stay behind as a dangling key.
    connect(connection, &QObject::destroyed, this, [this, connection] { forgetConnection(connection); });
}

void Router::removeConnection(Connection* connection)
{
    // Cuts destroyed() as well, so a link removed here is not handled again when it dies.
    disconnect(connection, nullptr, this, nullptr);
    forgetConnection(connection);
}

void Router::forgetConnection(Connection* connection)
{
    if (!m_contexts.contains(connection)) {
        return;
    }
    // Taken out before the lookups below, so they no longer find the departing link as an owner.
    const ConnectionContext context = m_contexts.take(connection);
    for (quint64 sessionId : context.sessions) {
        m_sessions.remove(sessionId);
    }
    // Sessions that ended earlier may still be listed here; they find no owner, since ids are
    // counted up and not reused.
    for (quint64 sessionId : context.watching) {
        Connection* owner = m_sessions.value(sessionId);
        if (owner && m_contexts.contains(owner)) {
            auto& watchers = m_contexts[owner].watchers;
            auto it = watchers.begin();
            while (it != watchers.end()) {
                if (it->second == connection) {
                    it = watchers.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Links that watched a session of this one are told that it has closed.
    for (const auto& watcher : context.watchers) {
        QMetaObject::invokeMethod(watcher.second, "watchedSessionState", Qt::QueuedConnection,
            Q_ARG(quint64, watcher.first), Q_ARG(bool, false));
    }
}

Connection* Router::registeredSender() const
{
    // Compared by address only: a queued request may outlive its sender.
    auto* connection = static_cast<Connection*>(sender());
    return m_contexts.contains(connection) ? connection : nullptr;
}

void Router::onListen()
{
    Connection* source = registeredSender();
    if (!source) {
        return;
    }
    const quint64 sessionId = ++m_lastSessionId;
    m_sessions.insert(sessionId, source);
    m_contexts[source].sessions.append(sessionId);
    l.debug(this) << "session" << sessionId << "begun by" << source;
    QMetaObject::invokeMethod(source, "listening", Qt::QueuedConnection, Q_ARG(quint64, sessionId));
}

void Router::onNewConnection(quint64 sessionId, const QByteArray& serviceId)
{
    Connection* source = registeredSender();
    if (!source) {
        return;
    }
    // An unknown id gives a null target, which makeConnection() answers with an error on the
    // channel.
    Service* target = sessionId == kLocalSessionId ? m_localService : m_sessions.value(sessionId);
    makeConnection(source, sessionId, serviceId, target);
}

void Router::onNewLocalConnection(quint64 sessionId, const QByteArray& serviceId)
{
    Connection* source = registeredSender();
    if (!source) {
        return;
    }
    // The local service is the target whatever the session id, which is only passed along.
    makeConnection(source, sessionId, serviceId, m_localService);
}

void Router::makeConnection(Connection* source, quint64 sessionId, const QByteArray& serviceId, Service* target)
{
    const QPair<Channel*, Channel*> pair = BufferedChannel::makePair(kChannelCapacity);
    // Queued even when there is no target: the requester gets its end in either case and learns
    // the outcome from the channel.
    QMetaObject::invokeMethod(source, "accept", Qt::QueuedConnection, Q_ARG(quint64, sessionId),
        Q_ARG(QByteArray, serviceId), Q_ARG(Relay::Channel*, pair.first));
    if (target) {
        QMetaObject::invokeMethod(target, "handleConnection", Qt::QueuedConnection, Q_ARG(quint64, sessionId),
            Q_ARG(QByteArray, serviceId), Q_ARG(Relay::Channel*, pair.second));
        return;
    }
    l.debug(this) << "no owner for session" << sessionId;
    // The queued accept() has not run yet, so the first end is still closed and just stores this
    // text. When it is opened, open() emits error() and not connected().
    pair.second->sendError(QStringLiteral("Session not found"));
    pair.second->deleteLater();
}

void Router::onWatch(quint64 sessionId)
{
    Connection* source = registeredSender();
    if (!source) {
        return;
    }
    Connection* owner = m_sessions.value(sessionId);
    if (owner) {
        m_contexts[source].watching.insert(sessionId);
        m_contexts[owner].watchers.insert(qMakePair(sessionId, source));
    }
    // An unknown session is answered with false, the same reply a watcher gets when a session
    // ends. A known one gets true now and false once its owner goes.
    QMetaObject::invokeMethod(
        source, "watchedSessionState", Qt::QueuedConnection, Q_ARG(quint64, sessionId), Q_ARG(bool, owner != nullptr));
}

void Router::onClosed()
{
    if (Connection* source = registeredSender()) {
        removeConnection(source);
    }
}

} // namespace Relay
