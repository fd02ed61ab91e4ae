#pragma once

#include "mime/qxtmailmessage.h"
#include "qxt/qxtprivate.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class QSslSocket;
class QTcpSocket;
class QxtSmtpPrivate;

// The SMTP client of one session (RFC 5321, STARTTLS, AUTH) with the service's
// extensions: a message key on recipients outside the service ("KEY="), the
// resumable transfer "RDTR" in place of DATA, and the id of the server's stored
// copy ("id=") in the final reply. Messages are queued as envelopes whose body
// is a content file; each gets an id (1, 2, ...) that the reports name.
//
// A session with STARTTLS enabled (the default) and no TLS from the start must
// be encrypted: a server that does not offer STARTTLS, or refuses it, ends the
// session with startTlsUnavailable() and encryptionFailed() before anything else is sent.
class QxtSmtp : public QObject
{
    Q_OBJECT

public:
    enum AuthType { AuthPlain, AuthLogin, AuthCramMD5 };
    Q_ENUM(AuthType)

    static constexpr int kConnectTimeout = 30000;

    explicit QxtSmtp(QObject* parent = nullptr);
    ~QxtSmtp() override;

    QByteArray username() const;
    void setUsername(const QByteArray& name);
    QByteArray password() const;
    void setPassword(const QByteArray& password);

    int send(const QxtMailMessage& message);
    int pendingMessages() const;

    // Connect without blocking: connected(), or connectionFailed() when the TCP connection is not
    // made within kConnectTimeout; false when it failed at once (connectionFailed() was emitted).
    // disconnectFromHost() meanwhile gives it up (disconnected()).
    bool connectToHost(const QString& host, quint16 port);
    bool connectToHost(const QHostAddress& address, quint16 port);
    bool connectToSecureHost(const QString& host, quint16 port);
    bool connectToSecureHost(const QHostAddress& address, quint16 port);
    void disconnectFromHost();

    bool startTlsDisabled() const;
    void setStartTlsDisabled(bool disable);

    QTcpSocket* socket() const;
    QSslSocket* sslSocket() const;

    bool hasExtension(const QString& extension) const;
    QString extensionData(const QString& extension) const;

    bool isAuthMethodEnabled(AuthType type) const;
    void setAuthMethodEnabled(AuthType type, bool enable);

    void stopMessages(const QList<int>& ids);

signals:
    void connected();
    void serverAnswered();
    void connectionFailed();
    void connectionFailed(const QByteArray& msg);
    void encrypted();
    void encryptionFailed();
    void encryptionFailed(const QByteArray& msg);
    // STARTTLS was asked for but is not offered or was refused; encryptionFailed() follows.
    void startTlsUnavailable(const QByteArray& msg);
    void authenticated();
    void authenticationFailed();
    void authenticationFailed(const QByteArray& msg);
    void senderRejected(int mailID, const QString& address);
    void senderRejected(int mailID, const QString& address, const QByteArray& msg);
    void recipientRejected(int mailID, const QString& address);
    void recipientRejected(int mailID, const QString& address, const QByteArray& msg);
    void mailFailed(int mailID, int errorCode);
    void mailFailed(int mailID, int errorCode, const QByteArray& msg);
    void mailSent(int mailID);
    void hbMailSent(const QString& uid, int mailId);
    void finished();
    void disconnected();

private:
    friend class QxtSmtpPrivate;
    QxtPrivateInterface<QxtSmtp, QxtSmtpPrivate> qxt_d;
};

// The bare address of an address string: the part in angle brackets outside
// quotes and comments, or the whole string.
QByteArray qxt_extract_address(const QString& address);
