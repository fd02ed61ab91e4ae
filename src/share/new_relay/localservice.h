/*
 * Declares the service that serves relayed connections from two tables keyed by service id;
 * forward() and forwardToConnection() fill them before handleConnection() looks a service up, and
 * a repeated id replaces its earlier entry.
 */
#pragma once

#include "share/new_relay/connection.h"

#include <QHash>

namespace Relay {

// Turns relayed connections into TCP connections to local ports.
class LocalService : public Service
{
    Q_OBJECT

public:
    explicit LocalService(QObject* parent = nullptr);

    void forward(const QByteArray& serviceId, quint16 port);
    void forwardToConnection(const QByteArray& serviceId, int type);

    void handleConnection(quint64 sessionId, const QByteArray& serviceId, Relay::Channel* channel) override;

private:
    QHash<QByteArray, quint16> m_ports;
    QHash<QByteArray, int> m_connectionTypes;
};

} // namespace Relay
