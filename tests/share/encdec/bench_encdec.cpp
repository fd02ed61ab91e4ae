// On-demand benchmark (not part of the test suite):
//   bench_encdec [megabytes]
// Encrypts a message of the given size (default 50 MB) through MimeEncryptor fed line by line,
// decrypts it through MimeDecryptor fed in 819,200-byte blocks, and times raw EVP AES-256-CBC over
// the same bytes in the same run. Prints throughputs, ratios and the peak resident memory.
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

namespace {
constexpr int kLine = 76;
constexpr int kReadBlock = 819200;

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
    void addData(const QByteArray& data)
    {
        for (char c : data) {
            value = (value * 31) ^ quint8(c);
        }
        count += quint64(data.size());
    }
    bool operator==(const Checksum& other) const { return value == other.value && count == other.count; }
};

double mbPerSecond(qint64 bytes, qint64 ns)
{
    return double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9);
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
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(iv.constData()), 1);
        int n = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
            reinterpret_cast<const unsigned char*>(input.constData()), input.size());
        input = out.left(65536);
    }
    QElapsedTimer timer;
    timer.start();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
        reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (qint64 done = 0; done < total; done += input.size()) {
        int n = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
            reinterpret_cast<const unsigned char*>(input.constData()), input.size());
    }
    const qint64 ns = timer.nsecsElapsed();
    EVP_CIPHER_CTX_free(ctx);
    return ns;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 50) * 1000 * 1000;
    QByteArray pattern(1 << 20, 0);
    QRandomGenerator random(1);
    for (int i = 0; i < pattern.size(); ++i) {
        pattern[i] = char(32 + random.bounded(95));
    }

    QTemporaryFile file;
    if (!file.open()) {
        return 1;
    }
    MimeEncryptor encryptor;
    encryptor.addPublicKey(EncDecTest::publicKey(1));
    QElapsedTimer timer;
    timer.start();
    qint64 fed = 0;
    qint64 textBytes = 0;
    QByteArray line;
    while (fed < total) {
        const int offset = int(fed % (pattern.size() - kLine));
        line = QByteArray::fromRawData(pattern.constData() + offset, int(qMin<qint64>(kLine, total - fed)));
        const QByteArray text = encryptor.encrypt(line, false);
        textBytes += file.write(text);
        fed += line.size();
    }
    textBytes += file.write(encryptor.encrypt(QByteArray(), true));
    file.flush();
    const qint64 encryptNs = timer.nsecsElapsed();
    const long afterEncrypt = peakKb();

    // Timed decryption, then an untimed one that checks the round trip.
    qint64 decryptNs = 0;
    Checksum received;
    bool decrypted = true;
    for (const bool check : { false, true }) {
        file.seek(0);
        MimeDecryptor decryptor;
        decryptor.addPrivateKey(EncDecTest::privateKey(1).constData());
        timer.restart();
        while (!file.atEnd()) {
            const QByteArray plain = decryptor.decrypt(file.read(kReadBlock));
            if (check) {
                received.addData(plain);
            }
        }
        const QByteArray tail = decryptor.finish();
        if (check) {
            received.addData(tail);
            decrypted = decryptor.lastError() == 0;
        } else {
            decryptNs = timer.nsecsElapsed();
        }
    }
    Checksum sent;
    for (qint64 done = 0; done < total; done += kLine) {
        const int offset = int(done % (pattern.size() - kLine));
        sent.addData(QByteArray::fromRawData(pattern.constData() + offset, int(qMin<qint64>(kLine, total - done))));
    }

    const qint64 rawEncryptNs = rawAes(pattern, total, true);
    const qint64 rawDecryptNs = rawAes(pattern, total, false);
    const bool same = sent == received && decrypted;

    std::printf("message %lld bytes, encrypted text %lld bytes, round trip %s\n", total, textBytes,
        same ? "identical" : "DIFFERENT");
    std::printf("encrypt: %.1f MB/s (raw AES-256-CBC %.1f MB/s) ratio %.0f%%\n", mbPerSecond(total, encryptNs),
        mbPerSecond(total, rawEncryptNs), 100.0 * double(rawEncryptNs) / double(encryptNs));
    std::printf("decrypt: %.1f MB/s (raw AES-256-CBC %.1f MB/s) ratio %.0f%%\n", mbPerSecond(total, decryptNs),
        mbPerSecond(total, rawDecryptNs), 100.0 * double(rawDecryptNs) / double(decryptNs));
    std::printf("peak resident memory: %ld KB after encryption, %ld KB after decryption\n", afterEncrypt, peakKb());
    return same ? 0 : 2;
}
