#pragma once

#include <QTcpServer>

class QTcpSocket;

// A TCP relay on 127.0.0.1 in front of a server port: every accepted connection is joined to a
// new connection to the server. It can stop forwarding after a number of bytes in one direction
// and report it, so that a test acts (e.g. kills the client) at an exact point of a transfer.
class PausingProxy : public QTcpServer
{
    Q_OBJECT

public:
    enum Direction { ToClient = 0, ToServer = 1 };

    explicit PausingProxy(quint16 serverPort, QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    // Each connection accepted from now on forwards at most `bytes` in `direction`, then holds
    // back the rest and paused() is emitted; a negative count forwards everything.
    void pauseAfter(Direction direction, qint64 bytes);
    // Every paused connection forwards what it held back and everything after it.
    void resume();
    int connectionCount() const { return m_connections; }

signals:
    void paused();
    void resumed();

protected:
    void incomingConnection(qintptr handle) override;

private:
    quint16 m_serverPort;
    Direction m_pauseDirection = ToClient;
    qint64 m_pauseAfter = -1;
    int m_connections = 0;
};
