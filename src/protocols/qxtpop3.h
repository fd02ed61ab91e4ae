#pragma once

#include "protocols/qxtpop3replies.h"
#include "qxt/qxtprivate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QSslSocket;
class QTcpSocket;
class QxtPop3Private;

// A POP3 client (RFC 1939, STLS of RFC 2595) for one connection: it logs in
// as soon as the greeting arrives and then runs queued commands one at a
// time. Each command operation returns its reply, which the caller waits on.
class QxtPop3 : public QObject
{
    Q_OBJECT

public:
    static constexpr int kConnectTimeout = 30000;
    static constexpr int kLoginTimeout = 200000;

    explicit QxtPop3(QObject* parent = nullptr);
    ~QxtPop3() override;

    QByteArray username() const;
    void setUsername(const QByteArray& name);
    QByteArray password() const;
    void setPassword(const QByteArray& password);
    // False for a user name or password that holds CR, LF or NUL: sent on a command line it
    // would end the command and start others. The login refuses such credentials and sends nothing.
    static bool isSafeCredential(const QByteArray& value);
    bool startTlsDisabled() const;
    void setStartTlsDisabled(bool disable);
    // An upper bound in milliseconds for every reply's time-out; 0 for none.
    void setTimeoutLimit(int msec);

    QTcpSocket* socket() const;
    QSslSocket* sslSocket() const;

    // Connect without blocking: connected(), or connectionFailed() when the TCP connection is not
    // made within kConnectTimeout. disconnectFromHost() meanwhile gives it up (disconnected()).
    void connectToHost(const QString& host, quint16 port);
    void connectToHost(const QHostAddress& address, quint16 port);
    void connectToSecureHost(const QString& host, quint16 port);
    void connectToSecureHost(const QHostAddress& address, quint16 port);
    void disconnectFromHost();
    bool isConnected() const;

    QxtPop3StatReply* stat(int timeout);
    QxtPop3ListReply* messageList(int timeout);
    QxtPop3RetrReply* retrieveMessage(int which, const QString& filePath, int timeout);
    QxtPop3DeleteOutboxReply* deleteOutbox(const QString& uid, int timeout);
    QxtPop3DeleReply* deleteMessage(int which, int timeout);
    QxtPop3ResetReply* reset(int timeout);
    QxtPop3UidlReply* uidl(int timeout);
    QxtPop3QuitReply* quit(int timeout);

    // Deletes the queued replies that have ended.
    void clearReplies();
    // The last refusal ("-ERR ...", simplified) the server sent since the connection was asked
    // for, unless it accepted a command after it: what a server that then closes the
    // connection said about it. Empty when there is none.
    QByteArray lastRefusal() const;

signals:
    void connected();
    void serverAnswered();
    void connectionFailed(const QByteArray& msg);
    void encrypted();
    void encryptionFailed(const QByteArray& msg);
    // STLS was asked for and refused; encryptionFailed() follows.
    void startTlsUnavailable(const QByteArray& msg);
    void authenticated();
    void authenticationFailed(const QByteArray& msg);
    void disconnected();

private:
    friend class QxtPop3Private;
    template<typename Reply> Reply* enqueue(Reply* reply);
    void connectTo(const QString& host, quint16 port, bool secure);

    QxtPrivateInterface<QxtPop3, QxtPop3Private> qxt_d;
};
