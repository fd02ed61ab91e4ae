/*
 * Runs an SMTP session through a QxtSmtp client and turns the client's signals into results for
 * single messages or the end of the session. start() wires a new client and connects; the login
 * then queues the current message. Each message handed to the client stays in a map under the
 * client's id until a result or a stop takes it out, and a result that leaves the map empty closes
 * the connection. Errors of the connection, encryption or login go through finish(), which does
 * nothing for a session already ended.
 */
#include "protocols/smtpprotocolmanager.h"

#include "protocols/qxtsmtp.h"
#include "share/tools/log/logger.h"

#include <QSslSocket>

#include <algorithm>

namespace {
Log::Logger l("SmtpProtocolManager");
}

// Texts that queue() sends with messageFailed where a server's reply would otherwise stand.
const char* const SmtpProtocolManager::kContentNotWritten = "Content file can't be written";
const char* const SmtpProtocolManager::kContentNotEncrypted = "Content file can't be encrypted";
const char* const SmtpProtocolManager::kContentNotBuilt = "Content file can't be built";

SmtpProtocolManager::SmtpProtocolManager(int profileId, QObject* parent)
    : ProtocolManager(profileId, parent)
{
    connect(watchdog(), &QTimer::timeout, this, &SmtpProtocolManager::onTimedOut);
}

SmtpProtocolManager::~SmtpProtocolManager()
{
    // From here on, nothing the client emits while it is torn down can reach a slot of a half
    // destroyed manager.
    if (m_client) {
        QObject::disconnect(m_client, nullptr, this, nullptr);
    }
}

void SmtpProtocolManager::start()
{
    l.trace(this) << "SmtpProtocolManager::start()" << profileId() << "command" << m_command;
    // Late signals of an earlier client must not act on the new session, so they are cut first.
    // deleteLater() keeps that client alive until control is back in the event loop, in case
    // start() was called from one of its signals.
    if (m_client) {
        QObject::disconnect(m_client, nullptr, this, nullptr);
        m_client->deleteLater();
    }
    // closeWhenDone() relies on this being false until the new client has logged in.
    m_loggedIn = false;
    m_client = new QxtSmtp(this);
    connect(m_client, &QxtSmtp::disconnected, this, &SmtpProtocolManager::onDisconnected);
    connect(m_client, &QxtSmtp::connected, this, &SmtpProtocolManager::onConnected);
    connect(m_client, &QxtSmtp::authenticated, this, &SmtpProtocolManager::onAuthenticated);
    // Once the server has answered, the timeout that would end the session with ConnectionError is
    // no longer wanted.
    connect(m_client, &QxtSmtp::serverAnswered, this, &SmtpProtocolManager::stopWatchdog);
    connect(m_client, qOverload<const QByteArray&>(&QxtSmtp::connectionFailed), this,
        &SmtpProtocolManager::onConnectionError);
    connect(m_client, &QxtSmtp::startTlsUnavailable, this, &SmtpProtocolManager::onStartTlsUnavailable);
    connect(m_client, qOverload<const QByteArray&>(&QxtSmtp::encryptionFailed), this,
        &SmtpProtocolManager::onSslError);
    connect(m_client, &QxtSmtp::mailSent, this, &SmtpProtocolManager::onMailSent);
    connect(m_client, &QxtSmtp::hbMailSent, this, &SmtpProtocolManager::onHbMailSent);
    connect(m_client, qOverload<int, int, const QByteArray&>(&QxtSmtp::mailFailed), this,
        &SmtpProtocolManager::onMailFailed);
    connect(m_client, qOverload<int, const QString&, const QByteArray&>(&QxtSmtp::recipientRejected), this,
        &SmtpProtocolManager::onRecipientRejected);
    connect(m_client, qOverload<int, const QString&, const QByteArray&>(&QxtSmtp::senderRejected), this,
        &SmtpProtocolManager::onSenderRejected);
    QSslSocket* socket = m_client->sslSocket();
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket,
        qOverload<>(&QSslSocket::ignoreSslErrors));
    connect(m_client, qOverload<const QByteArray&>(&QxtSmtp::authenticationFailed), this,
        &SmtpProtocolManager::onAuthError);
    // Comes last, so that no signal of the client is emitted before its slot is connected.
    connectToServer();
}

void SmtpProtocolManager::connectToServer()
{
    // Begun before the port is checked, so that finish() has a running session to end with the
    // error.
    beginSession();
    // The port is cast to 16 bits below, where 65537 would silently become 1.
    if (port() <= 0 || port() > 0xFFFF) {
        l.error(this) << "SmtpProtocolManager::connectToServer() invalid port" << port();
        finish(ConnectionError);
        return;
    }
    // Only the StartTls type may upgrade a plain connection. SslTls encrypts from the start
    // through connectToSecureHost().
    m_client->setStartTlsDisabled(connectionType() != StartTls);
    m_client->setUsername(login().toLocal8Bit());
    m_client->setPassword(password().toLocal8Bit());
    if (connectionType() == SslTls) {
        m_client->connectToSecureHost(host(), quint16(port()));
    } else {
        m_client->connectToHost(host(), quint16(port()));
    }
}

// The order matters: the client's signals are cut before disconnectFromHost(), so the
// disconnection made here does not come back through onDisconnected() as a second end with
// NoError. Messages still in the map are dropped without a signal of their own.
void SmtpProtocolManager::finish(ProtocolManager::ProtocolError error, const QString& message)
{
    if (isSessionEnded()) {
        return;
    }
    m_queue.clear();
    if (m_client) {
        QObject::disconnect(m_client, nullptr, this, nullptr);
    }
    endSession(error, message);
    if (m_client) {
        m_client->disconnectFromHost();
    }
}

void SmtpProtocolManager::queue(const MimeMessage& message)
{
    if (!m_client || isSessionEnded()) {
        return;
    }
    // The envelope is built before anything reaches the client, so a content failure concerns this
    // message alone and the session goes on for the others.
    bool built = false;
    MimeMessage::ContentFailure failure = MimeMessage::ContentNotBuilt;
    const QxtMailMessage envelope = message.mailMessage(&built, &failure);
    if (!built) {
        // Never sent in another form than the one built for it (plain for an encrypted one).
        l.error(this) << "Content file not built for message" << message.emailId() << "profile" << profileId();
        const char* const text = failure == MimeMessage::ContentNotWritten ? kContentNotWritten
            : failure == MimeMessage::ContentNotEncrypted                  ? kContentNotEncrypted
                                                                           : kContentNotBuilt;
        // The code -1 stands where onMailFailed() passes on the client's error code.
        emit messageFailed(message, -1, QByteArray(text));
        closeWhenDone();
        return;
    }
    const int id = m_client->send(envelope);
    // The key is known only after send() returns, so results must arrive later than this line, or
    // take() finds no entry for them.
    m_queue.insert(id, message);
}

void SmtpProtocolManager::addToQueue(MimeMessage message)
{
    queue(message);
}

// Translates email ids into the client's ids. Stopped messages leave the map at once, so a result
// that still arrives for one finds no entry and emits nothing.
void SmtpProtocolManager::stopMessages(const QList<int>& emailIds)
{
    if (emailIds.isEmpty() || !m_client) {
        return;
    }
    QList<int> ids;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (emailIds.contains(it.value().emailId())) {
            ids.append(it.key());
            // erase() returns the following entry, so the iterator is advanced by hand only in the
            // other branch.
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    m_client->stopMessages(ids);
}

void SmtpProtocolManager::abort()
{
    finish(CommandAborted);
}

// Lets a message have one result only: if two recipients are refused, the first call removes the
// entry and the second returns false. On false, `message` is left as it was.
bool SmtpProtocolManager::take(int mailId, MimeMessage* message)
{
    auto it = m_queue.find(mailId);
    if (it == m_queue.end()) {
        return false;
    }
    *message = it.value();
    m_queue.erase(it);
    return true;
}

// With two messages in the map, the result of the first leaves one entry and the connection stays
// open; the result of the second empties the map and closes it.
void SmtpProtocolManager::closeWhenDone()
{
    // Before the login the current message is still to come, whatever the map holds.
    if (m_loggedIn && m_queue.isEmpty() && m_client && !isSessionEnded()) {
        m_client->disconnectFromHost();
    }
}

void SmtpProtocolManager::onConnected()
{
    emit connected();
}

void SmtpProtocolManager::onDisconnected()
{
    // The ordinary end, reached for example after closeWhenDone() has asked the client to
    // disconnect.
    finish(NoError);
}

void SmtpProtocolManager::onAuthenticated()
{
    emit authenticated();
    // A check needs no more than the login. The disconnection leads to onDisconnected(), which
    // ends the session with NoError.
    if (m_command == CheckOnly) {
        m_client->disconnectFromHost();
        return;
    }
    // Set before queue(), because if the content cannot be built, the closeWhenDone() called there
    // must already be able to close the connection.
    m_loggedIn = true;
    queue(m_currentMessage);
}

void SmtpProtocolManager::onTimedOut()
{
    l.error(this) << "SmtpProtocolManager::onTimedOut() no greeting for profile" << profileId();
    finish(ConnectionError);
}

void SmtpProtocolManager::onConnectionError(const QByteArray& msg)
{
    l.error(this) << "SmtpProtocolManager::onConnectionError()" << msg << "profile" << profileId();
    // A reply line (three digits first) is the server's own refusal, such as "421 shutting down".
    const bool reply
        = msg.size() >= 3 && std::all_of(msg.cbegin(), msg.cbegin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    // A text such as "Connection refused" has no leading digits, so it is only logged and finish()
    // gets an empty message.
    finish(ConnectionError, reply ? serverRefusedText(host(), msg) : QString());
}

void SmtpProtocolManager::onSslError(const QByteArray& msg)
{
    l.error(this) << "SmtpProtocolManager::onSslError()" << msg << "profile" << profileId();
    finish(SslError);
}

void SmtpProtocolManager::onStartTlsUnavailable(const QByteArray& msg)
{
    l.error(this) << "STARTTLS unavailable:" << msg << "profile" << profileId();
    // Shares SslError with onSslError() but adds a text, so that the missing STARTTLS can be told
    // from a failed encryption.
    finish(SslError, startTlsUnavailableText("STARTTLS"));
}

void SmtpProtocolManager::onAuthError(const QByteArray& msg)
{
    l.error(this) << "SmtpProtocolManager::onAuthError()" << msg << "profile" << profileId();
    finish(AuthError);
}

void SmtpProtocolManager::onMailSent(int mailId)
{
    MimeMessage message;
    if (take(mailId, &message)) {
        emit messageSent(message);
    }
    // Comes after the signal, so a directly connected receiver can still add a message with
    // addToQueue() and keep the connection open.
    closeWhenDone();
}

void SmtpProtocolManager::onHbMailSent(const QString& uid, int mailId)
{
    // Only looks the entry up and leaves it in the map, since the result that ends the message
    // still needs it. The signal must therefore come before that result.
    auto it = m_queue.constFind(mailId);
    if (it != m_queue.constEnd()) {
        emit hbMailSent(uid, it.value().profileId(), it.value().emailId());
    }
}

void SmtpProtocolManager::onMailFailed(int mailId, int errorCode, const QByteArray& msg)
{
    MimeMessage message;
    if (take(mailId, &message)) {
        l.error(this) << "Message" << message.emailId() << "failed" << errorCode << msg;
        emit messageFailed(message, errorCode, msg);
    }
    closeWhenDone();
}

// One refused recipient settles the whole message: its entry is gone, so a later mailSent or
// mailFailed for the same id emits nothing.
void SmtpProtocolManager::onRecipientRejected(int mailId, const QString& address, const QByteArray& msg)
{
    MimeMessage message;
    if (take(mailId, &message)) {
        l.error(this) << "Message" << message.emailId() << "recipient refused" << msg;
        emit recipientRejected(message, address, msg);
    }
    closeWhenDone();
}

void SmtpProtocolManager::onSenderRejected(int mailId, const QString& address, const QByteArray& msg)
{
    MimeMessage message;
    if (take(mailId, &message)) {
        l.error(this) << "Message" << message.emailId() << "sender refused" << msg;
        emit senderRejected(message, address, msg);
    }
    // Runs even when take() found nothing, so a repeated or late result can still close an idle
    // session.
    closeWhenDone();
}
