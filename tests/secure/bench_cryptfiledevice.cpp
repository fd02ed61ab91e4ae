// Throughput of stored-file encryption, run on demand (not part of CI):
//   bench_cryptfiledevice [folder]
// Compares sequential writing and reading through CryptFileDevice and
// byte-wise reading through TextStreamBuf with raw AES-256-ECB EVP calls, and
// byte-wise writing through TextStreamBuf with the device's own 64 KiB writes.

#include "secure/cryptfiledevice.h"
#include "secure/textstreambuf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <istream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>

namespace {
// Neither size is a multiple of kChunk: 100,000,000 bytes take 1526 chunks, the last one 57,600
// bytes. writeFile() trims that chunk, while rawEvp() and plainFile() process it whole, 7,936
// bytes more, too little to move a figure.
const qint64 kLargeSize = 100 * 1000 * 1000;
const qint64 kStreamSize = 10 * 1000 * 1000;
const int kChunk = 64 * 1024;

// The kernel reports the peak resident size, which never falls, so the difference of two readings
// shows only growth beyond the earlier peak. Linux counts it in KiB.
long maxRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Decimal megabytes: 100,000,000 bytes in 500,000,000 ns are 100 MB in 0.5 s, so 200 MB/s.
double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return double(bytes) / 1e6 / (double(nanoseconds) / 1e9);
}

// Machines are noisy: every figure is the best of a few runs.
template<typename Run> qint64 best(Run run)
{
    // This run counts as the first of three. Values a run stores through captured variables are
    // those of the last run, not of the fastest, and a negative result wins the minimum and so
    // stays visible.
    qint64 fastest = run();
    for (int i = 1; i < 3; ++i) {
        fastest = qMin(fastest, run());
    }
    return fastest;
}

// Raw EVP over the same amount of data, chunk by chunk, as the device would.
qint64 rawEvp(bool encrypt, qint64 total)
{
    unsigned char key[32] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
    // Without padding EVP holds no block back when decrypting and needs no final call. That works
    // because kChunk is a multiple of the 16-byte block; ECB also decrypts the arbitrary input
    // without complaint.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray in(kChunk, 'x');
    QByteArray out(kChunk, Qt::Uninitialized);
    QElapsedTimer timer;
    // Started after the key setup, so only the cipher is measured here. The device timings include
    // construction and opening.
    timer.start();
    for (qint64 done = 0; done < total; done += kChunk) {
        int length = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
            reinterpret_cast<const unsigned char*>(in.constData()), kChunk);
    }
    const qint64 elapsed = timer.nsecsElapsed();
    EVP_CIPHER_CTX_free(ctx);
    return elapsed;
}

qint64 writeFile(const QString& path, qint64 total)
{
    QFile::remove(path);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (int i = 0; i < kChunk; ++i) {
        chunk[i] = char(i * 31);
    }
    QElapsedTimer timer;
    // Removal and filling stay outside the measurement. It runs until after close(), because bytes
    // still held by the device are stored there.
    timer.start();
    CryptFileDevice device(path, "benchmark password", "saltsalt");
    device.open(QIODevice::WriteOnly);
    for (qint64 done = 0; done < total; done += kChunk) {
        device.write(chunk.constData(), qMin<qint64>(kChunk, total - done));
    }
    device.close();
    return timer.nsecsElapsed();
}

qint64 readFile(const QString& path, qint64* bytes)
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    CryptFileDevice device(path, "benchmark password", "saltsalt");
    device.open(QIODevice::ReadOnly);
    *bytes = 0;
    // read() gives 0 at the end and -1 on failure, and both end the loop. A failed read therefore
    // shows as a short byte count, which main() checks for the large file.
    qint64 got = 0;
    while ((got = device.read(chunk.data(), kChunk)) > 0) {
        *bytes += got;
    }
    return timer.nsecsElapsed();
}

// The file system's own cost: the same writes and reads without encryption.
qint64 plainFile(const QString& path, qint64 total, bool write)
{
    QByteArray chunk(kChunk, 'p');
    QElapsedTimer timer;
    if (write) {
        // Each write run starts with a new file, and deleting the old one is not timed.
        QFile::remove(path);
    }
    timer.start();
    QFile file(path);
    file.open(write ? QIODevice::WriteOnly : QIODevice::ReadOnly);
    for (qint64 done = 0; done < total; done += kChunk) {
        if (write) {
            file.write(chunk.constData(), kChunk);
        } else {
            file.read(chunk.data(), kChunk);
        }
    }
    file.close();
    return timer.nsecsElapsed();
}

// The least a byte-wise consumer pays: the same loop over an in-memory buffer.
qint64 readMemoryStream(qint64 total)
{
    // The whole text is built before the timer starts, leaving only the peek and take of each byte
    // in the figure.
    std::stringbuf buffer(std::string(size_t(total), 'm'));
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    unsigned sum = 0;
    while (buffer.sgetc() != std::char_traits<char>::eof()) {
        sum += unsigned(buffer.sbumpc());
        ++count;
    }
    const qint64 elapsed = timer.nsecsElapsed();
    // Using the sum keeps the compiler from dropping the loop. For 10,000,000 bytes of 'm' (109)
    // it is 1,090,000,000, which fits 32 bits and is not zero.
    return count == total && sum != 0 ? elapsed : -1;
}

// Reads as the MIME parser does: a peek and a take for every byte.
qint64 readStream(const QString& path, qint64* bytes, unsigned* checksum)
{
    QElapsedTimer timer;
    timer.start();
    CryptFileDevice device(path, "benchmark password", "saltsalt");
    device.open(QIODevice::ReadOnly);
    TextStreamBuf buffer(&device);
    // Counted in locals: stores through the out-pointers would cost more than the reading.
    qint64 count = 0;
    unsigned sum = 0;
    while (buffer.sgetc() != std::char_traits<char>::eof()) {
        sum += unsigned(buffer.sbumpc());
        ++count;
    }
    const qint64 elapsed = timer.nsecsElapsed();
    *bytes = count;
    *checksum = sum;
    return elapsed;
}
// Writes as the MIME writer does: one byte at a time through the stream.
qint64 writeStream(const QString& path, qint64 total)
{
    QFile::remove(path);
    QElapsedTimer timer;
    timer.start();
    CryptFileDevice device(path, "benchmark password", "saltsalt");
    device.open(QIODevice::WriteOnly);
    {
        // The buffer refers to the device, so it lives in a block of its own and is gone before
        // the device closes.
        TextStreamBuf buffer(&device);
        for (qint64 done = 0; done < total; ++done) {
            buffer.sputc(char(done * 31));
        }
        buffer.pubsync();
    }
    device.close();
    return timer.nsecsElapsed();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt replaces the XXXXXX by a unique name and deletes the folder with its files when temp goes
    // out of scope. The argument picks the file system to measure.
    QTemporaryDir temp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/benchXXXXXX")
                                : QDir::tempPath() + QStringLiteral("/benchXXXXXX"));
    const QString large = temp.filePath(QStringLiteral("large"));
    const QString small = temp.filePath(QStringLiteral("small"));

    const QString plain = temp.filePath(QStringLiteral("plain"));
    const qint64 plainWrite = best([&]() { return plainFile(plain, kLargeSize, true); });
    const qint64 plainRead = best([&]() { return plainFile(plain, kLargeSize, false); });
    QFile::remove(plain);
    const qint64 rawEncrypt = best([&]() { return rawEvp(true, kLargeSize); });
    const qint64 rawDecrypt = best([&]() { return rawEvp(false, kLargeSize); });
    // Read after the raw and plain runs, so that their buffers already belong to the baseline. The
    // 10 MB string of readMemoryStream() comes later and must stay after the second reading, or it
    // would count as the device's memory.
    const long rssBefore = maxRssKiB();
    const qint64 write = best([&]() { return writeFile(large, kLargeSize); });
    qint64 readBytes = 0;
    const qint64 read = best([&]() { return readFile(large, &readBytes); });
    const long rssGrowth = maxRssKiB() - rssBefore;

    writeFile(small, kStreamSize);
    qint64 smallBytes = 0;
    const qint64 smallRead = best([&]() { return readFile(small, &smallBytes); });
    qint64 streamBytes = 0;
    unsigned checksum = 0;
    const qint64 stream = best([&]() { return readStream(small, &streamBytes, &checksum); });
    const qint64 memoryStream = best([&]() { return readMemoryStream(kStreamSize); });
    // The write comparisons come last because every run replaces the small file that the reads
    // depend on.
    const qint64 smallWrite = best([&]() { return writeFile(small, kStreamSize); });
    const qint64 streamWrite = best([&]() { return writeStream(small, kStreamSize); });

    std::printf("raw AES-256-ECB encrypt   %8.1f MB/s\n", mbPerSecond(kLargeSize, rawEncrypt));
    std::printf("raw AES-256-ECB decrypt   %8.1f MB/s\n", mbPerSecond(kLargeSize, rawDecrypt));
    std::printf("plain file write          %8.1f MB/s\n", mbPerSecond(kLargeSize, plainWrite));
    std::printf("plain file read           %8.1f MB/s\n", mbPerSecond(kLargeSize, plainRead));
    // The share is raw time over device time: 40 ms against 80 ms gives 50%.
    std::printf("device sequential write   %8.1f MB/s  (%.0f%% of raw encrypt)\n", mbPerSecond(kLargeSize, write),
        100.0 * double(rawEncrypt) / double(write));
    std::printf("device sequential read    %8.1f MB/s  (%.0f%% of raw decrypt, %lld bytes)\n",
        mbPerSecond(readBytes, read), 100.0 * double(rawDecrypt) / double(read), readBytes);
    // 1.00x would mean that the device costs exactly as much as encryption and file access done
    // one after the other.
    std::printf("device overhead over raw EVP + plain file: write %.2fx, read %.2fx\n",
        double(write) / double(rawEncrypt + plainWrite), double(read) / double(rawDecrypt + plainRead));
    std::printf("peak memory growth over 100 MB write and read: %ld KiB\n", rssGrowth);
    std::printf("device read, 10 MB        %8.1f MB/s\n", mbPerSecond(smallBytes, smallRead));
    std::printf("stream byte-wise, 10 MB   %8.1f MB/s  (%.2fx the device's read time, %lld bytes, sum %u)\n",
        mbPerSecond(streamBytes, stream), double(stream) / double(smallRead), streamBytes, checksum);
    std::printf("in-memory byte-wise loop  %8.1f MB/s  (the stream adapter takes %.2fx its time)\n",
        mbPerSecond(kStreamSize, memoryStream), double(stream) / double(memoryStream));
    std::printf("device write 64 KiB, 10 MB %7.1f MB/s\n", mbPerSecond(kStreamSize, smallWrite));
    std::printf("stream byte-wise write, 10 MB %5.1f MB/s  (ratio %.2f of the device's 64 KiB writes)\n",
        mbPerSecond(kStreamSize, streamWrite), double(smallWrite) / double(streamWrite));
    // Only the byte counts decide the exit code; speed never fails the run.
    return readBytes == kLargeSize && streamBytes == kStreamSize ? 0 : 1;
}
