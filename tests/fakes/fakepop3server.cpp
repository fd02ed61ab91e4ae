/*
 * Plays a POP3 server whose mailbox, switches and records live in FakePop3Server and are shared by
 * its connections. Each accepted socket gets a FakePop3Session, which greets, splits the input
 * into lines and answers them one by one. Failure modes are checked before the normal commands.
 * Output goes through send, which writes directly or feeds a timer that releases single bytes.
 * Deletions belong to the session until QUIT applies them to the shared mailbox.
 */
#include "fakepop3server.h"

#include <algorithm>
#include <functional>

#include <QSslSocket>
#include <QTimer>

const char* const FakePop3Server::kGreeting = "+OK FakePop3 ready\r\n";
const char* const FakePop3Server::kResumeCapability = "X-BREVANT-RETR";

// One client connection: reads command lines, answers from the server's script.
class FakePop3Session : public QObject
{
public:
    // The session is the socket's child, so deleting the socket after the disconnect deletes the
    // session too.
    FakePop3Session(FakePop3Server* server, QSslSocket* socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
    {
        connect(socket, &QSslSocket::readyRead, this, [this] { read(); });
        // The server as context: its own destruction closes its sockets after this is cut.
        connect(socket, &QSslSocket::disconnected, server, [server] { ++server->m_closed; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(&m_trickle, &QTimer::timeout, this, [this] { trickle(); });
        send(m_server->m_greeting);
    }

private:
    void read()
    {
        const QByteArray data = m_socket->readAll();
        m_server->m_received += data;
        m_input += data;
        int end;
        // Once silent, the session still records what it receives but leaves further lines
        // unanswered in m_input.
        while (!m_silent && (end = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(end + 1).trimmed();
            m_input.remove(0, end + 1);
            answer(line);
        }
    }

    void answer(const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0).toUpper();
        // Converted here because setSilentFrom keeps the text as given, while setRefusal already
        // stores upper case.
        const QByteArray silentFrom = m_server->m_silentFrom.toUpper();
        // "RETR" matches every RETR, "RETR 3" just that whole line. This test comes first, so
        // silence wins over a refusal of the same command.
        if (!silentFrom.isEmpty() && (verb == silentFrom || line.toUpper() == silentFrom)) {
            m_silent = true;
            return;
        }
        const FakePop3Server::Refusal& refusal = m_server->m_refusal;
        if (!refusal.command.isEmpty() && (verb == refusal.command || line.toUpper() == refusal.command)) {
            send(refusal.reply);
            if (refusal.close) {
                close();
            }
            return;
        }
        // A missing or unreadable argument becomes 0, which exists() rejects because messages
        // count from 1.
        const int number = words.value(1).toInt();
        if (verb == "USER") {
            send("+OK\r\n");
        } else if (verb == "PASS") {
            send(m_server->m_passwordRefused ? "-ERR [AUTH] Authentication failed.\r\n" : "+OK logged in\r\n");
        } else if (verb == "STAT") {
            int count = 0;
            int size = 0;
            for (int i = 1; i <= m_server->m_messages.size(); ++i) {
                if (!m_deleted.contains(i)) {
                    ++count;
                    // Sizes are those of the stored content, without the dots that retrieve adds.
                    size += m_server->m_messages.at(i - 1).content.size();
                }
            }
            send("+OK " + QByteArray::number(count) + ' ' + QByteArray::number(size) + "\r\n");
        } else if (verb == "QUIT") {
            quit();
        } else if (verb == "STLS") {
            startTls();
        } else if (verb == "CAPA") {
            capa();
        } else if (verb == "UIDL" || verb == "LIST") {
            // An argument of 0 stands for the whole mailbox, so a bare LIST gives every remaining
            // message and "LIST 2" a single line.
            listing(verb == "UIDL", words.size() > 1 && !words.at(1).isEmpty() ? number : 0);
        } else if (verb == "RETR") {
            retrieve(number, words.value(2).toInt());
        } else if (verb == "DELE") {
            if (exists(number)) {
                // The message is just marked here; it stays in the list so that the other numbers
                // do not shift during the session.
                m_deleted.insert(number);
                send("+OK deleted\r\n");
            } else {
                send("-ERR no such message\r\n");
            }
        } else if (verb == "RSET") {
            m_deleted.clear();
            send("+OK\r\n");
        } else if (verb == "DELETE" && words.value(1).toUpper() == "OUTBOX") {
            const QByteArray uid = words.value(2);
            if (m_server->m_refusedOutbox.contains(uid)) {
                send("-ERR no such stored copy\r\n");
            } else {
                m_server->m_deletedOutbox.append(uid);
                send("+OK\r\n");
            }
        } else {
            send("-ERR unknown command\r\n");
        }
    }

    bool exists(int number) const
    {
        return number >= 1 && number <= m_server->m_messages.size() && !m_deleted.contains(number);
    }

    void capa()
    {
        if (m_server->m_capaRefused) {
            send("-ERR no capabilities\r\n");
            return;
        }
        QByteArray text = "+OK\r\nTOP\r\nUIDL\r\nUSER\r\n";
        if (!m_server->m_tls.certificate.isNull()) {
            text += "STLS\r\n";
        }
        if (m_server->m_resumable) {
            text += QByteArray(FakePop3Server::kResumeCapability) + "\r\n";
        }
        send(text + ".\r\n");
    }

    void listing(bool uidl, int only)
    {
        if (only > 0) {
            if (!exists(only)) {
                send("-ERR no such message\r\n");
            } else {
                send("+OK " + entry(uidl, only) + "\r\n");
            }
            return;
        }
        QByteArray text = "+OK\r\n";
        for (int i = 1; i <= m_server->m_messages.size(); ++i) {
            if (exists(i)) {
                text += entry(uidl, i) + "\r\n";
            }
        }
        send(text + ".\r\n");
    }

    QByteArray entry(bool uidl, int number) const
    {
        const FakePop3Server::Message& message = m_server->m_messages.at(number - 1);
        return QByteArray::number(number) + ' ' + (uidl ? message.uid : QByteArray::number(message.content.size()));
    }

    void retrieve(int number, int offset)
    {
        if (!exists(number) || m_server->m_refusedRetr.contains(number)) {
            send("-ERR no such message\r\n");
            return;
        }
        // A missing offset is 0 and gives the whole message. For 10 bytes and offset 4 the answer
        // announces 6 octets, counted before dots are added.
        const QByteArray content = m_server->m_messages.at(number - 1).content.mid(offset);
        QByteArray text = "+OK " + QByteArray::number(content.size()) + " octets\r\n";
        int start = 0;
        while (start < content.size()) {
            int end = content.indexOf('\n', start);
            end = end < 0 ? content.size() : end + 1;
            // A line that begins with a dot gets a second one, so it can't be taken for the end
            // mark: "a\n.b" goes out as "a\n..b". The first byte after an offset counts as a line
            // start too.
            if (content.at(start) == '.') {
                text += '.';
            }
            text += content.mid(start, end - start);
            start = end;
        }
        // The closing dot must stand on a line of its own, so content without a final line break
        // gets one.
        if (!content.isEmpty() && !content.endsWith('\n')) {
            text += "\r\n";
        }
        text += ".\r\n";
        // The limit counts from the start of the answer, status line included. 0 closes without
        // sending any of it, and a negative value turns the mode off.
        if (m_server->m_dropInRetr >= 0) {
            send(text.left(m_server->m_dropInRetr));
            close();
            return;
        }
        send(text);
    }

    void startTls()
    {
        if (m_server->m_tls.certificate.isNull()) {
            send("-ERR STLS not available\r\n");
            return;
        }
        send("+OK Begin TLS negotiation\r\n");
        // What send wrote to the socket has to leave as plain text before encryption starts,
        // because the client waits for it to begin its handshake.
        m_socket->flush();
        m_socket->setLocalCertificate(m_server->m_tls.certificate);
        m_socket->setPrivateKey(m_server->m_tls.key);
        m_socket->startServerEncryption();
    }

    void quit()
    {
        // Deletions take effect when the session ends with QUIT.
        QList<int> gone = m_deleted.values();
        // Highest number first: with 1 and 3 marked, removing 1 first would move message 3 to
        // place 2. A connection that ends without QUIT skips this and leaves the mailbox as it
        // was.
        std::sort(gone.begin(), gone.end(), std::greater<int>());
        for (int number : gone) {
            m_server->m_messages.removeAt(number - 1);
        }
        m_deleted.clear();
        send("+OK bye\r\n");
        close();
    }

    void send(const QByteArray& data)
    {
        if (!m_server->m_splitWrites) {
            m_socket->write(data);
            return;
        }
        m_pending += data;
        if (!m_trickle.isActive()) {
            // An interval of 0 fires on each pass of the event loop, so the bytes leave one at a
            // time without blocking the test.
            m_trickle.start(0);
        }
    }

    void trickle()
    {
        if (m_pending.isEmpty()) {
            m_trickle.stop();
            // A close asked for while bytes were still queued is carried out here, after the last
            // of them.
            if (m_closing) {
                m_socket->disconnectFromHost();
            }
            return;
        }
        m_socket->write(m_pending.left(1));
        // Flushing each time keeps the socket's own buffer from gathering the bytes into one
        // write.
        m_socket->flush();
        m_pending.remove(0, 1);
    }

    void close()
    {
        m_closing = true;
        // While the timer runs, the disconnect is left to trickle, or the queued rest of the
        // answer would be lost.
        if (!m_trickle.isActive()) {
            m_socket->disconnectFromHost();
        }
    }

    FakePop3Server* m_server;
    QSslSocket* m_socket;
    QByteArray m_input;
    // Message numbers marked by DELE in this session, cleared by RSET and QUIT.
    QSet<int> m_deleted;
    bool m_silent = false;
    bool m_closing = false;
    QByteArray m_pending;
    QTimer m_trickle;
};

FakePop3Server::FakePop3Server(QObject* parent)
    : QTcpServer(parent)
    , m_greeting(kGreeting)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = qobject_cast<QSslSocket*>(nextPendingConnection())) {
            ++m_connections;
            new FakePop3Session(this, socket);
        }
    });
}

void FakePop3Server::dropConnections()
{
    for (QSslSocket* socket : findChildren<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        // abort drops unsent data. Its disconnected signal schedules deletion for later, so the
        // pointers in this list stay valid during the loop.
        socket->abort();
    }
}

void FakePop3Server::incomingConnection(qintptr handle)
{
    // Plain connections get a QSslSocket as well, since STLS may switch them to TLS later and the
    // newConnection handler casts to that type.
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
    addPendingConnection(socket);
}

void FakePop3Server::addMessage(const QByteArray& uid, const QByteArray& content)
{
    m_messages.append({ uid, content });
}

QList<QByteArray> FakePop3Server::uids() const
{
    QList<QByteArray> list;
    for (const Message& message : m_messages) {
        list.append(message.uid);
    }
    return list;
}
