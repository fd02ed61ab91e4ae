/*
 * Loads RSA keys from PEM text, wraps the session key for one recipient at a time, and recovers it
 * by trying the private keys in the order they were added. The digest stored in front of the RSA
 * block is what tells the right key from a wrong one. The loaders and the RSA steps clear
 * OpenSSL's error queue first, so the errors logged after a failure belong to that operation. Both
 * lists hold raw pointers that this module must free exactly once.
 */
#include "asymmetricmodule.h"

#include "share/tools/log/logger.h"
#include "share/tools/openssltool.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

static Log::Logger l("AsymmetricModule");

using OpenSslTool::BioPtr;
using OpenSslTool::PkeyCtxPtr;

namespace {
// Never prompt for a pass phrase: keys come unencrypted, anything else is refused.
int noPassphrase(char*, int, int, void*)
{
    // A negative length makes the PEM reader give up. Without a callback OpenSSL would ask for the
    // phrase on the terminal.
    return -1;
}

// The length -1 makes OpenSSL look for the terminating NUL. The BIO reads the caller's memory
// without copying it, so `pem` must outlive it.
BioPtr pemBio(const unsigned char* pem)
{
    if (!pem) {
        return nullptr;
    }
    return BioPtr(BIO_new_mem_buf(pem, -1));
}

// Accepts null, so one check covers both an unreadable PEM and a key of another type, such as an
// elliptic curve key.
bool isRsa(EVP_PKEY* key)
{
    return key && EVP_PKEY_is_a(key, "RSA");
}
} // namespace

AsymmetricModule::~AsymmetricModule()
{
    removeAllKeys();
}

QString AsymmetricModule::opensslErrors()
{
    QString text;
    char buffer[256];
    // Each call takes the oldest entry out of the queue; 0 means that it is empty.
    while (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buffer, sizeof(buffer));
        if (!text.isEmpty()) {
            text += QLatin1String("; ");
        }
        text += QString::fromLatin1(buffer);
    }
    return text;
}

bool AsymmetricModule::addPublicKey(const unsigned char* pem)
{
    ERR_clear_error();
    BioPtr bio = pemBio(pem);
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr) : nullptr;
    if (!isRsa(key)) {
        // Does nothing for null, so this also serves the case where no key was read.
        EVP_PKEY_free(key);
        l.error(this) << "bool AsymmetricModule::addPublicKey(const unsigned char*)"
                      << "ERROR: Could not load PUBLIC KEY!" << opensslErrors();
        return false;
    }
    // From here on the list owns the key.
    m_publicKeys.append(key);
    return true;
}

bool AsymmetricModule::addPrivateKey(const unsigned char* pem)
{
    ERR_clear_error();
    BioPtr bio = pemBio(pem);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr;
    if (!isRsa(key)) {
        EVP_PKEY_free(key);
        l.error(this) << "bool AsymmetricModule::addPrivateKey(const unsigned char*)"
                      << "ERROR: Could not load PRIVATE KEY!"
                      << "PEM_read_bio_RSAPrivateKey FAILED: " << opensslErrors();
        return false;
    }
    m_privateKeys.append(key);
    m_privateKeysUsable = true;
    return true;
}

void AsymmetricModule::reset()
{
    removeAllKeys();
    // removeAllKeys() alone leaves this length as it was.
    m_keyLength = 0;
}

void AsymmetricModule::removeAllKeys()
{
    for (EVP_PKEY* key : qAsConst(m_publicKeys)) {
        EVP_PKEY_free(key);
    }
    for (EVP_PKEY* key : qAsConst(m_privateKeys)) {
        EVP_PKEY_free(key);
    }
    // The lists must not keep the freed pointers: the destructor runs this method again after a
    // reset().
    m_publicKeys.clear();
    m_privateKeys.clear();
    m_privateKeysUsable = false;
}

void AsymmetricModule::removeKeys(const QList<EVP_PKEY*>& keys)
{
    for (EVP_PKEY* key : keys) {
        // The sum makes both removals run before the key is freed. A key named twice in `keys` is
        // found only the first time, and a key not held here is left alone.
        if (m_publicKeys.removeAll(key) + m_privateKeys.removeAll(key) > 0) {
            EVP_PKEY_free(key);
        }
    }
    m_privateKeysUsable = !m_privateKeys.isEmpty();
}

DataBuffer* AsymmetricModule::getEncryptedBody(const unsigned char* sessionKey, int index)
{
    if (!sessionKey || index < 0 || index >= m_publicKeys.size()) {
        return nullptr;
    }
    EVP_PKEY* key = m_publicKeys.at(index);
    ERR_clear_error();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    // The first EVP_PKEY_encrypt() call has no output buffer and only reports the size needed. A
    // 2048-bit key gives 256, so the body takes 20 + 256 = 276 bytes, which must stay within the
    // buffer limit.
    size_t wrappedLength = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &wrappedLength, sessionKey, DataTypes::kSessionKeySize) != 1
        || wrappedLength + DataTypes::kSha1Size > DataTypes::kMaxBufferSize) {
        l.error(this) << "DataBuffer* AsymmetricModule::getEncryptedBody(const unsigned char*, int)"
                      << "ERROR: RSA_public_encrypt: " << opensslErrors();
        return nullptr;
    }
    auto body = std::make_unique<DataBuffer>(static_cast<unsigned short>(DataTypes::kSha1Size + wrappedLength));
    SHA1(sessionKey, DataTypes::kSessionKeySize, body->data());
    // On entry `wrappedLength` is the room behind the digest, afterwards the number of bytes
    // written.
    if (EVP_PKEY_encrypt(
            ctx.get(), body->data() + DataTypes::kSha1Size, &wrappedLength, sessionKey, DataTypes::kSessionKeySize)
        != 1) {
        l.error(this) << "DataBuffer* AsymmetricModule::getEncryptedBody(const unsigned char*, int)"
                      << "ERROR: RSA_public_encrypt: " << opensslErrors();
        return nullptr;
    }
    body->setLength(static_cast<unsigned short>(DataTypes::kSha1Size + wrappedLength));
    // Ownership passes to the caller; on the failure paths the unique_ptr frees the buffer.
    return body.release();
}

DataBuffer* AsymmetricModule::getDecryptedData(const unsigned char* block, int length, int keyIndex)
{
    if (!block || !m_privateKeysUsable || keyIndex < 0 || keyIndex >= m_privateKeys.size()) {
        return nullptr;
    }
    EVP_PKEY* key = m_privateKeys.at(keyIndex);
    // A block of another modulus length cannot belong to this key.
    if (length <= 0 || length != EVP_PKEY_get_size(key) || length > int(DataTypes::kMaxBufferSize)) {
        return nullptr;
    }
    ERR_clear_error();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    // The block length is room enough, as PKCS#1 v1.5 padding takes at least 11 bytes of it.
    auto out = std::make_unique<DataBuffer>(static_cast<unsigned short>(length));
    size_t produced = out->length();
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_decrypt(ctx.get(), out->data(), &produced, block, size_t(length)) != 1) {
        // A key that does not fit is normal while getKey() searches, so it is only traced. Either
        // branch empties the error queue.
        if (l.isTrace()) {
            l.trace(this) << "DataBuffer* AsymmetricModule::getDecryptedData(const unsigned char*, int, int)"
                          << "key" << keyIndex << opensslErrors();
        } else {
            ERR_clear_error();
        }
        return nullptr;
    }
    out->setLength(static_cast<unsigned short>(produced));
    return out.release();
}

QByteArray AsymmetricModule::getKey(const unsigned char* body, int length)
{
    if (!body || length <= DataTypes::kSha1Size) {
        return QByteArray();
    }
    const unsigned char* digest = body;
    const unsigned char* block = body + DataTypes::kSha1Size;
    // A body of 276 bytes splits into the 20-byte digest and a 256-byte block; a body of 20 bytes
    // or less has no block and was refused above.
    const int blockLength = length - DataTypes::kSha1Size;
    // A wrong key may still pass the padding check (implicit rejection gives random bytes),
    // so only a matching digest ends the search.
    for (int i = 0; i < m_privateKeys.size(); ++i) {
        std::unique_ptr<DataBuffer> unwrapped(getDecryptedData(block, blockLength, i));
        // Fewer than 32 bytes cannot be the session key, and the hash below would read past their
        // end.
        if (!unwrapped || unwrapped->length() < DataTypes::kSessionKeySize) {
            continue;
        }
        unsigned char hash[SHA_DIGEST_LENGTH];
        // The digest covers the first 32 bytes, while the result and m_keyLength take the whole
        // unwrapped length.
        SHA1(unwrapped->data(), DataTypes::kSessionKeySize, hash);
        if (sha1Match(hash, digest, DataTypes::kSha1Size)) {
            m_keyLength = unwrapped->length();
            return QByteArray(reinterpret_cast<const char*>(unwrapped->data()), unwrapped->length());
        }
    }
    // Callers must recognise failure by the empty result, since m_keyLength is not changed here.
    return QByteArray();
}

// A null pointer or a negative length counts as no match; a length of 0 matches.
bool AsymmetricModule::sha1Match(const unsigned char* a, const unsigned char* b, int length)
{
    // Constant time: how far two digests agree says nothing to an observer.
    return a && b && length >= 0 && CRYPTO_memcmp(a, b, size_t(length)) == 0;
}
