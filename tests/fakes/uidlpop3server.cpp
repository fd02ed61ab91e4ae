/*
 * Serves POP3 from a thread of its own, while the owner starts it, changes its mailbox and reads
 * its marks from another thread. The listener and its sockets live in the server's thread, and
 * each connection gets a session that answers line by line from a copy of the mailbox. The mailbox
 * is shared under a mutex, and the marks are atomics that sessions write and the owner reads.
 * Starting and destroying the server block until the server's thread has done its part, so neither
 * may be called from that thread.
 */
#include "uidlpop3server.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

namespace {
// These 22 bytes end with a line break and no line starts with a dot, so RETR can append the
// closing ".\r\n" without escaping anything.
const QByteArray kMessage = "Subject: new\r\n\r\nbody\r\n";
} // namespace

class UidlPop3Listener : public QTcpServer
{
public:
    explicit UidlPop3Listener(UidlPop3Server* server)
        : m_server(server)
    {
    }

protected:
    void incomingConnection(qintptr handle) override;

private:
    UidlPop3Server* m_server;
};

// One connection, in the server's thread.
class UidlPop3Session : public QObject
{
public:
    // The session is a child of its socket and is deleted with it. The mailbox is copied here, so
    // a later setUids() does not change a session under way.
    UidlPop3Session(UidlPop3Server* server, QTcpSocket* socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
        , m_mailbox(server->mailbox())
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_socket->write("+OK ready\r\n");
    }

private:
    void read()
    {
        m_input += m_socket->readAll();
        int from = 0;
        int end;
        // TCP may split or join commands. From "NOOP\r\nST" the first line is answered and "ST"
        // waits in m_input for the rest.
        while ((end = m_input.indexOf('\n', from)) >= 0) {
            answer(m_input.mid(from, end - from).trimmed());
            from = end + 1;
        }
        m_input.remove(0, from);
    }

    void answer(const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0).toUpper();
        // A missing or non-numeric argument gives 0, which is never listed, so "RETR" or "RETR x"
        // ends in the -ERR answer.
        const int number = words.value(1).toInt();
        const bool listed = number >= 1 && number <= m_mailbox.count;
        if (verb == "USER" || verb == "PASS" || verb == "NOOP" || verb == "RSET") {
            m_socket->write("+OK\r\n");
        } else if (verb == "CAPA") {
            m_socket->write("+OK\r\nUIDL\r\nUSER\r\n.\r\n");
        } else if (verb == "STAT") {
            // Three messages give "+OK 3 66". The product is computed in 64 bits so that a large
            // mailbox does not overflow int.
            m_socket->write("+OK " + QByteArray::number(m_mailbox.count) + ' '
                + QByteArray::number(qint64(m_mailbox.count) * kMessage.size()) + "\r\n");
        } else if (verb == "UIDL" && words.value(1).isEmpty()) {
            m_socket->write(m_mailbox.uidlAnswer);
        } else if (verb == "LIST" && listed) {
            m_socket->write("+OK " + QByteArray::number(number) + ' ' + QByteArray::number(kMessage.size()) + "\r\n");
        } else if (verb == "RETR" && listed) {
            // Noted before the reply is written, so the mark stands for the request's arrival and
            // not for the end of the transfer.
            m_server->noteRetr();
            m_socket->write("+OK " + QByteArray::number(kMessage.size()) + " octets\r\n" + kMessage + ".\r\n");
        } else if (verb == "DELE" && listed) {
            m_server->noteDele();
            m_socket->write("+OK deleted\r\n");
        } else if (verb == "QUIT") {
            m_socket->write("+OK bye\r\n");
            m_socket->disconnectFromHost();
        } else {
            m_socket->write("-ERR not here\r\n");
        }
    }

    UidlPop3Server* m_server;
    QTcpSocket* m_socket;
    const UidlPop3Server::Mailbox m_mailbox;
    QByteArray m_input;
};

void UidlPop3Listener::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    new UidlPop3Session(m_server, socket);
}

UidlPop3Server::UidlPop3Server()
{
    // An empty list still builds a complete answer, "+OK\r\n.\r\n", so sessions work before the
    // first real setUids().
    setUids({});
    m_thread.setObjectName(QStringLiteral("UidlPop3Server"));
    m_thread.start();
    // Made without a parent, since Qt does not move an object with a parent to another thread.
    m_listener = new UidlPop3Listener(this);
    m_listener->moveToThread(&m_thread);
}

UidlPop3Server::~UidlPop3Server()
{
    // Its sockets are its children: they go with it, in its thread.
    QMetaObject::invokeMethod(m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool UidlPop3Server::start()
{
    bool ok = false;
    // The call blocks until the listener's thread has run it, which keeps the reference to ok
    // valid and makes m_port readable once start() returns.
    QMetaObject::invokeMethod(
        m_listener,
        [this, &ok] {
            ok = m_listener->listen(QHostAddress::LocalHost, 0);
            m_port = m_listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void UidlPop3Server::setUids(const QList<QByteArray>& uids)
{
    Mailbox mailbox;
    mailbox.count = uids.size();
    QByteArray& answer = mailbox.uidlAnswer;
    answer.reserve(uids.size() * 24 + 16);
    answer += "+OK\r\n";
    for (int i = 0; i < uids.size(); ++i) {
        answer += QByteArray::number(i + 1) + ' ' + uids.at(i) + "\r\n";
    }
    answer += ".\r\n";
    // The answer is built before the lock is taken, so sessions starting meanwhile wait only for
    // the assignment.
    QMutexLocker lock(&m_lock);
    m_mailbox = mailbox;
}

UidlPop3Server::Mailbox UidlPop3Server::mailbox() const
{
    QMutexLocker lock(&m_lock);
    return m_mailbox;
}

void UidlPop3Server::clearMarks()
{
    m_firstRetr = 0;
    m_firstDele = 0;
    m_deles = 0;
}

qint64 UidlPop3Server::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void UidlPop3Server::noteRetr()
{
    qint64 none = 0;
    // Stores the time only while the mark is still 0, so later RETRs keep the first time. A failed
    // exchange overwrites the expected value, hence the local variable.
    m_firstRetr.compare_exchange_strong(none, now());
}

void UidlPop3Server::noteDele()
{
    ++m_deles;
    qint64 none = 0;
    m_firstDele.compare_exchange_strong(none, now());
}
