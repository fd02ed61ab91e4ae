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
}

SymmetricModule::~SymmetricModule()
{
    reset();
}

void SymmetricModule::reset()
{
    OPENSSL_cleanse(m_key, sizeof(m_key));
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
    OPENSSL_cleanse(random.data(), random.size());
    return accepted;
}

void SymmetricModule::initIV(unsigned char* iv, unsigned short length) const
{
    if (length >= DataTypes::kSessionKeySize) {
        std::memset(iv, 0, length);
        return;
    }
    for (unsigned short i = 0; i < length; ++i) {
        iv[i] = m_key[DataTypes::kSessionKeySize - 1 - i];
    }
}

bool SymmetricModule::setKey(const unsigned char* key, unsigned short length)
{
    if (!key || length != DataTypes::kSessionKeySize) {
        return false;
    }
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
    unsigned char iv[kIvSize];
    initIV(iv, kIvSize);
    m_encryptCtx = EVP_CIPHER_CTX_new();
    m_decryptCtx = EVP_CIPHER_CTX_new();
    const bool ok = m_encryptCtx && m_decryptCtx
        && EVP_EncryptInit_ex(m_encryptCtx, EVP_aes_256_cbc(), nullptr, m_key, iv) == 1
        && EVP_DecryptInit_ex(m_decryptCtx, EVP_aes_256_cbc(), nullptr, m_key, iv) == 1;
    OPENSSL_cleanse(iv, sizeof(iv));
    if (!ok) {
        l.error(this) << "bool SymmetricModule::setUpContexts()"
                      << "AES-256-CBC set-up failed";
    }
    return ok;
}

DataBuffer* SymmetricModule::getEncryptedData(const unsigned char* data, unsigned short length)
{
    return m_ready ? run(m_encryptCtx, true, data, length) : nullptr;
}

DataBuffer* SymmetricModule::getDecryptedData(const unsigned char* data, unsigned short length)
{
    return m_ready ? run(m_decryptCtx, false, data, length) : nullptr;
}

DataBuffer* SymmetricModule::run(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* data, unsigned short length)
{
    if (!data || length == 0) {
        return nullptr;
    }
    // Output is at most one block longer than the input and must still fit a 16-bit length.
    if (size_t(length) + DataTypes::kAesBlockSize > DataTypes::kMaxBufferSize) {
        return nullptr;
    }
    unsigned char iv[kIvSize];
    initIV(iv, kIvSize);
    // Restart the chain: same key (kept in the context), same vector.
    const bool restarted = EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, encrypt ? 1 : 0) == 1;
    OPENSSL_cleanse(iv, sizeof(iv));
    if (!restarted) {
        return nullptr;
    }
    auto out = std::make_unique<DataBuffer>(static_cast<unsigned short>(length + DataTypes::kAesBlockSize));
    int produced = 0;
    int finished = 0;
    if (EVP_CipherUpdate(ctx, out->data(), &produced, data, length) != 1
        || EVP_CipherFinal_ex(ctx, out->data() + produced, &finished) != 1) {
        OPENSSL_cleanse(out->data(), out->length());
        ERR_clear_error();
        return nullptr;
    }
    out->setLength(static_cast<unsigned short>(produced + finished));
    return out.release();
}
