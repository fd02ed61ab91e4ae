/*
 * Tracks one mail session from start to end and words its failures for the user. beginSession()
 * clears the previous outcome and starts the watchdog, reportError() passes on failures while the
 * session runs, and endSession() gives the single final report. They share m_ended, which silences
 * later reports, and m_errorMessage, which is set before a signal goes out so that a slot can read
 * it.
 */
#include "protocols/protocolmanager.h"

#include "share/tools/outsidetext.h"

#include <QMetaType>

namespace {
// Controls that have no place in a line of text: C0 (the line ends are blanks before this is
// asked), DEL, C1, and those that change the direction of the text around them.
bool isControl(ushort c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || OutsideText::isDirectionControl(c);
}
} // namespace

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
    // With a limit of 500, a time-out of 30000 becomes 500 and one of 200 stays 200; a limit of 0
    // changes neither.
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
    // Set before any signal goes out, so a slot that calls endSession() or reportError() in turn
    // emits nothing.
    m_ended = true;
    m_watchdog.stop();
    m_errorMessage = error == NoError ? QString() : message.isEmpty() ? errorText(error) : message;
    if (error == NoError) {
        emit disconnected();
        return true;
    }
    emit this->error(error);
    // The object is used again after error(), so a slot connected directly to that signal must not
    // delete it at once; deleteLater() is fine.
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
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the host or
    // reply stays as it is.
    return tr("The mail server %1 refused the connection with this reply: \"%2\". Try again later; if it "
              "persists, ask the mail provider.")
        .arg(host, serverWords(reply));
}

QString ProtocolManager::serverWords(const QByteArray& reply)
{
    const int kMaxReplyLength = 200;
    // All of it: a NUL does not end the reply (QString::fromUtf8(QByteArray) would stop there).
    QString words = QString::fromUtf8(reply.constData(), reply.size());
    for (QChar& c : words) {
        // Blanks are tested first: a tab or line feed is also below 0x20 and would otherwise
        // become U+FFFD.
        if (c.isSpace()) {
            // Line ends and separators (U+2028, U+2029, NEL) too: the text is one line.
            c = QLatin1Char(' ');
        } else if (isControl(c.unicode())) {
            c = QChar::ReplacementCharacter;
        }
    }
    // Runs of blanks shrink to one before the length is measured, so they do not use up the 200.
    words = words.simplified();
    if (words.size() > kMaxReplyLength) {
        // Never half of a pair that stands for one character, nor a blank at the end.
        words.truncate(words.at(kMaxReplyLength - 1).isHighSurrogate() ? kMaxReplyLength - 1 : kMaxReplyLength);
        words = words.trimmed();
    }
    return words;
}

void ProtocolManager::registerMetaTypes()
{
    qRegisterMetaType<ProtocolManager::ProtocolError>("ProtocolManager::ProtocolError");
}

QString ProtocolManager::errorText(ProtocolManager::ProtocolError error)
{
    // Without a default label, compilers can warn when a new enumerator has no text here.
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
