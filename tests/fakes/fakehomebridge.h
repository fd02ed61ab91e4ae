#pragma once

#include "echoserver.h"
#include "fakepop3server.h"

#include <QObject>

namespace Relay {
class SessionManager;
}

// A home bridge behind a relay: its session manager begins a session on the
// relay and offers the local services "ECHO" and "POP3" on 127.0.0.1.
class FakeHomeBridge : public QObject
{
    Q_OBJECT

public:
    static const QByteArray kServiceEcho;
    static const QByteArray kServicePop3;
    static const QByteArray kServicePmtp;

    explicit FakeHomeBridge(QObject* parent = nullptr);

    bool start();
    void connectToRelay(quint16 port);
    Relay::SessionManager* sessionManager() const { return m_sessionManager; }
    quint64 sessionId() const;
    quint16 echoPort() const { return m_echo.serverPort(); }
    quint16 pop3Port() const { return m_pop3.serverPort(); }
    void addService(const QByteArray& serviceId, quint16 port);
    // Offers "PMTP", the home bridge's own TLS service, presenting this certificate.
    bool startPmtp(const QSslCertificate& certificate, const QSslKey& key);
    quint16 pmtpPort() const { return m_pmtp.serverPort(); }

private:
    EchoServer m_echo;
    FakePop3Server m_pop3;
    EchoServer m_pmtp;
    Relay::SessionManager* m_sessionManager;
};
