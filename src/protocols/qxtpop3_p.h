#pragma once

#include "protocols/qxtpop3.h"

#include <QAbstractSocket>
#include <QQueue>

class SocketConnectWait;

// What the server's capability list told this session, asked once for all its retrievals: it
// does not change while the session lasts.
struct QxtPop3Capabilities
{
    enum State { Unknown, Listed, Refused };
    State state = Unknown;
    bool canResume = false;
};

class QxtPop3Private : public QObject, public QxtPrivate<QxtPop3>
{
    Q_OBJECT

public:
    enum State { Disconnected = 0, Start, Busy, Ready };

    // A server that sends this much without a line end is not speaking POP3.
    static constexpr int kMaxLineLength = 64 * 1024 * 1024;

    QxtPop3Private();

    void enqueue(QxtPop3Reply* reply);
    void send(const QByteArray& data);
    // Bytes from the server, in whatever pieces they arrive: cut into lines and dispatched.
    void receive(const QByteArray& data);
    void receive(const char* data, int size);
    // Called by the login when the server refuses STLS.
    void startTlsRefused(const QByteArray& line);

    bool noStartTls = false;
    State state = Disconnected;
    QByteArray buffer; // a line begun in an earlier read
    QByteArray readBuffer;
    QByteArray username;
    QByteArray password;
    QQueue<QxtPop3Reply*> pending;
    QxtPop3Reply* running = nullptr;
    QSslSocket* socket = nullptr;
    SocketConnectWait* connectWait = nullptr;
    int timeoutLimit = 0;
    QxtPop3Capabilities capabilities;
    // The last refusal ("-ERR ...") the server sent this session, simplified; a command it
    // accepted since clears it.
    QByteArray lastRefusal;

public slots:
    void socketError(QAbstractSocket::SocketError err);
    void disconnected();
    void socketRead();
    void dequeue();
    void terminate(int code);
    void encrypted();
    void authenticated();
    void authenticationFailed(const QByteArray& msg);

private:
    void dispatch(const QByteArray& line);
    void noteRefusal(const QByteArray& line);
    // Dispatches the whole lines at the start of `data`; returns the bytes they took.
    int dispatchLines(const char* data, int size);
    void failReplies();
};
