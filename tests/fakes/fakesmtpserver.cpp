/*
 * Plays the server side of SMTP, with one session object per connection reading and writing the
 * settings and records of the shared FakeSmtpServer. Incoming bytes are cut into lines in read(),
 * and the session's mode decides whether a line is message data, a login step or a command. A
 * command first meets the scripted replies, then the built-in ones. Replies leave through send(),
 * which writes them whole or queues them for the one-byte timer. Settings are looked up when
 * needed, so most can change in mid-session.
 */
#include "fakesmtpserver.h"

#include <QMessageAuthenticationCode>
#include <QSslSocket>
#include <QTimer>

const char* const FakeSmtpServer::kUser = "user@example.org";
const char* const FakeSmtpServer::kPassword = "s3cret pass";

namespace {
// Sent by auth() and hashed again in answer() to check the client's digest, so both have to use
// the same text.
const char* const kChallenge = "<1896.697170952@fake.smtp>";
}

// One client connection: command lines, then data up to the terminator line.
class FakeSmtpSession : public QObject
{
public:
    // The socket is the parent, so the session and its timer end with it.
    FakeSmtpSession(FakeSmtpServer* server, QSslSocket* socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
    {
        connect(socket, &QSslSocket::readyRead, this, [this] { read(); });
        // The server as context: its own destruction closes its sockets after this is cut.
        connect(socket, &QSslSocket::disconnected, server, [server] { ++server->m_closed; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(&m_trickle, &QTimer::timeout, this, [this] { trickle(); });
        QList<QByteArray> greeting = m_server->m_greeting;
        if (greeting.isEmpty()) {
            greeting.append("220 fake.smtp ESMTP");
        }
        for (const QByteArray& line : greeting) {
            // Only the greeting is held back; commands that arrive are still answered.
            if (!m_server->m_greetingWithheld) {
                send(line);
            }
        }
    }

private:
    enum Mode { Commands, AuthPlain, AuthLoginUser, AuthLoginPassword, AuthCram, Data };

    void read()
    {
        const QByteArray data = m_socket->readAll();
        m_server->m_received += data;
        // Keeps the raw bytes, dot-stuffing included, because a resumed transfer feeds them
        // through the line parser again. Plain DATA has no uid and isn't kept.
        if (m_mode == Data && !m_message.rdtrUid.isEmpty()) {
            m_server->m_partial[m_message.rdtrUid] += data;
        }
        m_input += data;
        // Lines are cut from a moving start, and the buffer shortened once: a large message
        // arriving at once costs no copy per line.
        int start = 0;
        int end;
        while ((end = m_input.indexOf("\r\n", start)) >= 0) {
            const QByteArray line = m_input.mid(start, end - start);
            start = end + 2;
            if (m_mode == Data) {
                dataLine(line);
            } else {
                // The buffer is cut before answering because an RDTR command may put earlier bytes
                // at its front. Parsing then restarts at 0 and reads those first.
                m_input.remove(0, start);
                start = 0;
                answer(line);
            }
        }
        // What remains is an unfinished line: after "ab\r\ncd" in Data mode, start is 4 and "cd"
        // waits for more input.
        m_input.remove(0, start);
    }

    void dataLine(const QByteArray& line)
    {
        if (line == ".") {
            m_mode = Commands;
            // A finished transfer leaves nothing to resume, so the same uid starts from zero next
            // time.
            m_server->m_partial.remove(m_message.rdtrUid);
            m_server->m_messages.append(m_message);
            m_message = FakeSmtpServer::Message();
            QByteArray finalReply = m_server->m_finalReply;
            // The message is already in the list, so the third one turns "id=%n" into "id=3".
            finalReply.replace("%n", QByteArray::number(m_server->m_messages.size()));
            send(finalReply.isEmpty() ? QByteArray("250 2.0.0 Ok: queued") : finalReply);
            return;
        }
        // Undoes dot-stuffing by dropping one leading dot: "..x" is stored as ".x".
        m_message.data += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
    }

    // The map is walked in key order, so of two matching prefixes the shorter wins: "RCPT" comes
    // before "RCPT TO:<b". A scripted reply replaces the command's whole effect, so a scripted
    // MAIL FROM records no sender and a scripted DATA doesn't switch to Data mode; setDataReply()
    // is there for that.
    bool scripted(const QByteArray& line)
    {
        for (auto it = m_server->m_replies.constBegin(); it != m_server->m_replies.constEnd(); ++it) {
            if (line.startsWith(it.key())) {
                send(it.value());
                return true;
            }
        }
        return false;
    }

    void answer(const QByteArray& line)
    {
        // In a login step the line is taken as credentials, before any scripted reply is
        // considered.
        switch (m_mode) {
        case AuthPlain: {
            // The decoded text must be an empty first field, the user and the password, separated
            // by NUL bytes.
            const QList<QByteArray> parts = QByteArray::fromBase64(line).split('\0');
            loginAnswer(parts.size() == 3 && parts.at(0).isEmpty() && parts.at(1) == FakeSmtpServer::kUser
                && parts.at(2) == FakeSmtpServer::kPassword);
            return;
        }
        case AuthLoginUser:
            // A wrong user isn't refused here; both values are judged together after the password.
            m_user = QByteArray::fromBase64(line);
            m_mode = AuthLoginPassword;
            send("334 UGFzc3dvcmQ6");
            return;
        case AuthLoginPassword:
            loginAnswer(m_user == FakeSmtpServer::kUser && QByteArray::fromBase64(line) == FakeSmtpServer::kPassword);
            return;
        case AuthCram: {
            // CRAM-MD5 expects the user, a space and the hex HMAC-MD5 of the challenge keyed with
            // the password.
            const QByteArray expected = QByteArray(FakeSmtpServer::kUser) + ' '
                + QMessageAuthenticationCode::hash(kChallenge, FakeSmtpServer::kPassword, QCryptographicHash::Md5)
                      .toHex();
            loginAnswer(QByteArray::fromBase64(line) == expected);
            return;
        }
        case Commands:
        // Not reached in practice, since read() sends lines in Data mode to dataLine().
        case Data:
            break;
        }
        if (scripted(line)) {
            return;
        }
        // The verb is matched in any case, but MAIL FROM: and RCPT TO: only in capitals.
        const QByteArray verb = line.split(' ').value(0).toUpper();
        if (verb == "EHLO") {
            ehlo();
        } else if (verb == "HELO") {
            send(m_server->m_heloRefused ? "502 5.5.1 no" : "250 fake.smtp");
        } else if (verb == "STARTTLS") {
            startTls();
        } else if (verb == "AUTH") {
            auth(line.mid(5).toUpper());
        } else if (line.startsWith("MAIL FROM:")) {
            m_message = FakeSmtpServer::Message();
            m_message.mailFrom = line;
            send("250 2.1.0 Ok");
        } else if (line.startsWith("RCPT TO:")) {
            m_message.recipients.append(line);
            send("250 2.1.5 Ok");
        } else if (verb == "DATA") {
            dataStart(m_server->m_dataReply.isEmpty() ? QByteArray("354 End data with <CR><LF>.<CR><LF>")
                                                      : m_server->m_dataReply);
        } else if (verb == "RDTR") {
            // For "RDTR UID=abc" the match is at 5, so the uid starts at 9 and is "abc".
            const QByteArray uid = line.mid(line.indexOf("UID=") + 4);
            m_message.rdtrUid = uid;
            // What an earlier session of this transfer left is the start of this one.
            const QByteArray partial = m_server->m_partial.value(uid);
            // A count from setHeld() changes only the number announced; the bytes put back below
            // are still those really kept.
            const qint64 held = m_server->m_held.contains(uid) ? m_server->m_held.value(uid) : partial.size();
            dataStart(m_server->m_rdtrReply.isEmpty() ? "358 " + QByteArray::number(held) : m_server->m_rdtrReply);
            // Done only if the transfer was accepted. The kept bytes go ahead of anything already
            // buffered, and read() passes them to dataLine() as if they had just arrived.
            if (m_mode == Data) {
                m_input.prepend(partial);
            }
        } else if (verb == "RSET") {
            m_message = FakeSmtpServer::Message();
            send("250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            send("221 2.0.0 Bye");
            m_socket->disconnectFromHost();
        } else {
            send("502 5.5.2 Error: command not recognized");
        }
    }

    // Only a reply in the 3xx range opens the data phase; after "550 no" the next line is read as
    // a command again.
    void dataStart(const QByteArray& reply)
    {
        send(reply);
        if (reply.startsWith('3')) {
            m_mode = Data;
        }
    }

    void ehlo()
    {
        if (m_server->m_ehloRefused) {
            send("502 5.5.2 Error: command not recognized");
            return;
        }
        QList<QByteArray> lines { "fake.smtp" };
        for (const QByteArray& keyword : m_server->m_extensions) {
            // STARTTLS is no longer offered once the link is encrypted.
            if (!(keyword == "STARTTLS" && m_socket->isEncrypted())) {
                lines.append(keyword);
            }
        }
        for (int i = 0; i < lines.size(); ++i) {
            // A hyphen after the code means more lines follow, and a space marks the last:
            // "250-fake.smtp", then "250 PIPELINING".
            send("250" + QByteArray(i + 1 < lines.size() ? "-" : " ") + lines.at(i));
        }
    }

    void startTls()
    {
        if (m_server->m_tls.certificate.isNull()) {
            send("454 4.7.0 TLS not available");
            return;
        }
        send("220 2.0.0 Ready to start TLS");
        // Pushes the buffered reply out in plain text before the handshake starts.
        m_socket->flush();
        m_socket->setLocalCertificate(m_server->m_tls.certificate);
        m_socket->setPrivateKey(m_server->m_tls.key);
        m_socket->startServerEncryption();
    }

    void auth(const QByteArray& method)
    {
        if (method == "PLAIN") {
            m_mode = AuthPlain;
            send("334 ");
        } else if (method == "LOGIN") {
            m_mode = AuthLoginUser;
            send("334 VXNlcm5hbWU6");
        } else if (method == "CRAM-MD5") {
            m_mode = AuthCram;
            send("334 " + QByteArray(kChallenge).toBase64());
        } else {
            send("504 5.5.4 Unrecognized authentication type");
        }
    }

    void loginAnswer(bool accepted)
    {
        // Back to commands whether or not the login worked, so a client may try again on the same
        // connection.
        m_mode = Commands;
        send(accepted ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication credentials invalid");
    }

    void send(const QByteArray& line)
    {
        const QByteArray data = line + "\r\n";
        if (!m_server->m_splitWrites) {
            m_socket->write(data);
            return;
        }
        // Later replies join the same queue, so their order is kept. The zero interval fires on
        // each pass of the event loop.
        m_pending += data;
        if (!m_trickle.isActive()) {
            m_trickle.start(0);
        }
    }

    void trickle()
    {
        if (m_pending.isEmpty()) {
            m_trickle.stop();
            return;
        }
        m_socket->write(m_pending.left(1));
        m_socket->flush();
        m_pending.remove(0, 1);
    }

    FakeSmtpServer* m_server;
    QSslSocket* m_socket;
    QByteArray m_input;
    Mode m_mode = Commands;
    QByteArray m_user;
    FakeSmtpServer::Message m_message;
    QByteArray m_pending;
    QTimer m_trickle;
};

FakeSmtpServer::FakeSmtpServer(QObject* parent)
    : QTcpServer(parent)
{ }

// The socket goes straight to its session instead of the pending queue. For implicit TLS the
// identity has to be set before the client connects.
void FakeSmtpServer::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (m_implicitTls) {
        // The greeting written by the session waits for the handshake.
        socket->setLocalCertificate(m_tls.certificate);
        socket->setPrivateKey(m_tls.key);
        socket->startServerEncryption();
    }
    ++m_connections;
    new FakeSmtpSession(this, socket);
}
