/*
 * Searches for a route to a home bridge by trying queued candidates one at a time. An attempt has
 * two stages: connectToRelay() opens the relay link, then onRelayConnected() runs a TLS probe
 * through a local forward on that link to see the peer's certificate. A match emits found() and
 * leaves the link up; a failure at either stage arms m_nextTimer, whose tick calls tryNext(),
 * until the queue is empty and failed() goes out. m_current holds the candidate being tried and,
 * after found(), the one that worked.
 */
#include "share/relayconnectionhelper.h"

#include "share/new_relay/connectionmanager.h"
#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"

namespace {
Log::Logger l("Relay::RelayConnectionHelper");
// The home bridge's own session on its own relay server.
const quint64 kOwnSessionId = 1;
} // namespace

namespace Relay {

RelayConnectionHelper::RelayConnectionHelper(QObject* parent)
    : QObject(parent)
    , m_connectionManager(new ConnectionManager(this))
{
    // In milliseconds, so the default wait is 30 seconds; setProbeTimeout() replaces it.
    m_sslSocketChecker.setTimeout(kProbeTimeout);
    connect(&m_sslSocketChecker, &QSslSocket::connected, this, &RelayConnectionHelper::onSslSocketConnected,
        Qt::UniqueConnection);
    connect(&m_sslSocketChecker, &QSslSocket::encrypted, this, &RelayConnectionHelper::onSslSocketEncrypted,
        Qt::UniqueConnection);
    connect(&m_sslSocketChecker, &QSslSocket::errorOccurred, this, &RelayConnectionHelper::onSslSocketError,
        Qt::UniqueConnection);
    connect(&m_sslSocketChecker, &QSslSocket::disconnected, this, &RelayConnectionHelper::onSslSocketDisconnected,
        Qt::UniqueConnection);
    // Certificate errors never stop the handshake: the only identity test is the exact comparison.
    connect(&m_sslSocketChecker, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), &m_sslSocketChecker,
        qOverload<>(&QSslSocket::ignoreSslErrors), Qt::UniqueConnection);
    connect(m_connectionManager, &ConnectionManager::connected, this, &RelayConnectionHelper::onRelayConnected,
        Qt::UniqueConnection);
    connect(m_connectionManager, &ConnectionManager::failed, this, &RelayConnectionHelper::onRelayFailedConnecting,
        Qt::UniqueConnection);
    // Signal to signal: the loss of the link is only passed on to the owner, and no other route is
    // tried because of it.
    connect(m_connectionManager, &ConnectionManager::disconnected, this, &RelayConnectionHelper::disconnected,
        Qt::UniqueConnection);
    // Single shot with interval 0 means one tryNext() once control is back in the event loop.
    // Starting it again while it is pending only restarts it, so an error followed by a disconnect
    // of the same probe still uses up one candidate, not two.
    m_nextTimer.setSingleShot(true);
    m_nextTimer.setInterval(0);
    connect(&m_nextTimer, &QTimer::timeout, this, &RelayConnectionHelper::tryNext);
}

RelayConnectionHelper::~RelayConnectionHelper()
{
    l.trace(this) << "~RelayConnectionHelper()";
    m_nextTimer.stop();
    closeProbeQuietly();
    // The manager is a child object and is deleted only in ~QObject, after the members are gone.
    // Cutting its connections here keeps a late signal from reaching slots that use those members.
    disconnect(m_connectionManager, nullptr, this, nullptr);
}

// The routes are taken from this description when findBestConnection() starts, but the certificate
// is read again at each handshake. Replacing the description during a search therefore changes
// what the running probe must present, while the queue keeps the old routes.
void RelayConnectionHelper::setHomeBridgeData(const HomeBridgeData& data)
{
    m_homeBridgeData = data;
}

void RelayConnectionHelper::setExternalIP(const QString& ip)
{
    m_externalIP = ip;
}

QList<RelayConnectionHelper::ConnectionParams> RelayConnectionHelper::candidates(
    const HomeBridgeData& data, const QString& externalIp)
{
    QList<ConnectionParams> list;
    const HBDInfo& info = data.info();
    const HBDServiceSettings& relayServer = data.settings().relayServer;

    // The same external address on both sides is taken as the sign of a shared LAN. With version
    // 2, an addressable bridge and a relay address, the list becomes LAN, Internet, Relay; with
    // version 1 it starts at Internet.
    if (info.externalIP == externalIp && !info.localIP.isEmpty()) {
        l.trace(nullptr) << "We are in same LAN:"
                         << "Local IP: " << info.localIP << "Relay Port:" << relayServer.localPort;
        // A relay server of version 1 cannot serve the LAN route.
        if (relayServer.version > 1) {
            list.append(
                { QHostAddress(info.localIP), kServicePMTP, relayServer.localPort, kOwnSessionId, BrevantMail::kLAN });
        }
    }
    if (info.addressable) {
        l.trace(nullptr) << "Adressable:"
                         << "External IP: " << info.externalIP << "Relay Port:" << relayServer.externalPort;
        list.append({ QHostAddress(info.externalIP), kServicePMTP, relayServer.externalPort, kOwnSessionId,
            BrevantMail::kInternet });
    }
    if (!info.relay2.address.isEmpty()) {
        bool ok = false;
        quint64 sessionId = info.relay2.sessionId.toULongLong(&ok, 10);
        // A session id that is not a plain decimal number, such as "12a", does not drop the relay
        // route: it is still queued, with session 0.
        if (!ok) {
            sessionId = 0;
        }
        l.trace(nullptr) << "Relay:"
                         << "RelayIP:" << info.relay2.address << "Relay Port:" << info.relay2.port
                         << "Session:" << sessionId;
        list.append(
            { QHostAddress(info.relay2.address), kServicePMTP, info.relay2.port, sessionId, BrevantMail::kRelay });
    }
    return list;
}

void RelayConnectionHelper::findBestConnection()
{
    l.trace(this) << "findBestConnection()";
    // Stopped before the queue is refilled, so that a step left over from an earlier search cannot
    // take a candidate from the new one.
    m_nextTimer.stop();
    m_queue.clear();
    for (const ConnectionParams& params : candidates(m_homeBridgeData, m_externalIP)) {
        m_queue.enqueue(params);
    }
    if (m_sslSocketChecker.state() != QAbstractSocket::UnconnectedState) {
        l.error(this) << "m_sslSocketChecker is connected! disconnecting";
        closeProbeQuietly();
    }
    if (m_connectionManager->isConnected()) {
        l.error(this) << "m_connectionManager is connected! disconnecting";
    }
    // Also ends an attempt still under way.
    m_connectionManager->disconnectFromRelay();
    tryNext();
}

void RelayConnectionHelper::tryNext()
{
    if (m_queue.isEmpty()) {
        // m_current is left as it was, so after failed() the accessors still describe the last
        // candidate tried.
        emit failed();
        return;
    }
    m_current = m_queue.dequeue();
    l.trace(this) << "Trying to connect using connection params:"
                  << "address=" << m_current.address << ", port=" << m_current.port
                  << ", sessionId=" << m_current.sessionId;
    m_connectionManager->connectToRelay(m_current.address, m_current.port);
}

void RelayConnectionHelper::scheduleNext()
{
    m_nextTimer.start();
}

// Closes the probe with its signals blocked, since a disconnected signal would run
// onSslSocketDisconnected(), which drops the relay link and schedules another attempt. The earlier
// blocking state is put back instead of plain false, so a caller that had already blocked the
// signals keeps them blocked.
void RelayConnectionHelper::closeProbeQuietly()
{
    const bool blocked = m_sslSocketChecker.blockSignals(true);
    m_sslSocketChecker.close();
    m_sslSocketChecker.stopTimer();
    m_sslSocketChecker.blockSignals(blocked);
}

void RelayConnectionHelper::dropCandidate()
{
    closeProbeQuietly();
    m_connectionManager->disconnectFromRelay();
    scheduleNext();
}

bool RelayConnectionHelper::peerMatchesDescription() const
{
    const QByteArray expected = m_homeBridgeData.info().certificate.toDer();
    // Compares the whole certificate byte for byte in DER form. The empty test is essential: a
    // null certificate encodes to nothing, so a description without one would otherwise match a
    // peer that presented none.
    return !expected.isEmpty() && m_sslSocketChecker.peerCertificate().toDer() == expected;
}

void RelayConnectionHelper::clear()
{
    l.trace(this) << "clear()";
    // Stopped first, or a pending step would dequeue the next candidate after the clear.
    m_nextTimer.stop();
    closeProbeQuietly();
    if (m_connectionManager->isConnected()) {
        l.trace(this) << "disconnecting relay connection manager";
    }
    // Also ends an attempt still under way, so nothing is found after a clear.
    m_connectionManager->disconnectFromRelay();
}

void RelayConnectionHelper::cancel()
{
    l.debug(this) << "cancel()";
    m_nextTimer.stop();
    if (m_sslSocketChecker.state() != QAbstractSocket::UnconnectedState) {
        m_sslSocketChecker.close();
    }
    m_sslSocketChecker.stopTimer();
    m_connectionManager->disconnectFromRelay();
}

void RelayConnectionHelper::onRelayConnected()
{
    l.trace(this) << "Connected to relay using connection params: [type=" << BrevantMail::toString(m_current.type)
                  << ", address=" << m_current.address << ":" << m_current.port << ", sessionId=" << m_current.sessionId
                  << ", serviceId=" << m_current.service << " ];";
    m_probePort = m_connectionManager->addForward(m_current.sessionId, m_current.service);
    l.trace(this) << "m_sslSocketChecker.connectToHostEncrypted to port" << m_probePort;
    m_sslSocketChecker.connectToHostEncrypted(
        QStringLiteral("127.0.0.1"), m_probePort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_sslSocketChecker.startTimer();
}

void RelayConnectionHelper::onRelayFailedConnecting()
{
    l.trace(this) << "onRelayFailedConnecting()";
    closeProbeQuietly();
    scheduleNext();
}

void RelayConnectionHelper::onSslSocketConnected()
{
    l.trace(this) << "onSslSocketConnected";
}

void RelayConnectionHelper::onSslSocketEncrypted()
{
    if (peerMatchesDescription()) {
        l.debug(this) << "Connected to HomeBridge using " << BrevantMail::toString(m_current.type);
        // The probe has done its work and is closed before found(), so a slot that starts a new
        // search from there finds it idle. The relay link stays connected.
        closeProbeQuietly();
        emit found();
        return;
    }
    l.trace(this) << "The peer's certificate is not the home bridge's; trying the next route";
    dropCandidate();
}

void RelayConnectionHelper::onSslSocketError(QAbstractSocket::SocketError error)
{
    l.trace(this) << "onSslSocketError()"
                  << "m_sslSocketChecker=" << &m_sslSocketChecker << "sender=" << sender() << socketError2Str(error)
                  << " with message " << m_sslSocketChecker.errorString();
    dropCandidate();
}

// Reached when the connection ends without closeProbeQuietly(), for example when the peer hangs
// up. The socket is already closed, so only its timer and the relay link are left to stop.
void RelayConnectionHelper::onSslSocketDisconnected()
{
    l.trace(this) << "onSslSocketDisconnected()";
    m_sslSocketChecker.stopTimer();
    m_connectionManager->disconnectFromRelay();
    scheduleNext();
}

} // namespace Relay
