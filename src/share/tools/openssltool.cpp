/*
 * Moves private keys between PEM text and OpenSSL objects through memory BIOs, with owning handles
 * that free each object on every return path. Failures come back as a null handle or an empty
 * array.
 */
#include "openssltool.h"

#include <openssl/pem.h>

namespace OpenSslTool {

BioPtr memoryBio(const QByteArray& data)
{
    return BioPtr(BIO_new_mem_buf(data.constData(), data.size()));
}

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is
    // freed.
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

PkeyPtr readPrivateKeyPem(const QByteArray& pem)
{
    BioPtr bio = memoryBio(pem);
    // An empty pass phrase: an encrypted key fails instead of prompting.
    return PkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr);
}

QByteArray traditionalPrivateKeyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return QByteArray();
    }
    return bioBytes(bio.get());
}

} // namespace OpenSslTool
