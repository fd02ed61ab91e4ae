/*
 * Collects bytes per connection until a whole request is there, records it, and writes one reply
 * before closing. The reply comes from the handler if it takes the request, otherwise from the
 * scripted table, and a failed credential check overrides both. Certificate, replies and flags are
 * read when a connection or request arrives, so a test can change them while the server runs.
 */
#include "fakehttpserver.h"

#include <QSslSocket>

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QTcpServer(parent)
{ }

bool FakeHttpServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

void FakeHttpServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
}

void FakeHttpServer::setReply(const QByteArray& path, const Reply& reply)
{
    m_replies.insert(path, reply);
}

void FakeHttpServer::setReply(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    // Both kinds of key share one table: "PUT /a" is looked up first, then "/a", then the default
    // reply.
    m_replies.insert(method + ' ' + path, reply);
}

void FakeHttpServer::setBasicAuth(const QByteArray& user, const QByteArray& password)
{
    // Holds the complete header value, so the check is one comparison; while it is empty, no
    // credentials are asked for.
    m_authorization = "Basic " + (user + ':' + password).toBase64();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(serverPort());
}

void FakeHttpServer::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(handle);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // The buffer is keyed by the socket's address, which a later socket may get again, so it
        // must go with the socket.
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    // One request may arrive over several signals, so an incomplete one stays here until more
    // bytes come.
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // Splitting at '\n' leaves a '\r' on the lines, which the trimming below takes off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0) {
                request.headers.insert(
                    lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
        }
        const int length = request.headers.value("content-length", "0").toInt();
        // With the blank line at 50 and a Content-Length of 10, the request needs 64 bytes. A
        // missing or unreadable length counts as 0.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the silent and credential checks, so requests() also lists those left
        // unanswered or refused with 401.
        m_requests.append(request);
        emit requestReceived();
        if (m_silent) {
            continue;
        }
        Reply reply
            = m_replies.value(request.method + ' ' + request.path, m_replies.value(request.path, m_defaultReply));
        if (!m_authorization.isEmpty() && request.headers.value("authorization") != m_authorization) {
            reply = Reply();
            reply.status = 401;
            reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"fake\"")));
        } else if (m_handler) {
            // A separate reply keeps the scripted one intact when the handler changes its argument
            // and then returns false.
            Reply handled;
            if (m_handler(request, &handled)) {
                reply = handled;
            }
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        for (const auto& header : reply.headers) {
            out += header.first + ": " + header.second + "\r\n";
        }
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        socket->write(out);
        // The socket closes after the bytes still waiting have been written, so the reply is not
        // cut short.
        socket->disconnectFromHost();
    }
}
