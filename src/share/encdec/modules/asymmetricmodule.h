#pragma once

#include "share/encdec/datatypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// The recipients' RSA public keys and the account's RSA private keys; wraps the session key for
// every recipient and unwraps it again. Owns its keys.
class AsymmetricModule
{
public:
    AsymmetricModule() = default;
    ~AsymmetricModule();
    AsymmetricModule(const AsymmetricModule&) = delete;
    AsymmetricModule& operator=(const AsymmetricModule&) = delete;

    // NUL-terminated PEM text: "PUBLIC KEY" (SubjectPublicKeyInfo) of an RSA key.
    bool addPublicKey(const unsigned char* pem);
    // NUL-terminated PEM text of an unencrypted RSA private key (PKCS#1 or PKCS#8).
    bool addPrivateKey(const unsigned char* pem);

    void reset();
    void removeAllKeys();
    // Frees and removes the given keys (public or private) held by this module.
    void removeKeys(const QList<EVP_PKEY*>& keys);

    // SHA-1 of the 32-byte session key followed by its RSA (PKCS#1 v1.5) encryption with the
    // public key at `index`. Null for an index out of range or when the RSA step fails.
    DataBuffer* getEncryptedBody(const unsigned char* sessionKey, int index);
    // RSA (PKCS#1 v1.5) decryption of one block of exactly that key's modulus length with the
    // private key at `keyIndex`. Null when the key does not fit the block or decryption fails.
    DataBuffer* getDecryptedData(const unsigned char* block, int length, int keyIndex);
    // Unwraps the session key of a session-key packet body (digest + block of `length` - 20 bytes):
    // every private key is tried until one yields bytes whose SHA-1 matches the digest.
    // The unwrapped bytes (getKeyLen() of them), or empty.
    QByteArray getKey(const unsigned char* body, int length);

    static bool sha1Match(const unsigned char* a, const unsigned char* b, int length);
    unsigned short getKeyLen() const { return m_keyLength; }
    int getKeysNumber() const { return m_publicKeys.size(); }
    int getPrivateKeysNumber() const { return m_privateKeys.size(); }
    bool hasPrivateKeys() const { return m_privateKeysUsable; }

    // OpenSSL's queued error texts (empties the thread's queue).
    static QString opensslErrors();

private:
    QList<EVP_PKEY*> m_publicKeys;
    QList<EVP_PKEY*> m_privateKeys;
    unsigned short m_keyLength = 0;
    bool m_privateKeysUsable = false;
};
