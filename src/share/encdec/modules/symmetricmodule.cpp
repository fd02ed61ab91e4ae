/*
 * Encrypts and decrypts packet bodies with AES-256-CBC under one session key. Setting a key,
 * whether given or random, wipes the former state, derives the vector from the key and prepares a
 * context for each direction; until that has succeeded, the encrypting and decrypting calls fail.
 * They all end in runInto(), which restarts the chain, so the result for one packet does not
 * depend on the packets before it.
 */
#include "symmetricmodule.h"

#include "share/tools/log/logger.h"
#include "share/tools/securerandom.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

static Log::Logger l("SymmetricModule");

namespace {
constexpr unsigned short kIvSize = DataTypes::kAesBlockSize;
}

SymmetricModule::SymmetricModule()
{
    std::memset(m_key, 0, sizeof(m_key));
    std::memset(m_iv, 0, sizeof(m_iv));
}

SymmetricModule::~SymmetricModule()
{
    reset();
}

// Safe to repeat and to call before there is a key, because freeing a null context does nothing.
// OPENSSL_cleanse() is used since a plain memset() of memory that is not read again may be
// optimised away.
void SymmetricModule::reset()
{
    OPENSSL_cleanse(m_key, sizeof(m_key));
    OPENSSL_cleanse(m_iv, sizeof(m_iv));
    EVP_CIPHER_CTX_free(m_encryptCtx);
    EVP_CIPHER_CTX_free(m_decryptCtx);
    m_encryptCtx = nullptr;
    m_decryptCtx = nullptr;
    m_ready = false;
}

bool SymmetricModule::generateSessionKey()
{
    bool ok = false;
    QByteArray random = BrevantMail::SecureRandom::getSecureRandomData(DataTypes::kSessionKeySize, &ok);
    if (!ok || random.size() != DataTypes::kSessionKeySize) {
        l.error(this) << "bool SymmetricModule::generateSessionKey()"
                      << "no random data for the session key";
        return false;
    }
    const bool accepted
        = setKey(reinterpret_cast<const unsigned char*>(random.constData()), DataTypes::kSessionKeySize);
    // setKey() has made its own copy by now, so this one is wiped whether or not the key was
    // accepted.
    OPENSSL_cleanse(random.data(), random.size());
    return accepted;
}

void SymmetricModule::initIV(unsigned char* iv, unsigned short length) const
{
    // Such lengths get zeros instead of key bytes, which also keeps the index below from going
    // negative.
    if (length >= DataTypes::kSessionKeySize) {
        std::memset(iv, 0, length);
        return;
    }
    for (unsigned short i = 0; i < length; ++i) {
        // For 16 bytes this runs from iv[0] = m_key[31] down to iv[15] = m_key[16].
        iv[i] = m_key[DataTypes::kSessionKeySize - 1 - i];
    }
}

bool SymmetricModule::setKey(const unsigned char* key, unsigned short length)
{
    if (!key || length != DataTypes::kSessionKeySize) {
        return false;
    }
    // Wipes m_key before the copy, so `key` must not be the pointer getSessionKey() returns. If
    // the set-up then fails, the former key is gone too.
    reset();
    std::memcpy(m_key, key, DataTypes::kSessionKeySize);
    if (!setUpContexts()) {
        reset();
        return false;
    }
    m_ready = true;
    return true;
}

bool SymmetricModule::setUpContexts()
{
    // Needs the new key in m_key already. Contexts left over from a partial failure are freed by
    // the reset() in setKey().
    initIV(m_iv, kIvSize);
    m_encryptCtx = EVP_CIPHER_CTX_new();
    m_decryptCtx = EVP_CIPHER_CTX_new();
    const bool ok = m_encryptCtx && m_decryptCtx
        && EVP_EncryptInit_ex(m_encryptCtx, EVP_aes_256_cbc(), nullptr, m_key, m_iv) == 1
        && EVP_DecryptInit_ex(m_decryptCtx, EVP_aes_256_cbc(), nullptr, m_key, m_iv) == 1;
    if (!ok) {
        l.error(this) << "bool SymmetricModule::setUpContexts()"
                      << "AES-256-CBC set-up failed";
    }
    return ok;
}

DataBuffer* SymmetricModule::getEncryptedData(const unsigned char* data, unsigned short length)
{
    return run(m_encryptCtx, true, data, length);
}

DataBuffer* SymmetricModule::getDecryptedData(const unsigned char* data, unsigned short length)
{
    return run(m_decryptCtx, false, data, length);
}

int SymmetricModule::encryptInto(const unsigned char* data, int length, unsigned char* out)
{
    return runInto(m_encryptCtx, true, data, length, out);
}

int SymmetricModule::decryptInto(const unsigned char* data, int length, unsigned char* out)
{
    return runInto(m_decryptCtx, false, data, length, out);
}

DataBuffer* SymmetricModule::run(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* data, unsigned short length)
{
    if (!m_ready || !data || length == 0 || size_t(length) + DataTypes::kAesBlockSize > DataTypes::kMaxBufferSize) {
        return nullptr;
    }
    // Padding adds 1 to 16 bytes when encrypting: 100 bytes become 112, and 32 become 48. The
    // check above keeps the sum within the buffer limit before it is narrowed to 16 bits.
    auto out = std::make_unique<DataBuffer>(static_cast<unsigned short>(length + DataTypes::kAesBlockSize));
    const int produced = runInto(ctx, encrypt, data, length, out->data());
    if (produced < 0) {
        return nullptr;
    }
    out->setLength(static_cast<unsigned short>(produced));
    return out.release();
}

int SymmetricModule::runInto(
    EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* data, int length, unsigned char* out)
{
    // Output is at most one block longer than the input and must still fit a 16-bit length.
    if (!m_ready || !data || length <= 0 || size_t(length) + DataTypes::kAesBlockSize > DataTypes::kMaxBufferSize) {
        return -1;
    }
    // Restart the chain: the key schedule stays in the context, only the vector is set again.
    int produced = 0;
    int finished = 0;
    // The null arguments keep the cipher and key already in the context.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, m_iv, encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(ctx, out, &produced, data, length) != 1
        || EVP_CipherFinal_ex(ctx, out + produced, &finished) != 1) {
        // With a wrong key, bytes may be written before the final step finds the bad padding. The
        // whole room is wiped, so `out` must really have the extra 16 bytes when decrypting too.
        OPENSSL_cleanse(out, size_t(length) + DataTypes::kAesBlockSize);
        ERR_clear_error();
        return -1;
    }
    // Encrypting 100 bytes yields 96 from the update and 16 from the final step; decrypting those
    // 112 yields 96 and 4.
    return produced + finished;
}
