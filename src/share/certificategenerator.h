#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

struct x509_st;

// Self-signed certificates for the server role, and the key-pair check.
class CertificateGenerator
{
public:
    // A fresh 2048-bit RSA key and a self-signed certificate for it; the
    // outputs are written only on success.
    static bool generateCertificate(QSslCertificate* certificate, QSslKey* key);
    static QByteArray X509_to_pem(struct x509_st* certificate);
    // True when the private key is the one whose public half the certificate carries.
    static bool isPrivateKeyCorrespondsToCertificate(const QSslCertificate& certificate, const QSslKey& key);
};
