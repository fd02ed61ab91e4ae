#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// Writes back whatever each client sends; listens on 127.0.0.1. With TLS set it first
// completes a server handshake with the given certificate (a home bridge's own TLS service).
class EchoServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit EchoServer(QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    int connectionCount() const { return m_connections; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    int m_connections = 0;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
