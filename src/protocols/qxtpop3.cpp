/*
 * Sets up one POP3 connection and gives its owner the calls to drive it. The constructor ties a
 * TLS-capable socket to the private object, which reads lines, keeps the session state and runs
 * the queue. connectTo() resets what the last session left and starts the connection; the private
 * part queues the login when the greeting arrives, so credentials and the STLS switch must be set
 * before that. Command methods wrap a request in a reply object and queue it; results come through
 * the reply's finished().
 */
#include "protocols/qxtpop3.h"

#include "protocols/qxtpop3_p.h"
#include "protocols/qxtpop3reply_p.h"
#include "protocols/socketconnectwait.h"
#include "share/tools/log/logger.h"

#include <QSslSocket>

namespace {
Log::Logger l("QxtPop3");
}

QxtPop3::QxtPop3(QObject* parent)
    : QObject(parent)
    , qxt_d(this)
{
    QxtPop3Private& d = *qxt_d;
    d.socket = new QSslSocket(this);
    // Mail servers are accepted whatever their certificate.
    d.socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    d.connectWait = new SocketConnectWait(d.socket, this);
    // The state changes before the signal goes out, so a slot on connectionFailed() already finds
    // isConnected() false. The detailed cause goes only to the log; listeners get the fixed text.
    connect(d.connectWait, &SocketConnectWait::failed, this, [this](const QString& cause) {
        l.error(this) << "QxtPop3::connectTo()" << cause;
        qxt_d->state = QxtPop3Private::Disconnected;
        emit connectionFailed("Socket error timeout");
    });
    // Commands are small and each waits for its answer: no coalescing delay.
    connect(d.socket, &QSslSocket::connected, this,
        [this] { qxt_d->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // Qt runs slots in the order they were connected: the owner hears encrypted() first, and only
    // then does the private part let the login go on with USER.
    connect(d.socket, &QSslSocket::encrypted, this, &QxtPop3::encrypted);
    connect(d.socket, &QSslSocket::encrypted, &d, &QxtPop3Private::encrypted);
    connect(d.socket, &QSslSocket::connected, this, &QxtPop3::connected);
    // The same order matters here: the owner's disconnected() slots run before the private part
    // resets the state and fails the replies still waiting.
    connect(d.socket, &QSslSocket::disconnected, this, &QxtPop3::disconnected);
    connect(d.socket, &QSslSocket::disconnected, &d, &QxtPop3Private::disconnected);
    connect(d.socket, &QSslSocket::errorOccurred, &d, &QxtPop3Private::socketError);
    connect(d.socket, &QSslSocket::readyRead, &d, &QxtPop3Private::socketRead);
}

QxtPop3::~QxtPop3()
{
    l.trace(this) << "QxtPop3::~QxtPop3()";
    // The socket outlives the private part for a moment: it must not call back.
    QObject::disconnect(qxt_d->socket, nullptr, nullptr, nullptr);
}

QByteArray QxtPop3::username() const
{
    return qxt_d->username;
}

void QxtPop3::setUsername(const QByteArray& name)
{
    qxt_d->username = name;
}

QByteArray QxtPop3::password() const
{
    return qxt_d->password;
}

void QxtPop3::setPassword(const QByteArray& password)
{
    qxt_d->password = password;
}

bool QxtPop3::isSafeCredential(const QByteArray& value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool QxtPop3::startTlsDisabled() const
{
    return qxt_d->noStartTls;
}

void QxtPop3::setStartTlsDisabled(bool disable)
{
    qxt_d->noStartTls = disable;
}

void QxtPop3::setTimeoutLimit(int msec)
{
    // Read when a reply starts, not when it is queued: a limit of 60000 cuts the login's 200000 to
    // 60000, while a command already running keeps the time it began with.
    qxt_d->timeoutLimit = msec;
}

QTcpSocket* QxtPop3::socket() const
{
    return qxt_d->socket;
}

QSslSocket* QxtPop3::sslSocket() const
{
    return qxt_d->socket;
}

void QxtPop3::connectToHost(const QString& host, quint16 port)
{
    connectTo(host, port, false);
}

void QxtPop3::connectToHost(const QHostAddress& address, quint16 port)
{
    connectTo(address.toString(), port, false);
}

void QxtPop3::connectToSecureHost(const QString& host, quint16 port)
{
    connectTo(host, port, true);
}

void QxtPop3::connectToSecureHost(const QHostAddress& address, quint16 port)
{
    connectTo(address.toString(), port, true);
}

void QxtPop3::connectTo(const QString& host, quint16 port, bool secure)
{
    QxtPop3Private& d = *qxt_d;
    l.debug(this) << "connecting to" << host << port << (secure ? "with TLS" : "");
    // Start makes the next line count as the greeting. A partial line left in the buffer would
    // otherwise be glued to the front of that greeting, and old capabilities would be taken for
    // the new server's.
    d.state = QxtPop3Private::Start;
    d.buffer.clear();
    d.lastRefusal.clear();
    d.capabilities = QxtPop3Capabilities();
    d.connectWait->start(kConnectTimeout);
    if (secure) {
        // TLS comes before the greeting here. The private encrypted() slot then finds the state at
        // Start, not Busy, and sends nothing.
        d.socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    } else {
        d.socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
}

void QxtPop3::disconnectFromHost()
{
    // A connection still being made is given up at once, as if it had closed.
    if (qxt_d->connectWait->cancel()) {
        // Keeps the order of a real close: signal first, then cleanup. The state is still Start,
        // so the cleanup does not add a connectionFailed().
        emit disconnected();
        qxt_d->disconnected();
        return;
    }
    qxt_d->socket->disconnectFromHost();
}

bool QxtPop3::isConnected() const
{
    // True from connectTo() on, so also while the TCP connection is being made and before the
    // login; it does not mean that commands can run yet.
    return qxt_d->state != QxtPop3Private::Disconnected;
}

template<typename Reply> Reply* QxtPop3::enqueue(Reply* reply)
{
    // With the client Ready and nothing queued, the command is written during this call; otherwise
    // it waits its turn. Its time-out counts from its start, not from here.
    qxt_d->enqueue(reply);
    return reply;
}

QxtPop3StatReply* QxtPop3::stat(int timeout)
{
    // The client is the parent of each command's reply, so replies the caller does not delete go
    // with the client.
    return enqueue(new QxtPop3StatReply(timeout, this));
}

QxtPop3ListReply* QxtPop3::messageList(int timeout)
{
    return enqueue(new QxtPop3ListReply(timeout, this));
}

QxtPop3RetrReply* QxtPop3::retrieveMessage(int which, const QString& filePath, int timeout)
{
    return enqueue(new QxtPop3RetrReply(which, filePath, timeout, this));
}

QxtPop3DeleteOutboxReply* QxtPop3::deleteOutbox(const QString& uid, int timeout)
{
    return enqueue(new QxtPop3DeleteOutboxReply(uid, timeout, this));
}

QxtPop3DeleReply* QxtPop3::deleteMessage(int which, int timeout)
{
    // The server only marks the message; it removes it when the session ends with QUIT, and
    // reset() takes the marks back.
    return enqueue(new QxtPop3DeleReply(which, timeout, this));
}

QxtPop3ResetReply* QxtPop3::reset(int timeout)
{
    return enqueue(new QxtPop3ResetReply(timeout, this));
}

QxtPop3UidlReply* QxtPop3::uidl(int timeout)
{
    return enqueue(new QxtPop3UidlReply(timeout, this));
}

QxtPop3QuitReply* QxtPop3::quit(int timeout)
{
    return enqueue(new QxtPop3QuitReply(timeout, this));
}

QByteArray QxtPop3::lastRefusal() const
{
    // Survives the close of the connection: only connectTo() and a reply that ends with OK clear
    // it.
    return qxt_d->lastRefusal;
}

void QxtPop3::clearReplies()
{
    // One pass: erasing from the middle of a queue of thousands of retrievals, one at a time,
    // would move the rest each time.
    QQueue<QxtPop3Reply*>& pending = qxt_d->pending;
    QQueue<QxtPop3Reply*> kept;
    kept.reserve(pending.size());
    for (QxtPop3Reply* reply : qAsConst(pending)) {
        // Started replies have left the queue, so those found ended here were cancelled while
        // waiting. Callers must drop their pointers to them; the others keep their order.
        if (reply->qxt_d->isEnded()) {
            delete reply;
        } else {
            kept.append(reply);
        }
    }
    pending.swap(kept);
}
