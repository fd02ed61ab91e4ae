#include "registryreply.h"

#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "share/ssldata.h"
#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace BrevantMail {

static Log::Logger l("BrevantMail::RegistryReply");

namespace {
std::atomic<int> g_exchangeTimeout { 30000 };
std::atomic<int> g_syncReplyWait { 1000 };
constexpr int kSyncReplyWaits = 10;

// Hooked as the application is made, so no exchange can start unseen after the signal.
void watchForQuit()
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { RegistryReply::stopSynchronousExchanges(); });
}
Q_COREAPP_STARTUP_FUNCTION(watchForQuit)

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

// A synchronous exchange runs as an asynchronous one on a thread of its own, which the caller
// waits for. The caller's thread handles no events meanwhile (it may be a worker's, whose events
// must wait), and a stop ends every wait of the exchange at once, its connection's too, by ending
// that thread's loop: a blocking wait for a connection could only be cut by dropping it.
class SynchronousExchange : public QThread
{
public:
    explicit SynchronousExchange(const RegistryRequest& request)
        : m_request(request)
    { }

    // From any thread.
    void stop()
    {
        m_stopped = true;
        quit();
    }

    // After the thread: whether the exchange came to its end (else a stop ended it), and how.
    bool ended() const { return m_ended; }
    RegistryReplyCodes replyCode() const { return m_replyCode; }
    QString reply() const { return m_reply; }

protected:
    void run() override
    {
        bool ended = false;
        RegistryReply exchange(Asynchronous);
        exchange.m_replyWait = kSyncReplyWaits * RegistryReply::syncReplyWait();
        // Called on this thread, which the signals come from.
        const auto end = [this, &ended] {
            ended = true;
            quit();
        };
        connect(&exchange, &RegistryReply::finished, end);
        connect(&exchange, &RegistryReply::error, end);
        exchange.sendRequest(m_request);
        // Stopped already: nothing is asked.
        if (!m_stopped) {
            exec();
        }
        m_ended = ended;
        m_replyCode = exchange.replyCode();
        m_reply = exchange.getReply();
    }

private:
    const RegistryRequest m_request;
    std::atomic<bool> m_stopped { false };
    bool m_ended = false;
    RegistryReplyCodes m_replyCode = ReplyNone;
    QString m_reply;
};

namespace {
// The synchronous exchanges under way, and whether the application quits.
QMutex g_syncMutex;
QSet<SynchronousExchange*> g_syncExchanges;
bool g_syncStopped = false;

// Starts the exchange's thread, unless the application quits.
bool startSynchronous(SynchronousExchange* exchange)
{
    QMutexLocker locker(&g_syncMutex);
    if (g_syncStopped || QCoreApplication::closingDown()) {
        return false;
    }
    g_syncExchanges.insert(exchange);
    exchange->start();
    return true;
}

void forgetSynchronous(SynchronousExchange* exchange)
{
    QMutexLocker locker(&g_syncMutex);
    g_syncExchanges.remove(exchange);
}
} // namespace

void RegistryReply::stopSynchronousExchanges()
{
    QMutexLocker locker(&g_syncMutex);
    g_syncStopped = true;
    for (SynchronousExchange* exchange : qAsConst(g_syncExchanges)) {
        exchange->stop();
    }
}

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

    if (m_request.requestString().isEmpty()) {
        refuseRequest();
        return;
    }
    if (m_mode == Synchronous) {
        runSynchronous();
        return;
    }
    QMetaObject::invokeMethod(this, "handleAsynchronousPost", Qt::QueuedConnection);
}

// An incomplete request, or one whose value holds a line end or a separator
// that could smuggle parameters or a second command into the line, never
// reaches the registry: the exchange ends as the registry would answer it.
void RegistryReply::refuseRequest()
{
    m_replyCode = ReplyInvalidCommand;
    l.warn(this) << "Refused an incomplete request or one with a control character or separator in a value. Type:"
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
    if (m_replyWait > 0) {
        m_timer->start(m_replyWait);
    }
}

// The first line must end within the length limit; the time limit set at the
// start covers the whole exchange, however the reply is cut into parts.
RegistryReply::LineState RegistryReply::lineState() const
{
    if (m_socket->peek(kMaxReplyLength).contains('\n')) {
        return LineComplete;
    }
    return m_socket->bytesAvailable() >= kMaxReplyLength ? LineTooLong : LinePending;
}

void RegistryReply::handleDataReceivedSignal()
{
    switch (lineState()) {
    case LineComplete:
        m_timer->stop();
        parseRespose();
        emitFinished();
        return;
    case LineTooLong:
        failWithNetworkError(QStringLiteral("Reply longer than %1 bytes").arg(kMaxReplyLength));
        return;
    case LinePending:
        l.trace(this) << "Cannot read line";
        return;
    }
}

void RegistryReply::parseRespose()
{
    m_reply = QString::fromUtf8(m_socket->read(kMaxReplyLength));
    m_replyCode = ReplyDefault;
    for (const ReplyPrefix& entry : kReplyPrefixes) {
        if (m_reply.startsWith(QLatin1String(entry.prefix))) {
            m_replyCode = entry.code;
            break;
        }
    }
    // Replies carry names, keys and home-bridge descriptions: only their code and size are logged.
    if (m_replyCode != ReplyOk) {
        l.warn(this) << "Request:" << m_request.logString() << "Reply code:" << m_replyCode << "of" << m_reply.size()
                     << "characters";
    }
    l.debug(this) << "Received: reply code" << m_replyCode << "of" << m_reply.size() << "characters";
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

// Every way of not getting a reply counts as a network error, unless the TLS check already
// failed the exchange.
void RegistryReply::runSynchronous()
{
    SynchronousExchange exchange(m_request);
    if (!startSynchronous(&exchange)) {
        m_replyCode = ReplyNetworkError;
        l.warn(this) << "Not asked: the application quits";
        return;
    }
    exchange.wait();
    forgetSynchronous(&exchange);
    if (!exchange.ended()) {
        m_replyCode = ReplyNetworkError;
        l.warn(this) << "No reply before the application quit";
        return;
    }
    m_replyCode = exchange.replyCode();
    m_reply = exchange.reply();
}

} // namespace BrevantMail
