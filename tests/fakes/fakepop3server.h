#pragma once

#include "testpki.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QTcpServer>

// A scripted POP3 server on 127.0.0.1: a greeting and one-line answers to
// USER, PASS, STAT and QUIT (enough to see a mail session pass through a
// relay), a mailbox for UIDL, LIST, RETR, DELE and RSET, the service's
// extensions (RETR with an offset when CAPA lists X-BREVANT-RETR, and
// DELETE OUTBOX), STLS with a test certificate, and failure modes. It keeps
// every byte it receives.
class FakePop3Server : public QTcpServer
{
    Q_OBJECT

public:
    static const char* const kGreeting;
    static const char* const kResumeCapability;

    explicit FakePop3Server(QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }

    // Mailbox: messages are numbered from 1 in the order added; the content
    // is kept as given and byte-stuffed on the way out.
    void addMessage(const QByteArray& uid, const QByteArray& content);
    // Message `number` goes, as when another client deletes it between sessions.
    void removeMessage(int number) { m_messages.removeAt(number - 1); }
    QList<QByteArray> uids() const;

    void setResumable(bool resumable) { m_resumable = resumable; }
    void setCapaRefused(bool refused) { m_capaRefused = refused; }
    // STLS is accepted with this identity; without one it is refused.
    void setTlsIdentity(const TestPki::Identity& identity) { m_tls = identity; }
    // TLS from the first byte (with the identity above) instead of plain text.
    void setImplicitTls(bool implicit) { m_implicitTls = implicit; }
    void setPasswordRefused(bool refused) { m_passwordRefused = refused; }
    void refuseRetr(int number) { m_refusedRetr.insert(number); }
    void refuseDeleteOutbox(const QByteArray& uid) { m_refusedOutbox.insert(uid); }

    // Failure modes.
    void setGreeting(const QByteArray& greeting) { m_greeting = greeting; } // empty: no greeting
    // No answer from that command on: a verb, or a whole command such as "RETR 3".
    void setSilentFrom(const QByteArray& command) { m_silentFrom = command; }
    void setDropInRetr(int bytes) { m_dropInRetr = bytes; } // close after that much of a RETR answer
    void setSplitWrites(bool split) { m_splitWrites = split; } // every byte written on its own
    // Answers that command (a verb, or a whole command such as "RETR 3") with `reply` instead,
    // and with `close` then closes the connection, as a server that goes away says why first.
    void setRefusal(const QByteArray& command, const QByteArray& reply, bool close)
    {
        m_refusal = { command.toUpper(), reply, close };
    }
    // Closes every open session at once, as a server that goes away mid-session.
    void dropConnections();

    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    QList<QByteArray> deletedOutbox() const { return m_deletedOutbox; }
    int connectionCount() const { return m_connections; }
    // Connections that have been closed, by either side.
    int closedCount() const { return m_closed; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class FakePop3Session;

    struct Message
    {
        QByteArray uid;
        QByteArray content;
    };

    QList<Message> m_messages;
    bool m_resumable = false;
    bool m_capaRefused = false;
    TestPki::Identity m_tls;
    bool m_implicitTls = false;
    bool m_passwordRefused = false;
    QSet<int> m_refusedRetr;
    QSet<QByteArray> m_refusedOutbox;
    QByteArray m_greeting;
    QByteArray m_silentFrom;
    struct Refusal
    {
        QByteArray command;
        QByteArray reply;
        bool close = false;
    } m_refusal;
    int m_dropInRetr = -1;
    bool m_splitWrites = false;
    QByteArray m_received;
    QList<QByteArray> m_deletedOutbox;
    int m_connections = 0;
    int m_closed = 0;
};
