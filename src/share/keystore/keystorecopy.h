#pragma once

#include <QByteArray>
#include <QString>

// The keystore copy kept on the home bridge: the encrypted keystore text with
// the Keccak-256 digest of the plain text, in Base64 with "=" written as "_".
namespace KeystoreCopy {

QByteArray make(const QByteArray& plainText, const QByteArray& password);

// The keystore text; empty with *ok false when the digest does not match (a
// wrong password or a damaged copy).
QByteArray open(const QString& copyText, const QByteArray& password, bool* ok = nullptr);

} // namespace KeystoreCopy
