// On-demand benchmark (not part of the test suite):
//   bench_e2e_receive [messages] [megabytes] [rounds]
// Puts mixed messages (default 1000, 200 MB in all: text, HTML, a few files, some large ones) into
// Dovecot's mailbox on 127.0.0.1, then in the same run fetches them, round after round (default 5),
// to files with Python's poplib and with the real engine (fetched, parsed and stored by the receive
// pipeline, each round into a new account), and prints the median times, their ratio, the peak
// resident memory of each along the fetch alone, and the time a message with 150 recipients takes.
// The syncs per stored message: run it under strace -f -c --seccomp-bpf -e trace=fdatasync,fsync.
#include "dovecotserver.h"
#include "e2efixture.h"

#include "engine/manager.h"
#include "progress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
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

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Starts the peak resident figure (VmHWM) afresh at the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

long peakChildrenKb()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A text message sent to 150 recipients, half of them in Cc.
QByteArray crowdMessage(int index)
{
    QByteArray to;
    QByteArray cc;
    for (int i = 0; i < 150; ++i) {
        QByteArray& list = i % 2 ? cc : to;
        list += (list.isEmpty() ? "" : ",\r\n ") + QByteArray("Person ") + QByteArray::number(i) + " <p"
            + QByteArray::number(i) + "-" + QByteArray::number(index) + "@crowd.example>";
    }
    return "From: Host <host@crowd.example>\r\nTo: " + to + "\r\nCc: " + cc + "\r\nSubject: Crowd "
        + QByteArray::number(index) + "\r\nMessage-ID: <crowd-" + QByteArray::number(index)
        + "@crowd.example>\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\n\r\nHello all.\r\n";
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
    // The parser turns HTML into text through the rich-text engine, which needs the GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const qint64 megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 200;
    const int rounds = qMax(1, argc > 3 ? QByteArray(argv[3]).toInt() : 5);
    // Per 50 messages: 9 files of one size and 1 of ten times it, Base64 adds a third.
    const qint64 fileBytes = megabytes * 1024 * 1024 * 3 / 4 / (qMax(count / 50, 1) * 19);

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
    std::printf("%d messages, %.1f MB in the mailbox, %d rounds\n", count, total / 1048576.0, rounds);
    if (!engine.start(&error)) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(error));
        return 1;
    }

    QTemporaryDir files;
    QList<qint64> pythonTimes;
    QList<qint64> ourTimes;
    long ourPeak = 0;
    long ourBefore = 0;
    // The most one fetch took above what the process held when it began.
    long ourGrowth = 0;
    QStringList along;
    for (int round = 0; round < rounds; ++round) {
        // Reference: the plain fetch to files.
        QProcess python;
        QElapsedTimer clock;
        clock.start();
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QString::fromLatin1(kPoplib), QString::number(dovecot.pop3Port()),
                QString::fromLatin1(DovecotServer::kUser), QString::fromLatin1(DovecotServer::kPassword),
                files.path() });
        if (!python.waitForFinished(-1) || python.exitCode() != 0) {
            std::fprintf(stderr, "poplib: %s\n", python.readAllStandardError().constData());
            return 1;
        }
        pythonTimes << clock.elapsed();

        const int account = engine.addExternalAccount(QStringLiteral("me%1@outside.example").arg(round),
            dovecot.pop3Port(), DovecotServer::kUser, DovecotServer::kPassword, 0, QString(), QString());
        // Resident memory as the messages are stored: a flat line means no message's size stays behind.
        QList<long> samples;
        int stored = 0;
        // The account's record outlives this round (its inbox timer fetches again): the
        // connection goes with the round.
        QObject thisRound;
        QObject::connect(
            engine.manager()->profileProgress(account), &Progress::incomingFinished, &thisRound, [&](int emailId) {
                if (emailId != 0 && ++stored % qMax(count / 10, 1) == 0) {
                    samples << statusKb("VmRSS:");
                }
            });
        ourBefore = statusKb("VmRSS:");
        resetPeak();
        clock.restart();
        QList<int> ids;
        const bool done = engine.fetch(account, count, &ids, nullptr, 3600 * 1000);
        ourTimes << clock.elapsed();
        const long peak = statusKb("VmHWM:");
        ourPeak = qMax(ourPeak, peak);
        ourGrowth = qMax(ourGrowth, peak - ourBefore);
        if (!done || ids.size() != count) {
            std::fprintf(stderr, "the engine stored %d of %d messages\n", int(ids.size()), count);
            return 1;
        }
        along.clear();
        for (long kb : qAsConst(samples)) {
            along << QString::number(kb / 1024);
        }
        std::printf("round %d: engine %lld ms, poplib %lld ms\n", round + 1, ourTimes.last(), pythonTimes.last());
        std::fflush(stdout);
    }
    const qint64 ourMs = median(ourTimes);
    const qint64 pythonMs = median(pythonTimes);
    std::printf("engine (fetch, parse, store): %lld ms median, %.1f MB/s\n", ourMs,
        total / 1048576.0 / (ourMs / 1000.0));
    std::printf("python poplib to files:       %lld ms median, %.1f MB/s\n", pythonMs,
        total / 1048576.0 / (pythonMs / 1000.0));
    std::printf("ratio engine / poplib:        %.2f\n", double(ourMs) / double(pythonMs));
    std::printf("peak resident during the fetch: engine process %ld MB (%ld MB before it; one fetch added at most "
                "%ld MB), poplib %ld MB\n",
        ourPeak / 1024, ourBefore / 1024, ourGrowth / 1024, peakChildrenKb() / 1024);
    std::printf("resident MB after each tenth stored (last round): %s\n", qPrintable(along.join(QLatin1Char(' '))));

    // Messages of 150 recipients in a mailbox of their own: the time from one stored to the next
    // is what retrieving, parsing and storing one takes.
    DovecotServer crowd;
    const int crowdCount = 21;
    if (!crowd.start(&error)) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < crowdCount; ++i) {
        if (!crowd.addMessage(crowdMessage(i))) {
            return 1;
        }
    }
    const int crowdAccount = engine.addExternalAccount(QStringLiteral("crowd@outside.example"), crowd.pop3Port(),
        DovecotServer::kUser, DovecotServer::kPassword, 0, QString(), QString());
    QList<qint64> storedAt;
    QElapsedTimer crowdClock;
    crowdClock.start();
    QObject::connect(engine.manager()->profileProgress(crowdAccount), &Progress::incomingFinished, [&](int emailId) {
        if (emailId != 0) {
            storedAt << crowdClock.nsecsElapsed();
        }
    });
    if (!engine.fetch(crowdAccount, crowdCount, nullptr, nullptr, 600 * 1000) || storedAt.size() != crowdCount) {
        std::fprintf(stderr, "the engine stored %d of %d crowd messages\n", int(storedAt.size()), crowdCount);
        return 1;
    }
    QList<qint64> gaps;
    for (int i = 1; i < storedAt.size(); ++i) {
        gaps << storedAt.at(i) - storedAt.at(i - 1);
    }
    std::printf("a message of 150 recipients, retrieved, parsed and stored: %.1f ms median, %.1f ms at most\n",
        median(gaps) / 1e6, *std::max_element(gaps.cbegin(), gaps.cend()) / 1e6);
    engine.stop();
    return 0;
}
