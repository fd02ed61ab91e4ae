/*
 * Encrypts and decrypts keystore data through one routine, with a flag for the direction. Salt,
 * key and vector all come from the password, so the output carries no header and equal input gives
 * equal output. Changing the hash, salt length or iteration count would make existing data
 * unreadable.
 */
#include "secureprovider.h"

#include "share/tools/openssltool.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

namespace {
// EVP_BytesToKey reads exactly eight salt bytes.
const int kSaltLength = 8;
const int kIterations = 5;

QByteArray run(const QByteArray& data, const QByteArray& password, bool encrypt)
{
    OpenSslTool::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    if (!ctx) {
        return QByteArray();
    }
    const QByteArray salt = QCryptographicHash::hash(password, QCryptographicHash::Keccak_256).left(kSaltLength);
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    // Returns the derived key's length, which must be 32 for AES-256; 0 signals failure.
    if (EVP_BytesToKey(cipher, EVP_sha256(), reinterpret_cast<const unsigned char*>(salt.constData()),
            reinterpret_cast<const unsigned char*>(password.constData()), password.size(), kIterations, key, iv)
        != EVP_CIPHER_get_key_length(cipher)) {
        return QByteArray();
    }
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        return QByteArray();
    }
    // Leaves room for padding: 20 bytes get a 36-byte buffer, encrypt to 32, and the buffer is cut
    // to that.
    QByteArray out(data.size() + EVP_CIPHER_get_block_size(cipher), Qt::Uninitialized);
    auto* output = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(
            ctx.get(), output, &written, reinterpret_cast<const unsigned char*>(data.constData()), data.size())
        != 1) {
        written = 0;
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(ctx.get(), output + written, &finalWritten) != 1) {
        finalWritten = 0;
    }
    out.resize(written + finalWritten);
    return out;
}
} // namespace

QByteArray SecureProvider::encryptKeystoreData(const QByteArray& data, const QByteArray& password)
{
    return run(data, password, true);
}

QByteArray SecureProvider::decryptKeystoreData(const QByteArray& data, const QByteArray& password)
{
    return run(data, password, false);
}
