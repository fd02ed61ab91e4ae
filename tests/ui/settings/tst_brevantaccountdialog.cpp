#include "settingstestsupport.h"

#include "fakeipecho.h"
#include "fakehttpserver.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "mobilebridge.h"
#include "share/serviceconstants.h"
#include "ui/settings/brevantaccountdialog.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);
const QStringList kFields { QStringLiteral("loginLineEdit"), QStringLiteral("passwordLineEdit") };

QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// A pro member's dedicated server: our scripted POP3 and SMTP servers.
QString proReply(quint16 pop3Port, quint16 smtpPort)
{
    const QVariantMap info { { "Host", kLocal }, { "ExternalIP", kLocal } };
    const QVariantMap settings {
        { "Incoming", QVariantMap { { "Host", kLocal }, { "LocalPort", pop3Port }, { "ExternalPort", pop3Port } } },
        { "Outgoing", QVariantMap { { "LocalPort", smtpPort } } }
    };
    return homeBridgeFindReply(homeBridgeJson(info, settings), "DEVICE_TYPE=pro, ");
}

enum Bridge { ProBridge, MobileRelay, UnknownAddress, NoBridgeAsked };
enum Outcome { Accepted, Idle };
} // namespace

// The sign-in against the real engine: the registry fake finds pro servers directly and a
// mobile member's home bridge through the relay; the servers speak TLS from the first byte.
class TestBrevantAccountDialog : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    FakeHttpServer m_echo;
    TestPki::Identity m_serverIdentity;
    TestPki::Identity m_bridgeIdentity;
    FakePop3Server m_pop3;
    FakeSmtpServer m_smtp;
    MobileBridge m_mobile;
    QScopedPointer<TestDbManager> m_db;
    Manager* m_manager = nullptr;

    static void typeAndConfirm(BrevantAccountDialog& dialog, const QString& login, const QString& password)
    {
        dialog.findChild<QLineEdit*>("loginLineEdit")->setText(login);
        dialog.findChild<QLineEdit*>("passwordLineEdit")->setText(password);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
    }

    static bool isBusy(BrevantAccountDialog& dialog)
    {
        return dialog.findChild<QProgressBar*>("progressBar")->isVisibleTo(&dialog)
            && !dialog.findChild<QPushButton*>("cancelPushButton")->isEnabled();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        QVERIFY(useFakeIpEcho(m_echo, kLocal));
        m_serverIdentity = TestPki::makeCertificate(QStringLiteral("mail"), {});
        m_bridgeIdentity = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        m_pop3.setTlsIdentity(m_serverIdentity);
        m_pop3.setImplicitTls(true);
        m_smtp.setTlsIdentity(m_serverIdentity);
        m_smtp.setImplicitTls(true);
        QVERIFY(m_pop3.start() && m_smtp.start());
        QVERIFY(m_mobile.start(m_bridgeIdentity));
        m_mobile.bridge.addService(FakeHomeBridge::kServicePop3, m_pop3.serverPort());
        m_mobile.bridge.addService("SMTP", m_smtp.serverPort());
        m_manager = freshEngine(m_db);
        QVERIFY(m_manager);
        m_manager->setHbRetryInterval(200);
        QVERIFY(addAccount(*m_db, QStringLiteral("taken@corp.example"), true, true, 4));
    }

    void cleanupTestCase()
    {
        delete m_manager;
        m_db.reset();
        removeDatabase();
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("bridge");
        QTest::addColumn<bool>("pop3Refuses");
        QTest::addColumn<bool>("smtpRefuses");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("address"); // asked for and stored
        QTest::addColumn<QString>("names"); // stored "first last"
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("message");

        const QString authText = ProtocolManager::errorText(ProtocolManager::AuthError);
        QTest::newRow("bare name, pro") << " Pro.User " << "pw" << int(ProBridge) << false << false
                                        << int(Accepted) << "pro.user@" + kDomain << " " << "" << "";
        QTest::newRow("whole address, pro") << "Boss@Corp.Example" << "pw" << int(ProBridge) << false << false
                                            << int(Accepted) << "boss@corp.example" << " " << "" << "";
        QTest::newRow("mobile over relay, names") << "phone" << "pw" << int(MobileRelay) << false << false
                                                  << int(Accepted) << "phone@" + kDomain << "Pat Lee" << "" << "";
        QTest::newRow("both empty") << "" << "" << int(NoBridgeAsked) << false << false << int(Idle) << ""
                                    << "" << "loginLineEdit,passwordLineEdit" << "";
        QTest::newRow("password empty") << "someone" << "" << int(NoBridgeAsked) << false << false << int(Idle)
                                        << "" << "" << "passwordLineEdit" << "";
        QTest::newRow("not an address at its start") << "<a@corp.example" << "pw" << int(NoBridgeAsked) << false
                                                     << false << int(Idle) << "" << "" << "loginLineEdit" << "";
        QTest::newRow("account exists") << "Taken@corp.example" << "pw" << int(NoBridgeAsked) << false << false
                                        << int(Idle) << "" << "" << ""
                                        << "Account with such email already exists.";
        QTest::newRow("address unknown") << "nobody@corp.example" << "pw" << int(UnknownAddress) << false << false
                                         << int(Idle) << "" << "" << "loginLineEdit"
                                         << "Login error: "
                + errorString(HBAccessManager::HbErrorAccountNotFound, false);
        QTest::newRow("wrong password") << "refused@corp.example" << "bad" << int(ProBridge) << true << false
                                        << int(Idle) << "" << "" << "passwordLineEdit"
                                        << "Incoming connection failed: " + authText;
        QTest::newRow("smtp refuses") << "half@corp.example" << "pw" << int(ProBridge) << false << true
                                      << int(Idle) << "" << "" << "passwordLineEdit"
                                      << "Outgoing connection failed: " + authText;
    }

    // Inputs and engine answers: the state the dialog ends in, the marked fields, the message
    // shown and what was stored.
    void signIn()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, bridge);
        QFETCH(bool, pop3Refuses);
        QFETCH(bool, smtpRefuses);
        QFETCH(int, outcome);
        QFETCH(QString, address);
        QFETCH(QString, names);
        QFETCH(QString, marked);
        QFETCH(QString, message);

        const QString asked = login.simplified().toLower().contains('@')
            ? login.simplified().toLower()
            : login.simplified().toLower() + '@' + kDomain;
        if (bridge == ProBridge) {
            m_registry.setReply(findLine(asked), proReply(m_pop3.serverPort(), m_smtp.serverPort()));
        } else if (bridge == MobileRelay) {
            m_registry.setReply(findLine(asked),
                m_mobile.reply(m_bridgeIdentity).replace("OK: ", "OK: FIRST_NAME=Pat, LAST_NAME=Lee, "));
        } else if (bridge == UnknownAddress) {
            m_registry.setReply(findLine(asked), QStringLiteral("FAILED_NOT_EXISTS"));
        }
        m_pop3.setPasswordRefused(pop3Refuses);
        m_smtp.setExtensions(smtpRefuses ? QList<QByteArray> { "AUTH PLAIN LOGIN" } : QList<QByteArray> {});
        m_registry.clearRecords();
        const int accountsBefore = m_manager->profilesList().size();
        MessageBoxes boxes;

        BrevantAccountDialog dialog;
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        typeAndConfirm(dialog, login, password);
        if (outcome == Accepted) {
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            const Profile stored = m_manager->profileByEmail(address);
            QVERIFY(stored.isValid());
            QVERIFY(stored.isBrevantMail());
            QCOMPARE(stored.firstName() + ' ' + stored.lastName(), names);
            QStringList rows;
            for (const ConnectionSettings& row : m_manager->connectionSettingsList(stored.id())) {
                QCOMPARE(row.username(), address);
                QCOMPARE(row.password(), password);
                QCOMPARE(row.type(), ConnectionSettings::SslTls);
                rows << QString::number(row.protocol());
            }
            rows.sort();
            QCOMPARE(rows, QStringList({ "0", "1" }));
            return;
        }
        if (bridge != NoBridgeAsked) {
            QTRY_VERIFY_WITH_TIMEOUT(!isBusy(dialog), 30000);
            // The password was taken when the lookup started.
            QVERIFY(dialog.findChild<QLineEdit*>("passwordLineEdit")->text().isEmpty());
        } else {
            QVERIFY(!isBusy(dialog));
            QVERIFY(m_registry.requests().isEmpty());
        }
        QCOMPARE(boxes.texts, message.isEmpty() ? QStringList() : QStringList { message });
        QCOMPARE(markedFields(&dialog, kFields), marked);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_manager->profilesList().size(), accountsBefore);
        QVERIFY(dialog.findChild<QPushButton*>("okPushButton")->isEnabled());
    }

    // While its own home bridge is sought, answers for other addresses change nothing; a
    // first-start dialog offers "Later" instead of Cancel, which rejects it.
    void answersForOtherAddresses()
    {
        const QString address = QStringLiteral("waiting@corp.example");
        m_registry.setReply(findLine(address), QStringLiteral("FAILED_SERVER_ERROR"));
        m_registry.setMode(FakeRegistry::Silent);
        MessageBoxes boxes;
        BrevantAccountDialog dialog;
        dialog.setFirstStart(true);
        dialog.show();
        typeAndConfirm(dialog, address, QStringLiteral("pw"));
        QVERIFY(isBusy(dialog));
        emit m_manager->hbConnected(kLocal, 1, kLocal, 2, QStringLiteral("other@corp.example"));
        emit m_manager->hbError(HBAccessManager::HbErrorAccountNotFound, QStringLiteral("x"),
            QStringLiteral("other@corp.example"));
        QCoreApplication::processEvents();
        QVERIFY(isBusy(dialog));
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(dialog.account().pop3Port(), 0);

        emit m_manager->hbError(HBAccessManager::HbErrorRegistryFailed, QStringLiteral("gone"), address);
        QVERIFY(!isBusy(dialog));
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Login error: gone") });
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("BrevantMailClient") });
        QCOMPARE(markedFields(&dialog, kFields), QString());
        m_registry.setMode(FakeRegistry::Normal);

        auto* later = dialog.findChild<QPushButton*>("cancelPushButton");
        QCOMPARE(later->text(), QStringLiteral("Later"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(later, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestBrevantAccountDialog)
#include "tst_brevantaccountdialog.moc"
