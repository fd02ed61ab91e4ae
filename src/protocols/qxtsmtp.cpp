/*
 * Public side of the SMTP client: it wires one QSslSocket and a connection timeout to
 * QxtSmtpPrivate, which keeps the session state, the queue and the credentials. Socket signals
 * drive the private part, which reports back by emitting this class's signals. Messages may be
 * queued before connecting, since the queue starts to move once authenticated() is emitted.
 * Credentials, login methods and the STARTTLS choice are read during the session's opening, so
 * they must be set before that.
 */
#include "protocols/qxtsmtp.h"

#include "mime/headerwords.h"
#include "protocols/qxtsmtp_p.h"
#include "protocols/socketconnectwait.h"
#include "share/tools/log/logger.h"

#include <QSslSocket>

namespace {
Log::Logger l("QxtSmtp");
}

QxtSmtp::QxtSmtp(QObject* parent)
    : QObject(parent)
    , qxt_d(this)
{
    QxtSmtpPrivate& d = *qxt_d;
    d.socket = new QSslSocket(this);
    // Mail servers are accepted whatever their certificate.
    d.socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    d.connectWait = new SocketConnectWait(d.socket, this);
    connect(d.connectWait, &SocketConnectWait::failed, this, [this](const QString& cause) {
        l.error(this) << "Cannot connect:" << cause;
        emit connectionFailed(QByteArray("Socket error timeout"));
    });
    connect(d.socket, &QSslSocket::encrypted, this, &QxtSmtp::encrypted);
    connect(d.socket, &QSslSocket::encrypted, &d, &QxtSmtpPrivate::socketEncrypted);
    connect(d.socket, &QSslSocket::connected, this, &QxtSmtp::connected);
    // Connected before the public signal, so that a body in progress is ended and the reader
    // emptied when users hear disconnected().
    connect(d.socket, &QSslSocket::disconnected, &d, &QxtSmtpPrivate::socketDisconnected);
    connect(d.socket, &QSslSocket::disconnected, this, &QxtSmtp::disconnected);
    connect(d.socket, &QSslSocket::errorOccurred, &d, &QxtSmtpPrivate::socketError);
    connect(d.socket, &QSslSocket::readyRead, &d, &QxtSmtpPrivate::socketRead);
    // Made before any user connects, so that the queue moves on first.
    connect(this, &QxtSmtp::authenticated, &d, &QxtSmtpPrivate::sendNext);
}

QxtSmtp::~QxtSmtp()
{
    // The socket is deleted after the private part: it must not call back.
    QObject::disconnect(qxt_d->socket, nullptr, nullptr, nullptr);
}

QByteArray QxtSmtp::username() const
{
    return qxt_d->username;
}

void QxtSmtp::setUsername(const QByteArray& name)
{
    qxt_d->username = name;
}

QByteArray QxtSmtp::password() const
{
    return qxt_d->password;
}

void QxtSmtp::setPassword(const QByteArray& password)
{
    qxt_d->password = password;
}

int QxtSmtp::send(const QxtMailMessage& message)
{
    QxtSmtpPrivate& d = *qxt_d;
    const int id = ++d.nextID;
    d.pending.append(qMakePair(id, message));
    // In another state the message just waits: the login, or the end of the current message, calls
    // sendNext() anyway.
    if (d.state == QxtSmtpPrivate::Idle) {
        d.sendNext();
    }
    return id;
}

int QxtSmtp::pendingMessages() const
{
    // Includes the message being sent, which leaves the queue when its result is known.
    return qxt_d->pending.count();
}

bool QxtSmtp::connectToHost(const QString& host, quint16 port)
{
    QxtSmtpPrivate& d = *qxt_d;
    d.useSecure = false;
    // Resets the session before the socket can deliver a greeting; a state left from an earlier
    // connection would misread it.
    d.connectSocket();
    d.connectWait->start(kConnectTimeout);
    d.socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return d.socket->state() != QAbstractSocket::UnconnectedState;
}

bool QxtSmtp::connectToHost(const QHostAddress& address, quint16 port)
{
    return connectToHost(address.toString(), port);
}

bool QxtSmtp::connectToSecureHost(const QString& host, quint16 port)
{
    QxtSmtpPrivate& d = *qxt_d;
    // Makes greetingDone() go straight to the login, without STARTTLS.
    d.useSecure = true;
    d.connectSocket();
    d.connectWait->start(kConnectTimeout);
    d.socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return d.socket->state() != QAbstractSocket::UnconnectedState;
}

bool QxtSmtp::connectToSecureHost(const QHostAddress& address, quint16 port)
{
    return connectToSecureHost(address.toString(), port);
}

void QxtSmtp::disconnectFromHost()
{
    // A connection still being made is given up at once, as if it had closed.
    if (qxt_d->connectWait->cancel()) {
        qxt_d->socketDisconnected();
        emit disconnected();
        return;
    }
    qxt_d->socket->disconnectFromHost();
}

bool QxtSmtp::startTlsDisabled() const
{
    // When set, the login follows the greeting even on a connection that is not encrypted.
    return qxt_d->disableStartTLS;
}

void QxtSmtp::setStartTlsDisabled(bool disable)
{
    qxt_d->disableStartTLS = disable;
}

QTcpSocket* QxtSmtp::socket() const
{
    return qxt_d->socket;
}

QSslSocket* QxtSmtp::sslSocket() const
{
    return qxt_d->socket;
}

bool QxtSmtp::hasExtension(const QString& extension) const
{
    // Keywords are stored in upper case and compared exactly, so ask for "SIZE", not "size". The
    // list is emptied whenever EHLO is sent.
    return qxt_d->extensions.contains(extension);
}

QString QxtSmtp::extensionData(const QString& extension) const
{
    // Empty both for an extension without parameters and for one not offered; hasExtension() tells
    // them apart.
    return qxt_d->extensions.value(extension);
}

bool QxtSmtp::isAuthMethodEnabled(AuthType type) const
{
    return qxt_d->enabledAuth.contains(type);
}

void QxtSmtp::setAuthMethodEnabled(AuthType type, bool enable)
{
    if (enable) {
        // Enabling a method only permits it: authenticate() also needs the server's offer, and
        // picks by its own order.
        qxt_d->enabledAuth.insert(type);
    } else {
        qxt_d->enabledAuth.remove(type);
    }
}

void QxtSmtp::stopMessages(const QList<int>& ids)
{
    // Only notes the ids. streamStep() acts on them while that message's body is going out, and
    // then aborts the whole connection; a message still queued is therefore stopped when its body
    // is about to start.
    for (int id : ids) {
        if (!qxt_d->stopList.contains(id)) {
            qxt_d->stopList.append(id);
        }
    }
}

QByteArray qxt_extract_address(const QString& address)
{
    // The same reading as the header's, so that the server is given the address the header shows.
    return entryAddress(address).toLatin1();
}
