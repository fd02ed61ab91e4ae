#include "rsakeys.h"

#include "share/tools/log/logger.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

static Log::Logger l("RsaKeys");

namespace {
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray bioContents(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

QSslKey publicKeyFromPkey(EVP_PKEY* key)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1) {
        return QSslKey();
    }
    return QSslKey(bioContents(out.get()), QSsl::Rsa, QSsl::Pem, QSsl::PublicKey);
}

QSslKey privateKeyFromPkey(EVP_PKEY* key)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    // The traditional form of an RSA key is the PKCS#1 block.
    if (!out || PEM_write_bio_PrivateKey_traditional(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return QSslKey();
    }
    return QSslKey(bioContents(out.get()), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
}
} // namespace

namespace RsaKeys {

Pair generate(int bits)
{
    Pair pair;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, BnFree> exponent(BN_new());
    EVP_PKEY* raw = nullptr;
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1
        || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        l.error(nullptr) << "RSA key generation failed, bits=" << bits;
        return pair;
    }
    PkeyPtr key(raw);
    pair.publicKey = publicKeyFromPkey(key.get());
    pair.privateKey = privateKeyFromPkey(key.get());
    if (pair.publicKey.isNull() || pair.privateKey.isNull()) {
        return Pair();
    }
    return pair;
}

QSslKey publicKeyOf(const QSslKey& privateKey)
{
    if (privateKey.isNull() || privateKey.type() != QSsl::PrivateKey) {
        return QSslKey();
    }
    const QByteArray pem = privateKey.toPem();
    BioPtr in(BIO_new_mem_buf(pem.constData(), pem.size()));
    PkeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr);
    if (!key) {
        return QSslKey();
    }
    return publicKeyFromPkey(key.get());
}

} // namespace RsaKeys
