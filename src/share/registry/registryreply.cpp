#include "registryreply.h"

#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "share/ssldata.h"
#include "share/tools/log/logger.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <atomic>

namespace BrevantMail {

static Log::Logger l("BrevantMail::RegistryReply");

namespace {
std::atomic<int> g_exchangeTimeout { 30000 };
std::atomic<int> g_syncReplyWait { 1000 };
constexpr int kSyncReplyWaits = 10;

struct ReplyPrefix
{
    const char* prefix;
    RegistryReplyCodes code;
};

// Tested in this order; the first match wins.
constexpr ReplyPrefix kReplyPrefixes[] = {
    { "OK", ReplyOk },
    { "FAILED_SERVER_ERROR", ReplyServerError },
    { "FAILED_EXISTS", ReplyRecordExists },
    { "FAILED_NOT_EXISTS", ReplyUserNotExists },
    { "FAILED_AUTH", ReplyAuthFailed },
    { "FAILED_CHANGED_TO_PRO", ReplyChangedToPro },
    { "FAILED_INVALID_COMMAND", ReplyInvalidCommand },
};
} // namespace

RegistryReply::RegistryReply(RegistryMode mode, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
    , m_socket(new QSslSocket(this))
    , m_replyCode(ReplyNone)
    , m_timer(new QTimer(this))
    , m_done(false)
{ }

RegistryReply::~RegistryReply()
{
    m_done = true;
    m_socket->disconnect(this);
    m_timer->disconnect(this);
    m_socket->abort();
}

void RegistryReply::setExchangeTimeout(int ms)
{
    g_exchangeTimeout = ms;
}

int RegistryReply::exchangeTimeout()
{
    return g_exchangeTimeout;
}

void RegistryReply::setSyncReplyWait(int ms)
{
    g_syncReplyWait = ms;
}

int RegistryReply::syncReplyWait()
{
    return g_syncReplyWait;
}

bool RegistryReply::hasReply() const
{
    return m_replyCode != ReplySslError && m_replyCode != ReplyNetworkError && m_replyCode != ReplyDefault;
}

bool RegistryReply::isInProgress() const
{
    return !m_done && m_socket->isOpen();
}

QString RegistryReply::replyCodeToString(RegistryReplyCodes code)
{
    switch (code) {
    case ReplyOk:
        return QStringLiteral("reply ok");
    case ReplyRecordExists:
        return QStringLiteral("requested record already has been created");
    case ReplyUserExists:
        return QStringLiteral("requested user exists");
    case ReplyUserNotExists:
        return QStringLiteral("requested user does not exists");
    case ReplyUserUnknown:
        return QStringLiteral("user is uknown");
    case ReplyEmailExists:
        return QStringLiteral("requested email has been already created");
    case ReplyAuthFailed:
        return QStringLiteral("authenticated failed");
    case ReplySslError:
        return QStringLiteral("ssl error occured");
    case ReplyNetworkError:
        return QStringLiteral("network error occured");
    case ReplyServerError:
        return QStringLiteral("internal server error occured");
    case ReplyDefault:
        return QStringLiteral("default registry reply");
    case ReplyChangedToPro:
        return QStringLiteral("FAILED_CHANGED_TO_PRO");
    case ReplyParseError:
        return QStringLiteral("reply parse error");
    case ReplyInvalidCommand:
        return QStringLiteral("reply invalid command");
    case ReplyNone:
        break;
    }
    return QString();
}

void RegistryReply::sendRequest(const RegistryRequest& request)
{
    m_request = request;

    QSslConfiguration config = m_socket->sslConfiguration();
    config.setProtocol(QSsl::SecureProtocols);
    // Only the registry's own roots: the system's CA list is never consulted.
    config.setCaCertificates(SslData::instance()->getRegistryCACertificates());
    m_socket->setSslConfiguration(config);
    connect(
        m_socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this, &RegistryReply::checkSslErrors);

    if (m_request.hasUnsafeValue()) {
        refuseUnsafeRequest();
        return;
    }
    if (m_mode == Synchronous) {
        runSynchronous();
        return;
    }
    QMetaObject::invokeMethod(this, "handleAsynchronousPost", Qt::QueuedConnection);
}

// A value with a line end or a separator could smuggle parameters or a second
// command into the line: such a request never reaches the registry.
void RegistryReply::refuseUnsafeRequest()
{
    m_replyCode = ReplyInvalidCommand;
    l.warn(this) << "Refused a request with a control character or separator in a value. Type:"
                 << static_cast<unsigned int>(m_request.requestType());
    if (m_mode == Asynchronous) {
        QMetaObject::invokeMethod(this, "emitError", Qt::QueuedConnection);
    }
}

void RegistryReply::connectToRegistry()
{
    // Without a configuration folder the built-in registry is the only choice.
    const SettingsProvider* settings = SettingsProvider::instance();
    const QString host = settings ? settings->getRegistryHost() : QString::fromLatin1(kRegistryHost);
    const quint16 port = settings ? settings->getRegistryPort() : kRegistryPort;
    m_socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void RegistryReply::handleAsynchronousPost()
{
    if (m_done) {
        return;
    }
    connect(m_socket, &QSslSocket::connected, this, [this]() { l.trace(this) << "Registry reply socket connected"; });
    connect(m_socket, &QSslSocket::encrypted, this, &RegistryReply::writeRequest);
    connect(m_socket, &QSslSocket::readyRead, this, &RegistryReply::handleDataReceivedSignal);
    connect(m_socket, &QSslSocket::errorOccurred, this, &RegistryReply::handleSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &RegistryReply::handleSocketDisconnected);
    connect(m_timer, &QTimer::timeout, this, &RegistryReply::handleDataTimeout);

    m_timer->setSingleShot(true);
    m_timer->start(exchangeTimeout());
    connectToRegistry();
}

void RegistryReply::disconnectExchangeSignals()
{
    disconnect(m_socket, &QSslSocket::encrypted, this, &RegistryReply::writeRequest);
    disconnect(m_socket, &QSslSocket::readyRead, this, &RegistryReply::handleDataReceivedSignal);
    disconnect(m_socket, &QSslSocket::errorOccurred, this, &RegistryReply::handleSocketError);
    disconnect(m_socket, &QSslSocket::disconnected, this, &RegistryReply::handleSocketDisconnected);
    disconnect(m_timer, &QTimer::timeout, this, &RegistryReply::handleDataTimeout);
}

void RegistryReply::writeRequest()
{
    l.debug(this) << "Connected, sending request: " << m_request.logString()
                  << ". Type: " << static_cast<unsigned int>(m_request.requestType());
    m_socket->write(m_request.requestBytes());
}

void RegistryReply::handleDataReceivedSignal()
{
    if (m_socket->canReadLine()) {
        m_timer->stop();
        parseRespose();
        emitFinished();
        return;
    }
    l.trace(this) << "Cannot read line";
    m_timer->start(exchangeTimeout());
}

void RegistryReply::parseRespose()
{
    m_reply = QString::fromUtf8(m_socket->readAll());
    m_replyCode = ReplyDefault;
    for (const ReplyPrefix& entry : kReplyPrefixes) {
        if (m_reply.startsWith(QLatin1String(entry.prefix))) {
            m_replyCode = entry.code;
            break;
        }
    }
    if (m_replyCode != ReplyOk) {
        l.warn(this) << "Request:" << m_request.logString() << "Reply:" << m_reply;
    }
    l.debug(this) << "Received:" << m_reply;
}

void RegistryReply::handleDataTimeout()
{
    failWithNetworkError(QStringLiteral("Timeout"));
}

void RegistryReply::handleSocketDisconnected()
{
    failWithNetworkError(QStringLiteral("Disconnected"));
}

void RegistryReply::handleSocketError(QAbstractSocket::SocketError err)
{
    failWithNetworkError(QStringLiteral("Socket error: %1").arg(err));
}

// Only the first failure of an exchange counts; later ones find it done.
void RegistryReply::failWithNetworkError(const QString& reason)
{
    if (m_done) {
        return;
    }
    m_replyCode = ReplyNetworkError;
    l.warn(this) << reason;
    emitError();
}

void RegistryReply::checkSslErrors(const QList<QSslError>& errors)
{
    m_replyCode = ReplySslError;
    for (const QSslError& sslError : errors) {
        l.error(this) << "SSL error: " << sslError;
    }
    if (m_mode == Asynchronous) {
        emitError();
    }
}

void RegistryReply::emitFinished()
{
    if (m_done) {
        return;
    }
    disconnectExchangeSignals();
    m_done = true;
    emit finished();
}

void RegistryReply::emitError()
{
    if (m_done) {
        return;
    }
    disconnectExchangeSignals();
    m_done = true;
    emit error();
}

void RegistryReply::abort()
{
    l.trace(this) << "abort";
    m_done = true;
    m_timer->stop();
    m_socket->close();
}

void RegistryReply::runSynchronous()
{
    connectToRegistry();
    if (!m_socket->waitForEncrypted(exchangeTimeout())) {
        l.warn(this) << "Cannot connect to registry server:" << m_socket->errorString() << m_socket->error();
        return;
    }
    writeRequest();
    m_socket->flush();

    bool lineArrived = m_socket->canReadLine();
    for (int i = 0; i < kSyncReplyWaits && !lineArrived && m_socket->state() == QAbstractSocket::ConnectedState; ++i) {
        m_socket->waitForReadyRead(syncReplyWait());
        lineArrived = m_socket->canReadLine();
    }
    if (lineArrived) {
        parseRespose();
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            m_socket->disconnectFromHost();
        }
        return;
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        l.warn(this) << "Disconnected before received reply:" << m_socket->errorString() << m_socket->peek(4096);
    }
}

} // namespace BrevantMail
