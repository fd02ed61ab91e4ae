/*
 * Tests the protocol handler over a loopback socket pair: raw command text is written at one end,
 * the handler sits on the other, and its answers are parsed and turned back into wire text for
 * comparison. Most tests call makeReady() first, because a command such as CLOSED before the
 * handshake ends the link. Two kinds of number run through the cases: request ids, which match an
 * answer to its request, and connection ids, which name a channel on the link. Id 0 in an ERROR
 * stands for the link itself.
 */
#include "share/new_relay/channelpair.h"
#include "share/new_relay/socketchannel.h"
#include "share/new_relay/v2connection.h"
#include "share/new_relay/v2parser.h"
#include "trywait.h"

#include "logcapture.h"
#include "loopbackpair.h"

#include <QBuffer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace Relay;
using Relay::V2::Handler;

namespace {

// Parsed commands lack the payload length; put it back to write them again.
QByteArray wire(const V2::Command& command)
{
    QList<QVariant> args = command.args();
    if (V2::Command::isPayloadCommand(command.type())) {
        const QVariant length = QVariant::fromValue<quint64>(quint64(args.last().toByteArray().size()));
        // The length goes first in FAIL and after the id elsewhere. DATA with (1, "abc") becomes
        // (1, 3, "abc") and is written as "DATA: 1 3\nabc"; FAIL with (9, text of 27 bytes)
        // becomes (27, 9, text).
        args.insert(command.type() == V2::FAIL ? 0 : 1, length);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    V2::Command(command.type(), args).serialize(&buffer);
    return buffer.data();
}

// The length counts the payload alone, so errorWire(1, "no") gives "ERROR: 1 2\nno" with no
// newline after the text.
QByteArray errorWire(quint64 id, const QByteArray& text)
{
    return "ERROR: " + QByteArray::number(id) + " " + QByteArray::number(text.size()) + "\n" + text;
}

struct Pair
{
    Pair()
    {
        const auto pair = BufferedChannel::makePair(0x40000);
        local = pair.first;
        relayed = pair.second;
    }
    // The destructor leaves relayed alone because the handler deletes it. A test whose handler did
    // not take that end has to delete it itself.
    ~Pair() { delete local; }
    Channel* local;
    // Handed to the handler, which owns it from then on.
    QPointer<Channel> relayed;
};

// The scripted far end of a link: writes raw protocol text and collects
// what the handler sends, in wire form.
struct Link
{
    // A constructor can't report failure to the test, so it leaves ok false and handler null; the
    // tests check ok before they use the handler.
    explicit Link(Handler::Role role = Handler::AnyRole)
    {
        ok = sockets.open();
        if (!ok) {
            return;
        }
        // The handler borrows the socket from the pair. It is declared after sockets and is
        // therefore destroyed before them.
        handler.reset(new Handler(sockets.server.data(), nullptr, role));
        QObject::connect(sockets.client.data(), &QTcpSocket::readyRead, [this] {
            parser.feed(sockets.client->readAll());
            // The parser yields whole commands, so received gets one entry per command however TCP
            // splits or joins the bytes.
            while (parser.hasCommands()) {
                received << wire(parser.popCommand());
            }
        });
    }

    void send(const QByteArray& raw) { sockets.client->write(raw); }

    // Makes the handler ready the way the client side does.
    void makeReady()
    {
        handler->handshake();
        send("OK\n");
        QTRY_VERIFY(handler->isReady());
        // Drops the HELLO so that the tests count answers from an empty list.
        received.clear();
    }

    // Gives the handler a connection as the router does on the relay side.
    void handOver(Pair& pair)
    {
        pair.local->open();
        handler->handleConnection(2, "POP3", pair.relayed);
    }

    bool ok = false;
    LoopbackPair sockets;
    QScopedPointer<Handler> handler;
    V2::ProtocolParser parser;
    QList<QByteArray> received;
};

} // namespace

class TestV2Connection : public QObject
{
    Q_OBJECT

private slots:
    void clientHandshake()
    {
        Link link;
        QVERIFY(link.ok);
        QSignalSpy ready(link.handler.data(), &Connection::ready);
        link.handler->handshake();
        QTRY_COMPARE(link.received, (QList<QByteArray> { "HELLO: 2\n" }));
        // Sending HELLO is not enough; the handler becomes ready when the peer's OK arrives.
        QVERIFY(!link.handler->isReady());
        link.send("OK\n");
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(link.handler->isReady());
        QCOMPARE(link.handler->keepAliveInterval(), 10000);
    }

    void helloVersions_data()
    {
        QTest::addColumn<QByteArray>("hello");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ready");
        QTest::newRow("version 2") << QByteArray("HELLO: 2\n") << QByteArray("OK\n") << true;
        QTest::newRow("version 3") << QByteArray("HELLO: 3\n") << errorWire(0, "Protocol version 3 not supported")
                                   << false;
    }

    void helloVersions()
    {
        QFETCH(QByteArray, hello);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ready);
        Link link;
        QVERIFY(link.ok);
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        link.send(hello);
        QTRY_COMPARE(link.received, QList<QByteArray> { answer });
        QCOMPARE(link.handler->isReady(), ready);
        QCOMPARE(closed.count(), ready ? 0 : 1);

        // A second HELLO is only logged; the KEEP after it is answered as usual.
        link.send(hello + "KEEP\n");
        if (ready) {
            // The second "OK\n" answers KEEP. Had the repeated HELLO been answered too, the list
            // would hold three entries.
            QTRY_COMPARE(link.received, (QList<QByteArray> { answer, "OK\n" }));
        } else {
            QTRY_VERIFY(link.sockets.server->bytesAvailable() == 0);
        }
        QCOMPARE(closed.count(), ready ? 0 : 1);
    }

    void commandBeforeHandshakeClosesOnce()
    {
        Link link;
        QVERIFY(link.ok);
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        QSignalSpy watched(link.handler.data(), &Connection::watchedSessionClosed);
        link.send("CLOSED: 5\n");
        QTRY_COMPARE(closed.count(), 1);
        // After the close, later commands must have no effect: no second closed signal, no answer,
        // and a valid HELLO does not bring the link back.
        link.send("WATCH: 5\nHELLO: 2\n");
        // Waits until the client has written its bytes out and the handler's socket has no unread
        // ones, then runs what is still queued, so the checks for "nothing happened" come late
        // enough.
        QTRY_VERIFY(link.sockets.server->bytesAvailable() == 0 && link.sockets.client->bytesToWrite() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(watched.count(), 0);
        QVERIFY(!link.handler->isReady());
        QVERIFY(link.received.isEmpty());
    }

    void keepAliveTimesOut()
    {
        Link link;
        QVERIFY(link.ok);
        // Set before the handshake, and far below the default of 10000, so that the timeout falls
        // within the test.
        link.handler->setKeepAliveInterval(20);
        link.makeReady();
        QSignalSpy errors(link.handler.data(), &Connection::error);
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString("Connection timeout"));
        // Three KEEPs go unanswered; then the handler gives up, reports the timeout, says QUIT and
        // closes.
        QTRY_COMPARE(link.received, (QList<QByteArray> { "KEEP\n", "KEEP\n", "KEEP\n", "QUIT\n" }));
        QVERIFY(!link.handler->isReady());
    }

    void answeredKeepAlivesHoldTheLink()
    {
        Link link;
        QVERIFY(link.ok);
        link.handler->setKeepAliveInterval(30);
        link.makeReady();
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        int answered = 0;
        // Slots run in the order they were connected, so Link's own handler has already put the
        // newest KEEP into received when this one counts. One OK is sent for each KEEP not yet
        // answered.
        QObject::connect(link.sockets.client.data(), &QTcpSocket::readyRead, [&] {
            while (answered < link.received.count(QByteArray("KEEP\n"))) {
                ++answered;
                link.send("OK\n");
            }
        });
        // Five answered KEEPs are more than the three after which keepAliveTimesOut sees the link
        // end, so the answers must have reset the count.
        QTRY_VERIFY(answered >= 5);
        QCOMPARE(closed.count(), 0);
        QVERIFY(link.handler->isReady());
        QVERIFY(!link.received.contains(QByteArray("QUIT\n")));
        QVERIFY(!link.received.contains(errorWire(0, "OK command unexpected in this context")));
    }

    void unexpectedOk()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        // The handshake's OK was already used up and no KEEP is waiting, so this one matches
        // nothing and is reported with id 0.
        link.send("OK\n");
        QTRY_COMPARE(link.received, QList<QByteArray> { errorWire(0, "OK command unexpected in this context") });
    }

    void clientConnectSucceeds()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair first;
        Pair second;
        first.local->open();
        QSignalSpy connected(first.local, &Channel::connected);
        link.handler->connectTo(7, "PMTP", first.relayed);
        link.handler->connectTo(7, "POP3", second.relayed);
        // The handler numbers its requests 1 and 2 and puts the number last, so that the answers
        // can be told apart.
        QTRY_COMPARE(link.received, (QList<QByteArray> { "CONNECT_TO: 7 PMTP 1\n", "CONNECT_TO: 7 POP3 2\n" }));
        // Here 3 is the connection id chosen by the peer and the final 1 names the request, so the
        // first channel opens and the second keeps waiting.
        link.send("CONNECTED: 3 PMTP 1\n");
        QTRY_COMPARE(connected.count(), 1);
        QVERIFY(first.relayed->isOpen());

        // The same id again is a conflict that ends the link.
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        link.send("CONNECTED: 3 POP3 2\n");
        QTRY_COMPARE(closed.count(), 1);
        QTRY_COMPARE(link.received.mid(2),
            (QList<QByteArray> { errorWire(0, "Connection number conflict, 3 is already in use"), "QUIT\n" }));
    }

    void clientConnectFails()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        pair.local->open();
        link.handler->connectTo(7, "PMTP", pair.relayed);
        QTRY_COMPARE(link.received.size(), 1);
        // 6 is the length of "not ok" and 1 the request id. The handler deletes its end of the
        // channel, and the text reaches the local end as its last error.
        link.send("FAIL: 6 1\nnot ok");
        QTRY_VERIFY(pair.relayed.isNull());
        QCOMPARE(pair.local->lastError(), QString("not ok"));

        // A request id that was not handed out is reported to the peer and otherwise ignored;
        // unlike a reused connection id, it brings no QUIT.
        link.send("CONNECTED: 3 PMTP 99\n");
        QTRY_COMPARE(link.received.size(), 2);
        QCOMPARE(link.received.at(1), errorWire(0, "Unexpected request ID 99 in CONNECTED, ignoring"));
    }

    // The rows are commands that name a connection by id. No connection exists on the fresh link,
    // so 42 is unknown to each of them, and the report carries id 0 because there is no channel to
    // blame.
    void invalidConnectionId_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("DATA") << QByteArray("DATA: 42 2\nhi");
        QTest::newRow("TRANS") << QByteArray("TRANS: 42 OK\n");
        QTest::newRow("DISCONNECT") << QByteArray("DISCONNECT: 42\n");
        QTest::newRow("DISCONNECTED") << QByteArray("DISCONNECTED: 42\n");
        QTest::newRow("CONNECTION") << QByteArray("CONNECTION: 42 OK\n");
        QTest::newRow("ERROR") << QByteArray("ERROR: 42 2\nno");
    }

    void invalidConnectionId()
    {
        QFETCH(QByteArray, command);
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        link.send(command);
        QTRY_COMPARE(link.received, QList<QByteArray> { errorWire(0, "Invalid connection ID 42") });
    }

    // Relay role: a connection handed over by the router, opened by CONNECTION OK.
    void dataFlowControl()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        link.handOver(pair);
        // On this side the handler assigns the connection id itself, starting at 1.
        QTRY_COMPARE(link.received, QList<QByteArray> { "CONNECTED: 1 POP3\n" });

        // The owner has not said CONNECTION OK yet, so the data is refused with an error for
        // connection 1 and is not delivered.
        link.send("DATA: 1 3\nabc");
        QTRY_COMPARE(link.received.size(), 2);
        QCOMPARE(link.received.at(1), errorWire(1, "Sending data before connection is established"));

        // Three commands in one write: the payload length of 3 is what separates "abc" from the
        // DATA after it. "abc" has not been read when "def" arrives, so "def" is answered with
        // TRANS FAIL and an error and is dropped.
        link.send("CONNECTION: 1 OK\nDATA: 1 3\nabcDATA: 1 3\ndef");
        QTRY_COMPARE(link.received.size(), 4);
        QCOMPARE(link.received.at(2), QByteArray("TRANS: 1 FAIL\n"));
        QCOMPARE(link.received.at(3), errorWire(1, "Sending data before previous packet was ACKed"));
        // Reading the chunk is what sends TRANS OK, so the peer's next DATA waits for the consumer
        // and not just for the network.
        QCOMPARE(pair.local->recv(), QByteArray("abc"));
        QTRY_COMPARE(link.received.size(), 5);
        QCOMPARE(link.received.at(4), QByteArray("TRANS: 1 OK\n"));
        QVERIFY(pair.local->peek().isEmpty());

        // Outgoing: one DATA at a time, the next after TRANS OK.
        QVERIFY(pair.local->send("xyz"));
        QVERIFY(pair.local->send("more"));
        QTRY_COMPARE(link.received.size(), 6);
        QCOMPARE(link.received.at(5), QByteArray("DATA: 1 3\nxyz"));
        // A sent chunk stays queued until it is acknowledged: 3 + 4 = 7 bytes now, and 4 after
        // TRANS OK releases "xyz".
        QCOMPARE(static_cast<BufferedChannel*>(pair.local)->queuedBytes(), 7);
        link.send("TRANS: 1 OK\n");
        QTRY_COMPARE(link.received.size(), 7);
        QCOMPARE(link.received.at(6), QByteArray("DATA: 1 4\nmore"));
        QCOMPARE(static_cast<BufferedChannel*>(pair.local)->queuedBytes(), 4);

        // A refused chunk ends the connection instead of stalling it.
        QSignalSpy localErrors(pair.local, &Channel::error);
        link.send("TRANS: 1 FAIL\n");
        QTRY_COMPARE(link.received.size(), 8);
        QCOMPARE(link.received.at(7), QByteArray("DISCONNECTED: 1\n"));
        QCOMPARE(localErrors.count(), 1);
        QCOMPARE(localErrors.at(0).at(0).toString(), QString("Transfer failed"));
        QVERIFY(!pair.local->isOpen());
    }

    // An empty chunk is valid on the wire but nothing a consumer can take; it must not stall the connection.
    void emptyDataIsAcknowledged()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        LoopbackPair local;
        QVERIFY(local.open());
        // The wrapper is the consumer here. With false as the fourth argument it leaves the
        // channel to Pair and the socket to LoopbackPair, which is why data() is passed and not
        // take().
        ChannelSocketWrapper wrapper(pair.local, local.server.data(), 0x8000, false, nullptr);
        // Called directly and not through handOver(), since the wrapper has already opened the
        // local end on its connected socket.
        link.handler->handleConnection(2, "POP3", pair.relayed);
        link.send("CONNECTION: 1 OK\nDATA: 1 0\nDATA: 1 3\nabc");
        // One TRANS OK belongs to the empty chunk and one to "abc". Without the first, "abc" would
        // count as sent too early and be refused.
        QTRY_COMPARE(link.received, (QList<QByteArray> { "CONNECTED: 1 POP3\n", "TRANS: 1 OK\n", "TRANS: 1 OK\n" }));
        QTRY_COMPARE(local.client->bytesAvailable(), qint64(3));
        QCOMPARE(local.client->readAll(), QByteArray("abc"));
    }

    void errors()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        link.handOver(pair);
        QSignalSpy linkErrors(link.handler.data(), &Connection::error);
        QSignalSpy channelErrors(pair.local, &Channel::error);
        // The id decides who hears of an error: 1 goes to that connection's channel, 0 to the
        // link's own error signal. The lengths 5 and 4 end the texts, as no newline follows them.
        link.send("CONNECTION: 1 OK\nERROR: 1 5\nsorryERROR: 0 4\ngone");
        QTRY_COMPARE(linkErrors.count(), 1);
        QCOMPARE(linkErrors.at(0).at(0).toString(), QString("gone"));
        QCOMPARE(channelErrors.count(), 1);
        QCOMPARE(channelErrors.at(0).at(0).toString(), QString("sorry"));

        // An error on a live connection goes to the peer with its id.
        pair.local->sendError("Remote socket error");
        QTRY_VERIFY(link.received.contains(errorWire(1, "Remote socket error")));
    }

    void refusedByOwner()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        pair.local->open();
        QSignalSpy localErrors(pair.local, &Channel::error);
        link.handler->handleConnection(2, "POP3", pair.relayed);
        link.send("CONNECTION: 1 FAIL\n");
        // After a refusal the handler deletes its end, and the local end gets a fixed message
        // because CONNECTION FAIL carries no text.
        QTRY_VERIFY(pair.relayed.isNull());
        QCOMPARE(localErrors.count(), 1);
        QCOMPARE(localErrors.at(0).at(0).toString(), QString("Peer refused connection"));
    }

    void sessionOwner()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        QSignalSpy started(link.handler.data(), &Connection::sessionStarted);
        QSignalSpy local(link.handler.data(), &Connection::newLocalConnection);

        // CONNECTED without a request id is a peer asking for a service. This link has no session
        // yet, so the request is refused at once and no signal is raised.
        link.send("CONNECTED: 4 PMTP\n");
        QTRY_COMPARE(link.received, QList<QByteArray> { "CONNECTION: 4 FAIL\n" });

        link.handler->startSession();
        QTRY_COMPARE(link.received.size(), 2);
        QCOMPARE(link.received.at(1), QByteArray("BEGIN_SESSION: 1\n"));
        // "OK: 6 1" grants session 6 for request 1. The CONNECTED in the same write must already
        // be counted to session 6, so the grant has to take effect before the next command is
        // handled.
        link.send("OK: 6 1\nCONNECTED: 4 PMTP\n");
        QTRY_COMPARE(local.count(), 1);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).value<quint64>(), quint64(6));
        QCOMPARE(local.at(0).at(0).value<quint64>(), quint64(6));
        QCOMPARE(local.at(0).at(1).toByteArray(), QByteArray("PMTP"));

        Pair pair;
        // accept() finds the waiting request by session and service, opens the channel and answers
        // with the connection id 4 that the peer chose.
        link.handler->accept(6, "PMTP", pair.relayed);
        QVERIFY(pair.relayed->isOpen());
        pair.local->open();
        QTRY_COMPARE(link.received.size(), 3);
        QCOMPARE(link.received.at(2), QByteArray("CONNECTION: 4 OK\n"));
        pair.local->close();
        QTRY_COMPARE(link.received.size(), 4);
        QCOMPARE(link.received.at(3), QByteArray("DISCONNECT: 4\n"));
    }

    void relaySide()
    {
        Link link;
        QVERIFY(link.ok);
        link.send("HELLO: 2\n");
        QTRY_VERIFY(link.handler->isReady());
        QSignalSpy listen(link.handler.data(), &Connection::listen);
        QSignalSpy watch(link.handler.data(), &Connection::watch);
        QSignalSpy requested(link.handler.data(), &Connection::newConnection);
        // Covers both forms of BEGIN_SESSION, with a request id and without. Both raise listen,
        // and the handler has to remember which form was used.
        link.send("BEGIN_SESSION: 5\nBEGIN_SESSION\nWATCH: 2\nCONNECT_TO: 2 POP3 9\n");
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(listen.count(), 2);
        QCOMPARE(watch.at(0).at(0).value<quint64>(), quint64(2));
        QCOMPARE(requested.at(0).at(0).value<quint64>(), quint64(2));

        // Grants answer the waiting requests in order of arrival: 2 goes to the request with id 5
        // as "OK: 2 5", and 3 to the one without an id as "OK: 3".
        link.handler->listening(2);
        link.handler->listening(3);
        // An open session is confirmed with a plain OK, a closed one with CLOSED and its id.
        link.handler->watchedSessionState(2, true);
        link.handler->watchedSessionState(9, false);
        Pair pair;
        // The answer joins the handler's new connection id 1 with the peer's request id 9.
        link.handler->accept(2, "POP3", pair.relayed);
        pair.local->open();
        QTRY_COMPARE(link.received,
            (QList<QByteArray> { "OK\n", "OK: 2 5\n", "OK: 3\n", "OK\n", "CLOSED: 9\n", "CONNECTED: 1 POP3 9\n" }));
    }

    void closeRemovesChannelsOnce()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        Pair pair;
        link.handOver(pair);
        link.send("CONNECTION: 1 OK\n");
        QTRY_VERIFY(pair.relayed->isOpen());
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        link.handler->close();
        link.handler->close();
        // Checked without waiting, because close() raises the signal and closes the channels
        // before it returns. Deleting the handler's end may come later and is polled.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!pair.local->isOpen());
        QTRY_VERIFY(pair.relayed.isNull());
        QTRY_COMPARE(link.received, (QList<QByteArray> { "CONNECTED: 1 POP3\n", "QUIT\n" }));
    }

    void parseErrorClosesReadyLinkOnce()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        // The bad line ends the link, so the KEEP and WATCH in the same write must not be answered
        // although they are valid.
        link.send("XYZ 1\nKEEP\nWATCH: 3\n");
        QTRY_COMPARE(closed.count(), 1);
        QTRY_COMPARE(link.received, (QList<QByteArray> { errorWire(0, "Syntax error in context: XYZ 1"), "QUIT\n" }));
        link.send("KEEP\n");
        QTRY_VERIFY(link.sockets.server->bytesAvailable() == 0 && link.sockets.client->bytesToWrite() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(closed.count(), 1);
    }

    // Before the handshake a bad line is reported and ends the link: the HELLO after it is not answered.
    void parseErrorBeforeReadyEndsTheLink()
    {
        Link link;
        QVERIFY(link.ok);
        QSignalSpy closed(link.handler.data(), &Connection::closed);
        link.send("XYZ\nHELLO: 2\n");
        QTRY_COMPARE(closed.count(), 1);
        // No QUIT follows here, unlike on a link that was ready.
        QTRY_COMPARE(link.received, QList<QByteArray> { errorWire(0, "Syntax error in context: XYZ") });
        link.send("HELLO: 2\n");
        QTRY_VERIFY(link.sockets.server->bytesAvailable() == 0 && link.sockets.client->bytesToWrite() == 0);
        QCoreApplication::processEvents();
        QVERIFY(!link.handler->isReady());
        QCOMPARE(link.received.size(), 1);
        QCOMPARE(closed.count(), 1);
    }

    // Nothing on a client link serves a session: the relay's requests are refused, not queued.
    void clientLinkRefusesServing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // The text is 27 bytes long, which is the first number in the FAIL answers. The second, if
        // present, repeats the request id.
        const QByteArray text = "Not served on a client link";
        QTest::newRow("CONNECT_TO with request id") << QByteArray("CONNECT_TO: 2 POP3 9\n") << "FAIL: 27 9\n" + text;
        QTest::newRow("CONNECT_TO without") << QByteArray("CONNECT_TO: 2 POP3\n") << "FAIL: 27\n" + text;
        QTest::newRow("BEGIN_SESSION with request id") << QByteArray("BEGIN_SESSION: 5\n") << "FAIL: 27 5\n" + text;
        QTest::newRow("BEGIN_SESSION without") << QByteArray("BEGIN_SESSION\n") << "FAIL: 27\n" + text;
    }
    void clientLinkRefusesServing()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        // The role makes the difference: with the default AnyRole, relaySide sees the same
        // commands raise listen and newConnection.
        Link link(Handler::ClientRole);
        QVERIFY(link.ok);
        link.makeReady();
        QSignalSpy listen(link.handler.data(), &Connection::listen);
        QSignalSpy requested(link.handler.data(), &Connection::newConnection);
        link.send(request);
        QTRY_COMPARE(link.received, QList<QByteArray> { answer });

        // Nothing is left waiting: granting or accepting finds no request.
        link.handler->listening(2);
        Pair pair;
        link.handler->accept(2, "POP3", pair.relayed);
        QVERIFY(!pair.relayed->isOpen());
        // accept() found no request and did not take the channel, so it has to be deleted here.
        delete pair.relayed;
        link.send("KEEP\n");
        // The OK for KEEP is the second entry, which shows that listening() and accept() sent
        // nothing in between.
        QTRY_COMPARE(link.received, (QList<QByteArray> { answer, "OK\n" }));
        QCOMPARE(listen.count() + requested.count(), 0);
        QVERIFY(link.handler->isReady());
    }

    void sessionRefused()
    {
        Link link;
        QVERIFY(link.ok);
        link.makeReady();
        QSignalSpy errors(link.handler.data(), &Connection::error);
        link.handler->startSession();
        QTRY_COMPARE(link.received, QList<QByteArray> { "BEGIN_SESSION: 1\n" });
        // Both FAILs name request 1. The first uses the request up, so the second finds nothing to
        // fail and raises no further error.
        link.send("FAIL: 4 1\nbusyFAIL: 2 1\nno");
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString("busy"));
        QVERIFY(link.handler->isReady());
    }

    void relayedBytesNeverLogged()
    {
        LogCapture log;
        {
            Link link;
            QVERIFY(link.ok);
            link.makeReady();
            Pair pair;
            pair.local->open();
            link.handler->handleConnection(2, "POP3", pair.relayed);
            link.send("CONNECTION: 1 OK\nDATA: 1 17\nPASS s3cretW0rd\r\n");
            QTRY_COMPARE(pair.local->peek(), QByteArray("PASS s3cretW0rd\r\n"));
            QVERIFY(pair.local->send("+OK inbox 0xfeedbeef"));
            QTRY_COMPARE(link.received.size(), 2);
            // The length of 8 ends the payload inside the text, so the rest is read as a command
            // line and fails to parse. Syntax errors quote the bad line to the peer, and this
            // checks that the quote stays out of the log.
            link.send("DATA: 1 8\ns3cretW0XYZ s3cretW0rd\n");
            QTRY_VERIFY(link.received.size() >= 4);
        }
        // Makes sure that logging was active; an empty capture would pass the next check without
        // proving anything.
        QVERIFY(log.lines().size() > 5);
        QCOMPARE(log.linesWithAny({ "s3cret", "feedbeef" }), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestV2Connection)
#include "tst_v2connection.moc"
