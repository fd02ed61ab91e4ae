/*
 * Opens a listening socket whose queue is filled by a connection of its own, and reads kernel
 * state to tell when it is full and how many clients are stuck. start() must succeed before port()
 * and connecting() mean anything. The raw socket is never accepted from, and it stays open with
 * the filler until destruction, which keeps the queue full.
 */
#include "trywait.h"
#include "unansweredlistener.h"

#include <QFile>
#include <QHostAddress>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

UnansweredListener::~UnansweredListener()
{
    // Drops the filler at once, without waiting for an orderly close.
    m_filler.abort();
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

bool UnansweredListener::start()
{
    // The port in the address stays 0, so the kernel picks a free one and getsockname() reads it
    // back.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection not yet accepted.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_filler.connectToHost(QHostAddress::LocalHost, m_port);
    // Full once the kernel has queued the filler (a listener's TCP_INFO counts its queue).
    return TryWait::until([this] { return acceptQueue() >= 1; }, kTryWaitMs);
}

int UnansweredListener::acceptQueue() const
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        // Below the 1 that start() waits for, so a failed query counts as not yet full.
        return -1;
    }
    return int(info.tcpi_unacked);
}

int UnansweredListener::connecting() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // "sl local_address rem_address st ...": addresses as hex "ADDR:PORT", state 02 is SYN_SENT.
    const QByteArray remote = QByteArray::number(uint(m_port), 16).toUpper().rightJustified(4, '0').prepend(':');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Rows are padded with blanks, so they are squeezed before splitting. Matching the remote
        // column leaves out the listener's own row, and the state leaves out the established
        // filler.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(2).endsWith(remote) && fields.at(3) == "02") {
            ++count;
        }
    }
    return count;
}
