/*
 * Drives the external-account wizard through its widgets, over the real engine and local mail
 * servers, with a fake registry and message boxes answered from a list. The helpers fill the
 * pages, press the buttons and turn the server page into strings; the tests then wait for a page,
 * a box or the finished signal, as much of the wizard's work goes on after the click. Database,
 * registry fake, servers and provider table are shared by all tests, so tests that store an
 * account use an address of its own. Answers and server behaviour must be set before the click
 * that needs them.
 */
#include "settingstestsupport.h"
#include "trywait.h"

#include "aiosmtpdserver.h"
#include "dovecotserver.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "homebridgedescription.h"
#include "loopbackpair.h"
#include "share/registry/registryreply.h"
#include "share/serviceconstants.h"
#include "shownwords.h"
#include "testpki.h"
#include "ui/settings/accountidentityform.h"
#include "ui/settings/addnewaccountdialog.h"
#include "ui/settings/connectionsettingshelper.h"
#include "ui/settings/serversettingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThreadPool>
#include <QtTest>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDovecotDomain = QStringLiteral("dovecot.test");

// Looks a child up by both object name and type, so a widget of another type counts as not found.
// Callers use the result directly; the warning leaves the name in the log.
template<typename T> T* field(QWidget* window, const char* name)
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
    // Backspace removes the selected text, so an empty new text leaves the field empty. Key events
    // make QLineEdit emit textEdited, which setText does not.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Uses setText, so these fields change without a textEdited signal. The three name fields get the
// same word, as no test here compares them.
void fillIdentity(AddNewAccountDialog& wizard, const QString& address, const QString& password)
{
    for (const char* name : { "nameEdit", "firstNameEdit", "lastNameEdit" }) {
        field<QLineEdit>(&wizard, name)->setText(QStringLiteral("Ann"));
    }
    field<QLineEdit>(&wizard, "emailEdit")->setText(address);
    field<QLineEdit>(&wizard, "passwordLineEdit")->setText(password);
}

// Sends mouse events instead of calling click(), so a disabled button does not react, just as for
// the user.
void click(QWidget* window, const char* button)
{
    QTest::mouseClick(field<QPushButton>(window, button), Qt::LeftButton);
}

// Manual set-up: the identity filled and Next pressed; true once the server page shows.
bool toServerPage(AddNewAccountDialog& wizard, const QString& address)
{
    // Next is disabled while automatic set-up is on, so the box has to be cleared before the
    // click.
    field<QCheckBox>(&wizard, "autoConfigureCheckBox")->setChecked(false);
    fillIdentity(wizard, address, QStringLiteral("pw"));
    click(&wizard, "pushButtonNext");
    // The registry is asked about the address before the page changes, so the index is polled
    // while events go on. False means that the page did not change within kTryWaitMs.
    return TryWait::until([&wizard] { return field<QStackedWidget>(&wizard, "stackedWidget")->currentIndex() == 1; }, kTryWaitMs);
}

// The server page's servers on a closed local port: the greeting of an account stored from it goes
// nowhere (the domain's own servers would be looked up off the machine).
void serversOnClosedPort(QWidget& wizard)
{
    retype(field<QLineEdit>(&wizard, "incomingServerEdit"), kLocal);
    retype(field<QLineEdit>(&wizard, "outgoingServerEdit"), kLocal);
    field<QSpinBox>(&wizard, "incomingPortSpinBox")->setValue(closedLocalPort());
    field<QSpinBox>(&wizard, "outgoingPortSpinBox")->setValue(closedLocalPort());
}

// "host:port security user" of each group of the server page.
QStringList serverPage(QWidget* wizard)
{
    // Security is taken from the item's data as a number, so the result does not depend on the
    // wording or order of the choices. A group reads like "pop.corp.example:995 1 ann"; passwords
    // are not part of it.
    const auto group = [wizard](const char* host, const char* port, const char* security, const char* user) {
        return QStringLiteral("%1:%2 %3 %4")
            .arg(field<QLineEdit>(wizard, host)->text())
            .arg(field<QSpinBox>(wizard, port)->value())
            .arg(field<QComboBox>(wizard, security)->currentData().toInt())
            .arg(field<QLineEdit>(wizard, user)->text());
    };
    // Incoming comes first, then outgoing; the expected lists rely on this order.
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
    // Set once the engine has started and deleted in cleanupTestCase; if the start failed it is
    // still null, which delete accepts.
    Manager* m_manager = nullptr;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        // The fake is in place before the engine starts, so that the engine's own questions reach
        // it too.
        QVERIFY(useFakeRegistry(m_registry));
        // The answer for requests without a reply of their own. With it an address counts as
        // unknown to the registry, and the wizard goes on with it as an external account.
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QString error;
        // A server that does not start fails here with its own error text, before the tests can
        // run into their time-outs.
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_smtp.start(&error), qPrintable(error));
        m_manager = freshEngine(m_db);
        QVERIFY(m_manager);
    }

    void cleanupTestCase()
    {
        // The engine goes first, so that it no longer works on the database when the handle is
        // closed and the database removed.
        delete m_manager;
        m_db.reset();
        removeDatabase();
    }

    // A check that failed half-way leaves no silent registry or short time-out behind.
    void cleanup()
    {
        // Qt Test calls this after each row, failed ones included. A failing check returns from
        // its test at once, so a reset at the end of the test itself would be skipped.
        m_registry.setMode(FakeRegistry::Normal);
        BrevantMail::RegistryReply::setExchangeTimeout(30000);
    }

    void providerDefaults_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("provider") << "webmail.example"
                                  << "pop3.mailhost-webmail.example:995 smtpauth.mailhost-webmail.example:465";
        // The look-up tells capitals apart: "Webmail.example" does not match the provider's entry,
        // so it gets the "pop." and "smtp." prefixes and keeps its capital letter.
        QTest::newRow("provider, capital letter") << "Webmail.example"
                                                  << "pop.Webmail.example:995 smtp.Webmail.example:465";
        QTest::newRow("other domain") << "corp.example"
                                      << "pop.corp.example:995 smtp.corp.example:465";
        // An empty domain is not refused; the prefixes are simply followed by nothing.
        QTest::newRow("empty") << ""
                               << "pop.:995 smtp.:465";
    }

    // The provider's own servers for its exact domain, the naming rule for any other; answers
    // are not kept in the table.
    void providerDefaults()
    {
        QFETCH(QString, domain);
        QFETCH(QString, expected);
        ConnectionSettingsHelper* helper = ConnectionSettingsHelper::instance();
        // Both calls must give the same object, because later tests set a provider on it and
        // expect the wizard to use that entry.
        QCOMPARE(helper, ConnectionSettingsHelper::instance());
        const ::Connection servers = helper->connection(domain);
        QCOMPARE(QStringLiteral("%1:%2 %3:%4")
                     .arg(servers.pop3Host)
                     .arg(servers.pop3Port)
                     .arg(servers.smtpHost)
                     .arg(servers.smtpPort),
            expected);
        // Checked after each row, so an answer stored for one domain would show at once. Qt Test
        // runs the functions in their declared order, and this one has to stay ahead of those that
        // call setProvider.
        QCOMPARE(helper->providerCount(), 1);
    }

    // Finish on a new wizard, Next once automatic set-up is off; through Next the server page
    // gets the provider defaults with the login name automatic set-up uses (the part before
    // "@").
    void manualPathFillsTheServerPage()
    {
        AddNewAccountDialog wizard;
        wizard.setDefaults();
        wizard.show();
        QVERIFY(field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(!field<QPushButton>(&wizard, "pushButtonNext")->isEnabled());
        // Clearing the box swaps which of the two buttons is enabled. The checks follow without
        // waiting, so the swap has to happen during the toggle.
        field<QCheckBox>(&wizard, "autoConfigureCheckBox")->setChecked(false);
        QVERIFY(!field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(field<QPushButton>(&wizard, "pushButtonNext")->isEnabled());

        fillIdentity(wizard, QStringLiteral("ann@corp.example"), QStringLiteral("pw"));
        click(&wizard, "pushButtonNext");
        auto* stack = field<QStackedWidget>(&wizard, "stackedWidget");
        QTRY_COMPARE(stack->currentIndex(), 1);
        const QStringList defaults { "pop.corp.example:995 1 ann", "smtp.corp.example:465 1 ann" };
        QCOMPARE(serverPage(&wizard), defaults);
        QVERIFY(field<QPushButton>(&wizard, "pushButtonFinish")->isEnabled());
        QVERIFY(field<QPushButton>(&wizard, "pushButtonPrev")->isEnabled());
    }

    void prevNextKeepsWhatWasTyped_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("newAddress");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("typed, address kept")
            << true << "ann@corp.example"
            << QStringList { "mail.corp.example:110 1 ann", "smtp.corp.example:587 2 ann" };
        // The typed values stay: mail.corp.example, 110, 587 and security 2. The outgoing host and
        // both login names were not typed, so they change to smtp.other.example and bob.
        QTest::newRow("typed, address changed: the rest follows it")
            << true << "bob@other.example"
            << QStringList { "mail.corp.example:110 1 bob", "smtp.other.example:587 2 bob" };
        QTest::newRow("nothing typed: all follows the address")
            << false << "bob@other.example"
            << QStringList { "pop.other.example:995 1 bob", "smtp.other.example:465 1 bob" };
    }

    // Prev and Next again: what the user typed on the server page stays, the other fields follow
    // the identity page.
    void prevNextKeepsWhatWasTyped()
    {
        QFETCH(bool, typed);
        QFETCH(QString, newAddress);
        QFETCH(QStringList, expected);
        AddNewAccountDialog wizard;
        wizard.setDefaults();
        wizard.show();
        QVERIFY(toServerPage(wizard, QStringLiteral("ann@corp.example")));
        if (typed) {
            retype(field<QLineEdit>(&wizard, "incomingServerEdit"), QStringLiteral("mail.corp.example"));
            auto* port = field<QSpinBox>(&wizard, "incomingPortSpinBox");
            port->setFocus();
            // Selecting the old number first makes the digits replace it; otherwise they would be
            // added to the 995 already there.
            port->selectAll();
            QTest::keyClicks(port, QStringLiteral("110"));
            auto* outgoingPort = field<QSpinBox>(&wizard, "outgoingPortSpinBox");
            outgoingPort->setFocus();
            outgoingPort->selectAll();
            QTest::keyClicks(outgoingPort, QStringLiteral("587"));
            auto* security = field<QComboBox>(&wizard, "outgoingSecurityComboBox");
            // Finds the item by its value, not its place. The incoming security is left alone, so
            // it stays 1 in the expected rows.
            security->setCurrentIndex(security->findData(int(ConnectionSettings::StartTls)));
        }
        click(&wizard, "pushButtonPrev");
        QTRY_COMPARE(field<QStackedWidget>(&wizard, "stackedWidget")->currentIndex(), 0);
        // The address changes while the identity page shows, so it is the following Next that must
        // decide which server fields to fill again.
        field<QLineEdit>(&wizard, "emailEdit")->setText(newAddress);
        click(&wizard, "pushButtonNext");
        QTRY_COMPARE(field<QStackedWidget>(&wizard, "stackedWidget")->currentIndex(), 1);
        QCOMPARE(serverPage(&wizard), expected);
    }

    // Addresses the wizard refuses before anything is tested.
    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("service domain") << "x@" + QLatin1String(BrevantMail::kServiceMailDomain)
                                        << "You can't add BrevantMail account as external account.Please, use Add "
                                           "Brevant Account to add BrevantMail account.";
        // The domain alone does not give this address away; the refusal rests on the registry
        // reply that the test sets for it.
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
        // The rows share one database, so the account is added by the first row and found by the
        // later ones.
        if (!m_manager->profileByEmail(QStringLiteral("known@corp.example")).isValid()) {
            QVERIFY(addAccount(*m_db, QStringLiteral("known@corp.example")));
        }
        MessageBoxes boxes;
        AddNewAccountDialog wizard;
        fillIdentity(wizard, address, QStringLiteral("pw"));
        click(&wizard, "pushButtonFinish");
        // The whole list is compared, so a different first box fails the test too.
        QTRY_COMPARE(boxes.texts, QStringList { message });
        QCOMPARE(field<QStackedWidget>(&wizard, "stackedWidget")->currentIndex(), 0);
        // The page is unchanged and no connection test runs, which shows that the refusal came
        // before any server was tried.
        QVERIFY(!wizard.findChild<ServerSettingsForm*>()->isTestRunning());
    }

    // Automatic set-up logs in with the part before "@": a wrong password is named as such and
    // keeps the identity page; another failure offers the server page, filled with the same
    // values; there a failed test shows the protocol's text, and an account whose servers were
    // set by hand works: its greeting goes out through aiosmtpd.
    void automaticThenExplicitServers()
    {
        // Sends the made-up domain to the local servers. The entry must exist before the wizard
        // looks the domain up.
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
        // MessageBoxes joins a box's text and its informative text with "|", so the headline
        // stands before the bar and the server's reply after it.
        QCOMPARE(boxes.texts,
            QStringList { QStringLiteral("Incorrect Email and/or Password|%1: The mail server %2 refused the "
                                         "login with this reply: \"-ERR [AUTH] Authentication failed.\". Check the "
                                         "login name and the password in the account's server settings.")
                              .arg(address, kLocal) });
        QCOMPARE(stack->currentIndex(), 0);

        // Dovecot takes the short name; aiosmtpd wants STARTTLS, not TLS from the first byte.
        boxes.texts.clear();
        boxes.answers = { QMessageBox::Yes };
        field<QLineEdit>(&wizard, "passwordLineEdit")->setText(QLatin1String(DovecotServer::kPassword));
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        // The beginning is enough to show that the outgoing server failed, which means that the
        // corrected password got past the incoming one. The rest of the text is not compared.
        QVERIFY2(boxes.texts.first().startsWith(
                     QStringLiteral(
                         "Failed to configure the account automatically. Would you like to configure it manually?|")
                     + address + QStringLiteral(": The outgoing server ")),
            qPrintable(boxes.texts.first()));
        QCOMPARE(stack->currentIndex(), 1);
        // The server page takes over the values that were just tried: the local ports, security 1
        // and "tester", the part of the address before "@".
        QCOMPARE(serverPage(&wizard),
            QStringList({ QStringLiteral("%1:%2 1 tester").arg(kLocal).arg(m_dovecot.pop3sPort()),
                QStringLiteral("%1:%2 1 tester").arg(kLocal).arg(m_smtp.port()) }));

        auto* security = field<QComboBox>(&wizard, "outgoingSecurityComboBox");
        security->setCurrentIndex(security->findData(int(ConnectionSettings::StartTls)));
        retype(field<QLineEdit>(&wizard, "outgoingUsernameEdit"), QLatin1String(AiosmtpdServer::kUser));
        retype(field<QLineEdit>(&wizard, "outgoingPasswordEdit"), QLatin1String(AiosmtpdServer::kPassword));
        // The outgoing side is now right and the incoming password wrong on purpose, so the next
        // failure has to be about the mail server's login.
        retype(field<QLineEdit>(&wizard, "incomingPasswordEdit"), QStringLiteral("still wrong"));
        boxes.texts.clear();
        // Two boxes follow: Yes answers the question whether to check the connection, and the box
        // with the result gets OK because the list is then empty.
        boxes.answers = { QMessageBox::Yes };
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
        // The refused login is named first, with the account; what to do follows.
        QCOMPARE(boxes.texts.at(1),
            QStringLiteral("%1: The mail server %2 refused the login with this reply: \"-ERR [AUTH] Authentication "
                           "failed.\". Check the login name and the password in the account's server settings.|If "
                           "You still wish to proceed, click Finish button.")
                .arg(address, kLocal));

        // After this edit Finish offers the check again, so once more a question and a result are
        // expected.
        retype(field<QLineEdit>(&wizard, "incomingPasswordEdit"), QLatin1String(DovecotServer::kPassword));
        boxes.texts.clear();
        boxes.answers = { QMessageBox::Yes };
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
        QCOMPARE(boxes.texts.at(1),
            QStringLiteral("Connection settings are filled correctly! To save settings click Finish button."));
        // A successful test does not store anything by itself; the dialog stays open until Finish
        // is pressed again.
        QCOMPARE(finished.count(), 0);

        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        const Profile stored = wizard.getProfile();
        QVERIFY(stored.isValid());
        // The wizard's own profile and the one the engine finds by address must be the same stored
        // account, with one connection row for each direction.
        QCOMPARE(m_manager->profileByEmail(address).id(), stored.id());
        QCOMPARE(stored.type(), int(AccountExternal));
        QCOMPARE(m_manager->connectionSettingsList(stored.id()).size(), 2);
        // The engine sends the greeting after the wizard has closed, so its arrival is waited for
        // with a long limit.
        QTRY_COMPARE_WITH_TIMEOUT(m_smtp.messageCount(), 1, 30000);
        QVERIFY(m_smtp.message(0).contains("Greeting Email"));
    }

    // The automatic test meets a server that refuses the login with markup: the wizard's warning
    // shows the server's words as written, makes no link of them and reads no file they name.
    void automaticTestShowsServerMarkupAsWritten_data() { addMarkupReplyRows(); }
    void automaticTestShowsServerMarkupAsWritten()
    {
        QFETCH(QString, reply);
        WatchedLocalFile file;
        QVERIFY(file.isValid());
        // Done before the refusal is set, so that the server sends exactly the text that the
        // checks below look for.
        reply = file.naming(reply);
        FakePop3Server pop3;
        // The provider defaults use TLS from the first byte, so the fake needs a certificate and
        // implicit TLS before it starts; otherwise the test would fail before the login.
        pop3.setTlsIdentity(TestPki::makeCertificate(QStringLiteral("mail"), {}));
        pop3.setImplicitTls(true);
        // The refusal comes at the password command, which the wizard reports as a wrong email or
        // password. The reply needs its own line end.
        pop3.setRefusal("PASS", reply.toUtf8() + "\r\n", false);
        QVERIFY(pop3.start());
        const QString domain = QStringLiteral("markup.example");
        ConnectionSettingsHelper::instance()->setProvider(
            domain, ::Connection { kLocal, pop3.serverPort(), kLocal, m_smtp.port() });
        MessageBoxes boxes;
        AddNewAccountDialog wizard;
        wizard.setDefaults();
        wizard.show();
        fillIdentity(wizard, QStringLiteral("ann@") + domain, QStringLiteral("wrong"));
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.requests.size(), 1, 20000);
        const DialogSeam::MessageBoxRequest request = boxes.requests.first();
        QCOMPARE(request.text, QStringLiteral("Incorrect Email and/or Password"));
        // The format goes along with the text because the same characters read differently as
        // plain text and as rich text.
        const ShownWords shown(request.informativeText, informativeFormat(request));
        QVERIFY2(shown.showsAsWritten(QStringLiteral("refused the login with this reply: \"%1\"").arg(reply)),
            qPrintable(request.informativeText));
        // The box itself, on the screen (the endless file would only show as a box that never
        // comes up).
        if (!reply.contains(QLatin1String("/dev/zero"))) {
            const QString onScreen = shownOnScreen(request);
            QVERIFY2(onScreen.contains(reply), qPrintable(onScreen));
        }
        // Counted last, after the box has been drawn, so that an access made while drawing would
        // be noticed too.
        QCOMPARE(file.opens(), 0);
    }

    void busyDialogCancel_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("address");
        // The first column names the side that stays silent and the second the page where the step
        // begins. The label tells which wait is being cancelled, so a row cannot pass on another
        // step's busy dialog.
        QTest::newRow("address check") << "registry" << 0 << "Checking the address..."
                                       << "ann1@silent.example";
        QTest::newRow("automatic connection test") << "servers" << 0 << "Check incoming connection..."
                                                   << "ann2@silent.example";
        QTest::newRow("server page's connection test") << "servers" << 1 << "Check incoming connection..."
                                                       << "ann3@silent.example";
        QTest::newRow("account type while storing") << "registry" << 1 << "Checking the account type..."
                                                    << "ann4@silent.example";
    }

    // Waiting on a silent registry or silent servers can be given up: Cancel closes the busy
    // dialog and the test's connection, nothing is stored or asked, the wizard stays as filled,
    // and the same step can be started again.
    void busyDialogCancel()
    {
        QFETCH(QString, work);
        QFETCH(int, page);
        QFETCH(QString, label);
        QFETCH(QString, address);
        const QString domain = address.section(QLatin1Char('@'), 1);
        // Accepts and never greets: the tests wait for their whole time-out.
        QScopedPointer<FakeSmtpServer> silent(new FakeSmtpServer);
        // Set before the start, so the first connection already gets no greeting. One server
        // stands for both directions, and the test stays at the incoming one.
        silent->setGreetingWithheld(true);
        QVERIFY(silent->start());
        ConnectionSettingsHelper::instance()->setProvider(
            domain, ::Connection { kLocal, silent->serverPort(), kLocal, silent->serverPort() });
        MessageBoxes boxes;
        // Needed when Finish on the server page asks whether to check the connection; the other
        // steps ask nothing before the cancel.
        boxes.answers = { QMessageBox::No };
        AddNewAccountDialog wizard;
        wizard.show();
        QSignalSpy finished(&wizard, &QDialog::finished);
        auto* stack = field<QStackedWidget>(&wizard, "stackedWidget");
        if (page == 1) {
            QVERIFY(toServerPage(wizard, address));
        } else {
            // Automatic set-up decides which button is enabled: Finish for the server test, Next
            // for the address check.
            field<QCheckBox>(&wizard, "autoConfigureCheckBox")->setChecked(work == QLatin1String("servers"));
            fillIdentity(wizard, address, QStringLiteral("pw"));
        }
        const QStringList typed = serverPage(&wizard);
        if (work == QLatin1String("registry")) {
            // The registry goes mute after the server page was reached, because leaving the
            // identity page needs its answer. In the server rows it keeps answering, so the wizard
            // gets as far as the connection test.
            m_registry.setMode(FakeRegistry::Mute);
            BrevantMail::RegistryReply::setExchangeTimeout(1500);
        }
        // Kept as a lambda because the same click is made twice: once to be cancelled and once to
        // show that the step can be started again.
        const auto startStep = [&] {
            if (page == 0) {
                click(&wizard, work == QLatin1String("registry") ? "pushButtonNext" : "pushButtonFinish");
            } else if (work == QLatin1String("servers")) {
                click(&wizard, "checkConnectionButton");
            } else {
                click(&wizard, "pushButtonFinish");
            }
        };
        startStep();
        QProgressDialog* busy = nullptr;
        // The search is repeated on each try, since the dialog may appear late and its label may
        // change while the work goes on.
        QTRY_VERIFY((busy = wizard.findChild<QProgressDialog*>()) && busy->isVisible() && busy->labelText() == label);
        QPushButton* cancel = busy->findChild<QPushButton*>();
        QVERIFY(cancel && cancel->isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        if (work == QLatin1String("servers")) {
            // Waits until the connection exists; cancelling earlier would leave nothing whose
            // closing could be counted.
            QTRY_COMPARE(silent->connectionCount(), 1);
        }
        // QPointer turns null when its object is destroyed, so the wait below proves that the
        // dialog is gone and not merely hidden.
        QPointer<QProgressDialog> gone(busy);
        cancel->click();
        QTRY_VERIFY(!gone);
        if (work == QLatin1String("servers")) {
            // The test's connection closes with it, long before the test's own time-outs.
            QTRY_COMPARE_WITH_TIMEOUT(silent->closedCount(), 1, 5000);
        }
        // The servers drop the connections: answers owed to the abandoned test come in now.
        silent.reset();
        m_registry.setMode(FakeRegistry::Normal);

        QCOMPARE(finished.count(), 0);
        QCOMPARE(stack->currentIndex(), page);
        QCOMPARE(field<QLineEdit>(&wizard, "emailEdit")->text(), address);
        QCOMPARE(field<QLineEdit>(&wizard, "passwordLineEdit")->text(), QStringLiteral("pw"));
        if (page == 1) {
            QCOMPARE(serverPage(&wizard), typed);
        }
        QVERIFY(!m_manager->profileByEmail(address).isValid());
        // The question before storing is the one box expected; cancelling itself must not bring up
        // another.
        const QStringList asked = page == 1 && work == QLatin1String("registry")
            ? QStringList { QStringLiteral("Do you want to check the connection settings?") }
            : QStringList();
        // Abandoned questions end with the registry's time-out; their answers are dropped.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, asked);
        if (page == 1) {
            // The abandoned test tested nothing: Finish asks again.
            QCOMPARE(wizard.findChild<ServerSettingsForm*>()->isCheckedConnection(), false);
        }

        // Nothing is left waiting: the same step starts again.
        boxes.answers = { QMessageBox::No };
        startStep();
        // What happens next depends on the row, as the servers are gone and the registry answers
        // again. A busy dialog, another page, a box or a finished wizard each prove that the step
        // started.
        QTRY_VERIFY(wizard.findChild<QProgressDialog*>() || stack->currentIndex() != page || !boxes.texts.isEmpty()
            || finished.count() > 0);
    }

    void registryUnreachableWhileStoring_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Retry asks the registry again") << int(QMessageBox::Retry);
        QTest::newRow("Cancel keeps the wizard as filled") << int(QMessageBox::Cancel);
    }

    // The registry accepts and never answers while the account's type is asked: the wizard's
    // event loop goes on behind its busy dialog until the lookup fails. Retry asks the registry
    // again (and stores once it answers); Cancel returns to the wizard with every field kept.
    void registryUnreachableWhileStoring()
    {
        QFETCH(int, answer);
        // The answer's number is part of the address, so each row has its own account; the one
        // stored by Retry would otherwise get the other row refused as a duplicate.
        const QString address = QStringLiteral("slow%1@corp.example").arg(answer);
        MessageBoxes boxes;
        AddNewAccountDialog wizard;
        wizard.show();
        QSignalSpy finished(&wizard, &QDialog::finished);
        QVERIFY(toServerPage(wizard, address));
        auto* stack = field<QStackedWidget>(&wizard, "stackedWidget");
        serversOnClosedPort(wizard);
        const QStringList typed = serverPage(&wizard);

        // Set after toServerPage, which needs a registry that answers. The short time-out makes
        // the lookup fail well within the waits below.
        m_registry.setMode(FakeRegistry::Mute);
        BrevantMail::RegistryReply::setExchangeTimeout(1500);
        const int connections = m_registry.connectionCount();
        // No skips the connection test, so storing starts at once; the second answer goes to the
        // box about the failed lookup.
        boxes.answers = { QMessageBox::No, QMessageBox::StandardButton(answer) };
        int ticks = 0;
        QTimer ticker;
        // The timer fires only while events are handled, so a growing count shows that the window
        // is not blocked by the lookup.
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        click(&wizard, "pushButtonFinish");
        // Searched for without waiting: the busy dialog has to be up when the click returns.
        auto* busy = wizard.findChild<QProgressDialog*>();
        QVERIFY(busy && busy->isVisible());
        // Three ticks show that the event loop runs, and a count above the one taken before the
        // click shows that the lookup has reached the registry. Making the registry answer any
        // earlier could let this first lookup succeed.
        QTRY_VERIFY(ticks >= 3 && m_registry.connectionCount() > connections);
        // The silent exchange is under way; the next one is answered.
        m_registry.setMode(FakeRegistry::Normal);
        // The question about the check is the one box so far; the failure is reported when the
        // lookup has timed out.
        QCOMPARE(boxes.texts.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 20000);
        QVERIFY(boxes.texts.at(1).startsWith(QStringLiteral("Account not added.")));

        if (answer == QMessageBox::Retry) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            // Asked when leaving the identity page, and again on Retry.
            QCOMPARE(m_registry.requests().count(QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address), 2);
            QCOMPARE(m_manager->profileByEmail(address).type(), int(AccountExternal));
            return;
        }
        // From here on the answer was Cancel: the busy dialog goes away, but the wizard stays open
        // on the server page.
        QTRY_VERIFY(!wizard.findChild<QProgressDialog*>());
        QCOMPARE(finished.count(), 0);
        QVERIFY(wizard.isVisible());
        QCOMPARE(stack->currentIndex(), 1);
        QCOMPARE(serverPage(&wizard), typed);
        QCOMPARE(field<QLineEdit>(&wizard, "emailEdit")->text(), address);
        QCOMPARE(field<QLineEdit>(&wizard, "incomingPasswordEdit")->text(), QStringLiteral("pw"));
        QVERIFY(!m_manager->profileByEmail(address).isValid());
    }

    // The outgoing row cannot be stored: nothing of the account stays, no greeting is queued, the
    // user is told and the wizard stays as filled; Finish again stores the account.
    void halfStoredAccountRolledBack()
    {
        // The trigger aborts inserts with direction 1 and lets the incoming row through, so a row
        // already written has to be taken back when the second one fails.
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER refuse_outgoing BEFORE INSERT ON connection_settings "
                                          "WHEN NEW.direction = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
        const QString address = QStringLiteral("half@corp.example");
        const QString check = QStringLiteral("Do you want to check the connection settings?");
        MessageBoxes boxes;
        // In order: No to the check at the first Finish, OK to the failure message, and No to the
        // check at the second Finish.
        boxes.answers = { QMessageBox::No, QMessageBox::Ok, QMessageBox::No };
        AddNewAccountDialog wizard;
        wizard.show();
        QSignalSpy finished(&wizard, &QDialog::finished);
        QVERIFY(toServerPage(wizard, address));
        serversOnClosedPort(wizard);
        const QStringList typed = serverPage(&wizard);
        const QString serverRows = QStringLiteral("SELECT count(*) FROM connection_settings");
        // The rows are counted before and after because accounts of earlier tests stay in the
        // table, so no fixed number could be expected.
        const QStringList serversBefore = rows(*m_db, serverRows);
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts,
            (QStringList { check,
                QStringLiteral("The account %1 could not be stored in the local database. Nothing was added; please "
                               "try again.")
                    .arg(address) }));
        QCOMPARE(finished.count(), 0);
        QVERIFY(wizard.isVisible());
        QCOMPARE(serverPage(&wizard), typed);
        QVERIFY(!m_manager->profileByEmail(address).isValid());
        QCOMPARE(rows(*m_db, serverRows), serversBefore);
        // The greeting would be a row in the email table sent from the new address; none may be
        // left for an account that was not stored.
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM email WHERE from_address = '%1'").arg(address)),
            QStringList { "0" });

        // Removed before the second try, which then succeeds from the same wizard with nothing
        // typed again.
        QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER refuse_outgoing")));
        click(&wizard, "pushButtonFinish");
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // The one box added since the failure is the repeated question about the check, so the
        // second Finish reported no error.
        QCOMPARE(boxes.texts.size(), 3);
        const int stored = m_manager->profileByEmail(address).id();
        QVERIFY(stored > 0);
        // One row for each direction: the second try stored the complete account.
        QCOMPARE(
            rows(*m_db, QStringLiteral("SELECT count(*) FROM connection_settings WHERE profile_id = %1").arg(stored)),
            QStringList { "2" });
    }
};

QTEST_MAIN(TestAddNewAccountDialog)
#include "tst_addnewaccountdialog.moc"
