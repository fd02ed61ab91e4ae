// Sends one large message over STARTTLS to aiosmtpd on loopback, first with our client,
// then with Python's smtplib, and prints both times, the ratio and our peak memory.
// Argument: size in MB (default 200).
#include "aiosmtpdserver.h"
#include "protocols/qxtsmtp.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Peak and current resident memory of this process in KB.
qint64 statusValue(const char* field)
{
    // The value is parsed from text: for the field "VmRSS:" the line "VmRSS:   51200 kB" becomes
    // "51200 kB" after mid() and trimmed(), and split() leaves 51200. The colon belongs to the
    // field name passed in. The result is -1 when the file cannot be opened or no line starts with
    // the field.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 here makes Linux set the peak (VmHWM) back to the current resident size. If the
    // file cannot be opened, nothing is reset and the peak covers the run from its start.
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The same text into the content file (under the stored-file key) and a plain copy for smtplib.
bool writeFiles(const QString& contentPath, const QString& plainPath, qint64 size)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice content(contentPath, keeper->cipherPassword(), keeper->cipherSalt());
    QFile plain(plainPath);
    if (!content.open(QIODevice::WriteOnly) || !plain.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block = "From: a@outside.example\r\nTo: b@outside.example\r\nSubject: bench\r\n"
                       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    QByteArray line;
    // As 7 and 26 have no common factor, the steps of 7 go through the whole alphabet: A, H, O, V,
    // C and so on. A line thus holds 76 base64 characters, the longest that MIME allows, and does
    // not begin with a dot.
    for (int i = 0; i < 76; ++i) {
        line += char('A' + (i * 7) % 26);
    }
    const QByteArray lines = (line + "\r\n").repeated(8192);
    qint64 written = 0;
    // Whole blocks of 8192 lines of 78 bytes (638,976 bytes) are written, so the files end at or
    // just past the size: 200 MB takes 329 blocks. The headers go out in front of the first block;
    // clear() keeps them from being repeated. A size of zero or less leaves both files empty.
    while (written < size) {
        block += lines;
        if (content.write(block) != block.size() || plain.write(block) != block.size()) {
            return false;
        }
        written += block.size();
        block.clear();
    }
    // Buffered writes can still fail here, so both flushes count towards the result.
    return content.flush() && plain.flush();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number gives 0.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    AiosmtpdServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    const QString contentPath = dir.filePath(QStringLiteral("out_bench"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.eml"));
    if (!writeFiles(contentPath, plainPath, megabytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the message files\n");
        return 1;
    }
    const qint64 size = QFile(plainPath).size();

    QxtSmtp client;
    // QSslSocket goes on after certificate errors only if ignoreSslErrors() is called before the
    // sslErrors() handlers return. Sender and receiver are one object, so the call is made
    // directly.
    QObject::connect(client.sslSocket(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors),
        client.sslSocket(), qOverload<>(&QSslSocket::ignoreSslErrors));
    client.setUsername(AiosmtpdServer::kUser);
    client.setPassword(AiosmtpdServer::kPassword);
    QxtMailMessage envelope;
    envelope.setSender(QStringLiteral("a@outside.example"));
    envelope.addRecipient(QStringLiteral("b@outside.example"), QxtMailMessage::To);
    envelope.setContentFilePath(contentPath);
    client.send(envelope);
    // The spies are set up before the connection is asked for, so no report is missed. Only
    // mailSent() ends the wait below; the failures are merely counted for the message.
    QSignalSpy sent(&client, &QxtSmtp::mailSent);
    QSignalSpy failed(&client, qOverload<int, int>(&QxtSmtp::mailFailed));
    // Taken just before the peak is reset, so that peak minus this value is the growth during the
    // sending.
    const qint64 before = statusValue("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    if (!client.connectToHost(QStringLiteral("127.0.0.1"), server.port()) || !sent.wait(600000)) {
        std::fprintf(stderr, "our client did not send the message (%d failures)\n", int(failed.count()));
        return 1;
    }
    const double ours = timer.elapsed() / 1000.0;
    const qint64 peak = statusValue("VmHWM:");
    client.disconnectFromHost();
    // The time means something only if the whole message arrived, so its length is compared with
    // that of the plain copy.
    if (server.message(0).size() != size) {
        std::fprintf(stderr, "the server received %lld bytes of %lld\n", qint64(server.message(0).size()), size);
        return 1;
    }

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(BREVANT_SMTPLIB_SCRIPT), QStringLiteral("127.0.0.1"), QString::number(server.port()),
            QString::fromLatin1(AiosmtpdServer::kUser), QString::fromLatin1(AiosmtpdServer::kPassword),
            QStringLiteral("a@outside.example"), QStringLiteral("b@outside.example"), plainPath });
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "smtplib failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    // The script's output is read as two words, the seconds and the peak in KB.
    const QList<QByteArray> reference = python.readAllStandardOutput().trimmed().split(' ');
    const double theirs = reference.value(0).toDouble();
    std::printf("message: %.1f MB over STARTTLS to aiosmtpd on 127.0.0.1\n", size / 1048576.0);
    std::printf("QxtSmtp:  %.2f s (%.1f MB/s), peak memory %lld KB (%lld KB before sending, %+lld KB)\n", ours,
        size / 1048576.0 / ours, peak, before, peak - before);
    std::printf("smtplib:  %.2f s (%.1f MB/s), peak memory %s KB (whole Python process)\n", theirs,
        size / 1048576.0 / theirs, reference.value(1).constData());
    // Above 1 our client took longer, below 1 smtplib did.
    std::printf("ratio QxtSmtp/smtplib time: %.2f\n", ours / theirs);
    return 0;
}
