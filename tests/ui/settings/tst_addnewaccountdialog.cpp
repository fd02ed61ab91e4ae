#include "settingstestsupport.h"

#include "aiosmtpdserver.h"
#include "dovecotserver.h"
#include "homebridgedescription.h"
#include "share/serviceconstants.h"
#include "ui/settings/accountidentityform.h"
#include "ui/settings/addnewaccountdialog.h"
#include "ui/settings/connectionsettingshelper.h"
#include "ui/settings/serversettingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDovecotDomain = QStringLiteral("dovecot.test");

template <typename T>
T* field(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found) {
        qWarning("no field %s", name);
    }
    return found;
}

// Types into a field as the user does, so the page sees an edit.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void fillIdentity(AddNewAccountDialog& wizard, const QString& address, const QString& password)
{
    for (const char* name : { "nameEdit", "firstNameEdit", "lastNameEdit" }) {
        field<QLineEdit>(&wizard, name)->setText(QStringLiteral("Ann"));
    }
    field<QLineEdit>(&wizard, "emailEdit")->setText(address);
    field<QLineEdit>(&wizard, "passwordLineEdit")->setText(password);
}

void click(QWidget* window, const char* button)
{
    QTest::mouseClick(field<QPushButton>(window, button), Qt::LeftButton);
}

// "host:port security user" of each group of the server page.
QStringList serverPage(QWidget* wizard)
{
    const auto group = [wizard](const char* host, const char* port, const char* security, const char* user) {
        return QStringLiteral("%1:%2 %3 %4")
            .arg(field<QLineEdit>(wizard, host)->text())
            .arg(field<QSpinBox>(wizard, port)->value())
            .arg(field<QComboBox>(wizard, security)->currentData().toInt())
            .arg(field<QLineEdit>(wizard, user)->text());
    };
    return { group("incomingServerEdit", "incomingPortSpinBox", "incomingSecurityComboBox", "incomingUsernameEdit"),
        group("outgoingServerEdit", "outgoingPortSpinBox", "outgoingSecurityComboBox", "outgoingUsernameEdit") };
}
} // namespace

// The external-account wizard against the real engine, Dovecot and aiosmtpd.
class TestAddNewAccountDialog : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    DovecotServer m_dovecot;
    AiosmtpdServer m_smtp;
    QScopedPointer<TestDbManager> m_db;
    Manager* m_manager = nullptr;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QString error;
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_smtp.start(&error), qPrintable(error));
        m_manager = freshEngine(m_db);
        QVERIFY(m_manager);
    }

    void cleanupTestCase()
    {
        delete m_manager;
        m_db.reset();
        removeDatabase();
    }

    void providerDefaults_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("provider") << "webmail.example"
                                  << "pop3.mailhost-webmail.example:995 smtpauth.mailhost-webmail.example:465";
        QTest::newRow("provider, capital letter") << "Webmail.example"
                                                  << "pop.Webmail.example:995 smtp.Webmail.example:465";
        QTest::newRow("other domain") << "corp.example" << "pop.corp.example:995 smtp.corp.example:465";
        QTest::newRow("empty") << "" << "pop.:995 smtp.:465";
    }

    // The provider's own servers for its exact domain, the naming rule for any other; answers
    // are not kept in the table.
    void providerDefaults()
    {
        QFETCH(QString, domain);
        QFETCH(QString, expected);
        ConnectionSettingsHelper* helper = ConnectionSettingsHelper::instance();
        QCOMPARE(helper, ConnectionSettingsHelper::instance());
        const ::Connection servers = helper->connection(domain);
        QCOMPARE(QStringLiteral("%1:%2 %3:%4")
                     .arg(servers.pop3Host)
                     .arg(servers.pop3Port)
                     .arg(servers.smtpHost)
                     .arg(servers.smtpPort),
            expected);
        QCOMPARE(helper->providerCount(), 1);
    }

    // Finish on a new wizard, Next once automatic set-up is off; through Next the server page
    // gets the provider defaults with the whole address, again on every pass.
    void manualPathFillsTheServerPage()
    {
        AddNewAccountDialog wizard;
        wizard.setDefaults();
        wizard.show();
        QVERIFY(field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(!field<QPushButton>(&wizard, "pushButtonNext")->isEnabled());
        field<QCheckBox>(&wizard, "autoConfigureCheckBox")->setChecked(false);
        QVERIFY(!field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(field<QPushButton>(&wizard, "pushButtonNext")->isEnabled());

        fillIdentity(wizard, QStringLiteral("ann@corp.example"), QStringLiteral("pw"));
        click(&wizard, "pushButtonNext");
        auto* stack = field<QStackedWidget>(&wizard, "stackedWidget");
        QCOMPARE(stack->currentIndex(), 1);
        const QStringList defaults { "pop.corp.example:995 1 ann@corp.example",
            "smtp.corp.example:465 1 ann@corp.example" };
        QCOMPARE(serverPage(&wizard), defaults);
        QVERIFY(field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(field<QPushButton>(&wizard, "pushButtonPrev")->isEnabled());

        field<QLineEdit>(&wizard, "incomingServerEdit")->setText(QStringLiteral("changed"));
        click(&wizard, "pushButtonPrev");
        click(&wizard, "pushButtonNext");
        QCOMPARE(serverPage(&wizard), defaults);
    }

    // Addresses the wizard refuses before anything is tested.
    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("service domain") << "x@" + QLatin1String(BrevantMail::kServiceMailDomain)
                                        << "You can't add BrevantMail account as external account.Please, use Add "
                                           "Brevant Account to add BrevantMail account.";
        QTest::newRow("pro member elsewhere") << "boss@pro.example"
                                              << "You can't add BrevantMail account as external account.Please, "
                                                 "use Add Brevant Account to add BrevantMail account.";
        QTest::newRow("existing account") << "known@corp.example"
                                          << "Account with such email address already exists. New account won't "
                                             "be created.";
    }
    void refusedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        m_registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=boss@pro.example"),
            homeBridgeFindReply(homeBridgeJson({ { "Host", kLocal } }), QStringLiteral("DEVICE_TYPE=pro, ")));
        if (!m_manager->profileByEmail(QStringLiteral("known@corp.example")).isValid()) {
            QVERIFY(addAccount(*m_db, QStringLiteral("known@corp.example")));
        }
        MessageBoxes boxes;
        AddNewAccountDialog wizard;
        fillIdentity(wizard, address, QStringLiteral("pw"));
        click(&wizard, "pushButtonFinish");
        QCOMPARE(boxes.texts, QStringList { message });
        QCOMPARE(field<QStackedWidget>(&wizard, "stackedWidget")->currentIndex(), 0);
        QVERIFY(!wizard.findChild<ServerSettingsForm*>()->isTestRunning());
    }

    // Automatic set-up logs in with the part before "@": a wrong password is named as such and
    // keeps the identity page; another failure offers the server page, filled with the same
    // values; there a failed test shows the protocol's text, and an account whose servers were
    // set by hand works: its greeting goes out through aiosmtpd.
    void automaticThenExplicitServers()
    {
        ConnectionSettingsHelper::instance()->setProvider(
            kDovecotDomain, ::Connection { kLocal, m_dovecot.pop3sPort(), kLocal, m_smtp.port() });
        const QString address = QStringLiteral("%1@%2").arg(QLatin1String(DovecotServer::kUser), kDovecotDomain);
        MessageBoxes boxes;
        AddNewAccountDialog wizard;
        wizard.setDefaults();
        wizard.show();
        QSignalSpy finished(&wizard, &QDialog::finished);
        auto* stack = field<QStackedWidget>(&wizard, "stackedWidget");

        fillIdentity(wizard, address, QStringLiteral("wrong"));
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 20000);
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Incorrect Email and/or Password") });
        QCOMPARE(stack->currentIndex(), 0);

        // Dovecot takes the short name; aiosmtpd wants STARTTLS, not TLS from the first byte.
        boxes.texts.clear();
        boxes.answers = { QMessageBox::Yes };
        field<QLineEdit>(&wizard, "passwordLineEdit")->setText(QLatin1String(DovecotServer::kPassword));
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        QCOMPARE(boxes.texts.first(),
            QStringLiteral("Failed to configure the account automatically. Would you like to configure it manually?"));
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(serverPage(&wizard),
            QStringList({ QStringLiteral("%1:%2 1 tester").arg(kLocal).arg(m_dovecot.pop3sPort()),
                QStringLiteral("%1:%2 1 tester").arg(kLocal).arg(m_smtp.port()) }));

        auto* security = field<QComboBox>(&wizard, "outgoingSecurityComboBox");
        security->setCurrentIndex(security->findData(int(ConnectionSettings::StartTls)));
        retype(field<QLineEdit>(&wizard, "outgoingUsernameEdit"), QLatin1String(AiosmtpdServer::kUser));
        retype(field<QLineEdit>(&wizard, "outgoingPasswordEdit"), QLatin1String(AiosmtpdServer::kPassword));
        retype(field<QLineEdit>(&wizard, "incomingPasswordEdit"), QStringLiteral("still wrong"));
        boxes.texts.clear();
        boxes.answers = { QMessageBox::Yes };
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
        QCOMPARE(boxes.texts.at(1),
            QStringLiteral("Incoming connection settings are filled incorrectly or there is problem with your "
                           "internet connection! |If You still wish to proceed, click Finish button.\nError text: ")
                + ProtocolManager::errorText(ProtocolManager::AuthError) + '.');

        retype(field<QLineEdit>(&wizard, "incomingPasswordEdit"), QLatin1String(DovecotServer::kPassword));
        boxes.texts.clear();
        boxes.answers = { QMessageBox::Yes };
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
        QCOMPARE(boxes.texts.at(1),
            QStringLiteral("Connection settings are filled correctly! To save settings click Finish button."));
        QCOMPARE(finished.count(), 0);

        click(&wizard, "pushButtonFinish");
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        const Profile stored = wizard.getProfile();
        QVERIFY(stored.isValid());
        QCOMPARE(m_manager->profileByEmail(address).id(), stored.id());
        QCOMPARE(stored.type(), int(AccountExternal));
        QCOMPARE(m_manager->connectionSettingsList(stored.id()).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_smtp.messageCount(), 1, 30000);
        QVERIFY(m_smtp.message(0).contains("Greeting Email"));
    }

    // The outgoing row cannot be stored: the account goes again, with its incoming row, and no
    // greeting is queued.
    void halfStoredAccountRolledBack()
    {
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER refuse_outgoing BEFORE INSERT ON connection_settings "
                                          "WHEN NEW.direction = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
        const QString address = QStringLiteral("half@corp.example");
        MessageBoxes boxes;
        boxes.answers = { QMessageBox::No };
        AddNewAccountDialog wizard;
        wizard.show();
        QSignalSpy finished(&wizard, &QDialog::finished);
        field<QCheckBox>(&wizard, "autoConfigureCheckBox")->setChecked(false);
        fillIdentity(wizard, address, QStringLiteral("pw"));
        click(&wizard, "pushButtonNext");
        click(&wizard, "pushButtonFinish");
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Do you want to check the connection settings?") });
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!m_manager->profileByEmail(address).isValid());
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM connection_settings WHERE username = '%1'")
                                 .arg(address)),
            QStringList { "0" });
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM email WHERE from_address = '%1'").arg(address)),
            QStringList { "0" });
        QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER refuse_outgoing")));
    }
};

QTEST_MAIN(TestAddNewAccountDialog)
#include "tst_addnewaccountdialog.moc"
