/*
 * Keeps the state of an SMTP client behind QxtSmtp: the phase of the dialogue, the login data, the
 * waiting messages and the counters of the one being sent. Bytes from the server enter through
 * receive() and are cut into replies, which the reply methods take one at a time. The recipient,
 * acknowledgement and body fields exist once, so they describe a single message while others wait
 * in `pending`.
 */
#pragma once

#include "protocols/qxtsmtp.h"
#include "protocols/smtpreplyreader.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

class CryptFileDevice;
class QSslSocket;
class SocketConnectWait;

class QxtSmtpPrivate : public QObject, public QxtPrivate<QxtSmtp>
{
    Q_OBJECT

public:
    // An SMTP reply does not name the command it answers, so the phase has to be remembered here
    // to give a reply its meaning.
    enum SmtpState {
        SmtpDisconnected,
        AwaitingGreeting,
        EhloSent,
        ReadingExtensions,
        GreetingDone,
        HeloSent,
        StartTlsSent,
        AuthRequested,
        AuthUserSent,
        AuthAnswerSent,
        LoggedIn,
        MailFromSent,
        RecipientsPipelined,
        RdtrSent,
        DataSent,
        BodySent,
        Idle,
        Resetting,
        // A pipelined message was refused: the replies still due are read before RSET.
        DrainingReplies,
    };

    // Bytes handed to the socket per batch of the body, and the most that may wait encrypted.
    static constexpr int kBatchSize = 10240;

    QxtSmtpPrivate() = default;
    ~QxtSmtpPrivate() override;

    void connectSocket();
    // Bytes from the server, in whatever pieces they arrive: cut into replies and handled.
    void receive(const QByteArray& data);

    bool useSecure = false;
    bool disableStartTLS = false;
    SmtpState state = SmtpDisconnected;
    QxtSmtp::AuthType authType = QxtSmtp::AuthPlain;
    QSet<int> enabledAuth { QxtSmtp::AuthPlain, QxtSmtp::AuthLogin, QxtSmtp::AuthCramMD5 };
    // Lives as long as the object and not for one receive() call, because a reply may be split
    // over several reads.
    SmtpReplyReader reader;
    QByteArray username;
    QByteArray password;
    QHash<QString, QString> extensions;
    QList<QPair<int, QxtMailMessage>> pending;
    QStringList recipients;
    int nextID = 0;
    int rcptNumber = 0;
    int rcptAck = 0;
    bool mailAck = false;
    int repliesToDrain = 0;
    bool tlsHandshaking = false;
    // The types of these three pointers are only forward declared here, so code that uses or
    // deletes the objects must include their full headers.
    QSslSocket* socket = nullptr;
    SocketConnectWait* connectWait = nullptr;
    CryptFileDevice* content = nullptr;
    int currentId = 0;
    QList<int> stopList;
    // 64 bits wide, like totalSize, so that a body above 2 GiB can still be counted.
    qint64 offset = 0;
    QElapsedTimer progressClock;
    qint64 totalSize = 0;
    bool streaming = false;
    bool bodyFinished = false;
    // Starts true because the first byte of a body begins a line: SMTP wants a dot there doubled,
    // or a lone dot would end the message early.
    bool atLineStart = true;
    bool endsWithCrLf = false;

public slots:
    void socketError(QAbstractSocket::SocketError err);
    void socketRead();
    void ehlo();
    void sendNext();
    void onBytesWritten();
    void socketEncrypted();
    void socketDisconnected();

private:
    void write(const QByteArray& data, const char* verb);
    bool handle(const SmtpReplyLine& reply);
    void greeting(const SmtpReplyLine& reply);
    void extension(const SmtpReplyLine& reply);
    void greetingDone();
    void tlsRequired(const QByteArray& msg);
    void authenticate();
    void authPlain();
    void authLogin();
    void authCramMD5(const QByteArray& challenge);
    void authAnswer(const SmtpReplyLine& reply);
    void startMessage();
    QByteArray rcptCommand(const QString& recipient) const;
    void recipientReply(const SmtpReplyLine& reply);
    void endRecipients();
    void rdtrReply(const SmtpReplyLine& reply);
    void dataReply(const SmtpReplyLine& reply);
    void streamStep();
    void endStreaming();
    void finalReply(const SmtpReplyLine& reply);
    void failMessage(int code, const QByteArray& msg);
    void logProgress(bool force);
};
