/*
 * Checks over a loopback connection that SocketTimeoutHelper leaves a busy socket open and
 * disconnects a quiet one. The helper is gone after the disconnect, so the tests watch it through
 * a QPointer.
 */
#include "share/sockettimeouthelper.h"
#include "trywait.h"

#include "loopbackpair.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestSocketTimeoutHelper : public QObject
{
    Q_OBJECT

private slots:
    void trafficKeepsSocketOpen()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        // The last argument arms the helper at once; the other test passes false.
        QPointer<SocketTimeoutHelper> helper = new SocketTimeoutHelper(sockets.server.data(), 400, true);
        QVERIFY(helper->isActive());
        int reads = 0;
        connect(sockets.server.data(), &QTcpSocket::readyRead, [&] {
            sockets.server->readAll();
            ++reads;
        });
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { sockets.client->write("x"); });
        // A byte every 40 ms stays well inside the limit of 400, and 25 reads take about 1000 ms.
        ticker.start(40);
        // Far more than one time-out's worth of regular traffic.
        QTRY_VERIFY_WITH_TIMEOUT(reads >= 25, 20000);
        QVERIFY(helper);
        QCOMPARE(sockets.server->state(), QAbstractSocket::ConnectedState);

        ticker.stop();
        QSignalSpy gone(sockets.client.data(), &QTcpSocket::disconnected);
        QVERIFY(gone.wait(kTryWaitMs));
        QTRY_VERIFY(helper.isNull());
    }

    void armedOnlyWhenAsked()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto* helper = new SocketTimeoutHelper(sockets.server.data(), 50, false);
        QVERIFY(!helper->isActive());
        helper->start();
        // Starts are not counted: one stop() undoes both.
        helper->start();
        QVERIFY(helper->isActive());
        helper->stop();
        QVERIFY(!helper->isActive());
        QPointer<SocketTimeoutHelper> guard = helper;
        // Arms the helper again although it was stopped, so the disconnect follows.
        helper->updateTime();
        QSignalSpy gone(sockets.client.data(), &QTcpSocket::disconnected);
        QVERIFY(gone.wait(kTryWaitMs));
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_GUILESS_MAIN(TestSocketTimeoutHelper)
#include "tst_sockettimeouthelper.moc"
