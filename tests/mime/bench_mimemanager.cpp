// On-demand benchmark (not part of the test suite):
//   bench_mimemanager [megabytes] [folder]
// Writes a received message with one Base64 attachment of the given size (default 200 MB), plain and
// end-to-end encrypted, then splits and parses each in a child process of its own (so that its peak
// resident memory is its own) beside `base64 -d` of the same part in the same run.
#include "encdectestsupport.h"
#include "mime/mimemanager.h"
#include "mime/mimeparser.h"
#include "share/encdec/mimedecryptor.h"
#include "share/encdec/mimeencryptor.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>

namespace {
// A full chunk is 933,888 bytes, a multiple of 3, so its Base64 carries no "=" padding. Only the
// last chunk may be padded, and the chunks joined together stay one valid Base64 stream.
constexpr int kChunk = 57 * 1024 * 16; // whole 76-column lines of Base64 per chunk

long peakKb()
{
    // Linux gives ru_maxrss in kilobytes, as the highest value over the whole life of the process.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The message, streamed to `message`, and its attachment part alone (LF line ends) to `part`.
bool writeMessage(const QString& message, const QString& part, qint64 bytes, bool encrypted)
{
    QFile out(message);
    QFile partOut(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !partOut.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    MimeEncryptor encryptor;
    // The key must be in place before the first encrypt() call. It is the counterpart of the
    // private key 1 that runChild() loads.
    if (encrypted && !encryptor.addPublicKey(EncDecTest::publicKey(1))) {
        return false;
    }
    // Written past the encryptor, so this header stays readable ahead of the ciphertext in the
    // encrypted message.
    out.write("Received: from relay by mx; Tue, 3 Jun 2014 14:05:09 +0200\r\n");
    // All later text goes through here in order, because one encryptor carries its state across
    // the calls; `final` is true only for the last piece.
    const auto put = [&](const QByteArray& text, bool final) {
        return out.write(encrypted ? encryptor.encrypt(text, final) : text) >= 0;
    };
    put("From: a@x.org\r\nTo: b@x.org\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n--B1\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n"
         "--B1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n",
        false);
    // The fixed seed gives the plain and the encrypted message the same attachment bytes, so their
    // figures compare.
    QRandomGenerator random(7);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += kChunk) {
        // For 1 MB (1,048,576 bytes) the loop runs twice, with 933,888 and then 114,688 bytes.
        const int size = int(qMin<qint64>(kChunk, bytes - done));
        chunk.resize(size);
        // fillRange() fills whole 32-bit words. Both kChunk and `bytes` (whole megabytes) divide
        // by 4, so no uninitialized tail remains.
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), size / 4);
        const QByteArray text = chunk.toBase64();
        QByteArray lines;
        // Two more bytes per full line, and two for a shorter last one: a full chunk gives
        // 1,245,184 characters in 16,384 lines, so 32,768 bytes of line ends.
        lines.reserve(text.size() + text.size() / 76 * 2 + 2);
        for (int i = 0; i < text.size(); i += 76) {
            lines += text.mid(i, 76) + "\r\n";
        }
        // The reference gets the same lines ended by LF alone: base64 -d refuses CR.
        partOut.write(QByteArray(lines).replace("\r\n", "\n"));
        put(lines, false);
    }
    // The Base64 already ended with CR LF, so the closing boundary starts a line of its own.
    put("--B1--\r\n", true);
    return out.flush() && partOut.flush();
}

// Child: split and parse one message; prints "split parse peak" in ms, ms and KB.
int runChild(const QString& path, bool encrypted)
{
    MimeDecryptor decryptor;
    // Each failure has its own exit code, which the parent prints: 2 for the key, 3 for the split,
    // 4 for an unexpected number of attachments.
    if (encrypted && !decryptor.addPrivateKey(EncDecTest::privateKey(1).constData())) {
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    MimeManager manager;
    bool ok = true;
    const QString decrypted = manager.decryptMime(QStringLiteral("bench"), path, &decryptor, &ok);
    const qint64 splitMs = timer.elapsed();
    if (!ok) {
        return 3;
    }
    // The parser needs the split's results, namely the decrypted file's path and the manager's
    // tree, so it is timed separately afterwards.
    timer.restart();
    MimeParser parser;
    parser.setDecryptedMimeFilePath(decrypted);
    parser.setOriginalMimeFilePath(path);
    parser.setTree(manager.tree());
    parser.parseMime();
    const qint64 parseMs = timer.elapsed();
    const QList<MimeAttachment> attachments = parser.mimeMessage().attachments();
    if (attachments.size() != 1) {
        return 4;
    }
    const qint64 size = QFileInfo(attachments.first().contentFileName()).size();
    QFile::remove(attachments.first().contentFileName());
    // The peak is read last and so covers split and parse together. The size lets the parent check
    // that the whole attachment came out.
    std::printf("%lld %lld %ld %lld\n", splitMs, parseMs, peakKb(), size);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the arguments are read as size and folder, since the child is this same
    // program.
    if (args.size() == 4 && args.at(1) == QLatin1String("--child")) {
        return runChild(args.at(2), args.at(3) == QLatin1String("e2e"));
    }
    const qint64 megabytes = args.size() > 1 ? args.at(1).toLongLong() : 200;
    const QString folder = args.size() > 2 ? args.at(2) : QDir::tempPath();
    const qint64 bytes = megabytes * 1024 * 1024;
    const QString part = folder + QStringLiteral("/bench_part.b64");

    for (const bool encrypted : { false, true }) {
        const QString message = folder + (encrypted ? QStringLiteral("/bench_e2e.mime") : QStringLiteral("/bench_plain.mime"));
        if (!writeMessage(message, part, bytes, encrypted)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(message));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        QProcess reference;
        reference.setStandardOutputFile(folder + QStringLiteral("/bench_part.bin"));
        reference.start(QStringLiteral("base64"), { QStringLiteral("-d"), part });
        reference.waitForFinished(-1);
        // This time includes starting the base64 process, while the child's timer starts only once
        // it is running and has its key.
        const qint64 referenceMs = timer.elapsed();
        const qint64 referenceBytes = QFileInfo(folder + QStringLiteral("/bench_part.bin")).size();
        if (reference.exitCode() != 0 || referenceBytes != bytes) {
            std::fprintf(stderr, "base64 -d failed (exit %d, %lld bytes)\n", reference.exitCode(), referenceBytes);
            return 1;
        }
        QFile::remove(folder + QStringLiteral("/bench_part.bin"));

        QProcess child;
        child.start(app.applicationFilePath(),
            { QStringLiteral("--child"), message, encrypted ? QStringLiteral("e2e") : QStringLiteral("plain") });
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        // Besides the exit code, the stored attachment must have exactly the generated size, or
        // the times would describe incomplete work.
        if (child.exitCode() != 0 || figures.size() != 4 || figures.at(3).toLongLong() != bytes) {
            std::fprintf(stderr, "split failed (exit %d): %s\n", child.exitCode(), child.readAllStandardError().constData());
            return 1;
        }
        const qint64 splitMs = figures.at(0).toLongLong();
        // The divisor is at least 1, so a reference that rounds to 0 ms causes no division by
        // zero.
        std::printf("%-5s %lld MB attachment: split %lld ms, parse %lld ms, peak %ld KB; base64 -d %lld ms; "
                    "split/base64 -d = %.2f\n",
            encrypted ? "e2e" : "plain", megabytes, splitMs, figures.at(1).toLongLong(), figures.at(2).toLong(),
            referenceMs, double(splitMs) / double(qMax<qint64>(referenceMs, 1)));
        QFile::remove(message);
    }
    // Removed only after the loop, as each round truncates and rewrites this same file.
    QFile::remove(part);
    return 0;
}
