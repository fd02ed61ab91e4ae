/*
 * Creates a self-signed RSA certificate with its private key, and tests whether a key and a
 * certificate belong together. Generation builds both with OpenSSL, carries them over to Qt's
 * types as PEM, and runs that same test on the result before handing it out.
 */
#include "share/certificategenerator.h"

#include "share/tools/log/logger.h"
#include "share/tools/openssltool.h"
#include "share/tools/securerandom.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

static Log::Logger l("CertificateGenerator");

// Subject of the certificates made here.
static const char s_certName[] = "BrevantMailClient";
static const char s_certOrganization[] = "Brevant";
static const char s_certEMail[] = "support@brevant.example";

using namespace OpenSslTool;

namespace {
constexpr long kSerialNumber = 57;
// In seconds, two days: the certificate is already valid for a clock that runs up to two days
// behind.
constexpr long kValidBeforeNow = 172800;
constexpr long kValidDays = 1895;

bool addSubjectEntry(X509_NAME* name, const char* field, const char* value)
{
    // The lengths of -1 let OpenSSL measure the null-terminated value and append the entry at the
    // end of the name.
    return X509_NAME_add_entry_by_txt(
               name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1, 0)
        == 1;
}
} // namespace

// Converts both into OpenSSL objects and lets the library compare their public parts. Null input,
// a public key or an unreadable encoding counts as no match.
bool CertificateGenerator::isPrivateKeyCorrespondsToCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    if (certificate.isNull() || key.isNull() || key.type() != QSsl::PrivateKey) {
        return false;
    }
    const QByteArray certificateDer = certificate.toDer();
    BioPtr certificateBio = memoryBio(certificateDer);
    if (!certificateBio) {
        return false;
    }
    X509Ptr x509(d2i_X509_bio(certificateBio.get(), nullptr));
    PkeyPtr privateKey = readPrivateKeyPem(key.toPem());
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

// Gives an empty array for a null certificate or a failed write. The certificate still belongs to
// the caller.
QByteArray CertificateGenerator::X509_to_pem(X509* certificate)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !certificate || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        return QByteArray();
    }
    return bioBytes(bio.get());
}

bool CertificateGenerator::generateCertificate(QSslCertificate* certificate, QSslKey* key)
{
    BrevantMail::SecureRandom::secureInitOpensslRand();
    PkeyPtr rsa(EVP_RSA_gen(2048));
    if (!rsa) {
        l.error(nullptr) << "Failed to generate RSA key";
        ERR_clear_error();
        return false;
    }

    const QByteArray keyPem = traditionalPrivateKeyPem(rsa.get());
    if (keyPem.isEmpty()) {
        ERR_clear_error();
        return false;
    }
    const QSslKey newKey(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);

    X509Ptr x509(X509_new());
    if (!x509) {
        return false;
    }
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), kSerialNumber);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -kValidBeforeNow);
    // The offset is in seconds: 1895 * 86400 = 163728000, which still fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), kValidDays * 86400L);
    X509_set_pubkey(x509.get(), rsa.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    const bool named = addSubjectEntry(name, "CN", s_certName) && addSubjectEntry(name, "O", s_certOrganization)
        && addSubjectEntry(name, "emailAddress", s_certEMail);
    // Using the subject as issuer and signing with its own key makes the certificate self-signed.
    // Signing comes last because the signature covers all the fields set above; X509_sign returns
    // the signature's length, so zero or less is failure.
    if (!named || X509_set_issuer_name(x509.get(), name) != 1 || X509_sign(x509.get(), rsa.get(), EVP_md5()) <= 0) {
        l.error(nullptr) << "Failed to build certificate";
        ERR_clear_error();
        return false;
    }
    const QSslCertificate newCertificate(X509_to_pem(x509.get()), QSsl::Pem);

    // Qt reports unreadable PEM as a null object, so conversion failures surface here. The outputs
    // are assigned only after this test, and on failure the caller's certificate and key stay
    // unchanged.
    if (newKey.isNull() || newCertificate.isNull() || newCertificate.isBlacklisted()
        || !isPrivateKeyCorrespondsToCertificate(newCertificate, newKey)) {
        return false;
    }
    *certificate = newCertificate;
    *key = newKey;
    return true;
}
