#include "protocols/protocolmanager.h"

#include <QMetaType>

ProtocolManager::ProtocolManager(int profileId, QObject* parent)
    : QObject(parent)
    , m_profileId(profileId)
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(kWatchdogInterval);
    registerMetaTypes();
}

int ProtocolManager::limitedTimeout(int msec) const
{
    return m_timeoutLimit > 0 && m_timeoutLimit < msec ? m_timeoutLimit : msec;
}

void ProtocolManager::beginSession()
{
    m_ended = false;
    m_errorMessage.clear();
    m_watchdog.start(limitedTimeout(kWatchdogInterval));
}

void ProtocolManager::reportError(ProtocolManager::ProtocolError error, const QString& message)
{
    if (!m_ended) {
        m_errorMessage = message;
        emit this->error(error);
    }
}

bool ProtocolManager::endSession(ProtocolManager::ProtocolError error, const QString& message)
{
    if (m_ended) {
        return false;
    }
    m_ended = true;
    m_watchdog.stop();
    m_errorMessage = error == NoError ? QString() : message.isEmpty() ? errorText(error) : message;
    if (error == NoError) {
        emit disconnected();
        return true;
    }
    emit this->error(error);
    if (error == AuthError) {
        emit authError(m_profileId);
    }
    return true;
}

QString ProtocolManager::startTlsUnavailableText(const char* command)
{
    return tr("The server does not offer encryption (%1), which the account's security type STARTTLS asks "
              "for, so nothing was sent. Choose the security type the server supports (such as SSL/TLS) in "
              "the account's server settings, or ask the mail provider.")
        .arg(QLatin1String(command));
}

QString ProtocolManager::unsafeCredentialsText()
{
    return tr("The login name or password holds a line break or NUL character, so nothing was sent to the "
              "server. Enter them again in the account's server settings.");
}

QString ProtocolManager::serverRefusedText(const QString& host, const QByteArray& reply)
{
    return tr("The mail server %1 refused the connection with this reply: \"%2\". Try again later; if it "
              "persists, ask the mail provider.")
        .arg(host, serverWords(reply));
}

QString ProtocolManager::serverWords(const QByteArray& reply)
{
    const int kMaxReplyLength = 200;
    return QString::fromUtf8(reply.simplified()).left(kMaxReplyLength);
}

void ProtocolManager::registerMetaTypes()
{
    qRegisterMetaType<ProtocolManager::ProtocolError>("ProtocolManager::ProtocolError");
}

QString ProtocolManager::errorText(ProtocolManager::ProtocolError error)
{
    switch (error) {
    case NoError:
        return tr("No error");
    case InternalError:
        return tr("Internal error occurred");
    case ConnectionError:
        return tr("Connection error occurred - check server name, port and security type. Also check your internet "
                  "connection. ");
    case SslError:
        return tr("Ssl handshake error occurred");
    case AuthError:
        return tr("User authentication error occurred - check login and password");
    case CommandAborted:
        return tr("Mail server abort command");
    case CommandTimedOut:
        return tr("Mail server abort command timed out");
    case CommandFailed:
        return tr("Command failed on server side");
    }
    return QString();
}
