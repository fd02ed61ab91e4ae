/*
 * Connects a client socket to a short-lived listener and keeps both ends; the port helper returns
 * a port whose listener closes on return.
 */
#include "loopbackpair.h"
#include "trywait.h"

bool LoopbackPair::open()
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    client.reset(new QTcpSocket);
    client->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!listener.waitForNewConnection(kTryWaitMs) || !client->waitForConnected(kTryWaitMs)) {
        return false;
    }
    server.reset(listener.nextPendingConnection());
    // The listener owns the accepted socket and would delete it when open() returns, leaving the
    // scoped pointer dangling.
    server->setParent(nullptr);
    return server->state() == QAbstractSocket::ConnectedState;
}

quint16 closedLocalPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return server.serverPort();
}
