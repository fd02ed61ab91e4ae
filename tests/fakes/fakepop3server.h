#pragma once

#include <QTcpServer>

// A POP3-like line service: a greeting and one-line answers to USER, PASS,
// STAT and QUIT. Enough to see a mail session pass through a relay.
class FakePop3Server : public QTcpServer
{
    Q_OBJECT

public:
    static const char* const kGreeting;

    explicit FakePop3Server(QObject* parent = nullptr);

    bool start() { return listen(QHostAddress::LocalHost, 0); }
};
