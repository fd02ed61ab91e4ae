/*
 * Checks how an e-mail address is turned into an account type by asking a registry, here a fake
 * one owned by the test object. A test scripts the reply to a request line, calls the lookup
 * functions, then reads the number of connections from the fake, which tells a network answer from
 * a cached one. The cache belongs to the tested code and init() does not empty it, so a test that
 * expects a connection needs an address no earlier test has registered. initTestCase() must
 * install the fake before the first lookup.
 */
#include "accounttypeutils.h"
#include "fakeregistrysetup.h"
#include "share/registry/registryreply.h"
#include "share/serviceconstants.h"

#include <QThread>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);

// Builds the request line as the lookup sends it; it serves both as the key of a scripted reply
// and as the expected request.
QString line(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}
} // namespace

class TestAccountTypeUtils : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_fake;

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_fake));
        m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
    }

    void init()
    {
        // failedLookupsAreNotCached() ends with the mode still on ForeignCa, so the mode has to be
        // set back here.
        m_fake.setMode(FakeRegistry::Normal);
        m_fake.clearRecords();
    }

    void typesFromReplies_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("type");

        // The number in the row name is the expected type. A refusal other than FAILED_NOT_EXISTS,
        // or a reply of unknown form, gives 0.
        QTest::newRow("0 refused") << "fail@x.example"
                                   << "FAILED_SERVER_ERROR" << 0;
        QTest::newRow("0 garbage") << "odd@x.example"
                                   << "HELLO" << 0;
        // For an unregistered address the domain decides: 1 for the service's own, 2 for another.
        // The comparison respects letter case, so the domain in capitals gives 2.
        QTest::newRow("1 service domain") << "new@" + kDomain << "FAILED_NOT_EXISTS" << 1;
        QTest::newRow("1 bare domain") << kDomain << "FAILED_NOT_EXISTS" << 1;
        QTest::newRow("2 other domain") << "ext@other.example"
                                        << "FAILED_NOT_EXISTS" << 2;
        QTest::newRow("2 no @") << "nobody"
                                << "FAILED_NOT_EXISTS" << 2;
        QTest::newRow("2 domain case differs") << "new@" + kDomain.toUpper() << "FAILED_NOT_EXISTS" << 2;
        QTest::newRow("3 mobile") << "mobile@" + kDomain << "OK: DEVICE_TYPE=android, FIRST_NAME=M," << 3;
        QTest::newRow("3 no device type") << "bare@" + kDomain << "OK" << 3;
        // HIPAA=true matters only together with the pro device type; with ios the result stays 3.
        QTest::newRow("3 hipaa without pro") << "phone@other.example"
                                             << "OK: DEVICE_TYPE=ios, HIPAA=true" << 3;
        QTest::newRow("4 pro") << "pro@other.example"
                               << "OK: DEVICE_TYPE=pro, HIPAA=false" << 4;
        QTest::newRow("5 hipaa in capitals") << "hipaa@other.example"
                                             << "OK: DEVICE_TYPE=PRO, HIPAA=TRUE" << 5;
    }
    void typesFromReplies()
    {
        QFETCH(QString, address);
        QFETCH(QString, reply);
        QFETCH(int, type);
        m_fake.setReply(line(address), reply);

        QCOMPARE(int(checkAccountType(address)), type);
        QCOMPARE(m_fake.requests(), QStringList { line(address) });
        // Registered addresses are answered from the cache from now on.
        QCOMPARE(int(checkAccountType(address)), type);
        // Types 0 to 2 are not cached, so the second call connects again: 2 connections, against 1
        // for types 3 to 5. The count is read before the two helpers below, which may look the
        // address up once more.
        QCOMPARE(m_fake.connectionCount(), type >= 3 ? 1 : 2);
        QCOMPARE(isProAccount(address), type == 4);
        QCOMPARE(isHipaaAccount(address), type == 5);
    }

    void cacheKeysAreExact()
    {
        m_fake.setReply(line(QStringLiteral("Case@other.example")), QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setReply(line(QStringLiteral("case@other.example")), QStringLiteral("OK: DEVICE_TYPE=pro"));
        QCOMPARE(checkAccountType(QStringLiteral("Case@other.example")), AccountPro);
        QCOMPARE(checkAccountType(QStringLiteral("case@other.example")), AccountPro);
        QCOMPARE(m_fake.connectionCount(), 2);

        removeCachedAccountType(QStringLiteral("case@other.example"));
        QCOMPARE(checkAccountType(QStringLiteral("case@other.example")), AccountPro);
        QCOMPARE(checkAccountType(QStringLiteral("Case@other.example")), AccountPro);
        // Only the removed spelling is looked up again: 2 connections before, 1 more for case@,
        // none for Case@.
        QCOMPARE(m_fake.connectionCount(), 3);
    }

    void serviceMembership()
    {
        const QString mobile = QStringLiteral("phone@") + kDomain;
        m_fake.setReply(line(mobile), QStringLiteral("OK: DEVICE_TYPE=android"));
        m_fake.setReply(line(QStringLiteral("member@other.example")), QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setReply(line(QStringLiteral("phone@other.example")), QStringLiteral("OK: DEVICE_TYPE=android"));

        // The service's own domain needs no lookup, even without "@" in front.
        QVERIFY(isBrevantAccount(QStringLiteral("unknown@") + kDomain));
        QVERIFY(isBrevantAccount(QStringLiteral("x") + kDomain));
        QVERIFY(!isBrevantMobileAccount(QStringLiteral("phone@other.example")));
        QCOMPARE(m_fake.connectionCount(), 0);

        // On another domain the type decides: the pro account is a member, the android one is not.
        QVERIFY(isBrevantAccount(QStringLiteral("member@other.example")));
        QVERIFY(!isBrevantAccount(QStringLiteral("phone@other.example")));
        QVERIFY(isBrevantMobileAccount(mobile));
        QVERIFY(!isBrevantMobileAccount(QStringLiteral("nobody@") + kDomain));
    }

    void failedLookupsAreNotCached()
    {
        m_fake.setMode(FakeRegistry::Silent);
        QCOMPARE(checkAccountType(QStringLiteral("quiet@other.example")), AccountLookupFailed);
        m_fake.setMode(FakeRegistry::ForeignCa);
        QCOMPARE(checkAccountType(QStringLiteral("quiet@other.example")), AccountLookupFailed);
        // The second connection proves that the first failure left no entry behind.
        QCOMPARE(m_fake.connectionCount(), 2);
    }

    void craftedAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("CRLF") << "evil@other.example\r\nGET_IP";
        QTest::newRow("parameter") << "evil@other.example, KEY=abc";
    }
    void craftedAddressSendsNothing()
    {
        QFETCH(QString, address);
        // With this default a lookup that did go out would return AccountPro, so
        // AccountLookupFailed shows that the address was refused beforehand.
        m_fake.setDefaultReply(QStringLiteral("OK: DEVICE_TYPE=pro"));
        QCOMPARE(checkAccountType(address), AccountLookupFailed);
        QVERIFY(!isBrevantAccount(address));
        m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QCOMPARE(m_fake.connectionCount(), 0);
        QVERIFY(m_fake.requests().isEmpty());
    }

    // Lookups from several threads while the cache is edited.
    void concurrentLookups()
    {
        // Four threads against one fake on this thread: a loaded machine must not turn a slow
        // reply into a wrong type.
        BrevantMail::RegistryReply::setSyncReplyWait(1000);
        // Also runs when a failed QCOMPARE returns early, so later tests keep the short wait.
        auto restoreWait = qScopeGuard([]() { BrevantMail::RegistryReply::setSyncReplyWait(50); });
        QStringList addresses;
        for (int i = 0; i < 6; ++i) {
            const QString address = QStringLiteral("t%1@other.example").arg(i);
            m_fake.setReply(line(address), i % 2 ? QStringLiteral("OK: DEVICE_TYPE=pro") : QStringLiteral("OK"));
            addresses << address;
        }
        std::atomic<int> wrong { 0 };
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&addresses, &wrong, t]() {
                for (int round = 0; round < 3; ++round) {
                    for (int i = 0; i < addresses.size(); ++i) {
                        // Each thread starts at another address, so different entries are used at
                        // the same time: t = 3 and i = 4 give 7 % 6 = 1, an odd number, hence pro.
                        const QString& address = addresses.at((i + t) % addresses.size());
                        const AccountType expected = ((i + t) % addresses.size()) % 2 ? AccountPro : AccountMobile;
                        if (checkAccountType(address) != expected) {
                            ++wrong;
                        }
                    }
                }
            }));
            threads.back()->start();
        }
        auto running = [&threads]() {
            for (const auto& thread : threads) {
                if (!thread->isFinished()) {
                    return true;
                }
            }
            return false;
        };
        int removals = 0;
        // The fake answers on this thread, so its events must be handled while the lookups block;
        // waiting for the threads right away would leave them without replies.
        while (running()) {
            removeCachedAccountType(addresses.at(removals++ % addresses.size()));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::yieldCurrentThread();
        }
        for (const auto& thread : threads) {
            thread->wait();
        }
        QCOMPARE(wrong.load(), 0);
        // Each of the 6 addresses needs at least one lookup. The removals cause an unpredictable
        // number of further ones, so only a lower limit can be checked.
        QVERIFY(m_fake.connectionCount() >= addresses.size());
    }
};

QTEST_MAIN(TestAccountTypeUtils)
#include "tst_accounttypeutils.moc"
