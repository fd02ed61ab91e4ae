#pragma once

#include <QSslCertificate>
#include <QSslKey>

// Self-signed certificates for the server role, and the key-pair check.
class CertificateGenerator
{
public:
    // True when the private key is the one whose public half the certificate carries.
    static bool isPrivateKeyCorrespondsToCertificate(const QSslCertificate& certificate, const QSslKey& key);
};
