// On-demand benchmark (not part of the test suite):
//   bench_mimecontent [megabytes]
// Builds the content file of a message with one attachment of the given size (default 200 MB):
// plain, plain under an application password (encrypted at rest), and end to end encrypted for
// three recipients. Beside it, in the same run, `base64` and `openssl enc -aes-256-cbc` of the same
// attachment file. Prints times, ratios and the peak resident memory of each build.
#include "encdectestsupport.h"
#include "fakeregistrysetup.h"
#include "mime/mimemessage.h"
#include "secure/passwordkeeper.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Peak resident memory in KB since the last reset.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

qint64 runTool(const QString& program, const QStringList& arguments, const QString& output)
{
    QProcess process;
    process.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return timer.elapsed();
}

qint64 build(const MimeMessage& message, qint64* size, long* peak)
{
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    const QxtMailMessage envelope = message.mailMessage(&ok);
    const qint64 ms = timer.elapsed();
    *peak = peakKb();
    *size = QFileInfo(envelope.contentFilePath()).size();
    QFile::remove(envelope.contentFilePath());
    return ok ? ms : -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    QDir::setCurrent(home.path());
    FakeRegistry registry;
    if (!useFakeRegistry(registry)) {
        std::fprintf(stderr, "no fake registry\n");
        return 1;
    }
    registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));

    // The attachment: random bytes, stored plain.
    const QString path = filesDirPath() + "a/b/ab000000-0000-0000-0000-000000000000";
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (qint64 i = 0; i < megabytes; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    MimeMessage message;
    message.setProfileId(1);
    message.setEmailId(1);
    message.setFromAddress(QStringLiteral("Bench <bench@outside.example>"));
    message.setToAddresses({ QStringLiteral("to@outside.example") });
    message.setSubject(QStringLiteral("Benchmark"));
    message.setEmailText(QStringLiteral("A large attachment."));
    MimeAttachment attachment;
    attachment.setContentFileName(path);
    attachment.setFileName(QStringLiteral("large.bin"));
    message.addAttachment(attachment);

    const QString out = home.path() + "/reference.out";
    const qint64 base64Ms = runTool(QStringLiteral("base64"), { path }, out);
    const qint64 opensslMs = runTool(QStringLiteral("openssl"),
        { "enc", "-aes-256-cbc", "-K", QString(64, '4'), "-iv", QString(32, '2'), "-in", path, "-out", out }, out);
    QFile::remove(out);

    // One untimed build first, so that every timed one finds the same warm file cache.
    {
        qint64 size = 0;
        long peak = 0;
        build(message, &size, &peak);
    }
    resetPeak();
    std::printf("attachment %lld MB, resident before the builds %ld MB\n", megabytes, peakKb() / 1024);
    std::printf("reference  base64                  %7lld ms\n", base64Ms);
    std::printf("reference  openssl enc aes-256-cbc %7lld ms\n", opensslMs);
    struct Case
    {
        const char* name;
        QByteArray password;
        QList<QByteArray> keys;
        qint64 reference;
    };
    const QList<Case> cases = {
        { "plain content file", QByteArray(), {}, base64Ms },
        { "plain, encrypted at rest", QByteArray("application password"), {}, base64Ms + opensslMs },
        { "end to end, 3 recipients", QByteArray(),
            { EncDecTest::publicKey(1), EncDecTest::publicKey(2), EncDecTest::publicKey(3) },
            base64Ms + opensslMs },
    };
    for (const Case& c : cases) {
        PasswordKeeper::instance()->setUserPassword(c.password);
        MimeMessage m = message;
        m.setPublicKeys(c.keys);
        qint64 size = 0;
        long peak = 0;
        const qint64 ms = build(m, &size, &peak);
        std::printf("%-26s %7lld ms  %.2fx of reference  file %lld MB  peak memory %ld MB\n", c.name, ms,
            c.reference > 0 ? double(ms) / double(c.reference) : 0.0, size >> 20, peak / 1024);
    }
    std::printf("(reference for the encrypted cases: base64 + openssl)\n");
    return 0;
}
