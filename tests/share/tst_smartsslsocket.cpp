/*
 * Runs SmartSslSocket against a local server to check that it disconnects after a quiet period,
 * that incoming data postpones this, and that only startTimer() sets the timer going. The
 * connection is plain TCP, so no handshake takes part.
 */
#include "share/smartsslsocket.h"
#include "trywait.h"

#include <QTcpServer>
#include <QtTest>

class TestSmartSslSocket : public QObject
{
    Q_OBJECT

private slots:
    void disconnectsAfterQuietPeriod()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        SmartSslSocket socket;
        QCOMPARE(socket.timeout(), 300000);
        socket.setTimeout(400);
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);

        // Traffic never arms a stopped timer.
        socket.restartTimer();
        peer->write("x");
        QTRY_VERIFY(socket.bytesAvailable() > 0);
        QVERIFY(!socket.isTimerActive());

        QElapsedTimer clock;
        qint64 lastTraffic = -1;
        // -1 means not yet, as elapsed() can return 0.
        qint64 disconnectedAt = -1;
        int arrivals = 0;
        connect(&socket, &QIODevice::readyRead, this, [&]() {
            socket.readAll();
            lastTraffic = clock.elapsed();
            ++arrivals;
        });
        connect(&socket, &QAbstractSocket::disconnected, this, [&]() { disconnectedAt = clock.elapsed(); });
        socket.readAll();
        clock.start();
        socket.startTimer();
        // Two rounds of traffic, each well inside the limit, push the deadline out.
        QTimer::singleShot(200, peer, [peer]() { peer->write("y"); });
        QTimer::singleShot(400, peer, [peer]() { peer->write("z"); });
        QTRY_VERIFY_WITH_TIMEOUT(disconnectedAt >= 0, 5000);
        QCOMPARE(arrivals, 2);
        // The last byte arrives at about 400 ms, so the disconnect is due near 800. Without the
        // postponement it would come at about 400. The margin of 50 ms below the limit allows for
        // imprecise timers.
        QVERIFY(disconnectedAt >= lastTraffic + 350);
        QVERIFY(!socket.isTimerActive());

        socket.startTimer();
        QVERIFY(socket.isTimerActive());
        socket.stopTimer();
        QVERIFY(!socket.isTimerActive());
    }
};

QTEST_MAIN(TestSmartSslSocket)
#include "tst_smartsslsocket.moc"
