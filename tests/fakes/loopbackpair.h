#pragma once

#include <QScopedPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Two connected TCP sockets on 127.0.0.1, for tests that need a real socket.
struct LoopbackPair
{
    QScopedPointer<QTcpSocket> client;
    QScopedPointer<QTcpSocket> server;

    // Waits on the sockets' own signals; false when no connection came up.
    bool open();
};

// A port on 127.0.0.1 on which nothing listens, for tests of refused connections.
quint16 closedLocalPort();
