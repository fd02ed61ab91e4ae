/*
 * Runs the Python SMTP harness as a child process and reads what it received from files in a
 * temporary folder. start() writes the certificate, picks the port and returns once the script
 * prints READY; stop() asks the script to end and kills it if it does not. The accessors share
 * that folder with the script, so they need an earlier start(), but they still work after stop(),
 * as the folder lives until the next start() or the destructor.
 */
#include "aiosmtpdserver.h"

#include "loopbackpair.h"
#include "testpki.h"
#include "trywait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const char* const AiosmtpdServer::kUser = "sender@outside.example";
const char* const AiosmtpdServer::kPassword = "real server pass";

namespace {
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
} // namespace

AiosmtpdServer::AiosmtpdServer() = default;

AiosmtpdServer::~AiosmtpdServer()
{
    stop();
}

bool AiosmtpdServer::start(QString* error)
{
    m_dir.reset(new QTemporaryDir);
    const QString base = m_dir->path();
    // The certificate names the address the clients connect to, so their host check can pass.
    const TestPki::Identity identity
        = TestPki::makeCertificate(QStringLiteral("aiosmtpd.test"), { QStringLiteral("127.0.0.1") });
    if (!QDir(base).mkpath(QStringLiteral("mail")) || !writeAll(base + "/cert.pem", identity.certificate.toPem())
        || !writeAll(base + "/key.pem", identity.key.toPem())) {
        *error = QStringLiteral("cannot write the server's files");
        return false;
    }
    // The controller takes no port 0: a free port is picked first.
    m_port = closedLocalPort();
    // The script's errors go straight to the test's own error output, which leaves standard output
    // for the READY line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(BREVANT_AIOSMTPD_HARNESS), QStringLiteral("--port"), QString::number(m_port),
            QStringLiteral("--folder"), base + "/mail", QStringLiteral("--cert"), base + "/cert.pem",
            QStringLiteral("--key"), base + "/key.pem", QStringLiteral("--user"), QString::fromLatin1(kUser),
            QStringLiteral("--password"), QString::fromLatin1(kPassword) });
    if (!m_process.waitForStarted(kTryWaitMs)) {
        *error = QStringLiteral("cannot start /usr/bin/python3: ") + m_process.errorString();
        return false;
    }
    QByteArray output;
    // READY may arrive in pieces, so the output is gathered. The time limit counts anew for each
    // piece, and the wait also ends when the script exits.
    while (!output.contains("READY\n") && m_process.waitForReadyRead(kTryWaitMs)) {
        output += m_process.readAllStandardOutput();
    }
    if (!output.contains("READY\n")) {
        *error = QStringLiteral("aiosmtpd did not come up (is python3-aiosmtpd installed?): ")
            + QString::fromLocal8Bit(output);
        stop();
        return false;
    }
    return true;
}

void AiosmtpdServer::stop()
{
    // Makes a second stop() harmless, such as the destructor's after an explicit one.
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // The end of its standard input is the script's only request to quit before it is killed ten
    // seconds later.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int AiosmtpdServer::messageCount() const
{
    // Each message may have a .json file beside it, which must not be counted.
    return QDir(m_dir->path() + "/mail").entryList({ QStringLiteral("*.eml") }, QDir::Files).size();
}

QString AiosmtpdServer::messagePath(int index) const
{
    // File numbers start at 1 and have four digits: index 0 is 0001.eml, index 11 is 0012.eml.
    return m_dir->path() + QStringLiteral("/mail/%1.eml").arg(index + 1, 4, 10, QLatin1Char('0'));
}

QByteArray AiosmtpdServer::message(int index) const
{
    QFile file(messagePath(index));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList AiosmtpdServer::recipients(int index) const
{
    QFile file(m_dir->path() + QStringLiteral("/mail/%1.json").arg(index + 1, 4, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringList();
    }
    QStringList result;
    // A file that is not valid JSON or has no "rcpt_tos" gives an empty list, just as a missing
    // file does.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value("rcpt_tos").toArray()) {
        result << value.toString();
    }
    return result;
}
