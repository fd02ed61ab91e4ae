/*
 * Writes and reads encrypted message texts straight from their format, so that the tests can
 * compare against code independent of the classes they check. Writing turns the plaintext into AES
 * data packets of up to 1024 bytes each, puts one RSA key packet per recipient before them, and
 * lays the stream out as Base64 lines under a fixed header. Reading takes the same path backwards.
 * The IV is derived from the session key in both directions, so the stream does not carry it. No
 * state is kept between calls.
 */
#include "encdectestsupport.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

namespace EncDecTest {

namespace {
QByteArray readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString keyBase(int n)
{
    return n == 0 ? QStringLiteral(":/keys/keys/rsa2048") : QStringLiteral(":/keys/keys/rsa4096_%1").arg(n);
}

// The IV is the second half of the 32-byte key in reverse order: a key of bytes 0 to 31 gives 31,
// 30, down to 16. The key must have at least 32 bytes, as index 31 is read first.
QByteArray iv(const QByteArray& key)
{
    QByteArray vector(16, 0);
    for (int i = 0; i < 16; ++i) {
        vector[i] = key[31 - i];
    }
    return vector;
}

QByteArray sha1(const QByteArray& data)
{
    QByteArray digest(SHA_DIGEST_LENGTH, 0);
    SHA1(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
        reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// Returns null when the PEM does not parse; otherwise the caller owns the key and must free it.
EVP_PKEY* readKey(const QByteArray& pem, bool isPrivate)
{
    // The BIO reads directly from the array's memory without copying it, so the array has to
    // outlive the BIO.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                              : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

QByteArray rsa(const QByteArray& pem, const QByteArray& input, bool isPrivate, bool* ok)
{
    *ok = false;
    EVP_PKEY* key = readKey(pem, isPrivate);
    if (!key) {
        return QByteArray();
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // An RSA result is at most as long as the modulus: 512 bytes for a 4096-bit key, 256 for a
    // 2048-bit one. OpenSSL takes this capacity in length and replaces it with the size really
    // written.
    QByteArray out(EVP_PKEY_get_size(key), 0);
    size_t length = size_t(out.size());
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    const bool done = isPrivate
        ? EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
            && EVP_PKEY_decrypt(ctx, to, &length, in, size_t(input.size())) == 1
        : EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
            && EVP_PKEY_encrypt(ctx, to, &length, in, size_t(input.size())) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!done) {
        return QByteArray();
    }
    *ok = true;
    // Encryption fills the whole buffer, but decryption gives back just the wrapped bytes, 32 for
    // a session key, so the unused tail is cut off.
    out.resize(int(length));
    return out;
}
} // namespace

QByteArray privateKey(int n)
{
    return readResource(keyBase(n) + (n == 4 ? QStringLiteral(".pkcs1.pem") : QStringLiteral(".pem")));
}

QByteArray publicKey(int n)
{
    return readResource(keyBase(n) + QStringLiteral(".pub.pem"));
}

QByteArray textHeader()
{
    return "X-Brevant-Encrypted: True\r\nX-Brevant-Enc-Version: 1.0\r\nContent-Type: text/plain\r\n"
           "Subject: This message is encrypted\r\n\r\n";
}

// Accepts one spelling of a stream only: the text must be what textFromStream would write for the
// decoded bytes.
QByteArray streamFromText(const QByteArray& text, bool* ok)
{
    *ok = false;
    if (!text.startsWith(textHeader())) {
        return QByteArray();
    }
    const QByteArray body = text.mid(textHeader().size());
    QByteArray base64 = body;
    base64.replace("\r\n", "");
    // The exact layout: a CRLF after every 72 characters of the whole Base64 text, then one more.
    if (body != textFromStream(QByteArray::fromBase64(base64)).mid(textHeader().size()) || base64.size() % 4 != 0) {
        return QByteArray();
    }
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != base64) {
        return QByteArray();
    }
    *ok = true;
    return decoded.decoded;
}

QByteArray textFromStream(const QByteArray& stream)
{
    const QByteArray base64 = stream.toBase64();
    QByteArray text = textHeader();
    // The bound includes the size itself, so a full last line gets its CRLF here and the final one
    // leaves a blank line after it. 54 bytes give 72 characters, CRLF, CRLF; 55 bytes give 72
    // characters, CRLF, 4 characters, CRLF.
    for (int i = 72; i <= base64.size(); i += 72) {
        text += base64.mid(i - 72, 72) + "\r\n";
    }
    text += base64.mid(base64.size() / 72 * 72);
    return text + "\r\n";
}

// An empty stream is valid and has no packets. On a broken header the packets found so far are
// returned with ok left false.
QList<Packet> splitPackets(const QByteArray& stream, bool* ok)
{
    QList<Packet> packets;
    *ok = false;
    int offset = 0;
    while (offset < stream.size()) {
        if (stream.size() - offset < 4) {
            return packets;
        }
        const auto* header = reinterpret_cast<const unsigned char*>(stream.constData() + offset);
        // The length is big-endian and counts the 4 header bytes: 0x04 0x14 is 1044, a body of
        // 1040. The bytes are read as unsigned, since a negative char would spoil the sum.
        const int length = (header[2] << 8) | header[3];
        // A length below 4 cannot cover its own header, and a length of 0 would keep the loop at
        // the same offset forever.
        if (length < 4 || stream.size() - offset < length) {
            return packets;
        }
        packets.append(Packet { header[0], header[1], stream.mid(offset + 4, length - 4) });
        offset += length;
    }
    *ok = true;
    return packets;
}

// The length field has 16 bits, so the body may have at most 65531 bytes.
QByteArray packet(int type, const QByteArray& body)
{
    const int length = body.size() + 4;
    QByteArray bytes;
    bytes.append(char(type)).append(char(1)).append(char(length >> 8)).append(char(length & 0xff));
    return bytes + body;
}

QByteArray rawAes(const QByteArray& data, const QByteArray& sessionKey, bool encrypt, bool* ok)
{
    *ok = false;
    const QByteArray vector = iv(sessionKey);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC padding adds 1 to 16 bytes when encrypting, so 16 spare bytes are enough: 1024 bytes
    // become 1040, and 20 become 32.
    QByteArray out(data.size() + 16, 0);
    int produced = 0;
    int finished = 0;
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    const bool done = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(sessionKey.constData()),
                          reinterpret_cast<const unsigned char*>(vector.constData()), encrypt ? 1 : 0)
            == 1
        && EVP_CipherUpdate(ctx, to, &produced, reinterpret_cast<const unsigned char*>(data.constData()), data.size())
            == 1
        && EVP_CipherFinal_ex(ctx, to + produced, &finished) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!done) {
        return QByteArray();
    }
    *ok = true;
    out.resize(produced + finished);
    return out;
}

QByteArray rawDecrypt(const QByteArray& text, const QByteArray& privatePem, bool* ok)
{
    *ok = false;
    bool parsed = false;
    const QList<Packet> packets = splitPackets(streamFromText(text, &parsed), &parsed);
    if (!parsed) {
        return QByteArray();
    }
    QByteArray sessionKey;
    QByteArray plain;
    for (const Packet& p : packets) {
        if (p.version != 1) {
            return QByteArray();
        }
        // Key packets after the one that opened are skipped, as the session key is already known.
        if (p.type == 17 && sessionKey.isEmpty()) {
            bool opened = false;
            const QByteArray key = rsa(privatePem, p.body.mid(20), true, &opened);
            // A key body is the 20-byte SHA-1 of the session key followed by the RSA block. A
            // wrong private key can still seem to open the block, so the digest decides whether
            // this is the right key.
            if (opened && key.size() == 32 && sha1(key) == p.body.left(20)) {
                sessionKey = key;
            }
        } else if (p.type == 18) {
            bool decrypted = false;
            // Data before an opened key packet cannot be read. The limit of 1040 is a 1024-byte
            // chunk plus a full block of padding.
            if (sessionKey.isEmpty() || p.body.size() % 16 != 0 || p.body.size() > 1040) {
                return QByteArray();
            }
            const QByteArray chunk = rawAes(p.body, sessionKey, false, &decrypted);
            // The body limit alone is not enough: 1040 encrypted bytes with a single padding byte
            // would give 1039 bytes of plaintext.
            if (!decrypted || chunk.isEmpty() || chunk.size() > 1024) {
                return QByteArray();
            }
            plain += chunk;
        } else if (p.type != 17) {
            return QByteArray();
        }
    }
    *ok = true;
    return plain;
}

// Each chunk is encrypted by itself from the same IV. 1025 bytes give a packet of 1044 bytes and
// one of 20; empty plaintext gives no packets.
QByteArray rawDataPackets(const QByteArray& plain, const QByteArray& sessionKey)
{
    QByteArray stream;
    for (int i = 0; i < plain.size(); i += 1024) {
        bool ok = false;
        stream += packet(18, rawAes(plain.mid(i, 1024), sessionKey, true, &ok));
    }
    return stream;
}

QByteArray rawEncrypt(const QByteArray& plain, const QList<QByteArray>& publicPems, const QByteArray& sessionKey)
{
    QByteArray stream;
    for (const QByteArray& pem : publicPems) {
        bool ok = false;
        // The same session key is wrapped anew for each recipient. With a 4096-bit key the body is
        // 20 + 512 bytes.
        stream += packet(17, sha1(sessionKey) + rsa(pem, sessionKey, false, &ok));
    }
    // The key packets must come first, because rawDecrypt refuses data while it has no session
    // key.
    return textFromStream(stream + rawDataPackets(plain, sessionKey));
}

} // namespace EncDecTest
