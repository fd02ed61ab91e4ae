/*
 * Packs keystore text into a password-encrypted copy and unpacks it again. make() appends a digest
 * of the plain text to the cipher text, and open() recomputes it after decryption to tell whether
 * the password and data were right.
 */
#include "keystorecopy.h"

#include "secureprovider.h"
#include "utils.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>

namespace {
const int kDigestLength = 32;

// Qt's Keccak_256 and Sha3_256 give different results; switching would make existing copies fail
// to open.
QByteArray digest(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Keccak_256);
}
} // namespace

namespace KeystoreCopy {

QByteArray make(const QByteArray& plainText, const QByteArray& password)
{
    const QByteArray copy = SecureProvider::encryptKeystoreData(plainText, password) + digest(plainText);
    return encodeUnderscoreBase64(copy);
}

QByteArray open(const QString& copyText, const QByteArray& password, bool* ok)
{
    const QByteArray decoded = decodeUnderscoreBase64(copyText.toLatin1());
    // A copy too short to hold a digest is compared whole and so fails.
    const bool whole = decoded.size() < kDigestLength;
    const QByteArray storedDigest = whole ? decoded : decoded.right(kDigestLength);
    // Of 100 decoded bytes, the first 68 are cipher text and the last 32 the digest.
    const QByteArray cipherText = whole ? decoded : decoded.left(decoded.size() - kDigestLength);
    const QByteArray plainText = SecureProvider::decryptKeystoreData(cipherText, password);
    const QByteArray computed = digest(plainText);
    // The sizes are compared first because CRYPTO_memcmp reads the full length from both buffers.
    const bool matches = computed.size() == storedDigest.size()
        && CRYPTO_memcmp(computed.constData(), storedDigest.constData(), size_t(computed.size())) == 0;
    setOk(ok, matches);
    return matches ? plainText : QByteArray();
}

} // namespace KeystoreCopy
