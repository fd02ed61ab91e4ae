/*
 * Builds X.509 certificates with OpenSSL and returns them as Qt objects, using PEM text to cross
 * between the two libraries in both directions. Both public functions lead to make(), which
 * creates a fresh key, fills in the certificate, signs it with the issuer's key or its own, and
 * converts the result. An issuer is passed as an earlier result, so a CA has to be made before the
 * certificates it signs. The OpenSSL objects are held in smart pointers and freed on return.
 */
#include "testpki.h"

#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// The free function is a template argument, so the smart pointers carry no extra state and each
// type is tied to its matching OpenSSL call.
template<typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own memory, so the bytes are copied to outlive it.
    return QByteArray(data, int(size));
}

KeyPtr readKey(const QSslKey& key)
{
    const QByteArray pem = key.toPem();
    // The BIO reads from the array without copying it. The array is declared first and therefore
    // destroyed after the BIO.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr readCertificate(const QSslCertificate& certificate)
{
    const QByteArray pem = certificate.toPem();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code the certificate itself, from which "hash" computes the
    // key identifier. The public key must therefore be set before this is called.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        // OpenSSL adds a copy, so the extension made here is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

TestPki::Identity make(const QString& commonName, const QStringList& hosts, const TestPki::Identity* issuer, bool ca)
{
    KeyPtr key(EVP_RSA_gen(2048));
    CertPtr cert(X509_new());
    // Versions count from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Kept across calls, so certificates made one after another in a process get different serial
    // numbers.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Starts an hour in the past, which tolerates small clock differences; the end is 365 days
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key.get());
    // This points into the certificate, so the entry added below changes its subject directly. The
    // self-signed case then reuses the finished name as issuer.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);

    // Declared outside the branch because signerCert and the signing step use them later.
    CertPtr issuerCert;
    KeyPtr issuerKey;
    if (issuer) {
        issuerCert = readCertificate(issuer->certificate);
        issuerKey = readKey(issuer->key);
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
    } else {
        X509_set_issuer_name(cert.get(), name);
    }
    X509* signerCert = issuer ? issuerCert.get() : cert.get();
    addExtension(cert.get(), signerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(cert.get(), signerCert, NID_subject_key_identifier, "hash");
    if (ca) {
        addExtension(cert.get(), signerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    QStringList alt;
    for (const QString& host : hosts) {
        alt << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
    }
    if (!alt.isEmpty()) {
        addExtension(cert.get(), signerCert, NID_subject_alt_name, alt.join(QLatin1Char(',')).toLatin1().constData());
    }
    // The signature covers all fields and extensions, so it has to come last.
    X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256());

    BioPtr certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return { QSslCertificate(bioBytes(certBio.get()), QSsl::Pem),
        QSslKey(bioBytes(keyBio.get()), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey) };
}

} // namespace

namespace TestPki {

Identity makeCa(const QString& commonName)
{
    return make(commonName, {}, nullptr, true);
}

Identity makeCertificate(const QString& commonName, const QStringList& hosts, const Identity* issuer)
{
    return make(commonName, hosts, issuer, false);
}

} // namespace TestPki
