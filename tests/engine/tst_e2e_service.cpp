#include "dbtestutils.h"
#include "e2efixture.h"
#include "e2eoutbox.h"
#include "fakehttpserver.h"
#include "fakeipecho.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "homebridgedescription.h"
#include "keystoretestsupport.h"
#include "mobilebridge.h"
#include "receivedmessages.h"

#include "database/storedfilepath.h"
#include "engine/manager.h"
#include "share/keystore/keymanager.h"
#include "share/keystore/keystoreobserver.h"
#include "share/registry/accounttype.h"
#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "share/serviceconstants.h"
#include "utils.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace EngineTest;
using namespace ReceivedMessages;

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");
const QString kMobile = QStringLiteral("phone@") + QLatin1String(BrevantMail::kServiceMailDomain);
const QString kPro = QStringLiteral("desk@corp.example");
const char kMarker[] = "Marker 5f0c: the vault code is 4711";

QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// A pro member's home bridge reached directly: POP3 and SMTP on 127.0.0.1.
QString proReply(quint16 pop3Port, quint16 smtpPort)
{
    const QVariantMap info { { "Host", kLocal }, { "ExternalIP", kLocal } };
    const QVariantMap settings {
        { "Incoming", QVariantMap { { "Host", kLocal }, { "LocalPort", pop3Port }, { "ExternalPort", pop3Port } } },
        { "Outgoing", QVariantMap { { "LocalPort", smtpPort } } }
    };
    return homeBridgeFindReply(homeBridgeJson(info, settings), "DEVICE_TYPE=pro, ");
}

// The registry's answer with a member's published public key.
QString keyReply(const QByteArray& pem)
{
    return QStringLiteral("OK: KEY=") + QString::fromLatin1(pem.toBase64()).replace(QLatin1Char('='), QLatin1Char('_'));
}

// As the compose window does: the recipient's published key from the registry.
QByteArray publishedKey(const QString& address)
{
    using namespace BrevantMail;
    QVariantMap parameters;
    parameters.insert(QLatin1String(RegistryConstants::kEmail), address);
    std::unique_ptr<RegistryReply> reply(
        RegistryAccessManager().sendRequest(RegistryRequest(RequestDomainUserKey, parameters), Synchronous));
    return reply ? RegistryReplyParser::getDomainUserKey(reply->getReply()) : QByteArray();
}

} // namespace

// Two members of the service: a mobile one, whose home bridge is reached only through a relay,
// and a pro one reached directly. Their home bridges' POP3 and SMTP are our scripted servers;
// what the mobile account's SMTP server receives is what the test delivers to the pro account.
class TestE2eService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<E2eFixture> m_fixture;
    FakeHttpServer m_echo;
    TestPki::Identity m_bridgeIdentity;
    MobileBridge m_mobileBridge;
    FakePop3Server m_mobilePop3;
    FakeSmtpServer m_mobileSmtp;
    FakePop3Server m_proPop3;
    FakeSmtpServer m_proSmtp;
    int m_mobileAccount = 0;
    int m_proAccount = 0;

    int addAccount(const QString& address, AccountType type)
    {
        Profile profile(address, QStringLiteral("Pat"), QStringLiteral("Lee"), address, true, true, 0, 0, type);
        const QString host = QStringLiteral("old.host");
        return m_fixture->addAccount(profile,
            { ConnectionSettings(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming, host, 1, address,
                  QStringLiteral("pw"), ConnectionSettings::Plain),
                ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, host, 2,
                    QString::fromLatin1(FakeSmtpServer::kUser), QString::fromLatin1(FakeSmtpServer::kPassword),
                    ConnectionSettings::Plain) });
    }

    static void serviceExtensions(FakePop3Server& pop3, FakeSmtpServer& smtp)
    {
        pop3.setResumable(true);
        smtp.setExtensions({ "AUTH PLAIN LOGIN", "PIPELINING", "RDTR" });
        smtp.setFinalReply("250 2.0.0 Ok: queued id=copy-%n");
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<E2eFixture>();
        QVERIFY(useFakeIpEcho(m_echo, kLocal));
        QString error;
        QVERIFY2(m_fixture->start(&error), qPrintable(error));
        m_fixture->manager()->setHbRetryInterval(200);

        m_bridgeIdentity = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        QVERIFY(m_mobileBridge.start(m_bridgeIdentity));
        serviceExtensions(m_mobilePop3, m_mobileSmtp);
        serviceExtensions(m_proPop3, m_proSmtp);
        QVERIFY(m_mobilePop3.start() && m_mobileSmtp.start() && m_proPop3.start() && m_proSmtp.start());
        m_mobileBridge.bridge.addService(FakeHomeBridge::kServicePop3, m_mobilePop3.serverPort());
        m_mobileBridge.bridge.addService("SMTP", m_mobileSmtp.serverPort());

        FakeRegistry& registry = m_fixture->registry();
        registry.setReply(findLine(kMobile), m_mobileBridge.reply(m_bridgeIdentity));
        registry.setReply(findLine(kPro), proReply(m_proPop3.serverPort(), m_proSmtp.serverPort()));
        registry.setReply(
            QStringLiteral("GET_DOMAIN_USER_INFO: EMAIL=") + kPro, keyReply(testPairs().at(0).publicKey.toPem()));

        m_mobileAccount = addAccount(kMobile, AccountMobile);
        m_proAccount = addAccount(kPro, AccountPro);
        QVERIFY(m_mobileAccount && m_proAccount);
        // The pro member's keys, as the key manager of the main window holds them.
        KeyStore keys;
        QVERIFY(keys.load(kPro, QStringLiteral("pw")));
        QVERIFY(keys.addKey(testKey(0, QDateTime::currentDateTimeUtc())));
        QSharedPointer<KeyManager> keyManager(new KeyManager);
        keyManager->setKeyStore(keys, false);
        KeystoreObserver::instance()->setKeyManager(m_proAccount, keyManager);
    }

    void cleanupTestCase()
    {
        KeystoreObserver::instance()->clearKeyManagers();
        m_fixture.reset();
    }

    // A message from the mobile member to the pro member, whose key is published, waits in the
    // Outbox until the mobile home bridge is found through the relay; it then leaves encrypted
    // (the server sees neither its text nor its attachment), its stored copy's id is recorded,
    // and the pro account decrypts it on receipt.
    void encryptedFromMobileToPro()
    {
        Manager* manager = m_fixture->manager();
        const QByteArray key = publishedKey(kPro);
        QCOMPARE(key, testPairs().at(0).publicKey.toPem());
        const QByteArray attachment = randomBytes(200 * 1024, 41);
        int message = 0;
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            message = addOutboxMessage(db, m_mobileAccount, kMobile, kPro, QStringLiteral("Vault"),
                QString::fromLatin1(kMarker), { { QStringLiteral("vault.bin"), attachment } }, { key });
            QVERIFY(message);
        }

        QSignalSpy states(manager, &Manager::hbStateChanged);
        manager->requestHbConnection(kPro);
        manager->requestHbConnection(kMobile);
        QTRY_COMPARE_WITH_TIMEOUT(states.count(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->email(message).type(), Sent, 30000);
        QCOMPARE(manager->uuid(m_mobileAccount, message).uuid(), QStringLiteral("copy-1"));

        QCOMPARE(m_mobileSmtp.messages().size(), 1);
        const FakeSmtpServer::Message sent = m_mobileSmtp.messages().first();
        QCOMPARE(sent.recipients, QList<QByteArray> { "RCPT TO:<" + kPro.toLatin1() + ">" });
        const QByteArray onServer = QByteArray(sent.data).replace("\r\n", "");
        for (const QByteArray& secret :
            { QByteArray(kMarker), QByteArray("Vault"), attachment.toBase64().left(76), QByteArray("vault.bin") }) {
            QVERIFY2(!onServer.contains(secret), secret.left(20).constData());
        }

        m_proPop3.addMessage("in-1", sent.data);
        QList<int> stored;
        QVERIFY(m_fixture->fetch(m_proAccount, 1, &stored));
        QCOMPARE(stored.size(), 1);
        const Email received = manager->email(stored.first());
        QCOMPARE(received.subject(), QStringLiteral("Vault"));
        QVERIFY(received.emailText().contains(QLatin1String(kMarker)));
        const QList<Attachment> files = manager->attachmentsList(received.id());
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name(), QStringLiteral("vault.bin"));
        QCOMPARE(readStored(filesDirPath() + files.first().relativeFilePath()), attachment);
    }

    // The mobile member's phone reads its mail; the client never decrypts for a mobile account,
    // even with a key that fits at hand: the message becomes the placeholder, its file kept.
    void mobileAccountNeverDecrypts()
    {
        QVERIFY(!m_mobileSmtp.messages().isEmpty());
        QSharedPointer<KeyManager> fitting = KeystoreObserver::instance()->keyManager(m_proAccount);
        KeystoreObserver::instance()->setKeyManager(m_mobileAccount, fitting);
        m_mobilePop3.addMessage("in-2", m_mobileSmtp.messages().first().data);
        QList<int> stored;
        QVERIFY(m_fixture->fetch(m_mobileAccount, 1, &stored));
        QCOMPARE(stored.size(), 1);
        Manager* manager = m_fixture->manager();
        QCOMPARE(manager->email(stored.first()).subject(), QStringLiteral("***Email decryption failed!***"));
        const Uuid row = manager->uuid(m_mobileAccount, stored.first());
        QVERIFY(row.isDecryptFailed());
        QVERIFY(QFile::exists(row.mimeFile()));
    }
};

QTEST_MAIN(TestE2eService)
#include "tst_e2e_service.moc"
