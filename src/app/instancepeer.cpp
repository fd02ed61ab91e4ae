#include "app/instancepeer.h"

#include "share/tools/log/logger.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

static Log::Logger l("InstancePeer");

namespace {
const char kAck = '\x06';
// A hand-over message is a short text: anything longer is not one of ours.
const quint32 kMaxMessageSize = 64 * 1024;
const int kReadTimeoutMs = 5000;
const unsigned long kConnectRetryMs = 20;

// The user's runtime folder (private to the user) when there is one, else the temporary folder.
QString socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return QString::fromLocal8Bit(runtime);
    }
    return QDir::tempPath();
}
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
    const QString base = socketFolder() + QLatin1Char('/') + m_id;
    m_socketPath = base + QStringLiteral(".socket");
    m_lock.reset(new QLockFile(base + QStringLiteral(".lock")));
    // Only a lock whose process is gone is stale; an old lock of a running instance is not.
    m_lock->setStaleLockTime(0);
    takeOver();
}

InstancePeer::~InstancePeer()
{
    stopListening();
}

bool InstancePeer::takeOver()
{
    if (m_primary) {
        return true;
    }
    if (m_lock->tryLock(0)) {
        m_primary = true;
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
        return NotListening;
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
