/*
 * Builds, encrypts and decrypts stored files independently, so that tests can prepare input for
 * the device and check its output. decryptFile() compares the first 128 bytes with header() and
 * passes the rest to decryptBody(), which like encryptBody() takes its key from deriveKey().
 * Password and salt must be the same in all of them, and only the first 8 bytes of the salt count.
 */
#pragma once

#include "filesizelimit.h"
#include "testfiles.h"

// Reference implementation of the stored-file format for tests: the header is
// built byte by byte and the body goes through raw OpenSSL EVP calls with
// standard PKCS#7 padding, independent of CryptFileDevice.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>


namespace CryptFileRef {

inline QByteArray keccak(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Keccak_256);
}

// The layout adds up to 128 bytes: 2 leading bytes, key length and rounds as 4 little-endian bytes
// each, two 32-byte hashes and 54 filler bytes. keyLength and rounds are only recorded;
// deriveKey() does not read them, so other values serve to build headers that must be refused.
inline QByteArray header(const QByteArray& password, const QByteArray& salt, int keyLength = 2, int rounds = 5)
{
    QByteArray h;
    h.append(char(0xCD));
    h.append(char(0x01));
    char number[4];
    qToLittleEndian<qint32>(keyLength, number);
    h.append(number, 4);
    qToLittleEndian<qint32>(rounds, number);
    h.append(number, 4);
    h.append(keccak(password));
    h.append(keccak(salt.left(8)));
    h.append(QByteArray(54, char(0xCD)));
    return h;
}

// EVP_BytesToKey reads exactly 8 salt bytes, or none when given a null pointer, and returns the
// key length, 32 for AES-256. ECB has no use for the iv.
inline bool deriveKey(const QByteArray& password, const QByteArray& salt, unsigned char* key)
{
    unsigned char iv[EVP_MAX_IV_LENGTH];
    const QByteArray salt8 = salt.left(8);
    return EVP_BytesToKey(EVP_aes_256_ecb(), EVP_sha256(),
               salt8.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(salt8.constData()),
               reinterpret_cast<const unsigned char*>(password.constData()), password.size(), 5, key, iv)
        == 32;
}

// Returns false when the body does not decrypt to valid padding.
inline bool decryptBody(const QByteArray& body, const QByteArray& password, const QByteArray& salt, QByteArray* plain)
{
    unsigned char key[EVP_MAX_KEY_LENGTH];
    if (!deriveKey(password, salt, key)) {
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(body.size() + 32, '\0');
    int length = 0;
    int finalLength = 0;
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
               reinterpret_cast<const unsigned char*>(body.constData()), body.size())
            == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(length + finalLength);
    *plain = out;
    return ok;
}

// Padding always adds 1 to 16 bytes: 17 bytes become 32, 16 also become 32, and none become 16.
// The 32 spare bytes leave room for it.
inline QByteArray encryptBody(const QByteArray& plain, const QByteArray& password, const QByteArray& salt)
{
    unsigned char key[EVP_MAX_KEY_LENGTH];
    deriveKey(password, salt, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int length = 0;
    int finalLength = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(length + finalLength);
    return out;
}

// The plaintext of an encrypted file, checked header and all.
inline bool decryptFile(const QString& path, const QByteArray& password, const QByteArray& salt, QByteArray* plain)
{
    const QByteArray bytes = readFile(path);
    if (bytes.left(128) != header(password, salt)) {
        return false;
    }
    // An empty file is stored as the header alone, without a padding block. decryptBody() would
    // reject the empty body.
    if (bytes.size() == 128) {
        plain->clear();
        return true;
    }
    return decryptBody(bytes.mid(128), password, salt, plain);
}

} // namespace CryptFileRef
