#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Common base of the POP3 and SMTP session managers: the server settings of
// one session, the account's id, a watchdog over the start of the session
// and the signals through which a job reports to its caller.
//
// A job reports its end once: disconnected() after a normal end, or one
// error() (followed by authError() for a refused login) after a failure.
// Nothing follows that report.
class ProtocolManager : public QObject
{
    Q_OBJECT

public:
    enum ConnectionType : int { Plain = 0, SslTls = 1, StartTls = 2 };
    Q_ENUM(ConnectionType)

    enum ProtocolError : int {
        NoError = 0,
        InternalError = 1,
        ConnectionError = 2,
        SslError = 3,
        AuthError = 4,
        CommandAborted = 5,
        CommandTimedOut = 6,
        CommandFailed = 7,
    };
    Q_ENUM(ProtocolError)

    static constexpr int kWatchdogInterval = 30000;

    explicit ProtocolManager(int profileId, QObject* parent = nullptr);

    void setHost(const QString& host) { m_host = host; }
    void setPort(int port) { m_port = port; }
    void setLogin(const QString& login) { m_login = login; }
    void setPassword(const QString& password) { m_password = password; }
    void setConnectionType(ProtocolManager::ConnectionType type) { m_connectionType = type; }

    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString login() const { return m_login; }
    QString password() const { return m_password; }
    ProtocolManager::ConnectionType connectionType() const { return m_connectionType; }
    int profileId() const { return m_profileId; }

    // An upper bound in milliseconds for the watchdog and every command's
    // time-out; 0 (the default) leaves them as they are. Tests use it.
    void setTimeoutLimit(int msec) { m_timeoutLimit = msec; }
    int timeoutLimit() const { return m_timeoutLimit; }
    int limitedTimeout(int msec) const;

    // True once the session's end was reported. An error() before that (one refused
    // retrieval) leaves the session running: the end follows.
    bool isSessionEnded() const { return m_ended; }
    // What the user reads about the failure that ended the session: the cause in plain
    // words and what to do. Empty after a normal end. While the session goes on, the text of
    // the failure last reported (see reportError), empty when it had none.
    QString errorMessage() const { return m_errorMessage; }

    // The user text of an error code; empty for a value outside the enumeration.
    static QString errorText(ProtocolManager::ProtocolError error);
    // The user texts of two failures that the code alone does not name: the server does
    // not offer the STARTTLS step `command` ("STARTTLS", "STLS") the account asks for; the
    // login holds characters that cannot be sent.
    static QString startTlsUnavailableText(const char* command);
    static QString unsafeCredentialsText();
    // The user text of a connection the server itself refused or ended with a reply of its own
    // (a POP3 "-ERR" or an SMTP 421 greeting): the host was right, the reply tells why.
    static QString serverRefusedText(const QString& host, const QByteArray& reply);
    // A server's reply as the user texts quote it: every character of it, on one line and not
    // without bound (200 characters, cut between characters). Line ends and line and paragraph
    // separators are blanks; a NUL or another control, those that turn the direction of the text
    // around them included, shows as U+FFFD. Still the server's words: a widget that could read
    // them as markup is given them as plain text (or escaped).
    static QString serverWords(const QByteArray& reply);
    // Registers ProtocolError for queued connections; every constructor calls it.
    static void registerMetaTypes();

signals:
    void connected();
    void disconnected();
    void authenticated();
    void error(ProtocolManager::ProtocolError error);
    void authError(int profileId);

public slots:
    virtual void start() { }

protected:
    // Starts a new session: its end may be reported again, the watchdog runs.
    void beginSession();
    void stopWatchdog() { m_watchdog.stop(); }
    QTimer* watchdog() { return &m_watchdog; }

    // Reports the end of the session, once: NoError gives disconnected(),
    // any other code error(), and AuthError then authError(). Stops the
    // watchdog. False when the end was reported before. `message` names the cause when
    // the code alone does not (errorText(error) otherwise).
    bool endSession(ProtocolManager::ProtocolError error, const QString& message = QString());
    // Reports a failure after which the session goes on; nothing once it ended. `message`,
    // for a failure that needs telling, is errorMessage() when error() is emitted.
    void reportError(ProtocolManager::ProtocolError error, const QString& message = QString());

private:
    QString m_host;
    int m_port = 0;
    QString m_login;
    QString m_password;
    ConnectionType m_connectionType = Plain;
    int m_profileId;
    QTimer m_watchdog;
    int m_timeoutLimit = 0;
    bool m_ended = false;
    QString m_errorMessage;
};
