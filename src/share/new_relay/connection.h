/*
 * Defines how relay links talk to the code that joins them: a Connection raises requests as
 * signals, such as listen() or newConnection(), and gets the answers through slots, such as
 * listening() or accept(). A Connection is itself a Service, so a relayed connection can be handed
 * to another link just as to a local service.
 */
#pragma once

#include "share/new_relay/channel.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Relay {

// Accepts relayed connections as channels.
class Service : public QObject
{
    Q_OBJECT

public:
    explicit Service(QObject* parent = nullptr)
        : QObject(parent)
    { }

public slots:
    // Router invokes this by name through QMetaObject, as it does accept(), so the name, the slot
    // status and the spelling Relay::Channel* must stay.
    virtual void handleConnection(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) = 0;
};

// One relay link carrying any number of relayed connections.
class Connection : public Service
{
    Q_OBJECT

public:
    explicit Connection(QObject* parent = nullptr)
        : Service(parent)
    { }

public slots:
    virtual bool isReady() const = 0;
    virtual void close() = 0;
    virtual void handshake() = 0;
    virtual void startSession() = 0;
    virtual void connectTo(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) = 0;
    virtual void watchSession(quint64 sessionId) = 0;
    virtual void listening(quint64 sessionId) = 0;
    virtual void accept(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) = 0;
    virtual void watchedSessionState(quint64 sessionId, bool isOpen) = 0;

signals:
    void ready();
    void listen();
    void sessionStarted(quint64 sessionId);
    void newConnection(quint64 sessionId, const QByteArray& serviceId);
    void newLocalConnection(quint64 sessionId, const QByteArray& serviceId);
    void watch(quint64 sessionId);
    void watchedSessionClosed(quint64 sessionId);
    void closed();
    void error(const QString& message);
};

} // namespace Relay
