#include "app/instancepeer.h"

#include "share/tools/log/logger.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

static Log::Logger l("InstancePeer");

namespace {
const char kAck = '\x06';
// A hand-over message is a short text: anything longer is not one of ours.
const quint32 kMaxMessageSize = 64 * 1024;
const int kReadTimeoutMs = 5000;
const unsigned long kConnectRetryMs = 20;
// The longest path a local socket can have, its terminating zero included.
const int kSocketPathSize = int(sizeof(sockaddr_un::sun_path));
} // namespace

QString InstancePeer::defaultId(const QString& executablePath)
{
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(executablePath) : canonical;
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("brevantmailclient-%1-%2").arg(uint(::getuid())).arg(QString::fromLatin1(digest.left(16)));
}

InstancePeer::InstancePeer(const QString& id, QObject* parent)
    : QObject(parent)
    , m_id(id)
{
    // Owned by the user and closed to everyone else, or empty (Qt checks it, and mends its mode).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        l.warn(this) << "No private runtime folder for the instance lock of" << m_id << "- this start runs alone";
        m_primary = true;
        return;
    }
    const QString base = folder + QLatin1Char('/') + m_id;
    m_endingPath = base + QStringLiteral(".ending");
    const QString socketName = m_id + QStringLiteral(".socket");
    m_socketPath = folder + QLatin1Char('/') + socketName;
    if (QFile::encodeName(m_socketPath).size() >= kSocketPathSize) {
        // Too long for a socket in a deep runtime folder: reached through the open folder instead,
        // a path that is short whatever the folder's.
        m_folder = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder >= 0) {
            m_socketPath = QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder).arg(socketName);
        } else {
            l.warn(this) << "Cannot open the runtime folder" << folder << "errno" << errno;
        }
    }
    m_lock.reset(new QLockFile(base + QStringLiteral(".lock")));
    // Only a lock whose process is gone is stale; an old lock of a running instance is not.
    m_lock->setStaleLockTime(0);
    takeOver();
}

InstancePeer::~InstancePeer()
{
    // Closed (its socket removed) while the folder it is reached through is still open.
    delete m_server;
    m_server = nullptr;
    // Before the lock goes with its member.
    if (m_ending) {
        QFile::remove(m_endingPath);
    }
    if (m_folder >= 0) {
        ::close(m_folder);
    }
}

bool InstancePeer::takeOver()
{
    if (m_primary) {
        return true;
    }
    if (m_lock->tryLock(0)) {
        m_primary = true;
        // Left by a holder killed while it ended.
        QFile::remove(m_endingPath);
        listen();
    } else if (m_lock->error() != QLockFile::LockFailedError) {
        // A lock that cannot be written at all must not keep the client from starting.
        l.warn(this) << "Cannot create the instance lock for" << m_id << "error" << int(m_lock->error());
        m_primary = true;
    }
    return m_primary;
}

void InstancePeer::listen()
{
    // A socket left by an instance that did not end cleanly.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstancePeer::onNewConnection);
    if (!m_server->listen(m_socketPath)) {
        l.warn(this) << "Cannot listen for later starts on" << m_socketPath << m_server->errorString();
    }
}

void InstancePeer::stopListening()
{
    // Said before the socket goes, so that a later start finds the one or the other.
    if (m_server && !m_ending) {
        QFile ending(m_endingPath);
        m_ending = ending.open(QIODevice::WriteOnly);
        if (!m_ending) {
            l.warn(this) << "Cannot say that" << m_id << "ends:" << ending.errorString();
        }
    }
    if (m_server) {
        // Removes the socket's file too.
        m_server->close();
    }
}

bool InstancePeer::sendMessage(const QString& message, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        const HandOver outcome = handOver(message, int(qMax<qint64>(0, deadline.remainingTime())));
        if (outcome != NotListening || deadline.hasExpired()) {
            return outcome == Taken;
        }
        QThread::msleep(kConnectRetryMs);
    }
}

InstancePeer::HandOver InstancePeer::handOver(const QString& message, int timeout)
{
    if (!isClient()) {
        return NotListening;
    }
    const QByteArray text = message.toUtf8();
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) {
        return QFileInfo::exists(m_endingPath) ? Ending : NotListening;
    }
    QByteArray frame(4, '\0');
    qToBigEndian(quint32(text.size()), frame.data());
    socket.write(frame + text);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime())))) {
        return NoAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return NoAnswer;
        }
    }
    return socket.read(1) == QByteArray(1, kAck) ? Taken : NoAnswer;
}

void InstancePeer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A peer that never completes its message is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void InstancePeer::readMessage(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4) {
        return;
    }
    QByteArray head = socket->peek(4);
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    if (size > kMaxMessageSize) {
        l.warn(this) << "Dropping a hand-over message of" << size << "bytes";
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size)) {
        return;
    }
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(size));
    socket->write(QByteArray(1, kAck));
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
