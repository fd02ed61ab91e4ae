/*
 * Draws random bytes either from the system device, with OpenSSL filling any shortfall, or from
 * OpenSSL alone. The first way also supplies the seeds for OpenSSL and for the C library's rand,
 * the second the characters of random strings. When the generator fails, the byte functions return
 * an empty result.
 */
#include "share/tools/securerandom.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>

#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

static Log::Logger l("SecureRandom");

namespace {
const char kEntropyFileName[] = "/dev/urandom";

// Fills the buffer from OpenSSL; false when its generator fails.
bool fillFromOpenssl(char* data, int n)
{
    // Reached with 0 when the device delivered everything, which counts as success.
    if (n <= 0) {
        return true;
    }
    return RAND_bytes(reinterpret_cast<unsigned char*>(data), n) == 1;
}
} // namespace

namespace BrevantMail {

QByteArray SecureRandom::getSecureRandomData(int n, bool* ok)
{
    if (n <= 0) {
        // Zero bytes is a fulfilled request with an empty result; a negative count is an error.
        setOk(ok, n == 0);
        return QByteArray();
    }
    QByteArray result;
    QFile device { QLatin1String(kEntropyFileName) };
    // Unbuffered, so no more is taken from the device than asked for.
    if (device.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        while (result.size() < n) {
            // A read may return less than asked: for 32 bytes, a first read of 20 leaves 12 for
            // the next.
            const QByteArray chunk = device.read(n - result.size());
            if (chunk.isEmpty()) {
                break;
            }
            result.append(chunk);
        }
    }
    // Whatever the device did not deliver comes from OpenSSL.
    const int have = result.size();
    result.resize(n);
    if (!fillFromOpenssl(result.data() + have, n - have)) {
        l.error(nullptr) << "QByteArray SecureRandom::getSecureRandomData(int, bool *)"
                         << "Random generator failed; bytes requested:" << n;
        setOk(ok, false);
        return QByteArray();
    }
    setOk(ok, true);
    return result;
}

QByteArray SecureRandom::getRandomData(int n, bool* ok)
{
    if (n <= 0) {
        setOk(ok, n == 0);
        return QByteArray();
    }
    QByteArray result(n, '\0');
    if (!fillFromOpenssl(result.data(), n)) {
        l.error(nullptr) << "QByteArray SecureRandom::getRandomData(int, bool *)"
                         << "Random generator failed; bytes requested:" << n;
        setOk(ok, false);
        return QByteArray();
    }
    setOk(ok, true);
    return result;
}

void SecureRandom::secureInitOpensslRand()
{
    const QByteArray seed = getSecureRandomData(256);
    if (!seed.isEmpty()) {
        RAND_seed(seed.constData(), seed.size());
    }
}

void SecureRandom::secureInitQrand()
{
    const QByteArray bytes = getSecureRandomData(4);
    if (bytes.size() != 4) {
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Bytes 1, 2, 3, 4 give 0x01020304; widening first keeps a byte of 128 or more from
    // overflowing a signed int when shifted by 24.
    const quint32 seed = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    std::srand(seed);
}

QString SecureRandom::generateRandomString(const char* alphabet, int n)
{
    const int length = alphabet ? static_cast<int>(std::strlen(alphabet)) : 0;
    if (length == 0 || n <= 0) {
        return QString();
    }
    const QByteArray bytes = getRandomData(n);
    QString result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        // The cast keeps bytes above 127 from giving a negative index; with 26 characters, byte
        // 200 picks index 18.
        result.append(QLatin1Char(alphabet[static_cast<unsigned char>(c) % length]));
    }
    return result;
}

} // namespace BrevantMail
