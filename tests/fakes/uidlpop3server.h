#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>

class UidlPop3Listener;

// A POP3 server on 127.0.0.1 for mailboxes of hundreds of thousands of messages, answering from a
// thread of its own, so that a client in the calling thread, or in another process, is measured
// alone: its UIDL answer is made once per mailbox, not per session. USER and PASS are accepted as
// they come; CAPA, STAT, LIST of one message, NOOP and RSET are answered; RETR of any listed
// message sends one short message; DELE is accepted and not carried out, so that every session
// finds the same mailbox. It notes when the first RETR and the first DELE arrived since the last
// clearMarks() (nanoseconds of the steady clock, which is CLOCK_MONOTONIC, as Python's
// time.monotonic_ns()), and how many DELE came.
class UidlPop3Server
{
public:
    UidlPop3Server();
    ~UidlPop3Server();
    UidlPop3Server(const UidlPop3Server&) = delete;
    UidlPop3Server& operator=(const UidlPop3Server&) = delete;

    bool start();
    quint16 port() const { return m_port; }

    // The mailbox: message n (from 1) has the n-th id. Takes effect for the next session.
    void setUids(const QList<QByteArray>& uids);

    void clearMarks();
    qint64 firstRetr() const { return m_firstRetr; }
    qint64 firstDele() const { return m_firstDele; }
    int deleCount() const { return m_deles; }

    static qint64 now();

private:
    friend class UidlPop3Session;

    // The mailbox as the sessions see it.
    struct Mailbox
    {
        QByteArray uidlAnswer;
        int count = 0;
    };
    Mailbox mailbox() const;
    void noteRetr();
    void noteDele();

    QThread m_thread;
    UidlPop3Listener* m_listener = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_lock;
    Mailbox m_mailbox;
    std::atomic<qint64> m_firstRetr { 0 };
    std::atomic<qint64> m_firstDele { 0 };
    std::atomic<int> m_deles { 0 };
};
