/*
 * Tests the two ends of a relayed service: SessionManager, which connects to a relay, obtains a
 * session id and watches other sessions, and LocalService, which joins an incoming channel to a
 * local TCP port. The session tests tell a link that never got a session (failed) from one that
 * had a session and lost it (disconnected). The service tests hold one end of a channel pair and
 * hand the other to the service.
 */
#include "share/new_relay/channelpair.h"
#include "share/new_relay/localservice.h"
#include "share/new_relay/sessionmanager.h"
#include "trywait.h"

#include "echoserver.h"
#include "fakehomebridge.h"
#include "fakerelayserver.h"
#include "loopbackpair.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace Relay;

class TestSessionManager : public QObject
{
    Q_OBJECT

private slots:
    void beginsSessionAndEnds()
    {
        FakeRelayServer relay;
        QVERIFY(relay.start());
        SessionManager manager;
        // The spies are created before connectToRelay() so that no early signal is missed.
        QSignalSpy connected(&manager, &SessionManager::connected);
        QSignalSpy disconnected(&manager, &SessionManager::disconnected);
        QSignalSpy failed(&manager, &SessionManager::failed);
        QVERIFY(!manager.isReady());
        manager.connectToRelay(QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(connected.wait(kTryWaitMs));
        QCOMPARE(connected.at(0).at(0).value<quint64>(), quint64(2));
        QVERIFY(manager.isReady());
        QCOMPARE(manager.sessionId(), quint64(2));

        // Once a session has begun, losing the link is reported as disconnected and not as failed,
        // and the session id goes back to 0.
        relay.dropAll();
        QVERIFY(disconnected.wait(kTryWaitMs));
        QCOMPARE(failed.count(), 0);
        QVERIFY(!manager.isReady());
        QCOMPARE(manager.sessionId(), quint64(0));
    }

    void failsWithoutSession_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("refused") << false;
        QTest::newRow("closed before the session began") << true;
    }

    void failsWithoutSession()
    {
        QFETCH(bool, listening);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The port is read while the server is listening. The "refused" row then closes the
        // server, which leaves a port number that nothing listens on.
        const quint16 port = server.serverPort();
        if (!listening) {
            server.close();
        }
        // Answers the hello, then hangs up when asked for a session.
        connect(&server, &QTcpServer::newConnection, [&server] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, [socket] {
                const QByteArray bytes = socket->readAll();
                if (bytes.startsWith("HELLO")) {
                    socket->write("OK\n");
                } else {
                    socket->disconnectFromHost();
                }
            });
        });
        SessionManager manager;
        QSignalSpy failed(&manager, &SessionManager::failed);
        QSignalSpy disconnected(&manager, &SessionManager::disconnected);
        manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(failed.wait(kTryWaitMs));
        // Lets queued signals arrive before counting, so that a second failed or a late
        // disconnected would be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(disconnected.count(), 0);
    }

    void watchesAnotherSession()
    {
        FakeRelayServer relay;
        QVERIFY(relay.start());
        SessionManager watcher;
        SessionManager watched;
        QSignalSpy watcherUp(&watcher, &SessionManager::connected);
        QSignalSpy watchedUp(&watched, &SessionManager::connected);
        // This watch is requested before there is a link. The closed spy is created further down,
        // so a report that session 3 is not open yet does not enter its count.
        watcher.watch(3);
        watcher.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.port());
        QVERIFY(watcherUp.wait(kTryWaitMs));
        watched.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.port());
        QVERIFY(watchedUp.wait(kTryWaitMs));

        QSignalSpy closed(&watcher, &SessionManager::sessionClosed);
        watcher.watch(watched.sessionId());
        // Nobody has session 99, so it is reported closed right away. That it is the first report
        // also shows that watching the live session before it raised none.
        watcher.watch(99);
        QVERIFY(closed.wait(kTryWaitMs));
        QCOMPARE(closed.at(0).at(0).value<quint64>(), quint64(99));
        // The id is saved first because a manager without a session reports 0.
        const quint64 session = watched.sessionId();
        watched.close();
        QVERIFY(closed.wait(kTryWaitMs));
        QCOMPARE(closed.at(1).at(0).value<quint64>(), session);
    }

    void localServiceRefusals_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("no connection type") << false << "Service not found";
        QTest::newRow("port refuses") << true << "Remote socket error";
    }

    void localServiceRefusals()
    {
        QFETCH(bool, typed);
        QFETCH(QString, error);
        const quint16 deadPort = closedLocalPort();
        QVERIFY(deadPort != 0);
        LocalService service;
        service.forward("POP3", deadPort);
        // A known port is not enough: without a connection type the service answers "Service not
        // found" and does not get as far as the dead port.
        if (typed) {
            service.forwardToConnection("POP3", 1);
        }
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> mine(pair.first);
        mine->open();
        QSignalSpy errors(mine.data(), &Channel::error);
        service.handleConnection(2, "POP3", pair.second);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), error);
        // The objects the service creates for a connection are its children, so a count of 0 shows
        // that a failed attempt leaves nothing behind.
        QTRY_COMPARE(service.findChildren<QObject*>().size(), 0);
        // In the untyped row the service does not take over the channel, so it is still the test's
        // to delete. In the other row the service has taken it, and a delete here would free it
        // twice.
        if (!typed) {
            delete pair.second;
        }
    }

    void localServiceConnects()
    {
        EchoServer echo;
        QVERIFY(echo.start());
        LocalService service;
        service.forward("ECHO", echo.serverPort());
        service.forwardToConnection("ECHO", 1);
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> mine(pair.first);
        QSignalSpy connected(mine.data(), &Channel::connected);
        mine->open();
        service.handleConnection(2, "ECHO", pair.second);
        QVERIFY(connected.wait(kTryWaitMs));
        QSignalSpy newData(mine.data(), &Channel::newData);
        QVERIFY(mine->send("ping"));
        QVERIFY(newData.wait(kTryWaitMs));
        QCOMPARE(mine->recv(), QByteArray("ping"));
        QCOMPARE(echo.connectionCount(), 1);
        // Closing the near end has to travel through the pair and make the service drop its side
        // of the connection.
        mine->close();
        QTRY_COMPARE(service.findChildren<QObject*>().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
