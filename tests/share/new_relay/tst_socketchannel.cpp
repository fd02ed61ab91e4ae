/*
 * Tests the wrapper that joins a channel to a TCP socket and moves bytes both ways. Each test
 * keeps the far end of a buffered channel pair, gives the near end and a socket to the wrapper,
 * and then acts on the far end or on the peer socket. The small channel capacities and chunk sizes
 * make the limits easy to reach: how many bytes are in flight, what happens to a refused chunk,
 * and in what order data and closing arrive.
 */
#include "share/new_relay/channelpair.h"
#include "share/new_relay/socketchannel.h"
#include "trywait.h"

#include "loopbackpair.h"

#include <QSignalSpy>
#include <QtTest>

using Relay::BufferedChannel;
using Relay::Channel;
using Relay::ChannelSocketWrapper;

class TestSocketChannel : public QObject
{
    Q_OBJECT

private slots:
    void wrapsConnectedSocketAtOnce()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        // take() gives up the test's hold on the socket, and the near channel is not deleted here
        // either: the wrapper is responsible for both.
        ChannelSocketWrapper wrapper(pair.first, sockets.server.take(), 8, true, nullptr);
        // The socket is already connected, so the constructor opens the channel itself, without a
        // turn of the event loop.
        QVERIFY(pair.first->isOpen());
    }

    // One chunk at a time goes into the channel; the next only after the last was taken.
    void socketToChannelOneChunkInFlight()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        QTcpSocket* socket = sockets.server.take();
        ChannelSocketWrapper wrapper(pair.first, socket, 4, true, nullptr);
        QSignalSpy newData(far.data(), &Channel::newData);
        far->open();

        sockets.client->write("abcdefghij");
        QTRY_COMPARE(newData.count(), 1);
        // Ten bytes arrived and one chunk of 4 went into the channel, so 6 stay in the socket
        // until the far end reads.
        QTRY_COMPARE(socket->bytesAvailable(), qint64(6));
        QCOMPARE(newData.count(), 1);
        QCOMPARE(far->recv(), QByteArray("abcd"));
        // Checked without waiting: recv() itself makes the wrapper push the next chunk before it
        // returns.
        QCOMPARE(newData.count(), 2);
        QCOMPARE(far->recv(), QByteArray("efgh"));
        QCOMPARE(far->recv(), QByteArray("ij"));
        QVERIFY(far->recv().isEmpty());
    }

    void channelToSocket()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        ChannelSocketWrapper wrapper(pair.first, sockets.server.take(), 8, true, nullptr);
        far->open();
        QSignalSpy dataSent(far.data(), &Channel::dataSent);
        QVERIFY(far->send("hello "));
        QVERIFY(far->send("world"));
        QTRY_COMPARE(dataSent.count(), 2);
        QByteArray received = sockets.client->readAll();
        // TCP may deliver the 6 + 5 = 11 bytes in pieces, so reading goes on until they are
        // complete or 5 seconds pass without data.
        while (received.size() < 11 && sockets.client->waitForReadyRead(5000)) {
            received += sockets.client->readAll();
        }
        QCOMPARE(received, QByteArray("hello world"));
    }

    // A chunk refused while another is in flight is offered again, not dropped.
    void refusedChunkIsKept()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        QTcpSocket* socket = sockets.server.take();
        sockets.client->write("0123456789abcdef");
        // The 16 bytes must be in the socket before the wrapper exists, so that both chunks are at
        // hand. The first 8 fit the capacity of 10; the next 8 would make 16 and are refused until
        // the far end has read.
        QTRY_COMPARE(socket->bytesAvailable(), qint64(16));
        auto pair = BufferedChannel::makePair(10);
        QScopedPointer<Channel> far(pair.second);
        far->open();
        ChannelSocketWrapper wrapper(pair.first, socket, 8, true, nullptr);
        QCOMPARE(far->recv(), QByteArray("01234567"));
        QCOMPARE(far->recv(), QByteArray("89abcdef"));
        QVERIFY(pair.first->isOpen());
    }

    void chunkThatNeverFitsClosesWithError()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        // A chunk of 8 can't fit a capacity of 4 even when the channel is empty. Waiting for room
        // would stall for good, so the wrapper reports an error and closes both sides.
        auto pair = BufferedChannel::makePair(4);
        QScopedPointer<Channel> far(pair.second);
        far->open();
        ChannelSocketWrapper wrapper(pair.first, sockets.server.take(), 8, true, nullptr);
        QSignalSpy errors(far.data(), &Channel::error);
        QSignalSpy closed(&wrapper, &ChannelSocketWrapper::closed);
        sockets.client->write("0123456789");
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(errors.count(), 1);
        QVERIFY(!far->isOpen());
        QTRY_COMPARE(sockets.client->state(), QAbstractSocket::UnconnectedState);
    }

    void writeErrorKeepsChunk()
    {
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        // This socket is never connected, so writing to it fails. For the same reason the near
        // channel has to be opened by hand below.
        auto* socket = new QTcpSocket;
        ChannelSocketWrapper wrapper(pair.first, socket, 8, true, nullptr);
        pair.first->open();
        far->open();
        QSignalSpy errors(far.data(), &Channel::error);
        QVERIFY(far->send("kept"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString("Socket write failed"));
        QCOMPARE(pair.first->peek(), QByteArray("kept"));
        // The second send fails on the write again and leaves "kept" at the head, so a failed
        // chunk is neither lost nor overtaken by the next one.
        QVERIFY(far->send("next"));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(pair.first->peek(), QByteArray("kept"));
    }

    void closingEitherSideEndsTheOther_data()
    {
        QTest::addColumn<bool>("fromSocket");
        QTest::newRow("socket disconnects") << true;
        QTest::newRow("channel closes") << false;
    }

    void closingEitherSideEndsTheOther()
    {
        QFETCH(bool, fromSocket);
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        far->open();
        ChannelSocketWrapper wrapper(pair.first, sockets.server.take(), 8, true, nullptr);
        QSignalSpy closed(&wrapper, &ChannelSocketWrapper::closed);
        QSignalSpy farClosed(far.data(), &Channel::closed);
        if (fromSocket) {
            sockets.client->disconnectFromHost();
        } else {
            far->close();
        }
        QTRY_COMPARE(closed.count(), 1);
        // One closed signal is expected in both rows, also when the far end itself asked for the
        // close.
        QCOMPARE(farClosed.count(), 1);
        QTRY_COMPARE(sockets.client->state(), QAbstractSocket::UnconnectedState);
    }

    // What the peer wrote just before closing still arrives, then the channel closes.
    void dataBeforeDisconnectIsDelivered()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        far->open();
        QTcpSocket* socket = sockets.server.take();
        ChannelSocketWrapper wrapper(pair.first, socket, 4, true, nullptr);
        QSignalSpy farClosed(far.data(), &Channel::closed);
        QSignalSpy socketGone(socket, &QTcpSocket::disconnected);
        sockets.client->write("abcdefghij");
        sockets.client->disconnectFromHost();
        QTRY_COMPARE(socketGone.count(), 1);
        // The socket is gone, but with chunks of 4 the channel has taken "abcd" and "efghij" is
        // still waiting, so the channel must stay open.
        QCOMPARE(farClosed.count(), 0);
        QByteArray received;
        // Each try appends what recv() returns and then tests the total. The extra parentheses
        // keep the comma inside one macro argument.
        QTRY_VERIFY((received += far->recv(), received.size() >= 10));
        QCOMPARE(received, QByteArray("abcdefghij"));
        QCOMPARE(farClosed.count(), 1);
    }

    void refusedConnectionEndsLocalSocket()
    {
        LoopbackPair sockets;
        QVERIFY(sockets.open());
        auto pair = BufferedChannel::makePair(1000);
        QScopedPointer<Channel> far(pair.second);
        ChannelSocketWrapper wrapper(pair.first, sockets.server.take(), 8, true, nullptr);
        QSignalSpy closed(&wrapper, &ChannelSocketWrapper::closed);
        // The far end refuses without having been opened; the wrapper must still hang up on the
        // local client.
        far->sendError("Session not found");
        QTRY_COMPARE(closed.count(), 1);
        QTRY_COMPARE(sockets.client->state(), QAbstractSocket::UnconnectedState);
    }
};

QTEST_GUILESS_MAIN(TestSocketChannel)
#include "tst_socketchannel.moc"
