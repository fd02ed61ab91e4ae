#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

// Certificates made at test time, so no private key is ever committed.
namespace TestPki {

struct Identity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate that may sign others (a CA).
Identity makeCa(const QString& commonName);

// A certificate for `commonName` signed by `issuer` (self-signed when `issuer`
// is null). `hosts` become subject alternative names (DNS names or addresses).
Identity makeCertificate(const QString& commonName, const QStringList& hosts, const Identity* issuer = nullptr);

} // namespace TestPki
