/*
 * Tests the two linked in-memory channels that BufferedChannel::makePair returns, where data sent
 * into one end is read from the other. The cases cover the capacity limit, opening and closing,
 * acknowledgement of reads and the delivery of errors. Signals are counted directly after the call
 * that causes them, without running an event loop, so the tests also require immediate delivery.
 * Pair owns both ends and deletes them when a test returns.
 */
#include "share/new_relay/channelpair.h"

#include <QSignalSpy>
#include <QtTest>

using Relay::BufferedChannel;
using Relay::Channel;

namespace {
struct Pair
{
    Pair(int capacity = 1000)
    {
        const auto pair = BufferedChannel::makePair(capacity);
        a = pair.first;
        b = pair.second;
    }
    // Deleting null is allowed, so a test may destroy an end itself as long as it clears the
    // pointer.
    ~Pair()
    {
        delete a;
        delete b;
    }
    Channel* a;
    Channel* b;
};
} // namespace

class TestChannelPair : public QObject
{
    Q_OBJECT

private slots:
    void capacity_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("accepted");
        // With 60 bytes already queued and a capacity of 100, 40 more fit exactly and 41 would
        // make 101.
        QTest::newRow("fills exactly") << 40 << true;
        QTest::newRow("one byte over") << 41 << false;
    }

    void capacity()
    {
        QFETCH(int, chunk);
        QFETCH(bool, accepted);
        Pair p(100);
        p.a->open();
        QVERIFY(p.a->send(QByteArray(60, 'x')));
        QCOMPARE(p.a->send(QByteArray(chunk, 'y')), accepted);
        // A refused chunk is dropped whole: the queue stays at 60 and is not filled up to 100.
        QCOMPARE(static_cast<BufferedChannel*>(p.a)->queuedBytes(), accepted ? 100 : 60);
        // Room comes back when the reader takes a chunk.
        p.b->recv();
        // The read removed the 60-byte chunk, leaving 40 or 0 bytes queued, so 41 more make 81 or
        // 41.
        QVERIFY(p.a->send(QByteArray(41, 'z')));
    }

    void sendNeedsOwnEndOpen()
    {
        Pair p;
        QSignalSpy newData(p.b, &Channel::newData);
        QVERIFY(!p.a->send("early"));
        QVERIFY(p.b->peek().isEmpty());
        p.a->open();
        QVERIFY(p.a->send("waits"));
        // The peer is told about the data although it is not open yet; the chunk stays queued
        // until it reads.
        QCOMPARE(newData.count(), 1);
        p.b->open();
        QCOMPARE(p.b->recv(), QByteArray("waits"));
    }

    void connectedFiresWhenSecondEndOpens()
    {
        Pair p;
        QStringList order;
        connect(p.a, &Channel::connected, [&] { order << "a"; });
        connect(p.b, &Channel::connected, [&] { order << "b"; });
        p.a->open();
        QVERIFY(order.isEmpty());
        p.b->open();
        // The end that opens second hears of the connection first. Opening it again emits nothing
        // more.
        QCOMPARE(order, (QStringList { "b", "a" }));
        p.b->open();
        QCOMPARE(order.size(), 2);
    }

    void closeEndsBoth_data()
    {
        QTest::addColumn<bool>("fromFirst");
        QTest::newRow("first end") << true;
        QTest::newRow("second end") << false;
    }

    void closeEndsBoth()
    {
        QFETCH(bool, fromFirst);
        Pair p;
        p.a->open();
        p.b->open();
        QSignalSpy closedA(p.a, &Channel::closed);
        QSignalSpy closedB(p.b, &Channel::closed);
        (fromFirst ? p.a : p.b)->close();
        QCOMPARE(closedA.count(), 1);
        QCOMPARE(closedB.count(), 1);
        QVERIFY(!p.a->isOpen() && !p.b->isOpen());
        // Closing ends that are already closed must not repeat the signal.
        p.a->close();
        p.b->close();
        QCOMPARE(closedA.count(), 1);
        QCOMPARE(closedB.count(), 1);
    }

    void destroyingAnEndClosesThePeer()
    {
        Pair p;
        p.a->open();
        p.b->open();
        QSignalSpy closedB(p.b, &Channel::closed);
        delete p.a;
        // Keeps the destructor of Pair from deleting this end a second time.
        p.a = nullptr;
        QCOMPARE(closedB.count(), 1);
        // Nobody reads any more, but room is still bounded and nothing crashes.
        p.b->open();
        QVERIFY(p.b->send("lost"));
        QVERIFY(p.b->recv().isEmpty());
    }

    void recvAcknowledges()
    {
        Pair p;
        p.a->open();
        p.b->open();
        QSignalSpy dataSent(p.a, &Channel::dataSent);
        QVERIFY(p.a->send("one"));
        QVERIFY(p.a->send("two"));
        // Peeking leaves the chunk in place and acknowledges nothing, however often it is done.
        QCOMPARE(p.b->peek(), QByteArray("one"));
        QCOMPARE(p.b->peek(), QByteArray("one"));
        QCOMPARE(dataSent.count(), 0);
        QCOMPARE(p.b->recv(), QByteArray("one"));
        QCOMPARE(dataSent.count(), 1);
        // The sender's count falls only when the peer reads: 6 bytes queued, 3 taken, 3 left.
        QCOMPARE(static_cast<BufferedChannel*>(p.a)->queuedBytes(), 3);
        QCOMPARE(p.b->recv(), QByteArray("two"));
        // Reading from an empty queue returns nothing and sends no acknowledgement, so the count
        // stays at 2.
        QVERIFY(p.b->recv().isEmpty());
        QCOMPARE(dataSent.count(), 2);
        QCOMPARE(static_cast<BufferedChannel*>(p.a)->queuedBytes(), 0);
    }

    void errorToClosedEndBlocksOpening()
    {
        Pair p;
        p.a->open();
        QSignalSpy errorsB(p.b, &Channel::error);
        p.a->sendError("Session not found");
        // An error for an end that is not open is stored, not signalled. Its next open() emits the
        // error and leaves the end closed.
        QCOMPARE(errorsB.count(), 0);
        QCOMPARE(p.b->lastError(), QString("Session not found"));
        p.b->open();
        QCOMPARE(errorsB.count(), 1);
        QCOMPARE(errorsB.at(0).at(0).toString(), QString("Session not found"));
        QVERIFY(!p.b->isOpen());
        // The error belongs to the receiving end only; the sender keeps none.
        QVERIFY(p.a->lastError().isEmpty());
    }

    void errorToOpenEndIsSignalled()
    {
        Pair p;
        p.a->open();
        p.b->open();
        QSignalSpy errorsA(p.a, &Channel::error);
        p.b->sendError("Transfer failed");
        QCOMPARE(errorsA.count(), 1);
        // An error on an open end is only reported and does not close it.
        QVERIFY(p.a->isOpen());
    }
};

QTEST_GUILESS_MAIN(TestChannelPair)
#include "tst_channelpair.moc"
