// On-demand benchmark (not part of the test suite):
//   bench_e2e_receive [messages] [megabytes]
// Puts mixed messages (default 1000, 200 MB in all: text, HTML, a few files, some large ones) into
// Dovecot's mailbox on 127.0.0.1, then in the same run fetches them to files with Python's poplib
// and with the real engine (fetched, parsed and stored by the receive pipeline), and prints both
// times, their ratio, and the peak resident memory of each with our resident memory along the fetch.
#include "dovecotserver.h"
#include "e2efixture.h"

#include "engine/manager.h"
#include "progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace EngineTest;

namespace {

const char kPoplib[] = R"(
import poplib, sys
box = poplib.POP3('127.0.0.1', int(sys.argv[1]))
box.user(sys.argv[2])
box.pass_(sys.argv[3])
count = len(box.list()[1])
for i in range(1, count + 1):
    with open('%s/%d.eml' % (sys.argv[4], i), 'wb') as f:
        f.write(b'\r\n'.join(box.retr(i)[1]) + b'\r\n')
box.quit()
)";

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

long peakKb(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (int at = 0; at < encoded.size(); at += 76) {
        lines.append(encoded.constData() + at, qMin(76, encoded.size() - at)).append("\r\n");
    }
    return lines;
}

// Message `index` of the mix: most are text or HTML of some KB, one in five has a file, one in
// fifty a large file; `fileBytes` sizes the files so that the whole mailbox has the wanted size.
QByteArray mixedMessage(int index, qint64 fileBytes, QRandomGenerator* random)
{
    QByteArray message = "From: Sender " + QByteArray::number(index % 37) + " <s" + QByteArray::number(index % 37)
        + "@outside.example>\r\nTo: me@outside.example\r\nSubject: Message " + QByteArray::number(index)
        + "\r\nMessage-ID: <bench-" + QByteArray::number(index)
        + "@outside.example>\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n";
    const QByteArray line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\r\n";
    if (index % 2) {
        message += "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + line.repeated(40) + "</body></html>\r\n";
    } else {
        message += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + line.repeated(40);
    }
    qint64 size = 0;
    if (index % 50 == 0) {
        size = fileBytes * 10;
    } else if (index % 5 == 0) {
        size = fileBytes;
    }
    if (size > 0) {
        QByteArray data(int(size), Qt::Uninitialized);
        random->fillRange(reinterpret_cast<quint32*>(data.data()), int(size / 4));
        message += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"file-"
            + QByteArray::number(index) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(data);
    }
    return message + "--b--\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const qint64 megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 200;
    // Per 50 messages: 9 files of one size and 1 of ten times it, Base64 adds a third.
    const qint64 fileBytes = megabytes * 1024 * 1024 * 3 / 4 / (count / 50 * 19);

    E2eFixture engine;
    DovecotServer dovecot;
    QString error;
    if (!dovecot.start(&error)) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(error));
        return 1;
    }
    QRandomGenerator random(11);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray message = mixedMessage(i, fileBytes, &random);
        total += message.size();
        if (!dovecot.addMessage(message)) {
            return 1;
        }
    }
    std::printf("%d messages, %.1f MB in the mailbox\n", count, total / 1048576.0);

    // Reference: the plain fetch to files.
    QTemporaryDir files;
    QProcess python;
    QElapsedTimer clock;
    clock.start();
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(kPoplib), QString::number(dovecot.pop3Port()),
            QString::fromLatin1(DovecotServer::kUser), QString::fromLatin1(DovecotServer::kPassword), files.path() });
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "poplib: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const qint64 pythonMs = clock.elapsed();
    const long pythonPeak = peakKb(RUSAGE_CHILDREN);

    if (!engine.start(&error)) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(error));
        return 1;
    }
    const int account = engine.addExternalAccount(QStringLiteral("me@outside.example"), dovecot.pop3Port(),
        DovecotServer::kUser, DovecotServer::kPassword, 0, QString(), QString());
    // Resident memory as the messages are stored: a flat line means no message's size stays behind.
    QList<long> samples;
    int stored = 0;
    QObject::connect(engine.manager()->profileProgress(account), &Progress::incomingFinished, [&](int emailId) {
        if (emailId != 0 && ++stored % (count / 10) == 0) {
            samples << residentKb();
        }
    });
    const long before = residentKb();
    clock.restart();
    QList<int> ids;
    const bool done = engine.fetch(account, count, &ids, nullptr, 3600 * 1000);
    const qint64 ourMs = clock.elapsed();
    if (!done || ids.size() != count) {
        std::fprintf(stderr, "the engine stored %d of %d messages\n", int(ids.size()), count);
        return 1;
    }
    QStringList along;
    for (long kb : qAsConst(samples)) {
        along << QString::number(kb / 1024);
    }
    std::printf("engine (fetch, parse, store): %lld ms, %.1f MB/s\n", ourMs, total / 1048576.0 / (ourMs / 1000.0));
    std::printf("python poplib to files:       %lld ms, %.1f MB/s\n", pythonMs,
        total / 1048576.0 / (pythonMs / 1000.0));
    std::printf("ratio engine / poplib:        %.2f\n", double(ourMs) / double(pythonMs));
    std::printf("peak resident: engine process %ld MB (%ld MB before the fetch), poplib %ld MB\n",
        peakKb(RUSAGE_SELF) / 1024, before / 1024, pythonPeak / 1024);
    std::printf("resident MB after each tenth stored: %s\n", qPrintable(along.join(QLatin1Char(' '))));
    engine.stop();
    return 0;
}
