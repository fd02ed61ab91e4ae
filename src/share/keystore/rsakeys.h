#pragma once

#include <QSslKey>

// RSA key pairs through OpenSSL: making them and deriving the public half.
namespace RsaKeys {

struct Pair
{
    QSslKey publicKey;
    QSslKey privateKey;
};

// A new pair with public exponent 65537; null keys on failure.
Pair generate(int bits);

// The public key (SubjectPublicKeyInfo) of an RSA private key; null on failure.
QSslKey publicKeyOf(const QSslKey& privateKey);

} // namespace RsaKeys
