#pragma once

#include "fakehttpserver.h"
#include "testpki.h"

#include <QHash>
#include <QList>
#include <QObject>

// The home bridge's administration endpoint: HTTPS on 127.0.0.1 with a
// certificate from its own test CA, Basic credentials, and the "/microadmin/"
// operations: public key publication, keystore copy upload and download.
class FakeAdminEndpoint : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kPublicKeyPath = "/microadmin/update-public-key";
    static constexpr const char* kUploadKeystorePath = "/microadmin/upload-keystore";
    static constexpr const char* kGetKeystorePath = "/microadmin/get-keystore";

    FakeAdminEndpoint(const QByteArray& user, const QByteArray& password, QObject* parent = nullptr);

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    QSslCertificate caCertificate() const { return m_ca.certificate; }
    // Presents a certificate from a CA that nobody trusts.
    void useForeignCertificate();

    // The next answer on `path`, used once, in place of the endpoint's own.
    void queueReply(const QByteArray& path, int status, const QByteArray& body);
    void setStoredKeystore(const QByteArray& copy) { m_storedKeystore = copy; }
    QByteArray storedKeystore() const { return m_storedKeystore; }
    // The PEM texts published, in order.
    QList<QByteArray> publishedKeys() const { return m_publishedKeys; }
    int requestCount(const QByteArray& path) const;
    FakeHttpServer& server() { return m_server; }

    // The content of the form part `name` of a multipart body.
    static QByteArray formPart(const QByteArray& body, const QByteArray& name);

private:
    bool handle(const FakeHttpServer::Request& request, FakeHttpServer::Reply* reply);

    FakeHttpServer m_server;
    TestPki::Identity m_ca;
    QHash<QByteArray, QList<FakeHttpServer::Reply>> m_queued;
    QByteArray m_storedKeystore;
    QList<QByteArray> m_publishedKeys;
};
