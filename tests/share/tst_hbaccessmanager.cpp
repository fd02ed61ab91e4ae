/*
 * Drives HBAccessManager from a mail address to usable server endpoints, with local fakes for the
 * registry, the external-address echo, the relays and the home bridge. An attempt begins with a
 * registry lookup; a pro account takes its endpoints straight from the reply, while a mobile one
 * asks for the external address and then searches for a route, ending at the relay. Registry and
 * echo are shared by the tests and reset in init(); managers and mobile bridges belong to one
 * test. The relay runs in this thread, so waits for it must run the event loop.
 */
#include "share/hbaccessmanager.h"
#include "share/new_relay/connectionmanager.h"
#include "share/new_relay/sessionmanager.h"
#include "share/serviceconstants.h"
#include "share/tools/networktool.h"
#include "trywait.h"

#include "fakehomebridge.h"
#include "fakehttpserver.h"
#include "fakeipecho.h"
#include "fakeregistrysetup.h"
#include "fakerelayserver.h"
#include "homebridgedescription.h"
#include "logcapture.h"
#include "loopbackpair.h"
#include "mobilebridge.h"
#include "testpki.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);

// The exact line the manager sends for an address. It serves both as the key for a prepared reply
// and as the expected entry in the registry's record of requests.
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// Returns the line with its line end, or an empty array after the time-out, so that a missing
// reply fails the caller's comparison instead of hanging the test.
QByteArray readLine(QTcpSocket& socket)
{
    // The relay runs in this thread: wait with the event loop running.
    if (!TryWait::until([&socket] { return socket.canReadLine(); }, kTryWaitMs)) {
        return QByteArray();
    }
    return socket.readLine();
}
} // namespace

class TestHBAccessManager : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    FakeHttpServer m_echo;
    // Made once and passed both to the home bridge and to its registry reply, so that the two
    // describe the same certificate.
    TestPki::Identity m_bridgeIdentity;

    // Connects a mobile account through `mobile`; the manager ends connected over the relay.
    void connectMobile(HBAccessManager& manager, MobileBridge& mobile, const QString& address)
    {
        // A check that fails in here returns from this helper alone; the calling test goes on with
        // the failure already recorded.
        QVERIFY(mobile.start(m_bridgeIdentity));
        // Must be set before connecting, or the lookup gets the default refusal from init().
        m_registry.setReply(findLine(address), mobile.reply(m_bridgeIdentity));
        // Created before the call so that the signal can't be missed.
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        manager.connectToHomeBridge(address, false);
        QVERIFY(connected.wait(kTryWaitMs));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        QVERIFY(useFakeIpEcho(m_echo, kLocal));
        m_bridgeIdentity = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        // A failure in initTestCase() makes QtTest skip the tests, which would otherwise fail
        // later with less obvious messages.
        QVERIFY(!m_bridgeIdentity.certificate.isNull());
    }

    void init()
    {
        // Runs before each test function and each data row. An address without a prepared reply is
        // refused, so a wrong lookup line shows up as an error instead of finding an earlier
        // test's answer.
        m_registry.setMode(FakeRegistry::Normal);
        m_registry.setDefaultReply(QStringLiteral("FAILED_INVALID_COMMAND"));
        m_registry.clearRecords();
        m_echo.setSilent(false);
        // A remembered external address would spare the manager its request to the echo, which
        // some tests count or wait for.
        NetworkTool::forgetExternalIp();
        // Puts back the time-outs, which resetDuringAddressLookup() shortens to 300.
        NetworkTool::setExternalIpLookupTimeouts(5000, 5000);
    }

    void errorTexts()
    {
        const QString shortText
            = "Connection to email server\ncannot be established. Please check your\nInternet connection";
        // The flag decides between the short and the long text for HbErrorConnectFailed, whereas
        // HbErrorBridgeNotRunning gives the long one with either value.
        QCOMPARE(errorString(HBAccessManager::HbErrorConnectFailed, true), shortText);
        QCOMPARE(errorString(HBAccessManager::HbErrorRegistryFailed, false), shortText);
        const QString longText = errorString(HBAccessManager::HbErrorConnectFailed, false);
        QVERIFY(longText.startsWith(shortText + " and make sure that\n"));
        QVERIFY(longText.endsWith("should always be running to send/receive emails"));
        QCOMPARE(longText,
            shortText
                + " and make sure that\nour application is running on your phone.\nNote: keep in mind that your "
                  "mobile phone is\nyour own email server; the application\nshould always be running to "
                  "send/receive emails");
        QCOMPARE(errorString(HBAccessManager::HbErrorBridgeNotRunning, true), longText);
        QCOMPARE(errorString(HBAccessManager::HbErrorBridgeNotRunning, false), longText);
        QCOMPARE(errorString(HBAccessManager::HbErrorBridgeOutdated, false),
            QStringLiteral("Your BrevantMail Server is not up to date! Please update your BrevantMail server."));
        QCOMPARE(errorString(HBAccessManager::HbErrorBadBridgeData, false),
            QStringLiteral(
                "Something was wrong with getting BrevantMail settings. Please, check your internet connection."));
        QCOMPARE(errorString(HBAccessManager::HbErrorAccountNotFound, false),
            QStringLiteral("Incorrect username and/or password"));
        // A code without a text of its own gives an empty string.
        QCOMPARE(errorString(HBAccessManager::ErrorCode(9), false), QString());
    }

    void proAccounts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("usePmtp");
        QTest::addColumn<int>("accountType");
        QTest::addColumn<QStringList>("endpoints"); // pop3, smtp, admin as host:port; then the pmtp port

        // Shows the order of preference. The Incoming section's own host wins over the general
        // one, which the other sections fall back on. An external port wins over a local one, 995
        // over 110, but an external port of 0 counts as not set, so Outgoing uses 25.
        const QVariantMap corpInfo { { "Host", "mail.corp.example" }, { "ExternalIP", "198.51.100.4" } };
        const QVariantMap corpSettings {
            { "Incoming",
                QVariantMap { { "Host", "pop.corp.example" }, { "LocalPort", 110 }, { "ExternalPort", 995 } } },
            { "Outgoing", QVariantMap { { "LocalPort", 25 }, { "ExternalPort", 0 } } },
            { "Admin", QVariantMap { { "LocalPort", 446 } } }, { "Brevant", QVariantMap { { "LocalPort", 1443 } } }
        };
        // The domain alone makes this a pro account, although the device is a phone. LAPSED would
        // be far over the limit for a mobile account, see mobileReplies_data(). The last endpoint
        // is 0 because PMTP was not asked for.
        QTest::newRow("other domain, phone device, LAPSED not looked at")
            << "pro@corp.example"
            << "DEVICE_TYPE=android, LAPSED=99999, " << corpInfo << corpSettings << false << int(AccountPro)
            << QStringList { "pop.corp.example:995", "mail.corp.example:25", "mail.corp.example:446", "0" };
        // The domain is compared with regard to case, so the capitals make it a foreign one and
        // the account a pro account despite the phone. With PMTP asked for, the Brevant section's
        // local port 1443 is reported.
        QTest::newRow("service domain in capitals counts as other")
            << "pro@" + kDomain.toUpper() << "DEVICE_TYPE=android, " << corpInfo << corpSettings << true
            << int(AccountPro)
            << QStringList { "pop.corp.example:995", "mail.corp.example:25", "mail.corp.example:446", "1443" };

        // With an empty Host the POP3 and SMTP addresses fall back on the external IP, but the
        // admin address stays empty, hence ":8446" below. Each section has one port, local or
        // external, and that one is used.
        const QVariantMap bareInfo { { "Host", "" }, { "ExternalIP", "198.51.100.5" } };
        const QVariantMap bareSettings { { "Incoming", QVariantMap { { "LocalPort", 1110 } } },
            { "Outgoing", QVariantMap { { "ExternalPort", 2525 } } },
            { "Admin", QVariantMap { { "ExternalPort", 8446 } } },
            { "Brevant", QVariantMap { { "ExternalPort", 9443 } } } };
        // On the service domain it is DEVICE_TYPE=pro that keeps the account from being a mobile
        // one, and HIPAA=true then changes its type from AccountPro to AccountHipaa.
        QTest::newRow("service domain, pro with HIPAA, no hosts")
            << "doc@" + kDomain << "DEVICE_TYPE=pro, HIPAA=true, " << bareInfo << bareSettings << true
            << int(AccountHipaa) << QStringList { "198.51.100.5:1110", "198.51.100.5:2525", ":8446", "9443" };
    }
    void proAccounts()
    {
        QFETCH(QString, address);
        QFETCH(QString, fields);
        QFETCH(QVariantMap, info);
        QFETCH(QVariantMap, settings);
        QFETCH(bool, usePmtp);
        QFETCH(int, accountType);
        QFETCH(QStringList, endpoints);
        m_registry.setReply(findLine(address), homeBridgeFindReply(homeBridgeJson(info, settings), fields));

        HBAccessManager manager;
        QSignalSpy found(&manager, &HBAccessManager::found);
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        QSignalSpy states(&manager, &HBAccessManager::stateChanged);
        QSignalSpy errors(&manager, &HBAccessManager::error);
        // The blanks around the address must be gone from both the lookup line and email(), which
        // are compared with the plain address below.
        manager.connectToHomeBridge(QStringLiteral("  ") + address + QStringLiteral(" "), usePmtp);
        QVERIFY(connected.wait(kTryWaitMs));
        QCOMPARE(found.count(), 1);
        // A pro account goes to connected in one step, with no state reported in between.
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.at(0).at(0).value<HBAccessManager::State>(), HBAccessManager::HbConnected);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(manager.email(), address);
        QCOMPARE(int(manager.accountType()), accountType);
        QCOMPARE(int(manager.connectionType()), int(BrevantMail::kPro));
        const QStringList actual { manager.pop3Address() + ':' + QString::number(manager.pop3Port()),
            manager.smtpAddress() + ':' + QString::number(manager.smtpPort()),
            manager.adminAddress() + ':' + QString::number(manager.adminPort()), QString::number(manager.pmtpPort()) };
        QCOMPARE(actual, endpoints);
        // isConnected() is false although the state is HbConnected: a pro account has no relay
        // link, and relayRouteCarriesMail() shows the call returning true with one.
        QVERIFY(!manager.isConnected());
        QCOMPARE(m_registry.requests(), QStringList { findLine(address) });
        // A pro account needs no external address. The check covers the echo's whole record, so it
        // holds as long as no test that asks the echo has run before this one.
        QVERIFY(m_echo.requests().isEmpty());
    }

    void accountNotFoundIsFinal()
    {
        const QString address = "gone@" + kDomain;
        m_registry.setReply(findLine(address), QStringLiteral("FAILED_NOT_EXISTS"));
        HBAccessManager manager;
        // Short, so that a retry would fall well inside the 600 ms waited below.
        manager.setRetryInterval(100);
        QStringList emailDuringSignal;
        // Reads the address while the signal is being delivered. It is still set then, so a
        // handler can tell which account failed, and it is cleared by the time the test looks
        // again.
        connect(&manager, &HBAccessManager::error, this, [&] { emailDuringSignal << manager.email(); });
        QSignalSpy errors(&manager, &HBAccessManager::error);
        manager.connectToHomeBridge(address, false);
        QVERIFY(errors.wait(kTryWaitMs));
        QCOMPARE(errors.at(0).at(0).value<HBAccessManager::ErrorCode>(), HBAccessManager::HbErrorAccountNotFound);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Incorrect username and/or password"));
        QCOMPARE(emailDuringSignal, QStringList { address });
        QCOMPARE(manager.email(), QString());
        // Many retry intervals later: still one lookup, one error.
        QVERIFY(!errors.wait(600));
        QCOMPARE(m_registry.requests().size(), 1);
    }

    void serverErrorRetriesAfterInterval()
    {
        const QString address = "busy@" + kDomain;
        m_registry.setReply(findLine(address), QStringLiteral("FAILED_SERVER_ERROR"));
        HBAccessManager manager;
        manager.setRetryInterval(400);
        QSignalSpy errors(&manager, &HBAccessManager::error);
        manager.connectToHomeBridge(address, false);
        QVERIFY(errors.wait(kTryWaitMs));
        // Started after the first error has arrived, a little later than the manager's own
        // interval. The measured time can therefore be below 400 ms, and 350 is the bound.
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(errors.at(0).at(0).value<HBAccessManager::ErrorCode>(), HBAccessManager::HbErrorRegistryFailed);
        QVERIFY(errors.wait(kTryWaitMs));
        QVERIFY2(elapsed.elapsed() >= 350, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(m_registry.requests(), QStringList({ findLine(address), findLine(address) }));
        // The address is kept for the retries, unlike after an account that was not found.
        QCOMPARE(manager.email(), address);
    }

    // A mobile description that is accepted or refused before any route is tried.
    void mobileReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("error");
        // A description with an external address but no ports, so a reply that passes the LAPSED
        // check still finds no route and ends in HbErrorConnectFailed. That error is thus the sign
        // of having passed.
        const QByteArray noRoute = homeBridgeJson({ { "ExternalIP", "203.0.113.9" } });
        QTest::newRow("LAPSED 3000 proceeds") << homeBridgeFindReply(noRoute, "DEVICE_TYPE=ios, LAPSED=3000, ")
                                              << int(HBAccessManager::HbErrorConnectFailed);
        // The limit is inclusive: 3000 is still accepted and 3001 is the first value refused.
        QTest::newRow("LAPSED 3001: not running") << homeBridgeFindReply(noRoute, "DEVICE_TYPE=ios, LAPSED=3001, ")
                                                  << int(HBAccessManager::HbErrorBridgeNotRunning);
        // The text breaks off inside the object, so parsing fails before a route can be looked
        // for.
        QTest::newRow("description not JSON")
            << homeBridgeFindReply("{\"Info\": ", "DEVICE_TYPE=ios, ") << int(HBAccessManager::HbErrorBadBridgeData);
    }
    void mobileReplies()
    {
        QFETCH(QString, reply);
        QFETCH(int, error);
        const QString address = "phone@" + kDomain;
        m_registry.setReply(findLine(address), reply);
        HBAccessManager manager;
        manager.setRetryInterval(200);
        QSignalSpy errors(&manager, &HBAccessManager::error);
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        manager.connectToHomeBridge(address, false);
        QVERIFY(errors.wait(kTryWaitMs));
        QCOMPARE(int(errors.at(0).at(0).value<HBAccessManager::ErrorCode>()), error);
        QCOMPARE(errors.at(0).at(1).toString(), errorString(HBAccessManager::ErrorCode(error), false));
        // The type is known even in the row with the broken description, so it comes from the
        // reply's own fields and the address, not from the JSON.
        QCOMPARE(int(manager.accountType()), int(AccountMobile));
        // Retried, with a fresh lookup each time.
        QVERIFY(errors.wait(kTryWaitMs));
        // Two errors and two lookups: a retry asks the registry again instead of reusing the
        // refused reply.
        QCOMPARE(m_registry.requests().size(), 2);
        QCOMPARE(connected.count(), 0);
    }

    // Closed LAN port, then a relay refusing the home bridge's service, then the relay route;
    // a POP3 session then passes through the local forward.
    void relayRouteCarriesMail()
    {
        const QString address = "mobile@" + kDomain;
        // Declared before the manager and so destroyed after it, which keeps the relay and the
        // home bridge alive while the manager takes down its link.
        MobileBridge mobile;
        HBAccessManager manager;
        QSignalSpy errors(&manager, &HBAccessManager::error);
        // The echo's record can hold requests from earlier tests, so the count is compared with
        // its value before connecting.
        const int echoRequests = m_echo.requests().size();
        connectMobile(manager, mobile, address);
        QCOMPARE(m_echo.requests().size(), echoRequests + 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(int(manager.connectionType()), int(BrevantMail::kRelay));
        QCOMPARE(int(manager.accountType()), int(AccountMobile));
        QVERIFY(manager.isConnected());
        // Over the relay, mail programs are given local ports whose traffic is forwarded to the
        // home bridge. The port numbers are not fixed, so they are just checked for being set.
        QCOMPARE(manager.pop3Address(), kLocal);
        QCOMPARE(manager.smtpAddress(), kLocal);
        QVERIFY(manager.pop3Port() != 0 && manager.smtpPort() != 0);
        // The connection was made without PMTP, so no port is offered for it.
        QCOMPARE(manager.pmtpPort(), quint16(0));

        QTcpSocket pop3;
        pop3.connectToHost(manager.pop3Address(), manager.pop3Port());
        // A blocking wait is enough for the connection, which the system completes for a listening
        // port. The replies need the event loop and go through readLine().
        QVERIFY(pop3.waitForConnected(5000));
        // The server speaks first, so this line shows that the way from the home bridge back to
        // the client is open before anything is sent.
        QCOMPARE(readLine(pop3), QByteArray(FakePop3Server::kGreeting));
        pop3.write("USER mobile\r\n");
        QCOMPARE(readLine(pop3), QByteArray("+OK\r\n"));
        pop3.write("STAT\r\n");
        QCOMPARE(readLine(pop3), QByteArray("+OK 0 0\r\n"));
    }

    // A lost relay link or a closed home-bridge session is reported as disconnected() and looked
    // up again at once (the retry interval here is far too long to explain the new lookup).
    void lostLinkLooksUpAtOnce_data()
    {
        QTest::addColumn<bool>("closeSession");
        QTest::newRow("relay link lost") << false;
        QTest::newRow("home bridge's session closed") << true;
    }
    void lostLinkLooksUpAtOnce()
    {
        QFETCH(bool, closeSession);
        const QString address = "lost@" + kDomain;
        MobileBridge mobile;
        HBAccessManager manager;
        manager.setRetryInterval(600000);
        connectMobile(manager, mobile, address);
        QCOMPARE(m_registry.requests().size(), 1);

        // The spies are created after connecting, so the signals of that phase are not counted and
        // the first state seen is the loss.
        QSignalSpy disconnected(&manager, &HBAccessManager::disconnected);
        QSignalSpy states(&manager, &HBAccessManager::stateChanged);
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        // The session is ended from the home bridge's side and the link from the relay's; the
        // manager must report both in the same way.
        if (closeSession) {
            mobile.bridge.sessionManager()->close();
        } else {
            mobile.relay.dropAll();
        }
        QVERIFY(disconnected.wait(kTryWaitMs));
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(states.at(0).at(0).value<HBAccessManager::State>(), HBAccessManager::HbDisconnected);
        QVERIFY(!manager.isConnected());
        // The second request is the new lookup; the first was made while connecting.
        QTRY_COMPARE_WITH_TIMEOUT(m_registry.requests().size(), 2, 5000);
        QCOMPARE(manager.email(), address);
    }

    // Dropping the address while connected: idle, the link's report with no address, no new lookup;
    // the relay link ends the orderly way, with QUIT.
    void disconnectWhileConnected()
    {
        const QString address = "drop@" + kDomain;
        MobileBridge mobile;
        HBAccessManager manager;
        // Short enough that a retry left running would show up within the 500 ms waited below.
        manager.setRetryInterval(100);
        connectMobile(manager, mobile, address);
        QCOMPARE(mobile.relay.commandsReceived().count("QUIT"), 0);
        QSignalSpy states(&manager, &HBAccessManager::stateChanged);
        QStringList emailOnDisconnect;
        connect(&manager, &HBAccessManager::disconnected, this, [&] { emailOnDisconnect << manager.email(); });
        manager.disconnectFromHomeBridge();
        // Compared without running the event loop, so both states must be reported before
        // disconnectFromHomeBridge() returns: idle first, then the end of the link.
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.at(0).at(0).value<HBAccessManager::State>(), HBAccessManager::HbIdle);
        QCOMPARE(states.at(1).at(0).value<HBAccessManager::State>(), HBAccessManager::HbDisconnected);
        // One report, with the address already cleared. A handler can tell by this that the user
        // left and that no new attempt follows, in contrast to a lost link, where email() keeps
        // the address.
        QCOMPARE(emailOnDisconnect, QStringList { QString() });
        QVERIFY(!manager.isConnected());
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        QVERIFY(!connected.wait(500));
        QCOMPARE(m_registry.requests().size(), 1);
        // Read after the wait above, which gave the event loop time to carry the command to the
        // relay.
        QCOMPARE(mobile.relay.commandsReceived().count("QUIT"), 1);
    }

    // The registry's replies carry the member's names and the home bridge's description: the log
    // holds neither, on success or failure.
    void repliesNeverLogged()
    {
        const QString found = "named@corp.example";
        const QString failing = "failing@corp.example";
        // The host and the two names are unusual words, so a hit in the log can't come from
        // anything else.
        const QVariantMap info { { "Host", "hidden-host.example" } };
        m_registry.setReply(
            findLine(found), homeBridgeFindReply(homeBridgeJson(info), "FIRST_NAME=Zelphine, LAST_NAME=Quorrow, "));
        // Here the name follows the error code, so logging the raw failure text would give it
        // away.
        m_registry.setReply(findLine(failing), QStringLiteral("FAILED_SERVER_ERROR: FIRST_NAME=Zelphine,"));
        // Capturing starts before the manager exists, so the log covers its whole life.
        LogCapture log;
        HBAccessManager manager;
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        manager.connectToHomeBridge(found, false);
        QVERIFY(connected.wait(kTryWaitMs));
        // Shows that the description was read and used; without this its absence from the log
        // would prove nothing.
        QCOMPARE(manager.pop3Address(), QStringLiteral("hidden-host.example"));
        QSignalSpy errors(&manager, &HBAccessManager::error);
        // The same manager is given a second address while connected, which starts a new attempt
        // for that one.
        manager.connectToHomeBridge(failing, false);
        QVERIFY(errors.wait(kTryWaitMs));
        // Proves that the capture works and the success path was logged; an empty log would pass
        // the next check for the wrong reason.
        QVERIFY(!log.linesWithAny({ QStringLiteral("HomeBridge found") }).isEmpty());
        QCOMPARE(log.linesWithAny({ QStringLiteral("Zelphine"), QStringLiteral("Quorrow"),
                     QStringLiteral("hidden-host") }),
            QStringList());
    }

    // A reset while the external-address lookup is pending cancels that attempt: no route search.
    void resetDuringAddressLookup()
    {
        const QString address = "early@" + kDomain;
        MobileBridge mobile;
        QVERIFY(mobile.start(m_bridgeIdentity));
        m_registry.setReply(findLine(address), mobile.reply(m_bridgeIdentity));
        // Short time-outs, so that the abandoned lookup runs out well within the 1000 ms waited
        // below. A route search wrongly started by its end would then be seen.
        NetworkTool::setExternalIpLookupTimeouts(300, 300);
        // A silent echo takes the request but gives no answer, which holds the lookup open for the
        // reset.
        m_echo.setSilent(true);

        HBAccessManager manager;
        QSignalSpy echoAsked(&m_echo, &FakeHttpServer::requestReceived);
        // The refusing relay comes first in the route search, so a link to it would be the
        // earliest sign of one.
        QSignalSpy refusingLinks(&mobile.refusing, &FakeRelayServer::linkAccepted);
        QSignalSpy relayLinks(&mobile.relay, &FakeRelayServer::linkAccepted);
        QSignalSpy errors(&manager, &HBAccessManager::error);
        manager.connectToHomeBridge(address, false);
        // Waits until the request has gone out, so that the reset falls in the middle of the
        // lookup and not before it.
        QVERIFY(echoAsked.wait(kTryWaitMs));
        manager.disconnectFromHomeBridge();
        // Well past the lookup's time-out: no route was tried and nothing was reported.
        QVERIFY(!refusingLinks.wait(1000));
        QCOMPARE(relayLinks.count(), 0);
        QCOMPARE(errors.count(), 0);

        // The same address connects once the echo answers.
        m_echo.setSilent(false);
        // The same manager is used again, so this also shows that the cancelled attempt leaves
        // nothing behind that would block a later one.
        QSignalSpy connected(&manager, &HBAccessManager::connected);
        manager.connectToHomeBridge(address, false);
        QVERIFY(connected.wait(kTryWaitMs));
        QCOMPARE(int(manager.connectionType()), int(BrevantMail::kRelay));
    }
};

QTEST_MAIN(TestHBAccessManager)
#include "tst_hbaccessmanager.moc"
