/*
 * Drives the Manager's home bridge connection from the request to the stored account, against a
 * registry, an echo server and a mobile bridge that run locally. A test sets the registry's reply
 * for one address, calls requestHbConnection() and waits for the signal that tells the outcome:
 * hbStateChanged for an address with an account, hbConnected for one without, hbError for a failed
 * attempt. For stored accounts the server rows are then read back from the manager. Replies are
 * keyed by address, so they must be set before the request goes out.
 */
#include "accounttestutils.h"
#include "engine/brevantaccount.h"
#include "engine/manager.h"
#include "eventrecorder.h"
#include "facadetestsupport.h"
#include "share/bus/events/messagesentevent.h"
#include "share/serviceconstants.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "fakeipecho.h"
#include "fakeregistrysetup.h"
#include "mobilebridge.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);

// Key under which a test files the registry's reply for an address. Build it here for both setting
// and changing a reply, as a differing line would leave the request with the default reply from
// init().
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// A pro server's description: POP3 at pop.corp.example:995, SMTP and the administration
// endpoint on mail.corp.example, ports 25 and 446.
QString proReply()
{
    const QVariantMap info { { "Host", "mail.corp.example" }, { "ExternalIP", "198.51.100.4" } };
    // The tests expect an entry's own host and external port to win, so incoming mail is at
    // pop.corp.example:995 and not at port 110. The other two entries have a local port alone and
    // fall back on the host of the info part: mail.corp.example:25 and mail.corp.example:446.
    const QVariantMap settings {
        { "Incoming", QVariantMap { { "Host", "pop.corp.example" }, { "LocalPort", 110 }, { "ExternalPort", 995 } } },
        { "Outgoing", QVariantMap { { "LocalPort", 25 } } }, { "Admin", QVariantMap { { "LocalPort", 446 } } }
    };
    return homeBridgeFindReply(homeBridgeJson(info, settings), "DEVICE_TYPE=pro, ");
}

// "protocol host:port" of each server row of the account.
QStringList serverRows(Manager* manager, int profileId)
{
    QStringList result;
    for (const ConnectionSettings& row : manager->connectionSettingsList(profileId)) {
        result << QStringLiteral("%1 %2:%3").arg(row.protocol()).arg(row.host()).arg(row.port());
    }
    // Sorting makes the result independent of the order in which the rows are stored. The protocol
    // number leads the text, so the SMTP row (0) comes before the POP3 row (1), as the expected
    // lists have it.
    result.sort();
    return result;
}

// Returns the new account's id, or 0 when one of its server rows could not be stored, so callers
// can check the id alone.
int addServiceAccount(TestDbManager& db, const QString& address)
{
    const int id = addAccount(db, address, true, true, 3);
    // The host old.host and the ports 1 and 2 match no expected row, so a later comparison passes
    // only if the connection has rewritten both rows.
    ConnectionSettings pop3(id, ConnectionSettings::Pop3, ConnectionSettings::Incoming, QStringLiteral("old.host"),
        1, address, QStringLiteral("secret"), ConnectionSettings::SslTls);
    ConnectionSettings smtp(id, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, QStringLiteral("old.host"), 2,
        address, QStringLiteral("secret"), ConnectionSettings::SslTls);
    return db.addConnectionSettings(&pop3) && db.addConnectionSettings(&smtp) ? id : 0;
}

} // namespace

// The registry, the echo server and the bridge's certificate last for the whole run, while the
// database and the manager are made anew around every test function and data row.
class TestManagerHomeBridge : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    FakeHttpServer m_echo;
    TestPki::Identity m_bridgeIdentity;
    QScopedPointer<TestDbManager> m_db;
    Manager* m_manager = nullptr;

    // Finds the access object through its place below the manager in the object tree. Null means
    // none or more than one, so a second object left behind fails the caller's check as well.
    HBAccessManager* accessObject() const
    {
        const QList<HBAccessManager*> objects = m_manager->findChildren<HBAccessManager*>();
        return objects.size() == 1 ? objects.first() : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        QVERIFY(useFakeIpEcho(m_echo, kLocal));
        m_bridgeIdentity = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        QVERIFY(!m_bridgeIdentity.certificate.isNull());
    }

    void init()
    {
        // The registry outlives the single test, so its default reply and its records are reset
        // before the manager starts and can send a request.
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        m_registry.clearRecords();
        freshDatabase(m_db);
        m_manager = startedManager();
        QVERIFY(m_manager);
        // errors() depends on this short interval: it waits for a retry in one row and for the
        // lack of one in the other.
        m_manager->setHbRetryInterval(200);
    }

    void cleanup()
    {
        delete m_manager;
        m_manager = nullptr;
        m_db.reset();
    }

    void cleanupTestCase() { removeDatabase(); }

    // A mobile account reached through a relay: its servers become the local forward ports,
    // its state is "relay" and its outbox goes out. Dropping the access object is silent.
    void mobileAccountOverRelay()
    {
        const QString address = "phone@" + kDomain;
        const int account = addServiceAccount(*m_db, address);
        QVERIFY(account);
        MobileBridge mobile;
        QVERIFY(mobile.start(m_bridgeIdentity));
        m_registry.setReply(findLine(address), mobile.reply(m_bridgeIdentity));
        // The recorder and the spies must exist before the request, as they see only what is sent
        // after they are made.
        EventRecorder tap({ &MessageSentEvent::staticMetaObject });
        QSignalSpy states(m_manager, &Manager::hbStateChanged);
        QSignalSpy connected(m_manager, &Manager::hbConnected);

        m_manager->requestHbConnection(address);
        QVERIFY(states.wait(kTryWaitMs));
        QCOMPARE(states.at(0).at(0).toInt(), account);
        QCOMPARE(states.at(0).at(1).value<Manager::HbState>(), Manager::HbStateRelay);
        QCOMPARE(connected.count(), 0);
        // A QPointer turns null by itself when its object is destroyed, which is how the end of
        // the access object is noticed further down.
        QPointer<HBAccessManager> access = accessObject();
        QVERIFY(access);
        // The ports are known only at run time, so the expected rows are built from the access
        // object. Without this check, zeros on both sides would compare equal.
        QVERIFY(access->pop3Port() != 0 && access->smtpPort() != 0);
        QCOMPARE(serverRows(m_manager, account),
            QStringList({ QStringLiteral("0 %1:%2").arg(kLocal).arg(access->smtpPort()),
                QStringLiteral("1 %1:%2").arg(kLocal).arg(access->pop3Port()) }));
        QVERIFY(tap.flush());
        QCOMPARE(tap.take(), QStringList { QStringLiteral("MessageSentEvent p=%1 e=0").arg(account) });

        emit m_manager->disconnectFromHbam(address);
        // The object may go only after control returns to the event loop, hence the polling check.
        // The state count must still be 1 afterwards, and the administration port reads 0 once the
        // connection is gone.
        QTRY_VERIFY(access.isNull());
        QCOMPARE(states.count(), 1);
        QCOMPARE(m_manager->microAdminPort(address), quint16(0));
    }

    // A pro account connects directly and counts as connected over the internet; an address
    // that no account has yet (a sign-in) gets the four values and nothing is stored until
    // the dialog saves the account, which then learns its state.
    void proAccount()
    {
        const QString stored = QStringLiteral("stored@corp.example");
        const int account = addServiceAccount(*m_db, stored);
        m_registry.setReply(findLine(stored), proReply());
        QSignalSpy states(m_manager, &Manager::hbStateChanged);
        m_manager->requestHbConnection(stored);
        QVERIFY(states.wait(kTryWaitMs));
        QCOMPARE(states.at(0), QVariantList({ account, QVariant::fromValue(Manager::HbStateInternet) }));
        QCOMPARE(serverRows(m_manager, account),
            QStringList({ "0 mail.corp.example:25", "1 pop.corp.example:995" }));
        QCOMPARE(m_manager->microAdminAddress(stored), QStringLiteral("mail.corp.example"));
        QCOMPARE(m_manager->microAdminPort(stored), quint16(446));

        const QString signingIn = QStringLiteral("new@corp.example");
        m_registry.setReply(findLine(signingIn), proReply());
        QSignalSpy connected(m_manager, &Manager::hbConnected);
        m_manager->requestHbConnection(signingIn);
        QVERIFY(connected.wait(kTryWaitMs));
        // The values arrive as POP3 host and port, SMTP host and port, then the address; the lines
        // that fill the sign-in below rely on these positions.
        QCOMPARE(connected.at(0),
            QVariantList({ QStringLiteral("pop.corp.example"), 995, QStringLiteral("mail.corp.example"), 25, signingIn }));
        QCOMPARE(m_manager->profilesList().size(), 1);
        // Still the one change from the stored account: an address without an account has no id to
        // report a state for.
        QCOMPARE(states.count(), 1);

        BrevantAccount signIn(signingIn, QStringLiteral("pw"));
        signIn.setPop3Address(connected.at(0).at(0).toString());
        signIn.setPop3Port(connected.at(0).at(1).toInt());
        signIn.setSmtpAddress(connected.at(0).at(2).toString());
        signIn.setSmtpPort(connected.at(0).at(3).toInt());
        QSignalSpy updated(m_manager, &Manager::updateProfile);
        QVERIFY(m_manager->saveBrevantProfile(&signIn, AccountPro));
        const Profile added = m_manager->profileByEmail(signingIn);
        QVERIFY(added.isValid());
        QCOMPARE(added.type(), int(AccountPro));
        QCOMPARE(updated.count(), 1);
        // The connection was made before the account had an id, so updateProfile on saving is what
        // ties the internet state to the new profile.
        QCOMPARE(updated.at(0), QVariantList({ added.id(), QVariant::fromValue(Manager::HbStateInternet) }));
    }

    // Every failed attempt is one hbError with the standard text for its code; the access object
    // retries by itself (at the short interval given), except for an unknown address.
    void errors_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        QTest::newRow("unknown address") << "FAILED_NOT_EXISTS" << int(HBAccessManager::HbErrorAccountNotFound)
                                         << false;
        QTest::newRow("registry failure") << "FAILED_SERVER_ERROR" << int(HBAccessManager::HbErrorRegistryFailed)
                                          << true;
    }
    void errors()
    {
        QFETCH(QString, reply);
        QFETCH(int, code);
        QFETCH(bool, retried);
        // The code is part of the address, so the two rows use different addresses and a reply set
        // for one cannot answer the other.
        const QString address = QStringLiteral("error%1@%2").arg(code).arg(kDomain);
        m_registry.setReply(findLine(address), reply);
        QSignalSpy errors(m_manager, &Manager::hbError);
        m_manager->requestHbConnection(address);
        QVERIFY(errors.wait(kTryWaitMs));
        QCOMPARE(int(errors.at(0).at(0).value<HBAccessManager::ErrorCode>()), code);
        QCOMPARE(errors.at(0).at(1).toString(), errorString(HBAccessManager::ErrorCode(code), false));
        QCOMPARE(errors.at(0).at(2).toString(), address);
        if (retried) {
            QVERIFY(errors.wait(kTryWaitMs));
            // The retry must repeat the whole signal, with the same code, text and address.
            QCOMPARE(errors.at(1), errors.at(0));
        } else {
            // Absence can only be shown by waiting. A retry at the interval from init() would
            // arrive well within this time.
            QVERIFY(!errors.wait(1000));
        }
    }
};

QTEST_MAIN(TestManagerHomeBridge)
#include "tst_manager_homebridge.moc"
