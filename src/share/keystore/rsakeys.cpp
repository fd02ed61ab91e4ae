/*
 * Makes RSA keys with OpenSSL and hands them over as Qt keys, with PEM text in memory as the
 * bridge between the two. Generating a pair and deriving a public key share one conversion, so
 * both give the public key in the same form. Failures come back as null keys.
 */
#include "rsakeys.h"

#include "share/tools/log/logger.h"
#include "share/tools/openssltool.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

static Log::Logger l("RsaKeys");

using namespace OpenSslTool;

namespace {
struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

QSslKey publicKeyFromPkey(EVP_PKEY* key)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1) {
        return QSslKey();
    }
    return QSslKey(bioBytes(out.get()), QSsl::Rsa, QSsl::Pem, QSsl::PublicKey);
}

QSslKey privateKeyFromPkey(EVP_PKEY* key)
{
    // The traditional form of an RSA key is the PKCS#1 block.
    const QByteArray pem = traditionalPrivateKeyPem(key);
    return pem.isEmpty() ? QSslKey() : QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
}
} // namespace

namespace RsaKeys {

Pair generate(int bits)
{
    Pair pair;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, BnFree> exponent(BN_new());
    EVP_PKEY* raw = nullptr;
    // The order matters: each step needs the ones before it, and the chain stops at the first
    // failure. OpenSSL may signal errors with 0 or a negative number, hence the comparison with 1.
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1
        || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        l.error(nullptr) << "RSA key generation failed, bits=" << bits;
        return pair;
    }
    // Takes ownership at once, so the key is freed on each return below.
    PkeyPtr key(raw);
    pair.publicKey = publicKeyFromPkey(key.get());
    pair.privateKey = privateKeyFromPkey(key.get());
    // A half-converted pair is dropped whole.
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
    PkeyPtr key = readPrivateKeyPem(privateKey.toPem());
    if (!key) {
        return QSslKey();
    }
    return publicKeyFromPkey(key.get());
}

} // namespace RsaKeys
