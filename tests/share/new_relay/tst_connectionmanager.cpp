/*
 * Tests ConnectionManager, the client end of a relay link: it shakes hands with a relay, listens
 * on local forward ports and carries each local connection to a service of a session. Many tests
 * use FakeRelayServer, some with FakeHomeBridge as the far session, and both are rebuilt for each
 * test. OddRelay covers failed handshakes, and ScriptedRelay records the commands that the manager
 * sends. Sockets here work from the test's own thread, so waits for replies use signal spies or
 * QTRY macros, which keep the event loop turning.
 */
#include "share/new_relay/connectionmanager.h"
#include "share/new_relay/sessionmanager.h"
#include "share/new_relay/v2parser.h"
#include "trywait.h"

#include "fakehomebridge.h"
#include "fakerelayserver.h"
#include "loopbackpair.h"

#include <QSignalSpy>
#include <QtTest>

using Relay::ConnectionManager;

namespace {

// Opens a TCP connection to a forward port and talks line by line.
struct LocalClient
{
    explicit LocalClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }

    // Returns one line with its line ending. If time runs out it returns whatever has arrived,
    // possibly nothing, so the caller's comparison fails instead of hanging.
    QByteArray readLine()
    {
        if (!socket.canReadLine()) {
            QSignalSpy ready(&socket, &QTcpSocket::readyRead);
            // One readyRead may bring only part of a line, so it waits again until the line is
            // complete or a wait passes without new data.
            while (!socket.canReadLine() && ready.wait(kTryWaitMs)) { }
        }
        return socket.readLine();
    }

    bool waitClosed()
    {
        // A socket that has already closed emits no further disconnected(), so waiting for the
        // signal would only time out.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        QSignalSpy gone(&socket, &QTcpSocket::disconnected);
        // The second look at the state covers a connection that ended without the signal, such as
        // one that was never established.
        return gone.wait(kTryWaitMs) || socket.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket socket;
};

// A server that accepts TCP and then does something other than the protocol.
struct OddRelay
{
    // Silent matches neither branch of the handler: the connection is accepted and then left
    // without an answer.
    enum Behaviour { Silent, ClosesAtOnce, RefusesHandshake };

    explicit OddRelay(Behaviour behaviour)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, behaviour] {
            QTcpSocket* socket = server.nextPendingConnection();
            if (behaviour == ClosesAtOnce) {
                socket->close();
            } else if (behaviour == RefusesHandshake) {
                QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
                    socket->readAll();
                    // Whatever the client sends, it gets this line in place of the OK that
                    // completes a handshake.
                    socket->write("CLOSED: 1\n");
                });
            }
        });
    }

    QTcpServer server;
};

// A relay played by the test: it answers the handshake, records the keywords
// of the commands it reads and sends whatever the test gives it.
struct ScriptedRelay
{
    ScriptedRelay()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] {
                // The parser outlives single reads, so a command split over two of them is still
                // recognised, and the loop takes out several that arrive together.
                parser.feed(socket->readAll());
                while (parser.hasCommands()) {
                    const Relay::V2::CommandType type = parser.popCommand().type();
                    received << Relay::V2::Command::toStr(type);
                    // HELLO is the only command that gets an answer. The others are just recorded,
                    // so a test can compare the whole exchange with an exact list.
                    if (type == Relay::V2::HELLO) {
                        socket->write("OK\n");
                    }
                }
            });
        });
    }

    QTcpServer server;
    // The latest accepted connection, null until a client arrives. Tests that write to it first
    // wait for connected(), which needs the OK sent through this socket.
    QTcpSocket* socket = nullptr;
    Relay::V2::ProtocolParser parser;
    QByteArrayList received;
};

} // namespace

class TestConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_relay.reset(new FakeRelayServer);
        QVERIFY(m_relay->start());
        // The bridge is started but not linked to the relay; tests that need its session call
        // connectToRelay on it.
        m_bridge.reset(new FakeHomeBridge);
        QVERIFY(m_bridge->start());
    }

    void cleanup()
    {
        // The bridge goes first, while the relay it may be linked to still exists.
        m_bridge.reset();
        m_relay.reset();
    }

    // Forward ports can be requested without a link. The pair of session and service identifies
    // one: asking for 5 and POP3 twice gives the same port, while 5 with SMTP and 6 with POP3 each
    // get their own.
    void forwardsPerEndpoint()
    {
        ConnectionManager manager;
        const quint16 pop3 = manager.addForward(5, "POP3");
        QVERIFY(pop3 != 0);
        QCOMPARE(manager.addForward(5, "POP3"), pop3);
        const quint16 smtp = manager.addForward(5, "SMTP");
        const quint16 otherSession = manager.addForward(6, "POP3");
        QVERIFY(smtp != 0 && otherSession != 0);
        QVERIFY(smtp != pop3 && otherSession != pop3 && smtp != otherSession);
    }

    // Before the link is ready a local connection is accepted and then ended.
    void localConnectionBeforeReadyIsDropped()
    {
        ConnectionManager manager;
        LocalClient client(manager.addForward(1, FakeHomeBridge::kServiceEcho));
        QVERIFY(client.socket.waitForConnected(5000));
        QVERIFY(client.waitClosed());
        QVERIFY(!manager.isConnected());
    }

    void watchWhileNotReadyOnlyWarns()
    {
        ConnectionManager manager;
        manager.watch(3);
        QVERIFY(!manager.isConnected());
    }

    void connectsAndReachesLocalService()
    {
        // A service added to the relay itself is reached through session 1, so this test needs no
        // link from the home bridge.
        m_relay->addLocalService(FakeHomeBridge::kServicePop3, m_bridge->pop3Port());
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));
        QVERIFY(manager.isConnected());

        LocalClient client(manager.addForward(1, FakeHomeBridge::kServicePop3));
        // The greeting arrives before the client has sent anything, so connecting to the forward
        // port is enough to open the far side.
        QCOMPARE(client.readLine(), QByteArray(FakePop3Server::kGreeting));
        client.socket.write("USER someone\r\n");
        QCOMPARE(client.readLine(), QByteArray("+OK\r\n"));
        client.socket.write("QUIT\r\n");
        QCOMPARE(client.readLine(), QByteArray("+OK bye\r\n"));
        // After QUIT the service ends its connection, and that close has to travel back to the
        // local socket.
        QVERIFY(client.waitClosed());
    }

    void reachesHomeBridgeSession()
    {
        QSignalSpy bridgeUp(m_bridge->sessionManager(), &Relay::SessionManager::connected);
        m_bridge->connectToRelay(m_relay->port());
        QVERIFY(bridgeUp.wait(kTryWaitMs));
        const quint64 session = m_bridge->sessionId();
        // Session 1 is the relay's own, so the first bridge to link up gets 2.
        QCOMPARE(session, quint64(2));

        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QStringLiteral("127.0.0.1"), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));
        LocalClient client(manager.addForward(session, FakeHomeBridge::kServicePop3));
        QCOMPARE(client.readLine(), QByteArray(FakePop3Server::kGreeting));
        client.socket.write("STAT\r\n");
        QCOMPARE(client.readLine(), QByteArray("+OK 0 0\r\n"));

        // The watched session ends when the home bridge leaves.
        QSignalSpy sessionClosed(&manager, &ConnectionManager::sessionClosed);
        // The watch has to be in place before the bridge leaves, as it is what makes the manager
        // report the end of this session.
        manager.watch(session);
        m_bridge->sessionManager()->close();
        QVERIFY(sessionClosed.wait(kTryWaitMs));
        QCOMPARE(sessionClosed.at(0).at(0).value<quint64>(), session);
        // Connections already forwarded to the session end with it, not only the watch.
        QVERIFY(client.waitClosed());
    }

    void unknownTargetsEndTheLocalConnection_data()
    {
        QTest::addColumn<quint64>("session");
        QTest::addColumn<QByteArray>("service");
        // The first row asks an unknown session for a service that session 1 does have; the second
        // asks the existing session 1 for a service it lacks.
        QTest::newRow("no such session") << quint64(99) << QByteArray("POP3");
        QTest::newRow("no such service") << quint64(1) << QByteArray("SMTP");
    }

    void unknownTargetsEndTheLocalConnection()
    {
        QFETCH(quint64, session);
        QFETCH(QByteArray, service);
        m_relay->addLocalService(FakeHomeBridge::kServicePop3, m_bridge->pop3Port());
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));
        LocalClient client(manager.addForward(session, service));
        // The forward port accepts the connection before the target is known to be missing, so the
        // refusal shows up as a close and not as a failed connect.
        QVERIFY(client.socket.waitForConnected(5000));
        QVERIFY(client.waitClosed());
        // A bad target costs only that one local connection; the link to the relay stays up.
        QVERIFY(manager.isConnected());
    }

    void refusedAddressFails()
    {
        const quint16 port = closedLocalPort();
        QVERIFY(port != 0);
        ConnectionManager manager;
        QSignalSpy failed(&manager, &ConnectionManager::failed);
        QSignalSpy disconnected(&manager, &ConnectionManager::disconnected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(failed.wait(kTryWaitMs));
        QCOMPARE(failed.count(), 1);
        // A link that never became ready reports failed() alone; disconnected() is for links that
        // were up.
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(!manager.isConnected());
    }

    // However the relay lets the handshake down, the attempt ends in one failed().
    void handshakeNeverCompletes_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("silent") << int(OddRelay::Silent);
        QTest::newRow("closes at once") << int(OddRelay::ClosesAtOnce);
        QTest::newRow("refuses handshake") << int(OddRelay::RefusesHandshake);
    }

    void handshakeNeverCompletes()
    {
        QFETCH(int, behaviour);
        OddRelay relay { OddRelay::Behaviour(behaviour) };
        ConnectionManager manager;
        QCOMPARE(manager.handshakeTimeout(), 30000);
        // Shortened so that the row with the silent relay does not sit through the default
        // timeout. The other two rows fail through the relay's own action.
        manager.setHandshakeTimeout(200);
        QSignalSpy failed(&manager, &ConnectionManager::failed);
        QSignalSpy disconnected(&manager, &ConnectionManager::disconnected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.server.serverPort());
        QVERIFY(failed.wait(kTryWaitMs));
        // One more pass through the event loop gives a duplicate failed() or a late disconnected()
        // the chance to show before they are counted.
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(!manager.isConnected());
    }

    void disconnectFromRelay()
    {
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        QSignalSpy disconnected(&manager, &ConnectionManager::disconnected);
        QSignalSpy failed(&manager, &ConnectionManager::failed);

        // Given up during the handshake: no signal at all.
        OddRelay silent(OddRelay::Silent);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), silent.server.serverPort());
        // Makes sure that the TCP connection exists, so what is given up is an attempt waiting for
        // its handshake.
        QVERIFY(silent.server.waitForNewConnection(5000));
        manager.disconnectFromRelay();

        // A new attempt on the same manager replaces any old one.
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), silent.server.serverPort());
        // Called while the attempt at the silent relay is still pending. That attempt must vanish
        // without failed() or disconnected(), and only the new one reports back.
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(disconnected.count(), 0);

        manager.disconnectFromRelay();
        // The signal comes during the call itself, so it is checked without waiting. The relay
        // notices the closed link later, which is why linkCount() is polled below.
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!manager.isConnected());
        QTRY_COMPARE(m_relay->linkCount(), 0);
    }

    void relayDrops()
    {
        QSignalSpy bridgeUp(m_bridge->sessionManager(), &Relay::SessionManager::connected);
        m_bridge->connectToRelay(m_relay->port());
        QVERIFY(bridgeUp.wait(kTryWaitMs));

        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        QSignalSpy disconnected(&manager, &ConnectionManager::disconnected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));
        const quint64 session = m_bridge->sessionId();
        // This port never gets a client, so the checks after the drop cover an idle forward as
        // well as one in use.
        const quint16 echoPort = manager.addForward(session, FakeHomeBridge::kServiceEcho);
        const quint16 pop3Port = manager.addForward(session, FakeHomeBridge::kServicePop3);
        LocalClient client(pop3Port);
        QCOMPARE(client.readLine(), QByteArray(FakePop3Server::kGreeting));

        m_relay->dropAll();
        QVERIFY(disconnected.wait(kTryWaitMs));
        QVERIFY(client.waitClosed());
        // Gives a second disconnected() time to appear before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!manager.isConnected());

        // Losing the link also closes the listening ports, so new local connections are refused
        // outright instead of being accepted and dropped.
        for (quint16 port : { echoPort, pop3Port }) {
            QTcpSocket probe;
            QSignalSpy error(&probe, &QTcpSocket::errorOccurred);
            probe.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(error.wait(kTryWaitMs));
            QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
        }
        // The old forward is forgotten with the link: the same session and service now get a new
        // listener on another port.
        const quint16 again = manager.addForward(session, FakeHomeBridge::kServiceEcho);
        QVERIFY(again != 0);
        QVERIFY(again != echoPort);
    }

    // The socket of a link just closed may still be sending its QUIT; the next attempt must not fail on it.
    void newAttemptAfterReadyLink_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::newRow("replaces the ready link") << false;
        QTest::newRow("right after disconnecting") << true;
    }

    void newAttemptAfterReadyLink()
    {
        QFETCH(bool, disconnectFirst);
        FakeRelayServer next;
        QVERIFY(next.start());
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        QSignalSpy failed(&manager, &ConnectionManager::failed);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), m_relay->port());
        QVERIFY(connected.wait(kTryWaitMs));

        // Read here and captured by value, since the lambda below runs only after this block has
        // been left.
        const quint16 port = next.port();
        if (disconnectFirst) {
            manager.disconnectFromRelay();
            // The zero timer starts the attempt from the event loop, just after the disconnect,
            // when the old socket may still be closing. With the manager as context object the
            // call is cancelled if the manager goes first.
            QTimer::singleShot(
                0, &manager, [&manager, port] { manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), port); });
        } else {
            manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), port);
        }
        // Ends on either outcome, so a failed attempt shows up in the next comparison without
        // waiting for the timeout. The count includes the first link, so 2 means that the second
        // one is ready.
        QTRY_VERIFY_WITH_TIMEOUT(connected.count() == 2 || !failed.isEmpty(), 5000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(manager.isConnected());
        QCOMPARE(next.linkCount(), 1);
        // The first relay must lose its link in both rows, also when the new attempt simply
        // replaced it.
        QTRY_COMPARE(m_relay->linkCount(), 0);
    }

    // The link ends with QUIT however often it is asked to end, and also when its manager goes.
    void linkEndsWithQuit_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disconnected twice") << false;
        QTest::newRow("manager destroyed") << true;
    }
    void linkEndsWithQuit()
    {
        QFETCH(bool, destroy);
        ScriptedRelay relay;
        // Held by pointer so that one row can destroy the manager while the relay, declared
        // earlier, is still there to record what arrives.
        QScopedPointer<ConnectionManager> manager(new ConnectionManager);
        QSignalSpy connected(manager.data(), &ConnectionManager::connected);
        manager->connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.server.serverPort());
        QVERIFY(connected.wait(kTryWaitMs));
        if (destroy) {
            manager.reset();
        } else {
            manager->disconnectFromRelay();
            // The link is already ending, so this call must not send another QUIT.
            manager->disconnectFromRelay();
        }
        // Polled because QUIT reaches the relay through the event loop, after the calls above have
        // returned.
        QTRY_COMPARE(relay.received, (QByteArrayList { "HELLO", "QUIT" }));
    }

    // The client serves no session: a relay asking it to is refused.
    void relayRequestsAreRefused()
    {
        ScriptedRelay relay;
        ConnectionManager manager;
        QSignalSpy connected(&manager, &ConnectionManager::connected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.server.serverPort());
        QVERIFY(connected.wait(kTryWaitMs));
        // Both requests go out in one write, so the manager has to handle two commands from the
        // same data and answer each with its own FAIL.
        relay.socket->write("CONNECT_TO: 1 POP3 7\nBEGIN_SESSION: 8\n");
        QTRY_COMPARE(relay.received, (QByteArrayList { "HELLO", "FAIL", "FAIL" }));
        // Refusing a request does not end the link.
        QVERIFY(manager.isConnected());
    }

private:
    QScopedPointer<FakeRelayServer> m_relay;
    QScopedPointer<FakeHomeBridge> m_bridge;
};

// Provides a QCoreApplication without a GUI, which is enough for the event loop that the sockets
// and timers need.
QTEST_GUILESS_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
