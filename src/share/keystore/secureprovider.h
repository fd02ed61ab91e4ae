#pragma once

#include <QByteArray>

// The cipher of the keystore copy kept on the home bridge: AES-256-CBC under a
// key and vector derived from the synchronisation password.
class SecureProvider
{
public:
    // Empty when the key derivation fails.
    static QByteArray encryptKeystoreData(const QByteArray& data, const QByteArray& password);
    // Empty when the key derivation fails; a bad final block is left out, so a
    // wrong password shows only in the caller's digest check.
    static QByteArray decryptKeystoreData(const QByteArray& data, const QByteArray& password);
};
