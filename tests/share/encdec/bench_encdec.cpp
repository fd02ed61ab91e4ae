// On-demand benchmark (not part of the test suite):
//   bench_encdec [megabytes]
// Encrypts a message of the given size (default 50 MB) through MimeEncryptor fed line by line,
// decrypts it through MimeDecryptor fed in 819,200-byte blocks, and runs in the same process a
// reference that does only what the format needs: EVP Base64 and one CBC chain per packet over the
// same bytes, the same packets and the same file blocks, into reused buffers. Raw AES-256-CBC over
// the same number of bytes is timed as well. Prints throughputs, ratios and the peak resident memory.
#include "encdectestsupport.h"
#include "share/encdec/mimedecryptor.h"
#include "share/encdec/mimeencryptor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <openssl/evp.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr int kLine = 76;
constexpr int kReadBlock = 819200;
constexpr int kPattern = 1 << 20;
constexpr int kChunk = 1024;
constexpr int kBase64Line = 54;

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A cheap running checksum, so that checking the round trip costs little of the timed work.
struct Checksum
{
    quint64 value = 0;
    quint64 count = 0;
    void addData(const char* data, int size)
    {
        for (int i = 0; i < size; ++i) {
            value = (value * 31) ^ quint8(data[i]);
        }
        count += quint64(size);
    }
    void addData(const QByteArray& data) { addData(data.constData(), data.size()); }
    bool operator==(const Checksum& other) const { return value == other.value && count == other.count; }
};

double mbPerSecond(qint64 bytes, qint64 ns)
{
    return double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9);
}

const unsigned char* bytes(const char* data)
{
    return reinterpret_cast<const unsigned char*>(data);
}

unsigned char* bytes(char* data)
{
    return reinterpret_cast<unsigned char*>(data);
}

// The message is the 1 MB pattern repeated; the pattern is stored twice so that any line or chunk
// of the message is one contiguous span.
const char* messageAt(const QByteArray& pattern, qint64 offset)
{
    return pattern.constData() + offset % kPattern;
}

// Plaintext chunk lengths MimeEncryptor makes when fed 76-byte lines: whatever is pending once it
// reaches 1024 bytes goes out in 1024-byte chunks and a shorter rest.
template<typename Chunk> void forEachChunk(qint64 total, Chunk chunk)
{
    qint64 start = 0;
    qint64 fed = 0;
    while (fed < total) {
        fed = qMin(total, fed + kLine);
        if (fed - start >= kChunk || fed == total) {
            for (; start < fed; start += qMin<qint64>(kChunk, fed - start)) {
                chunk(start, int(qMin<qint64>(kChunk, fed - start)));
            }
        }
    }
}

struct Aes
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char key[32];
    unsigned char iv[16];

    Aes(const QByteArray& sessionKey, bool encrypt)
    {
        std::memcpy(key, sessionKey.constData(), 32);
        for (int i = 0; i < 16; ++i) {
            iv[i] = key[31 - i];
        }
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
    }
    ~Aes() { EVP_CIPHER_CTX_free(ctx); }
    // One chain per packet: the key stays in the context, only the vector is set again.
    int run(const unsigned char* in, int length, unsigned char* out)
    {
        int n = 0;
        int last = 0;
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
        EVP_CipherUpdate(ctx, out, &n, in, length);
        EVP_CipherFinal_ex(ctx, out + n, &last);
        return n + last;
    }
};

// Reference writer: the same packets (no key packets), Base64 with a CRLF every 72 characters.
qint64 referenceEncrypt(const QByteArray& pattern, qint64 total, const QByteArray& sessionKey, QFile* file)
{
    QElapsedTimer timer;
    timer.start();
    Aes aes(sessionKey, true);
    QByteArray stream(64 * 1024, 0);
    QByteArray text(128 * 1024, 0);
    int streamSize = 0;
    int textSize = 0;
    file->write(EncDecTest::textHeader());
    auto encodeLines = [&](bool final) {
        int done = 0;
        while (streamSize - done >= kBase64Line || (final && done < streamSize)) {
            const int n = qMin(kBase64Line, streamSize - done);
            textSize += EVP_EncodeBlock(bytes(text.data()) + textSize, bytes(stream.constData()) + done, n);
            text[textSize++] = '\r';
            text[textSize++] = '\n';
            done += n;
        }
        std::memmove(stream.data(), stream.constData() + done, size_t(streamSize - done));
        streamSize -= done;
        if (textSize > 64 * 1024 || final) {
            file->write(text.constData(), textSize);
            textSize = 0;
        }
    };
    forEachChunk(total, [&](qint64 offset, int length) {
        unsigned char* packet = bytes(stream.data()) + streamSize;
        const int body = aes.run(bytes(messageAt(pattern, offset)), length, packet + 4);
        packet[0] = 18;
        packet[1] = 1;
        packet[2] = uchar((body + 4) >> 8);
        packet[3] = uchar(body + 4);
        streamSize += body + 4;
        if (streamSize > 32 * 1024) {
            encodeLines(false);
        }
    });
    encodeLines(true);
    file->flush();
    return timer.nsecsElapsed();
}

// Reference reader of an encrypted text file: lines decoded with EVP Base64, the data packets
// decrypted one CBC chain each; the plaintext lands in a reused buffer.
qint64 referenceDecrypt(QFile* file, const QByteArray& sessionKey, Checksum* checksum)
{
    file->seek(0);
    // Its buffers are made in the timed part too: their first use costs page faults, as ours do.
    QElapsedTimer timer;
    timer.start();
    Aes aes(sessionKey, false);
    QByteArray block(kReadBlock + 128, 0);
    QByteArray stream(kReadBlock + 128 * 1024, 0);
    QByteArray plain(kReadBlock + 128 * 1024, 0);
    int carried = 0;
    int streamSize = 0;
    bool inBody = false;
    for (;;) {
        const qint64 read = file->read(block.data() + carried, kReadBlock);
        if (read <= 0) {
            break;
        }
        const char* at = block.constData();
        const char* end = at + carried + read;
        if (!inBody) {
            at = std::strstr(at, "\r\n\r\n") + 4;
            inBody = true;
        }
        for (const char* lf; (lf = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))) != nullptr;
             at = lf + 1) {
            int length = int(lf - at) - 1;
            if (length > 0) {
                const int padding = at[length - 1] == '=' ? (at[length - 2] == '=' ? 2 : 1) : 0;
                streamSize
                    += EVP_DecodeBlock(bytes(stream.data()) + streamSize, bytes(at), length) - padding;
            }
        }
        carried = int(end - at);
        std::memmove(block.data(), at, size_t(carried));

        int done = 0;
        int plainSize = 0;
        while (streamSize - done >= 4) {
            const auto* packet = bytes(stream.constData()) + done;
            const int length = (packet[2] << 8) | packet[3];
            if (streamSize - done < length) {
                break;
            }
            if (packet[0] == 18) {
                plainSize += aes.run(packet + 4, length - 4, bytes(plain.data()) + plainSize);
            }
            done += length;
        }
        std::memmove(stream.data(), stream.constData() + done, size_t(streamSize - done));
        streamSize -= done;
        if (checksum) {
            checksum->addData(plain.constData(), plainSize);
        }
    }
    return timer.nsecsElapsed();
}

// Raw AES-256-CBC over `total` bytes of the pattern, in 64 KB calls; returns nanoseconds.
qint64 rawAes(const QByteArray& pattern, qint64 total, bool encrypt)
{
    const QByteArray key(32, '\x42');
    const QByteArray iv(16, '\x24');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(65536 + 32, 0);
    QByteArray input = pattern.left(65536);
    if (!encrypt) {
        // Valid ciphertext blocks to decrypt (no padding check on the way).
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bytes(key.constData()), bytes(iv.constData()), 1);
        int n = 0;
        EVP_CipherUpdate(ctx, bytes(out.data()), &n, bytes(input.constData()), input.size());
        input = out.left(65536);
    }
    QElapsedTimer timer;
    timer.start();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bytes(key.constData()), bytes(iv.constData()), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (qint64 done = 0; done < total; done += input.size()) {
        int n = 0;
        EVP_CipherUpdate(ctx, bytes(out.data()), &n, bytes(input.constData()), input.size());
    }
    const qint64 ns = timer.nsecsElapsed();
    EVP_CIPHER_CTX_free(ctx);
    return ns;
}

void printLine(const char* what, qint64 total, qint64 ours, qint64 reference, qint64 raw)
{
    std::printf("%s: %.1f MB/s, reference %.1f MB/s, ratio %.2f (raw AES-256-CBC %.1f MB/s, ratio %.2f)\n", what,
        mbPerSecond(total, ours), mbPerSecond(total, reference), double(reference) / double(ours),
        mbPerSecond(total, raw), double(raw) / double(ours));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 50) * 1000 * 1000;
    QByteArray pattern(2 * kPattern, 0);
    QRandomGenerator random(1);
    for (int i = 0; i < kPattern; ++i) {
        pattern[i] = pattern[i + kPattern] = char(32 + random.bounded(95));
    }

    QTemporaryFile file;
    QTemporaryFile referenceFile;
    if (!file.open() || !referenceFile.open()) {
        return 1;
    }
    MimeEncryptor encryptor;
    encryptor.addPublicKey(EncDecTest::publicKey(1));
    QElapsedTimer timer;
    timer.start();
    qint64 textBytes = 0;
    // The text goes to the file in pieces of about 64 KB, as the reference writes it.
    QByteArray pending;
    pending.reserve(128 * 1024);
    for (qint64 fed = 0; fed < total; fed += kLine) {
        const QByteArray line = QByteArray::fromRawData(messageAt(pattern, fed), int(qMin<qint64>(kLine, total - fed)));
        pending += encryptor.encrypt(line, false);
        if (pending.size() > 64 * 1024) {
            textBytes += file.write(pending);
            pending.resize(0);
        }
    }
    pending += encryptor.encrypt(QByteArray(), true);
    textBytes += file.write(pending);
    file.flush();
    const qint64 encryptNs = timer.nsecsElapsed();
    const QByteArray sessionKey = QByteArray::fromHex(encryptor.key());
    const qint64 referenceEncryptNs = referenceEncrypt(pattern, total, sessionKey, &referenceFile);
    const long afterEncrypt = peakKb();

    // An untimed decryption that checks the round trip, then the timed one with the private key
    // (one RSA unwrap included), then one with the message key given, as when it is delivered
    // separately.
    enum Run { kCheck, kPrivateKey, kMessageKey };
    qint64 decryptNs[3] = {};
    Checksum received;
    bool decrypted = true;
    for (const Run run : { kCheck, kPrivateKey, kMessageKey }) {
        file.seek(0);
        MimeDecryptor decryptor;
        if (run == kMessageKey) {
            decryptor.setKey(encryptor.key());
        } else {
            decryptor.addPrivateKey(EncDecTest::privateKey(1).constData());
        }
        QByteArray block;
        timer.restart();
        while (!file.atEnd()) {
            block.resize(kReadBlock);
            block.resize(int(file.read(block.data(), kReadBlock)));
            const QByteArray plain = decryptor.decrypt(block);
            if (run == kCheck) {
                received.addData(plain);
            }
        }
        const QByteArray tail = decryptor.finish();
        decryptNs[run] = timer.nsecsElapsed();
        if (run == kCheck) {
            received.addData(tail);
            decrypted = decryptor.lastError() == 0;
        }
    }
    const qint64 referenceDecryptNs = referenceDecrypt(&file, sessionKey, nullptr);
    Checksum sent;
    for (qint64 done = 0; done < total; done += kLine) {
        sent.addData(messageAt(pattern, done), int(qMin<qint64>(kLine, total - done)));
    }
    Checksum referenceReceived;
    referenceDecrypt(&referenceFile, sessionKey, &referenceReceived);

    const qint64 rawEncryptNs = rawAes(pattern, total, true);
    const qint64 rawDecryptNs = rawAes(pattern, total, false);
    const bool same = sent == received && decrypted;
    const bool referenceSame = sent == referenceReceived;

    std::printf("message %lld bytes, encrypted text %lld bytes, round trip %s, reference round trip %s\n", total,
        textBytes, same ? "identical" : "DIFFERENT", referenceSame ? "identical" : "DIFFERENT");
    printLine("encrypt", total, encryptNs, referenceEncryptNs, rawEncryptNs);
    printLine("decrypt", total, decryptNs[kPrivateKey], referenceDecryptNs, rawDecryptNs);
    printLine("decrypt, message key given", total, decryptNs[kMessageKey], referenceDecryptNs, rawDecryptNs);
    std::printf("peak resident memory: %ld KB after encryption, %ld KB after decryption\n", afterEncrypt, peakKb());
    return same && referenceSame ? 0 : 2;
}
