#pragma once

#include "testpki.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>

// A scripted SMTP server on 127.0.0.1: a greeting of one or more lines, the
// EHLO keywords it is given (STARTTLS with a test certificate, AUTH CRAM-MD5,
// PLAIN and LOGIN checked against one user, PIPELINING, the service's
// resumable transfer "RDTR UID=<name>" answered "358 <bytes held>" (kept from a transfer cut short), and
// "KEY=" on RCPT), refusals at any stage, a final reply that may carry "id=",
// and replies written one byte at a time. It keeps every byte it receives
// (after STARTTLS, the decrypted ones) and each message's envelope and data.
class FakeSmtpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Message
    {
        QByteArray mailFrom; // the whole command line
        QList<QByteArray> recipients; // the whole RCPT command lines
        QByteArray rdtrUid; // empty after DATA
        QByteArray data; // as received, dot-stuffing undone, without the terminator line
    };

    static const char* const kUser;
    static const char* const kPassword;

    explicit FakeSmtpServer(QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }

    void setGreeting(const QList<QByteArray>& lines) { m_greeting = lines; }
    void setGreetingWithheld(bool withheld) { m_greetingWithheld = withheld; } // accepts, never greets
    // Keywords listed after the first EHLO line, e.g. "AUTH PLAIN LOGIN", "PIPELINING", "RDTR".
    void setExtensions(const QList<QByteArray>& keywords) { m_extensions = keywords; }
    void setEhloRefused(bool refused) { m_ehloRefused = refused; }
    void setHeloRefused(bool refused) { m_heloRefused = refused; }
    // STARTTLS is answered "220" and TLS started with this identity; without one it is refused.
    void setTlsIdentity(const TestPki::Identity& identity) { m_tls = identity; }
    // TLS from the first byte (with the identity above) instead of plain text.
    void setImplicitTls(bool implicit) { m_implicitTls = implicit; }

    // A command line that starts with `prefix` (case-sensitive) is answered with `reply`
    // (without CR LF) instead of the usual answer, e.g. ("RCPT TO:<b@x.org>", "550 no").
    void setReply(const QByteArray& prefix, const QByteArray& reply) { m_replies.insert(prefix, reply); }
    void setDataReply(const QByteArray& reply) { m_dataReply = reply; }
    // "%n" in the final reply stands for the number of messages received so far, this one included.
    void setFinalReply(const QByteArray& reply) { m_finalReply = reply; }
    // "RDTR UID=<uid>" is answered with this line instead of "358 <bytes held>".
    void setRdtrReply(const QByteArray& reply) { m_rdtrReply = reply; }
    // The count that "RDTR UID=<uid>" is answered with; by default, the bytes that earlier sessions
    // cut short inside that transfer delivered, which then begin the message's data.
    void setHeld(const QByteArray& uid, qint64 bytes) { m_held.insert(uid, bytes); }
    void setSplitWrites(bool split) { m_splitWrites = split; }

    QByteArray received() const { return m_received; }
    QList<Message> messages() const { return m_messages; }
    int connectionCount() const { return m_connections; }
    // Connections that have been closed, by either side.
    int closedCount() const { return m_closed; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class FakeSmtpSession;

    QList<QByteArray> m_greeting;
    QList<QByteArray> m_extensions;
    bool m_greetingWithheld = false;
    bool m_ehloRefused = false;
    bool m_heloRefused = false;
    TestPki::Identity m_tls;
    bool m_implicitTls = false;
    QMap<QByteArray, QByteArray> m_replies;
    QByteArray m_dataReply;
    QByteArray m_finalReply;
    QByteArray m_rdtrReply;
    QMap<QByteArray, qint64> m_held;
    QMap<QByteArray, QByteArray> m_partial;
    bool m_splitWrites = false;
    QByteArray m_received;
    QList<Message> m_messages;
    int m_connections = 0;
    int m_closed = 0;
};
