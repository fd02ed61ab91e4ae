/*
 * Runs the local servers a bridge would offer and registers each one's port with a session manager
 * under a service name. The servers must listen before they are registered, since their ports are
 * chosen at that moment. connectToRelay then opens the way for a relay to reach them.
 */
#include "fakehomebridge.h"

#include "share/new_relay/sessionmanager.h"

const QByteArray FakeHomeBridge::kServiceEcho = QByteArrayLiteral("ECHO");
const QByteArray FakeHomeBridge::kServicePop3 = QByteArrayLiteral("POP3");
const QByteArray FakeHomeBridge::kServicePmtp = QByteArrayLiteral("PMTP");

FakeHomeBridge::FakeHomeBridge(QObject* parent)
    : QObject(parent)
    , m_sessionManager(new Relay::SessionManager(this))
{ }

bool FakeHomeBridge::start()
{
    if (!m_echo.start() || !m_pop3.start()) {
        return false;
    }
    addService(kServiceEcho, m_echo.serverPort());
    addService(kServicePop3, m_pop3.serverPort());
    return true;
}

void FakeHomeBridge::addService(const QByteArray& serviceId, quint16 port)
{
    m_sessionManager->addLocalForward(serviceId, port);
    m_sessionManager->addLocalForwardConnectionType(serviceId, 1);
}

bool FakeHomeBridge::startPmtp(const QSslCertificate& certificate, const QSslKey& key)
{
    m_pmtp.setTls(certificate, key);
    // A second call keeps the port already in use and changes the certificate for connections
    // accepted from then on.
    if (!m_pmtp.isListening() && !m_pmtp.start()) {
        return false;
    }
    addService(kServicePmtp, m_pmtp.serverPort());
    return true;
}

void FakeHomeBridge::connectToRelay(quint16 port)
{
    m_sessionManager->connectToRelay(QHostAddress(QHostAddress::LocalHost), port);
}

quint64 FakeHomeBridge::sessionId() const
{
    return m_sessionManager->sessionId();
}
