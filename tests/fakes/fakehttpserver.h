#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A scripted HTTP/1.1 server on 127.0.0.1 (plain, or TLS with a given
// certificate). Tests script the reply per path and read what it received.
class FakeHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit FakeHttpServer(QObject* parent = nullptr);

    bool start();
    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    void setReply(const QByteArray& path, const Reply& reply);
    // A reply for one method on one path; it wins over the path's own reply.
    void setReply(const QByteArray& method, const QByteArray& path, const Reply& reply);
    // Requests without these Basic credentials get 401 with a Basic challenge.
    void setBasicAuth(const QByteArray& user, const QByteArray& password);
    // Called for every authorised request before the scripted replies; returns
    // true when it filled in the reply.
    void setHandler(const std::function<bool(const Request&, Reply*)>& handler) { m_handler = handler; }
    void setDefaultReply(const Reply& reply) { m_defaultReply = reply; }
    // Never answer: for cancel and time-out tests.
    void setSilent(bool silent) { m_silent = silent; }

    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void onReadyRead(QTcpSocket* socket);

    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QByteArray, Reply> m_replies;
    Reply m_defaultReply;
    QList<Request> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_tls = false;
    bool m_silent = false;
    QByteArray m_authorization;
    std::function<bool(const Request&, Reply*)> m_handler;
};
