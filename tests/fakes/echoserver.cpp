/*
 * Accepts clients on a free local port and writes each chunk back as it arrives.
 * incomingConnection picks a plain or a TLS socket, and both kinds reach the same echo wiring in
 * the newConnection handler.
 */
#include "echoserver.h"

#include <QSslSocket>

EchoServer::EchoServer(QObject* parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void EchoServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
}

void EchoServer::incomingConnection(qintptr handle)
{
    if (!m_tls) {
        QTcpServer::incomingConnection(handle);
        return;
    }
    // A socket made here must be queued with addPendingConnection, or nextPendingConnection would
    // not hand it to the echo wiring.
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
    addPendingConnection(socket);
}
