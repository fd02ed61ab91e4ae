#pragma once

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

// Owning handles for OpenSSL objects and the PEM moves between them and Qt's byte arrays.
namespace OpenSslTool {

template<typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// A read-only memory BIO over the bytes; they must outlive it.
BioPtr memoryBio(const QByteArray& data);
// What a memory BIO holds, or an empty array.
QByteArray bioBytes(BIO* bio);
// An unencrypted private key in PEM (PKCS#1 or PKCS#8), or null.
PkeyPtr readPrivateKeyPem(const QByteArray& pem);
// The traditional PEM form of a private key (for RSA the PKCS#1 block), or an empty array.
QByteArray traditionalPrivateKeyPem(EVP_PKEY* key);

} // namespace OpenSslTool
