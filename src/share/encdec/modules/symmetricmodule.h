#pragma once

#include "share/encdec/datatypes.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// The 32-byte session key and its AES-256-CBC contexts. Every packet restarts the chain with the
// same key and the same initialisation vector (the key's last 16 bytes reversed).
class SymmetricModule
{
public:
    SymmetricModule();
    ~SymmetricModule();
    SymmetricModule(const SymmetricModule&) = delete;
    SymmetricModule& operator=(const SymmetricModule&) = delete;

    void reset();
    // A fresh random key; false (nothing changed) when no random bytes could be had.
    bool generateSessionKey();
    void initIV(unsigned char* iv, unsigned short length) const;
    bool isSessionKeyGenerated() const { return m_ready; }
    bool hasSymmetricKey() const { return m_ready; }
    // Accepts exactly 32 bytes; any other length is refused and nothing changes.
    bool setKey(const unsigned char* key, unsigned short length);
    const unsigned char* getSessionKey() const { return m_key; }

    // One packet body each; the caller owns the result. Null without a key or on failure:
    // decryption fails on a padding that does not check (wrong key or damaged data).
    DataBuffer* getEncryptedData(const unsigned char* data, unsigned short length);
    DataBuffer* getDecryptedData(const unsigned char* data, unsigned short length);
    // The same straight into `out`, which has room for `length` + 16 bytes: the number of bytes
    // written, or -1.
    int encryptInto(const unsigned char* data, int length, unsigned char* out);
    int decryptInto(const unsigned char* data, int length, unsigned char* out);

private:
    bool setUpContexts();
    DataBuffer* run(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* data, unsigned short length);
    int runInto(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* data, int length, unsigned char* out);

    unsigned char m_key[DataTypes::kSessionKeySize];
    unsigned char m_iv[DataTypes::kAesBlockSize];
    EVP_CIPHER_CTX* m_encryptCtx = nullptr;
    EVP_CIPHER_CTX* m_decryptCtx = nullptr;
    bool m_ready = false;
};
