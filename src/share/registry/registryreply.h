#pragma once

#include "registryrequest.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

class QSslSocket;
class QTimer;

namespace BrevantMail {

enum RegistryMode { Asynchronous = 0, Synchronous = 1 };

enum RegistryReplyCodes {
    ReplyNone = 0,
    ReplyOk = 1,
    ReplyRecordExists = 2,
    ReplyUserExists = 3,
    ReplyUserNotExists = 4,
    ReplyUserUnknown = 5,
    ReplyEmailExists = 6,
    ReplyAuthFailed = 7,
    ReplySslError = 8,
    ReplyNetworkError = 9,
    ReplyServerError = 10,
    ReplyDefault = 11,
    ReplyChangedToPro = 12,
    ReplyParseError = 13,
    ReplyInvalidCommand = 14
};

class SynchronousExchange;

// One exchange with the registry: one TLS connection, one request line, one
// reply. Asynchronous mode ends with exactly one of finished() or error()
// (none after abort()); synchronous mode blocks in sendRequest() and emits nothing (it ends at
// once as a network error when the application quits, whatever it waits for).
class RegistryReply : public QObject
{
    Q_OBJECT

public:
    explicit RegistryReply(RegistryMode mode, QObject* parent = nullptr);
    ~RegistryReply() override;

    void sendRequest(const RegistryRequest& request);

    RegistryReplyCodes replyCode() const { return m_replyCode; }
    QString getReply() const { return m_reply; }
    RegistryRequest request() const { return m_request; }
    RegistryRequestType requestType() const { return m_request.requestType(); }

    bool isReplyPossitive() const { return m_replyCode == ReplyOk; }
    bool hasReply() const;
    bool isInProgress() const;

    static QString replyCodeToString(RegistryReplyCodes code);

    // The longest first line a reply may have, its line end included.
    static constexpr int kMaxReplyLength = 64 * 1024;

    // Process-wide limits: the wait for connection, handshake and the whole
    // reply (30000 ms), and a tenth of the wait for the reply line of a
    // synchronous exchange (1000 ms).
    static void setExchangeTimeout(int ms);
    static int exchangeTimeout();
    static void setSyncReplyWait(int ms);
    static int syncReplyWait();

    // Ends every synchronous exchange under way as a network error, and answers every later one
    // so at once: the application quits. Called by itself when the application is about to quit.
    static void stopSynchronousExchanges();

signals:
    void error();
    void finished();

public slots:
    void abort();

private slots:
    void writeRequest();
    void parseRespose();
    void handleSocketError(QAbstractSocket::SocketError err);
    void checkSslErrors(const QList<QSslError>& errors);
    void handleSocketDisconnected();
    void handleDataReceivedSignal();
    void handleDataTimeout();
    void emitFinished();
    void emitError();
    void handleAsynchronousPost();

private:
    friend class SynchronousExchange;

    enum LineState { LinePending, LineComplete, LineTooLong };

    void connectToRegistry();
    void runSynchronous();
    void refuseRequest();
    LineState lineState() const;
    void disconnectExchangeSignals();
    void failWithNetworkError(const QString& reason);

    RegistryMode m_mode;
    QSslSocket* m_socket;
    RegistryRequest m_request;
    RegistryReplyCodes m_replyCode;
    QString m_reply;
    QTimer* m_timer;
    bool m_done;
    // Once the request is written, the wait for the reply's line alone (a synchronous exchange's);
    // 0: the exchange's whole time covers it.
    int m_replyWait = 0;
};

} // namespace BrevantMail
