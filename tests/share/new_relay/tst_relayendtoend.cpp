/*
 * Sends bytes from plain TCP clients through a forwarded local port, over a relay link to a fake
 * relay and home bridge, and checks that the echo comes back unchanged. In the first test a
 * counting proxy sits on both links to the relay, so the stop-and-wait rule is checked on the wire
 * as well as the payload. The bridge must be connected before the forward is added, because the
 * forward names the bridge's session id.
 */
#include "share/new_relay/connectionmanager.h"
#include "share/new_relay/sessionmanager.h"
#include "share/new_relay/v2parser.h"
#include "trywait.h"

#include "fakehomebridge.h"
#include "fakerelayserver.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace Relay;

namespace {

// A TCP proxy in front of a relay that reads the protocol in both
// directions and counts DATA not yet answered by TRANS, per direction
// and connection id.
class RelayTap : public QObject
{
public:
    explicit RelayTap(quint16 target)
        : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* inner = m_server.nextPendingConnection();
            auto* outer = new QTcpSocket(this);
            // state[0] tracks what the inner socket sends and state[1] what the outer one sends;
            // the two readyRead handlers pass them in opposite order. The array is on the heap
            // because the lambdas outlast this handler, and it is freed when the inner socket is
            // destroyed.
            auto* state = new Direction[2];
            connect(inner, &QObject::destroyed, [state] { delete[] state; });
            connect(inner, &QTcpSocket::readyRead, this, [=] { pass(inner, outer, state[0], state[1]); });
            connect(outer, &QTcpSocket::readyRead, this, [=] { pass(outer, inner, state[1], state[0]); });
            connect(inner, &QTcpSocket::disconnected, outer, &QTcpSocket::disconnectFromHost);
            connect(outer, &QTcpSocket::disconnected, inner, &QTcpSocket::disconnectFromHost);
            // A proxy must not add Nagle's delay to the stop-and-wait exchange it watches.
            inner->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(outer, &QTcpSocket::connected, outer,
                [outer] { outer->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
            outer->connectToHost(QHostAddress::LocalHost, m_target);
            // Bytes from the inner side wait in its buffer until the outer side is up.
            connect(outer, &QTcpSocket::connected, this, [=] { pass(inner, outer, state[0], state[1]); });
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    int maxOutstanding = 0;
    int dataCount = 0;
    int refusals = 0;
    int errors = 0;

private:
    struct Direction
    {
        V2::ProtocolParser parser;
        QHash<quint64, int> outstanding; // DATA sent this way, not yet answered
    };

    void pass(QTcpSocket* from, QTcpSocket* to, Direction& forward, Direction& backward)
    {
        // Returning before readAll() leaves the bytes in the source socket's buffer. No new
        // readyRead comes for bytes already there, so the handler for the outer socket's connected
        // signal calls this again to flush them.
        if (to->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        const QByteArray bytes = from->readAll();
        to->write(bytes);
        // A read can end in the middle of a command, so the parser lives as long as its direction
        // and the loop takes out just the complete commands.
        forward.parser.feed(bytes);
        QVERIFY(!forward.parser.error());
        while (forward.parser.hasCommands()) {
            const V2::Command command = forward.parser.popCommand();
            if (command.type() == V2::DATA) {
                ++dataCount;
                // operator[] starts an unseen id at 0, so a first DATA counts 1. A second DATA on
                // that id before its TRANS would count 2 and stay recorded in maxOutstanding.
                const int count = ++forward.outstanding[command.arg<quint64>(0)];
                maxOutstanding = qMax(maxOutstanding, count);
            } else if (command.type() == V2::TRANS) {
                // TRANS travels against the DATA it answers, so it lowers the other direction's
                // count: DATA 1 from the inner side raises state[0] to 1, and TRANS 1 from the
                // outer side, read with state[1] as forward, brings state[0] back to 0.
                --backward.outstanding[command.arg<quint64>(0)];
                refusals += command.arg<bool>(1) ? 0 : 1;
            } else if (command.type() == V2::ERROR || command.type() == V2::FAIL) {
                ++errors;
            }
        }
    }

    quint16 m_target;
    QTcpServer m_server;
};

} // namespace

class TestRelayEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Forward port -> relay link -> relay server -> home bridge -> echo service and back.
    void echoThroughRelay()
    {
        FakeRelayServer relay;
        QVERIFY(relay.start());
        RelayTap clientTap(relay.port());
        RelayTap bridgeTap(relay.port());
        FakeHomeBridge bridge;
        QVERIFY(bridge.start());
        QSignalSpy bridgeUp(bridge.sessionManager(), &SessionManager::connected);
        bridge.connectToRelay(bridgeTap.port());
        QVERIFY(bridgeUp.wait(kTryWaitMs));

        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), clientTap.port());
        QVERIFY(connected.wait(kTryWaitMs));
        const quint16 port = manager.addForward(bridge.sessionId(), FakeHomeBridge::kServiceEcho);
        QVERIFY(port != 0);

        QByteArray sent(5 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run. 5242880 bytes are filled as 1310720
        // 32-bit values with no remainder, so no uninitialized byte is left.
        QRandomGenerator random(12);
        random.fillRange(reinterpret_cast<quint32*>(sent.data()), sent.size() / 4);

        QTcpSocket client;
        QByteArray received;
        connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write(sent);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 120000);
        QVERIFY(received == sent);

        for (RelayTap* tap : { &clientTap, &bridgeTap }) {
            // 0 would mean that the tap saw no DATA, and 2 that a sender did not wait for TRANS.
            QCOMPARE(tap->maxOutstanding, 1);
            // The payload crosses each tap twice, out and back: 2 * 5242880 / 32768 = 320, the
            // least number of DATA commands if none carries more than 0x8000 bytes.
            QVERIFY(tap->dataCount >= 2 * sent.size() / 0x8000);
            QCOMPARE(tap->refusals, 0);
            QCOMPARE(tap->errors, 0);
        }
        QCOMPARE(bridge.sessionManager()->isReady(), true);
    }

    // Several local connections share one link without mixing their bytes.
    void parallelConnections()
    {
        FakeRelayServer relay;
        QVERIFY(relay.start());
        FakeHomeBridge bridge;
        QVERIFY(bridge.start());
        QSignalSpy bridgeUp(bridge.sessionManager(), &SessionManager::connected);
        bridge.connectToRelay(relay.port());
        QVERIFY(bridgeUp.wait(kTryWaitMs));
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.port());
        QVERIFY(connected.wait(kTryWaitMs));
        const quint16 port = manager.addForward(bridge.sessionId(), FakeHomeBridge::kServiceEcho);

        constexpr int kClients = 4;
        QTcpSocket clients[kClients];
        QByteArray sent[kClients];
        QByteArray received[kClients];
        for (int i = 0; i < kClients; ++i) {
            // Sizes run from 200000 to 203000 and fill letters from 'a' to 'd', so a byte given to
            // the wrong client shows in the content and a lost one in the size.
            sent[i] = QByteArray(200000 + i * 1000, char('a' + i));
            // i is captured by value because the loop changes it before the slot runs.
            connect(&clients[i], &QTcpSocket::readyRead, [&, i] { received[i] += clients[i].readAll(); });
            clients[i].connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(clients[i].waitForConnected(5000));
            clients[i].write(sent[i]);
        }
        for (int i = 0; i < kClients; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(received[i].size(), sent[i].size(), 60000);
            QVERIFY(received[i] == sent[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestRelayEndToEnd)
#include "tst_relayendtoend.moc"
