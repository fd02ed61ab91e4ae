#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>

// A server-side TLS socket that picks its certificate chain and key by the host
// name the client announces in its handshake (Server Name Indication).
class ExtSslSocket : public QSslSocket
{
    Q_OBJECT

public:
    explicit ExtSslSocket(QObject* parent = nullptr);

    void setHostLocalCertificate(const QString& host, const QSslCertificate& certificate);
    void setHostLocalCertificateChain(const QString& host, const QList<QSslCertificate>& chain);
    void setHostPrivateKey(const QString& host, const QSslKey& key);

    // Hides the base class's operation: the handshake starts only once the
    // client's first handshake record is complete and its host name is known.
    void startServerEncryption();

    static QList<QSslCertificate> extractCertificatesFromPemChain(const QByteArray& pem, bool* ok = nullptr);

private slots:
    void onReadyRead();

private:
    bool useHost(const QString& host);

    QMap<QString, QList<QSslCertificate>> m_chains;
    QMap<QString, QSslKey> m_keys;
};

// True when the first TLS record in the data is complete (non-handshake records count as complete).
bool checkSSLPackageReady(const QByteArray& data);
// The host name of the Server Name Indication of a ClientHello, or an empty text.
QString getSNI(const QByteArray& data);
