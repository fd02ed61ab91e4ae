#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include <atomic>

// The process-wide store of the certificates that TLS connections trust: the
// registry's CA list, the public root of the administration endpoint, and an
// own certificate chain with its private key.
class SslData
{
public:
    static SslData* instance();
    static void drop();

    QList<QSslCertificate> getRegistryCACertificates() const { return m_registryCACertificates; }
    QList<QSslCertificate> getDigiCACertificates() const { return m_digiCACertificates; }

    bool setupCertificate(const QByteArray& privateKeyPem, const QByteArray& certificateChainPem);
    bool setupCertificate(const QSslKey& key, const QList<QSslCertificate>& chain);
    bool setupCertificate(const QSslKey& key, const QSslCertificate& certificate);

    bool isSslReady() const;
    QSslKey getPrivateKey() const;
    QSslCertificate getCertificate() const;
    QList<QSslCertificate> getCertificateChain() const { return m_certificateChain; }
    // The issuers' PEM blocks in chain order, without the own certificate.
    QByteArray getCertificateChainBytes() const;

private:
    SslData();
    ~SslData();
    Q_DISABLE_COPY(SslData)

    bool initRegistryCACertificates();
    bool initDigiCACertificates();

    QSslKey m_key;
    QList<QSslCertificate> m_certificateChain;
    QList<QSslCertificate> m_registryCACertificates;
    QList<QSslCertificate> m_digiCACertificates;

    static std::atomic<SslData*> s_instance;
};
