#include "share/certificategenerator.h"

#include "share/tools/log/logger.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

static Log::Logger l("CertificateGenerator");

namespace {
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509* x509) const { X509_free(x509); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioFree> memoryBio(const QByteArray& data)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(data.constData(), data.size()));
}
} // namespace

bool CertificateGenerator::isPrivateKeyCorrespondsToCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    if (certificate.isNull() || key.isNull() || key.type() != QSsl::PrivateKey) {
        return false;
    }
    const QByteArray certificateDer = certificate.toDer();
    const QByteArray keyPem = key.toPem();
    auto certificateBio = memoryBio(certificateDer);
    auto keyBio = memoryBio(keyPem);
    if (!certificateBio || !keyBio) {
        return false;
    }
    std::unique_ptr<X509, X509Free> x509(d2i_X509_bio(certificateBio.get(), nullptr));
    std::unique_ptr<EVP_PKEY, PkeyFree> privateKey(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, const_cast<char*>("")));
    bool matches = false;
    if (!x509 || !privateKey) {
        l.debug(nullptr) << "Cannot read certificate or private key for comparison";
    } else {
        matches = X509_check_private_key(x509.get(), privateKey.get()) == 1;
    }
    // A mismatch leaves entries on the thread's error queue; later TLS calls must not see them.
    ERR_clear_error();
    return matches;
}
