/*
 * Runs RelayConnectionHelper against fake relay servers on the loopback address to check which
 * route to a home bridge it chooses. Some tests pass a parsed description to candidates() and
 * compare the ordered routes as text, without any network. The others set the description and the
 * external IP, attach signal spies and then call findBestConnection(), which tries the routes in
 * order, probes the PMTP service over TLS and reports through found or failed. The bridge's
 * certificate ties the parts together: it goes into the description and is what a peer must
 * present to be accepted.
 */
#include "share/new_relay/connectionmanager.h"
#include "share/relayconnectionhelper.h"
#include "trywait.h"

#include "echoserver.h"
#include "fakerelayserver.h"
#include "homebridgedescription.h"
#include "testpki.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

#include <memory>

using Relay::RelayConnectionHelper;

namespace {
// Serves as the bridge's LAN address, its external address and our own external address. Because
// the last two are equal, the helper treats the bridge as being on the same LAN.
const QString kLocal = QStringLiteral("127.0.0.1");

QStringList describe(const QList<RelayConnectionHelper::ConnectionParams>& list)
{
    QStringList out;
    for (const RelayConnectionHelper::ConnectionParams& p : list) {
        out << QStringLiteral("%1 %2:%3/%4 %5")
                   .arg(BrevantMail::toString(p.type), p.address.toString())
                   .arg(p.port)
                   .arg(p.sessionId)
                   .arg(QString::fromLatin1(p.service));
    }
    return out;
}

// What the home bridge's "PMTP" service behind one relay server does.
enum Peer { RightCertificate, SameSubject, Silent, NoService };

// A relay server as a home bridge runs it, offering "PMTP" in its own session 1.
struct OwnRelay
{
    FakeRelayServer relay;
    EchoServer tls;
    QTcpServer silent; // accepts and never answers

    // Starts the relay and whatever stands behind its PMTP service. Returns false as soon as one
    // of the servers cannot start. The peer servers are members because they must keep running for
    // as long as the relay forwards to them.
    bool start(Peer peer, const TestPki::Identity& identity)
    {
        if (!relay.start()) {
            return false;
        }
        switch (peer) {
        // Both cases run the same TLS server. Only the identity passed by the caller makes it the
        // real bridge or the impostor.
        case RightCertificate:
        case SameSubject:
            tls.setTls(identity.certificate, identity.key);
            if (!tls.start()) {
                return false;
            }
            // Registered after the start, since the port number is not known before the server
            // listens.
            relay.addLocalService(Relay::kServicePMTP, tls.serverPort());
            break;
        case Silent:
            // Port 0 lets the system choose a free port. The TCP connection succeeds but no TLS
            // reply follows, so a probe can only end by its time-out.
            if (!silent.listen(QHostAddress::LocalHost, 0)) {
                return false;
            }
            relay.addLocalService(Relay::kServicePMTP, silent.serverPort());
            break;
        // The relay itself works, but a request for PMTP finds nothing behind it.
        case NoService:
            break;
        }
        return true;
    }
};
} // namespace

class TestRelayConnectionHelper : public QObject
{
    Q_OBJECT

private:
    // The genuine home bridge; its certificate is the one placed in the description.
    TestPki::Identity m_bridge;
    TestPki::Identity m_impostor; // same subject, other key

    // LAN candidate to `lan`, internet candidate to `internet` (either may be null).
    QByteArray description(quint16 lanPort, quint16 internetPort, const QString& localIp = kLocal) const
    {
        // A port of 0 switches a route off: without a LAN port LocalIP stays empty, and without an
        // internet port Addressable is false. description(0, p) therefore leaves only the internet
        // route.
        QVariantMap info { { "Certificate", certificateText(m_bridge.certificate) }, { "ExternalIP", kLocal },
            { "LocalIP", lanPort ? localIp : QString() }, { "Addressable", internetPort != 0 } };
        // Version 2 is required here, because the candidates rows show that version 1 gives no LAN
        // route.
        QVariantMap relayServer { { "LocalPort", lanPort }, { "ExternalPort", internetPort }, { "Version", 2 } };
        return homeBridgeJson(info, { { "RelayServer", relayServer } });
    }

    static HomeBridgeData parse(const QByteArray& json)
    {
        bool ok = false;
        const HomeBridgeData data = HomeBridgeData::fromJson(QString::fromUtf8(json), &ok);
        // On failure QVERIFY executes a plain return, which does not compile in a function that
        // returns a value. The lambda gives it a void function to leave; the failure is recorded
        // and parse() still returns the data.
        [&] { QVERIFY(ok); }();
        return data;
    }

private slots:
    void initTestCase()
    {
        // Two calls with the same name give two identities with equal subjects. The checks below
        // confirm this, since the impostor rows would prove nothing if the certificates were
        // identical or their names differed.
        m_bridge = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        m_impostor = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        QVERIFY(!m_bridge.certificate.isNull() && !m_impostor.certificate.isNull());
        QCOMPARE(m_impostor.certificate.subjectInfo(QSslCertificate::CommonName),
            m_bridge.certificate.subjectInfo(QSslCertificate::CommonName));
        QVERIFY(m_impostor.certificate.toDer() != m_bridge.certificate.toDer());
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("ourIp");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QVariantMap>("relayServer");
        QTest::addColumn<QStringList>("expected");

        // The two ports differ so that the expected text shows which one was used: LAN routes take
        // LocalPort 4000, internet routes take ExternalPort 4001.
        const QVariantMap v2 { { "LocalPort", 4000 }, { "ExternalPort", 4001 }, { "Version", 2 } };
        const QVariantMap v1 { { "LocalPort", 4000 }, { "ExternalPort", 4001 }, { "Version", 1 } };
        // Behaves like version 1, because that is the default when the key is missing.
        const QVariantMap noVersion { { "LocalPort", 4000 }, { "ExternalPort", 4001 } };
        const QVariantMap lan { { "ExternalIP", "5.6.7.8" }, { "LocalIP", "192.168.1.9" } };
        const QString lanRoute = "kLAN 192.168.1.9:4000/1 PMTP";

        QTest::newRow("same LAN, relay server v2") << "5.6.7.8" << lan << v2 << QStringList { lanRoute };
        QTest::newRow("same LAN, relay server v1") << "5.6.7.8" << lan << v1 << QStringList();
        QTest::newRow("same LAN, no version") << "5.6.7.8" << lan << noVersion << QStringList();
        // One digit differs from the bridge's external address, so the bridge is not taken to be
        // on our LAN.
        QTest::newRow("other external address") << "5.6.7.9" << lan << v2 << QStringList();
        QTest::newRow("no local address")
            << "5.6.7.8" << QVariantMap { { "ExternalIP", "5.6.7.8" } } << v2 << QStringList();
        QTest::newRow("both external addresses empty")
            << "" << QVariantMap { { "LocalIP", "10.0.0.2" } } << v2 << QStringList { "kLAN 10.0.0.2:4000/1 PMTP" };
        // Both spellings mean the same IPv6 address, but the strings differ in letter case and so
        // do not match.
        QTest::newRow("external address compared as exact text")
            << "2001:db8::a" << QVariantMap { { "ExternalIP", "2001:DB8::A" }, { "LocalIP", "10.0.0.2" } } << v2
            << QStringList();
        // Our address differs from the bridge's, which rules out the LAN route and leaves the
        // internet route alone.
        QTest::newRow("addressable") << "1.1.1.1"
                                     << QVariantMap { { "ExternalIP", "5.6.7.8" }, { "Addressable", true } } << v2
                                     << QStringList { "kInternet 5.6.7.8:4001/1 PMTP" };
        QTest::newRow("not addressable, no relays")
            << "1.1.1.1" << QVariantMap { { "ExternalIP", "5.6.7.8" }, { "Addressable", false } } << v2
            << QStringList();
        const QVariantMap relay2 { { "Address", "203.0.113.7" }, { "Port", 7000 }, { "SessionID", "42" } };
        QTest::newRow("second relay record") << "1.1.1.1" << QVariantMap { { "Relay2", relay2 } } << v2
                                             << QStringList { "kRelay 203.0.113.7:7000/42 PMTP" };
        QTest::newRow("first relay record is not a route")
            << "1.1.1.1" << QVariantMap { { "Relay", relay2 } } << v2 << QStringList();
        // "s-42" cannot be converted to a number, so the session ID becomes 0; the route is kept
        // all the same.
        QTest::newRow("session id not a number")
            << "1.1.1.1"
            << QVariantMap { { "Relay2",
                   QVariantMap { { "Address", "203.0.113.7" }, { "Port", 7000 }, { "SessionID", "s-42" } } } }
            << v2 << QStringList { "kRelay 203.0.113.7:7000/0 PMTP" };
        // Meets the conditions of all three route types at once, to fix their order: LAN,
        // internet, relay.
        QVariantMap all = lan;
        all.insert("Addressable", true);
        all.insert("Relay2", relay2);
        QTest::newRow("all three, in order")
            << "5.6.7.8" << all << v2
            << QStringList { lanRoute, "kInternet 5.6.7.8:4001/1 PMTP", "kRelay 203.0.113.7:7000/42 PMTP" };
    }
    void candidates()
    {
        QFETCH(QString, ourIp);
        QFETCH(QVariantMap, info);
        QFETCH(QVariantMap, relayServer);
        QFETCH(QStringList, expected);
        const HomeBridgeData data = parse(homeBridgeJson(info, { { "RelayServer", relayServer } }));
        QCOMPARE(describe(RelayConnectionHelper::candidates(data, ourIp)), expected);
    }

    // The other route names show in the candidates above.
    void routeTypeNames()
    {
        // No row above yields this route type, so its name is checked directly. The value 7 has no
        // name and must give the error text.
        QCOMPARE(BrevantMail::toString(BrevantMail::kPro), QStringLiteral("kPro"));
        QCOMPARE(
            BrevantMail::toString(BrevantMail::ConnectionType(7)), QStringLiteral("ERROR Invalid Connection Type"));
    }

    void noRouteFailsAtOnce()
    {
        RelayConnectionHelper finder;
        finder.setHomeBridgeData(parse(homeBridgeJson({ { "ExternalIP", "5.6.7.8" } })));
        finder.setExternalIP(QStringLiteral("1.1.1.1"));
        QSignalSpy failed(&finder, &RelayConnectionHelper::failed);
        finder.findBestConnection();
        // The count is read without running the event loop, so failed must be emitted inside
        // findBestConnection(). A caller has to connect to the signal before making that call.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!finder.hasConnectionsInQueue());
    }

    // The LAN route's peer decides; the internet route behind it presents the right certificate
    // unless it offers no service at all.
    void pinning_data()
    {
        // Peer values are stored as int and cast back in the test, which avoids registering the
        // enum with Qt's meta-type system.
        QTest::addColumn<int>("lanPeer");
        QTest::addColumn<int>("internetPeer");
        QTest::addColumn<bool>("unusableLanAddress");
        QTest::addColumn<int>("foundType"); // -1: failed()

        QTest::newRow("right certificate")
            << int(RightCertificate) << int(RightCertificate) << false << int(BrevantMail::kLAN);
        // Shows that the certificate itself is compared and not just its subject: the LAN peer has
        // the right name, yet the helper moves on to the internet route.
        QTest::newRow("same subject, other key refused")
            << int(SameSubject) << int(RightCertificate) << false << int(BrevantMail::kInternet);
        QTest::newRow("silent peer skipped after the probe time-out")
            << int(Silent) << int(RightCertificate) << false << int(BrevantMail::kInternet);
        QTest::newRow("no such service") << int(NoService) << int(RightCertificate) << false
                                         << int(BrevantMail::kInternet);
        // The LAN peer would be accepted, but its address is given as a host name, so that route
        // is passed over.
        QTest::newRow("address that is not an IP")
            << int(RightCertificate) << int(RightCertificate) << true << int(BrevantMail::kInternet);
        // With the impostor refused and nothing offered on the other route, the search must fail
        // and not settle for the impostor.
        QTest::newRow("only an impostor") << int(SameSubject) << int(NoService) << false << -1;
    }
    void pinning()
    {
        QFETCH(int, lanPeer);
        QFETCH(int, internetPeer);
        QFETCH(bool, unusableLanAddress);
        QFETCH(int, foundType);
        OwnRelay lan;
        OwnRelay internet;
        QVERIFY(lan.start(Peer(lanPeer), lanPeer == SameSubject ? m_impostor : m_bridge));
        QVERIFY(internet.start(Peer(internetPeer), m_bridge));

        RelayConnectionHelper finder;
        // Long enough for a TLS handshake of the sanitised build on a busy machine; only the
        // silent row waits it out.
        finder.setProbeTimeout(1500);
        finder.setHomeBridgeData(parse(description(lan.relay.port(), internet.relay.port(),
            unusableLanAddress ? QStringLiteral("homebridge.local") : kLocal)));
        finder.setExternalIP(kLocal);
        // Both spies exist before the search starts, because failed can be emitted during the call
        // itself.
        QSignalSpy found(&finder, &RelayConnectionHelper::found);
        QSignalSpy failed(&finder, &RelayConnectionHelper::failed);
        finder.findBestConnection();
        // Adding both counts ends the wait on either outcome. Ten seconds leaves ample room for
        // the silent row, which first uses up its 1.5 second probe time-out.
        QTRY_COMPARE_WITH_TIMEOUT(found.count() + failed.count(), 1, 10000);
        if (foundType < 0) {
            QCOMPARE(failed.count(), 1);
            QVERIFY(!finder.connectionManager()->isConnected());
            return;
        }
        QCOMPARE(found.count(), 1);
        QCOMPARE(int(finder.currentConnectionType()), foundType);
        // Session 1 is the relay's own session, the one in which OwnRelay offers its service.
        QCOMPARE(finder.relaySessionId(), quint64(1));
        QVERIFY(finder.connectionManager()->isConnected());

        // The probe's forward stays up and leads to the home bridge.
        const quint16 port = finder.connectionManager()->addForward(finder.relaySessionId(), Relay::kServicePMTP);
        QVERIFY(port != 0);
        QSslSocket check;
        // With verification off, the handshake completes whatever certificate is presented. The
        // comparison at the end is what shows that the forward reaches the real bridge.
        check.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSignalSpy encrypted(&check, &QSslSocket::encrypted);
        check.connectToHostEncrypted(kLocal, port);
        QVERIFY(encrypted.wait(kTryWaitMs));
        QCOMPARE(check.peerCertificate(), m_bridge.certificate);
    }

    void clearAfterFoundKeepsUntriedRoutes()
    {
        OwnRelay lan;
        OwnRelay internet;
        QVERIFY(lan.start(RightCertificate, m_bridge));
        QVERIFY(internet.start(RightCertificate, m_bridge));
        RelayConnectionHelper finder;
        finder.setHomeBridgeData(parse(description(lan.relay.port(), internet.relay.port())));
        finder.setExternalIP(kLocal);
        QSignalSpy found(&finder, &RelayConnectionHelper::found);
        finder.findBestConnection();
        QVERIFY(found.wait(kTryWaitMs));
        QCOMPARE(int(finder.currentConnectionType()), int(BrevantMail::kLAN));
        // The LAN route succeeded first, so the internet route was never tried and is still
        // queued.
        QVERIFY(finder.hasConnectionsInQueue());

        // Created after the connection was found, so it counts only what clear() causes. The
        // signal must come during that call, as the count is read straight afterwards.
        QSignalSpy disconnected(&finder, &RelayConnectionHelper::disconnected);
        finder.clear();
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!finder.connectionManager()->isConnected());
        // clear() drops the link but leaves the remaining routes in the queue.
        QVERIFY(finder.hasConnectionsInQueue());
    }

    // A clear while the relay link is still being made ends that attempt: nothing is found later.
    void clearDuringAttemptEndsIt()
    {
        OwnRelay internet;
        QVERIFY(internet.start(RightCertificate, m_bridge));
        RelayConnectionHelper finder;
        // The LAN port of 0 leaves a single route, so no other attempt can blur the result.
        finder.setHomeBridgeData(parse(description(0, internet.relay.port())));
        finder.setExternalIP(kLocal);
        QSignalSpy found(&finder, &RelayConnectionHelper::found);
        QSignalSpy failed(&finder, &RelayConnectionHelper::failed);
        // These spies watch the server side, which shows when the link really opens and closes,
        // whatever the helper reports.
        QSignalSpy accepted(&internet.relay, &FakeRelayServer::linkAccepted);
        QSignalSpy closed(&internet.relay, &FakeRelayServer::linkClosed);
        finder.findBestConnection();
        // Returns once the relay has accepted the link, so clear() arrives while the attempt is
        // still under way.
        QVERIFY(accepted.wait(kTryWaitMs));
        finder.clear();
        // Waiting for the relay to see the link close, and then handling pending events, gives a
        // late found or failed the chance to show up before the counts are compared with 0.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(found.count(), 0);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!finder.connectionManager()->isConnected());
    }
};

QTEST_MAIN(TestRelayConnectionHelper)
#include "tst_relayconnectionhelper.moc"
