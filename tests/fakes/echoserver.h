#pragma once

#include <QTcpServer>

// Writes back whatever each client sends; listens on 127.0.0.1.
class EchoServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit EchoServer(QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    int connectionCount() const { return m_connections; }

private:
    int m_connections = 0;
};
