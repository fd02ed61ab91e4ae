/*
 * Runs a real Dovecot POP3 server as a child process over a Maildir in a temporary folder. start()
 * settles the mail user first, then the ports, then the configuration that needs both, and returns
 * once the log reports the start and a connection succeeds. Messages are put in and counted
 * directly as files in the Maildir, without going through the server. Run as root, the mailbox is
 * handed to an unprivileged user; otherwise everything belongs to the current one.
 */
#include "dovecotserver.h"

#include "testpki.h"
#include "trywait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const DovecotServer::kUser = "tester";
const char* const DovecotServer::kPassword = "secret-pass";

namespace {

// Dovecot refuses a mail user with uid 0; as root the mail belongs to nobody.
constexpr uint kNobody = 65534;
// As long as any test waits for what it expects: a loaded machine starts Dovecot slowly.
constexpr int kStartTimeoutMs = kTryWaitMs;

// As root the mail user must be able to walk down to the mailbox, so the
// folder goes where every ancestor is open to others.
QString temporaryRoot()
{
    QString path = QDir::tempPath();
    if (geteuid() != 0) {
        return path;
    }
    // Checks the folder and each parent below "/". With /root/tmp and a closed /root, the first
    // may pass but the second fails, so /tmp is used. A folder that cannot be examined counts as
    // closed.
    for (QString dir = path; !dir.isEmpty() && dir != QLatin1String("/"); dir = QFileInfo(dir).path()) {
        struct stat info;
        if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
            return QStringLiteral("/tmp");
        }
    }
    return path;
}

bool freePorts(quint16* first, quint16* second)
{
    // Both sockets listen at the same time, so the system cannot hand out one port twice. They
    // close on return, which frees the ports for Dovecot.
    QTcpServer a;
    QTcpServer b;
    if (!a.listen(QHostAddress::LocalHost, 0) || !b.listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    *first = a.serverPort();
    *second = b.serverPort();
    return true;
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray userName(uid_t uid)
{
    // A uid may have no entry, as happens in containers; its number then stands in for the name.
    // The entry lives in storage that later lookups reuse, so the name is copied.
    const passwd* entry = getpwuid(uid);
    return entry ? QByteArray(entry->pw_name) : QByteArray::number(uint(uid));
}

QByteArray groupName(gid_t gid)
{
    const group* entry = getgrgid(gid);
    return entry ? QByteArray(entry->gr_name) : QByteArray::number(uint(gid));
}

} // namespace

DovecotServer::DovecotServer() = default;

DovecotServer::~DovecotServer()
{
    stop();
}

QString DovecotServer::executable()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    // The sbin folders are often not on an ordinary user's PATH.
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("dovecot"), { "/usr/sbin", "/sbin" })
                           : found;
}

bool DovecotServer::start(QString* error)
{
    if (executable().isEmpty()) {
        *error = QStringLiteral("dovecot is not installed (package dovecot-pop3d)");
        return false;
    }
    m_dir.reset(new QTemporaryDir(temporaryRoot() + QStringLiteral("/bmc-dovecot-XXXXXX")));
    // QTemporaryDir makes the folder for its owner alone; 0755 lets the mail user pass through it.
    if (!m_dir->isValid() || ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0) {
        *error = QStringLiteral("cannot make the server's folder");
        return false;
    }
    // These ids go into the user file and the ownership of the mailbox, so they must be set before
    // the configuration is written.
    const bool root = geteuid() == 0;
    m_uid = root ? kNobody : geteuid();
    m_gid = root ? kNobody : getegid();
    // The ports are picked first because the configuration names them. writeConfiguration() fills
    // in a reason whenever it fails, so an error still empty means the ports failed; this relies
    // on the caller passing an empty string.
    if (!freePorts(&m_pop3Port, &m_pop3sPort) || !writeConfiguration(error)) {
        if (error->isEmpty()) {
            *error = QStringLiteral("no free ports");
        }
        return false;
    }
    m_log.clear();
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
        [this] { m_log += m_process.readAllStandardError(); });
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // waitForReadyRead() watches only the current read channel, which is standard output by
    // default, while the configuration sends the log to standard error.
    m_process.setReadChannel(QProcess::StandardError);
    // -F keeps Dovecot in the foreground. Otherwise it would detach, and neither the state checks
    // nor stop() would reach it.
    m_process.start(executable(), { "-F", "-c", m_dir->filePath("dovecot.conf") });
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("dovecot did not start: ") + m_process.errorString();
        return false;
    }
    return waitUntilListening(error);
}

bool DovecotServer::waitUntilListening(QString* error)
{
    // The master logs its start once its listeners are bound.
    QElapsedTimer clock;
    clock.start();
    while (!m_log.contains("starting up")) {
        // The limit covers the whole wait: each round gets only what the earlier ones left, so a
        // steady trickle of log lines cannot extend it.
        const int left = kStartTimeoutMs - int(clock.elapsed());
        if (left <= 0 || m_process.state() != QProcess::Running || !m_process.waitForReadyRead(left)) {
            // The last lines may still be unread when the process exits or the wait fails. They
            // can hold the awaited line, in which case the probe below decides, or else the reason
            // for the error text.
            m_log += m_process.readAllStandardError();
            if (m_log.contains("starting up")) {
                break;
            }
            *error = QStringLiteral("dovecot did not come up: ") + QString::fromLocal8Bit(m_log);
            return false;
        }
        m_log += m_process.readAllStandardError();
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, m_pop3Port);
    if (!probe.waitForConnected(kStartTimeoutMs)) {
        *error = QStringLiteral("dovecot is not listening: ") + QString::fromLocal8Bit(m_log);
        return false;
    }
    return true;
}

bool DovecotServer::writeConfiguration(QString* error)
{
    const QString base = m_dir->path();
    const QString mail = base + "/mail";
    for (const char* folder : { "/run", "/state", "/mail", "/mail/Maildir", "/mail/Maildir/new",
             "/mail/Maildir/cur", "/mail/Maildir/tmp" }) {
        if (!QDir().mkpath(base + folder)) {
            *error = QStringLiteral("cannot make ") + base + folder;
            return false;
        }
    }
    // Ownership is set folder by folder, as chown does not descend. The run and state folders stay
    // with the user who starts the server.
    for (const char* folder : { "/mail", "/mail/Maildir", "/mail/Maildir/new", "/mail/Maildir/cur",
             "/mail/Maildir/tmp" }) {
        if (!giveToMailUser(base + folder)) {
            *error = QStringLiteral("cannot hand the mailbox to the mail user");
            return false;
        }
    }
    const TestPki::Identity identity = TestPki::makeCertificate("127.0.0.1", { "127.0.0.1" });
    if (!writeText(base + "/cert.pem", identity.certificate.toPem())
        || !writeText(base + "/key.pem", identity.key.toPem())) {
        *error = QStringLiteral("cannot write the certificate");
        return false;
    }
    // The fields are name, password, uid, gid, an unused one, home, and two more left empty.
    // {PLAIN} marks the password as stored unhashed. As root the ids are both 65534. Dovecot reads
    // this one file for the login check and for the mail user's ids.
    const QByteArray user = QByteArray(kUser) + ":{PLAIN}" + kPassword + ':' + QByteArray::number(m_uid) + ':'
        + QByteArray::number(m_gid) + "::" + QFile::encodeName(mail) + "::\n";
    QByteArray users;
    if (geteuid() != 0) {
        // Unprivileged, every Dovecot process runs as the current user.
        users = "default_internal_user = " + userName(geteuid()) + "\ndefault_internal_group = "
            + groupName(getegid()) + "\ndefault_login_user = " + userName(geteuid()) + "\n";
    }
    const QByteArray dir = QFile::encodeName(base);
    // The "<" before a path makes Dovecot read the value from that file. Passwords are accepted
    // without TLS, so tests can log in on the plain port, while the pop3s port speaks TLS from the
    // first byte. The empty chroot settings keep those services from changing their root folder,
    // which only root may do.
    const QByteArray conf = "base_dir = " + dir + "/run\n"
                            "state_dir = " + dir + "/state\n"
                            "log_path = /dev/stderr\n"
                            "listen = 127.0.0.1\n"
                            "protocols = pop3\n"
                            "auth_mechanisms = plain\n"
                            // A refused login is answered at once: by default Dovecot holds it two
                            // seconds, and the tests' wrong passwords waited them out one by one.
                            "auth_failure_delay = 0\n"
                            "disable_plaintext_auth = no\n"
                            "mail_location = maildir:" + QFile::encodeName(mail) + "/Maildir\n"
                            "ssl = yes\n"
                            "ssl_cert = <" + dir + "/cert.pem\n"
                            "ssl_key = <" + dir + "/key.pem\n"
        + users
        + "passdb {\n  driver = passwd-file\n  args = " + dir + "/users\n}\n"
          "userdb {\n  driver = passwd-file\n  args = " + dir + "/users\n}\n"
          "service pop3-login {\n  chroot =\n"
          "  inet_listener pop3 {\n    port = " + QByteArray::number(m_pop3Port) + "\n  }\n"
          "  inet_listener pop3s {\n    port = " + QByteArray::number(m_pop3sPort) + "\n    ssl = yes\n  }\n}\n"
          "service anvil {\n  chroot =\n"
          // Nor does a login after refused ones from the same address wait out its penalty (four
          // seconds after one refusal): without access to this socket the penalty is off.
          "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    if (!writeText(base + "/users", user) || !writeText(base + "/dovecot.conf", conf)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    return true;
}

bool DovecotServer::giveToMailUser(const QString& path) const
{
    // Without root the files already belong to the mail user, and changing the owner would not be
    // allowed.
    if (geteuid() != 0) {
        return true;
    }
    return ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

bool DovecotServer::addMessage(const QByteArray& content, QString* path)
{
    if (!m_dir) {
        return false;
    }
    // The running number keeps the file names unique: the third message is 3.M3P1.bmc. It goes up
    // even when the write fails, so no name is tried twice.
    ++m_messages;
    const QString file = m_dir->filePath(QStringLiteral("mail/Maildir/new/%1.M%1P1.bmc").arg(m_messages));
    if (path) {
        *path = file;
    }
    // As root the new file belongs to root until it is handed over, and the mail user has to be
    // able to move and delete it.
    return writeText(file, content) && giveToMailUser(file);
}

int DovecotServer::messageCount() const
{
    if (!m_dir) {
        return 0;
    }
    // Dovecot moves messages from new to cur once a session has opened the mailbox, so both
    // folders count. A deleted message drops out of the sum.
    const QDir::Filters files = QDir::Files | QDir::Hidden;
    return QDir(m_dir->filePath("mail/Maildir/new")).entryList(files).size()
        + QDir(m_dir->filePath("mail/Maildir/cur")).entryList(files).size();
}

void DovecotServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The polite signal lets the master shut down its helper processes, which a kill would
        // not. The mailbox stays on disk, so messages can still be counted afterwards.
        m_process.terminate();
        if (!m_process.waitForFinished(kStartTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kStartTimeoutMs);
        }
    }
}
