#pragma once

#include <QTcpSocket>

// A port on 127.0.0.1 that never answers a connect: it listens with a backlog of one, filled by a
// connection of its own that it never accepts, so the kernel drops every further connection
// request and a client stays connecting until its own time-out.
class UnansweredListener
{
public:
    UnansweredListener() = default;
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    // False when the port could not be opened or its backlog was not seen full.
    bool start();
    quint16 port() const { return m_port; }
    // The connections to the port still waiting for their connect (SYN sent, no answer), as the
    // kernel lists them in /proc/net/tcp; -1 when it cannot be read.
    int connecting() const;

private:
    int acceptQueue() const;

    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};
