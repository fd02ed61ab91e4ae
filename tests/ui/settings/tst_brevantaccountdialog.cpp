/*
 * Signs in through the account dialog with a real engine, while the registry, the home bridge and
 * the mail servers are local fakes. A test scripts the registry's reply for an address, types the
 * login and password, clicks OK, and then compares the dialog's state, the message boxes and the
 * stored account. The engine, its database and the fakes are shared by the tests, so modes,
 * refusals and recorded requests are set again before they matter. The last test runs this same
 * program a second time, because quitting cannot be undone within one process.
 */
#include "settingstestsupport.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "fakeipecho.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "mobilebridge.h"
#include "share/registry/registryreply.h"
#include "share/serviceconstants.h"
#include "ui/common/backgroundcall.h"
#include "ui/settings/brevantaccountdialog.h"

#include <QCheckBox>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

using namespace DbTest;

namespace {
const QString kLocal = QStringLiteral("127.0.0.1");
const QString kDomain = QLatin1String(BrevantMail::kServiceMailDomain);
// markedFields() reports the marked ones among these names; with both marked the expected text is
// "loginLineEdit,passwordLineEdit", in this order.
const QStringList kFields { QStringLiteral("loginLineEdit"), QStringLiteral("passwordLineEdit") };

// Set in the child process that quits while a look-up hangs.
const char kQuitChild[] = "BREVANT_TEST_QUIT_CHILD";
// The child process prints this in front of its measured wait, and the parent searches the output
// for it. Both sides use the constant, so they cannot drift apart.
const QByteArray kPoolWait = "POOL_WAIT_MS ";

// The request line the registry fake is scripted with. The same line is counted among the recorded
// requests, so the address must be in the form the dialog sends, see askedAddress().
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

// A pro member's dedicated server: our scripted POP3 and SMTP servers.
QString proReply(quint16 pop3Port, quint16 smtpPort)
{
    // Host and external address are both the loopback address, and the local and external POP3
    // ports are the same, so either choice leads to the fake server.
    const QVariantMap info { { "Host", kLocal }, { "ExternalIP", kLocal } };
    const QVariantMap settings {
        { "Incoming", QVariantMap { { "Host", kLocal }, { "LocalPort", pop3Port }, { "ExternalPort", pop3Port } } },
        { "Outgoing", QVariantMap { { "LocalPort", smtpPort } } }
    };
    return homeBridgeFindReply(homeBridgeJson(info, settings), "DEVICE_TYPE=pro, ");
}

// Passed through the test data as int, since the columns are declared so. With NoBridgeAsked
// nothing is scripted, and signIn() checks that the registry got no request.
enum Bridge { ProBridge, MobileRelay, UnknownAddress, NoBridgeAsked };
// Idle means that the dialog did not finish: it is no longer busy and its OK button can be used
// again.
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
    // Owned by this class although it is a raw pointer: cleanupTestCase() deletes it before the
    // database it works on is released.
    Manager* m_manager = nullptr;

    // Sets the texts in one go instead of key by key, then clicks OK. The rest of the sign-in
    // needs the event loop, so callers wait afterwards.
    static void typeAndConfirm(BrevantAccountDialog& dialog, const QString& login, const QString& password)
    {
        dialog.findChild<QLineEdit*>("loginLineEdit")->setText(login);
        dialog.findChild<QLineEdit*>("passwordLineEdit")->setText(password);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
    }

    static QString askedAddress(const QString& login)
    {
        const QString typed = login.simplified().toLower();
        return typed.contains('@') ? typed : typed + '@' + kDomain;
    }

    // Must run before the sign-in starts, with the address as askedAddress() gives it; a reply
    // scripted under another spelling would not match the request.
    void scriptBridge(int bridge, const QString& asked)
    {
        if (bridge == ProBridge) {
            m_registry.setReply(findLine(asked), proReply(m_pop3.serverPort(), m_smtp.serverPort()));
        } else if (bridge == MobileRelay) {
            // The names are put right behind the "OK: " of the bridge's reply, so a reply "OK: X"
            // becomes "OK: FIRST_NAME=Pat, LAST_NAME=Lee, X".
            m_registry.setReply(findLine(asked),
                m_mobile.reply(m_bridgeIdentity).replace("OK: ", "OK: FIRST_NAME=Pat, LAST_NAME=Lee, "));
        } else if (bridge == UnknownAddress) {
            m_registry.setReply(findLine(asked), QStringLiteral("FAILED_NOT_EXISTS"));
        }
    }

    // Signs in until the account's type is asked: the home bridge is found, then the registry
    // accepts connections and never answers. True once the busy dialog shows over the sign-in
    // while the silent exchange is under way.
    bool signInUntilTypeLookUpHangs(BrevantAccountDialog& dialog, const QString& login, int bridge)
    {
        scriptBridge(bridge, askedAddress(login));
        m_pop3.setPasswordRefused(false);
        m_smtp.setExtensions({});
        // The first look-up has to be answered, or the home bridge is never found and the sign-in
        // does not get as far as the type.
        m_registry.setMode(FakeRegistry::Normal);
        m_registry.clearRecords();
        // Connections made by earlier tests are counted too, so only the growth matters. With 5
        // before, the bridge look-up makes 6, and the wait below ends at 7.
        const int connections = m_registry.connectionCount();
        // Context object of the connection below. When it goes out of scope the connection ends
        // with it, so a later hbConnected cannot mute the registry again after a test has set it
        // back to normal.
        QObject guard;
        connect(m_manager, &Manager::hbConnected, &guard, [this] { m_registry.setMode(FakeRegistry::Mute); });
        dialog.show();
        typeAndConfirm(dialog, login, QStringLiteral("pw"));
        // One connection found the home bridge, the next one is the silent look-up.
        return TryWait::until([&] { return dialog.findChild<QProgressDialog*>() != nullptr; }, 30000)
            && TryWait::until([&] { return m_registry.connectionCount() > connections + 1; }, kTryWaitMs)
            && dialog.findChild<QProgressDialog*>()->isVisible() && isBusy(dialog);
    }

    // Both signs are needed: the progress bar shown and Cancel disabled. isVisibleTo() asks
    // whether the bar would be visible if the dialog were, so the answer does not depend on the
    // dialog being on the screen.
    static bool isBusy(BrevantAccountDialog& dialog)
    {
        return dialog.findChild<QProgressBar*>("progressBar")->isVisibleTo(&dialog)
            && !dialog.findChild<QPushButton*>("cancelPushButton")->isEnabled();
    }

private slots:
    void initTestCase()
    {
        // The name is also the title expected on the login error box, see
        // answersForOtherAddresses().
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        // The fakes take the place of the registry and the address echo before the engine is
        // created below.
        QVERIFY(useFakeRegistry(m_registry));
        QVERIFY(useFakeIpEcho(m_echo, kLocal));
        m_serverIdentity = TestPki::makeCertificate(QStringLiteral("mail"), {});
        m_bridgeIdentity = TestPki::makeCertificate(QStringLiteral("homebridge"), {});
        m_pop3.setTlsIdentity(m_serverIdentity);
        // TLS from the first byte; signIn() accordingly expects SslTls in the stored connection
        // rows.
        m_pop3.setImplicitTls(true);
        m_smtp.setTlsIdentity(m_serverIdentity);
        m_smtp.setImplicitTls(true);
        QVERIFY(m_pop3.start() && m_smtp.start());
        QVERIFY(m_mobile.start(m_bridgeIdentity));
        // The relay leads to the same two mail servers a pro account reaches directly, so both
        // kinds of account meet the same mail server settings. The servers must be running by now,
        // as their ports are read here.
        m_mobile.bridge.addService(FakeHomeBridge::kServicePop3, m_pop3.serverPort());
        m_mobile.bridge.addService("SMTP", m_smtp.serverPort());
        m_manager = freshEngine(m_db);
        QVERIFY(m_manager);
        m_manager->setHbRetryInterval(200);
        // Seeds the address for the "account exists" row, which types it with a capital letter to
        // show that case makes no difference.
        QVERIFY(addAccount(*m_db, QStringLiteral("taken@corp.example"), true, true, 4));
    }

    // Runs after each test and each data row, also after a failed check, which leaves the test
    // function early. Without it a shortened time-out or a mute registry would carry over into the
    // next test.
    void cleanup()
    {
        BrevantMail::RegistryReply::setExchangeTimeout(30000);
        m_registry.setMode(FakeRegistry::Normal);
    }

    // The order matters: the engine goes first, then the database object it was using, and the
    // database itself is removed when nothing here holds it.
    void cleanupTestCase()
    {
        delete m_manager;
        m_db.reset();
        removeDatabase();
    }

    // One row is one whole sign-in. The address and names are compared only for Accepted rows;
    // Idle rows leave them empty and are judged by the marked fields and the message.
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

        // Taken from the engine, so the expected messages follow its wording of a refused login.
        const QString authText = ProtocolManager::errorText(ProtocolManager::AuthError);
        // The expected names are a single blank: first and last name are joined with one, and both
        // are empty for this account.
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
        // Having an "@", the login is used as it stands and no domain is added. The leading "<"
        // gets it refused before the registry is asked.
        QTest::newRow("not an address at its start") << "<a@corp.example" << "pw" << int(NoBridgeAsked) << false
                                                     << false << int(Idle) << "" << "" << "loginLineEdit" << "";
        // Refused by the local database alone: a message appears, no field is marked and the
        // registry is left alone.
        QTest::newRow("account exists") << "Taken@corp.example" << "pw" << int(NoBridgeAsked) << false << false
                                        << int(Idle) << "" << "" << ""
                                        << "Account with such email already exists.";
        QTest::newRow("address unknown") << "nobody@corp.example" << "pw" << int(UnknownAddress) << false << false
                                         << int(Idle) << "" << "" << "loginLineEdit"
                                         << "Login error: "
                + errorString(HBAccessManager::HbErrorAccountNotFound, false);
        // The bridge is found but POP3 refuses, so the password is marked and not the login.
        QTest::newRow("wrong password") << "refused@corp.example" << "bad" << int(ProBridge) << true << false
                                        << int(Idle) << "" << "" << "passwordLineEdit"
                                        << "Incoming connection failed: " + authText;
        // Here the incoming check passes, so the message must name the outgoing connection
        // instead.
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

        scriptBridge(bridge, askedAddress(login));
        m_pop3.setPasswordRefused(pop3Refuses);
        // The SMTP outcome is chosen by what the server advertises: the refusing row offers AUTH,
        // the others offer no extension. It is set for every row, as the server keeps the setting
        // of the row before.
        m_smtp.setExtensions(smtpRefuses ? QList<QByteArray> { "AUTH PLAIN LOGIN" } : QList<QByteArray> {});
        // Lets the later check for no requests speak about this row alone.
        m_registry.clearRecords();
        const int accountsBefore = m_manager->profilesList().size();
        MessageBoxes boxes;

        BrevantAccountDialog dialog;
        dialog.show();
        // Created before OK is clicked, so that a dialog closing at once would be counted as well.
        QSignalSpy finished(&dialog, &QDialog::finished);
        typeAndConfirm(dialog, login, password);
        if (outcome == Accepted) {
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            // Looked up by the normalised address and not by what was typed: " Pro.User " has to
            // be found in small letters with the domain added.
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
            // The order in which the engine lists the rows is not what is tested; sorted, they
            // must be exactly one of protocol 0 and one of protocol 1.
            rows.sort();
            QCOMPARE(rows, QStringList({ "0", "1" }));
            return;
        }
        if (bridge != NoBridgeAsked) {
            // Processes events until the bridge and server checks have ended; the refused rows
            // have no finished signal to wait for.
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

    // The account cannot be stored: the user is told, and nothing of it stays.
    void storeFailureIsShown()
    {
        const QString address = QStringLiteral("unstored@corp.example");
        scriptBridge(ProBridge, address);
        m_pop3.setPasswordRefused(false);
        m_smtp.setExtensions({});
        // Refuses just the row with direction 1 and lets other inserts through. An account stored
        // in part would therefore show up as an extra profile in the checks below.
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER refuse_outgoing BEFORE INSERT ON connection_settings "
                                          "WHEN NEW.direction = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
        const int accountsBefore = m_manager->profilesList().size();
        MessageBoxes boxes;

        BrevantAccountDialog dialog;
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        typeAndConfirm(dialog, address, QStringLiteral("pw"));
        // The dialog closes although storing failed, which sets this case apart from a refused
        // login, where it stays open.
        QVERIFY(finished.wait(30000));
        // Dropped before the comparisons, because a failing one leaves the function and the
        // trigger would then break storing in later tests.
        QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER refuse_outgoing")));
        QCOMPARE(boxes.texts,
            QStringList { QStringLiteral("The account %1 could not be stored in the local database. Nothing was "
                                         "added; please try again.")
                              .arg(address) });
        QCOMPARE(m_manager->profilesList().size(), accountsBefore);
        QVERIFY(!m_manager->profileByEmail(address).isValid());
    }

    // While its own home bridge is sought, answers for other addresses change nothing; a
    // first-start dialog offers "Later" instead of Cancel, which rejects it.
    void answersForOtherAddresses()
    {
        const QString address = QStringLiteral("waiting@corp.example");
        m_registry.setReply(findLine(address), QStringLiteral("FAILED_SERVER_ERROR"));
        // Leaves the look-up of this address open, so the dialog stays busy while the test emits
        // the engine's signals by hand.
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
        // Gives anything queued by the two signals a chance to arrive before the dialog is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(isBusy(dialog));
        QVERIFY(boxes.texts.isEmpty());
        // The foreign hbConnected carried port 1; a port still at 0 shows that it was not taken
        // over.
        QCOMPARE(dialog.account().pop3Port(), 0);

        // The same signal with the dialog's own address ends the wait at once, without the event
        // loop running in between.
        emit m_manager->hbError(HBAccessManager::HbErrorRegistryFailed, QStringLiteral("gone"), address);
        QVERIFY(!isBusy(dialog));
        QCOMPARE(boxes.texts, QStringList { QStringLiteral("Login error: gone") });
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("BrevantMailClient") });
        // A registry failure says nothing about what was typed, so neither field is marked, unlike
        // an unknown address.
        QCOMPARE(markedFields(&dialog, kFields), QString());
        m_registry.setMode(FakeRegistry::Normal);

        auto* later = dialog.findChild<QPushButton*>("cancelPushButton");
        QCOMPARE(later->text(), QStringLiteral("Later"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(later, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    }

    // The asked column follows the requests: Cancel leaves 1, the one that found the home bridge;
    // Retry for a pro member asks again and makes 2; the mobile row, whose names are fetched,
    // expects one more, 3.
    void typeLookUpOffTheWindowThread_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("bridge");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("type"); // stored; 0: nothing stored
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("asked"); // find requests the registry answered
        QTest::newRow("mobile check waits, Retry")
            << "slowphone" << int(MobileRelay) << int(QMessageBox::Retry) << int(AccountMobile) << "Pat Lee" << 3;
        QTest::newRow("type look-up waits, Retry")
            << "slow@corp.example" << int(ProBridge) << int(QMessageBox::Retry) << int(AccountPro) << " " << 2;
        QTest::newRow("type look-up waits, Cancel")
            << "gone@corp.example" << int(ProBridge) << int(QMessageBox::Cancel) << 0 << "" << 1;
    }

    // The account's type (which tells a mobile member, whose names are fetched) meets a registry
    // that accepts and never answers: the sign-in's event loop goes on behind a busy dialog (its
    // timers fire) until the look-up fails. The same question follows; Retry asks the registry
    // again and stores what it tells once it is back; Cancel stores nothing. Accepted either way.
    void typeLookUpOffTheWindowThread()
    {
        QFETCH(QString, login);
        QFETCH(int, bridge);
        QFETCH(int, answer);
        QFETCH(int, type);
        QFETCH(QString, names);
        QFETCH(int, asked);
        const QString address = askedAddress(login);
        // In milliseconds: short enough for the hanging look-up to fail within the waits below,
        // yet long enough to watch the timer tick first. cleanup() puts 30000 back.
        BrevantMail::RegistryReply::setExchangeTimeout(3000);
        MessageBoxes boxes;
        boxes.answers = { QMessageBox::StandardButton(answer) };
        // The look-up failed: the registry is back for what follows.
        boxes.onBox = [this] { m_registry.setMode(FakeRegistry::Normal); };
        // The ticker lives in the window's thread, so it counts only while that thread's event
        // loop is running.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        BrevantAccountDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        QVERIFY(signInUntilTypeLookUpHangs(dialog, login, bridge));
        // Taken once the look-up hangs, since earlier ticks prove nothing about the wait. From 40
        // the count must reach 43, about 60 ms at one tick every 20 ms.
        const int ticksWhileWaiting = ticks;
        QTRY_VERIFY(ticks >= ticksWhileWaiting + 3);
        QVERIFY(dialog.findChild<QProgressDialog*>());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // The list holds one text, so the question must come exactly once, also after Retry.
        QCOMPARE(boxes.texts,
            QStringList { QStringLiteral("Account not added. Internet connection required to check account type. "
                                         "Check your internet connection and Retry") });
        QCOMPARE(boxes.titles, QStringList { QStringLiteral("Failed to add account") });
        QCOMPARE(m_registry.requests().count(findLine(address)), asked);
        QVERIFY(!dialog.findChild<QProgressDialog*>());
        const Profile stored = m_manager->profileByEmail(address);
        // A type of 0 in the data means that no profile may exist, which is the Cancel row.
        QCOMPARE(stored.isValid(), type != 0);
        if (type != 0) {
            QCOMPARE(stored.type(), type);
            QCOMPARE(stored.firstName() + ' ' + stored.lastName(), names);
            QCOMPARE(m_manager->connectionSettingsList(stored.id()).size(), 2);
        }
    }

    // Quitting while the type look-up hangs on a silent registry (at its whole 30 s time-out):
    // the wait for the background calls, which the client makes when its loop ends, returns at once,
    // and the sign-in gone by then is not called back. Run in a child process, as quitting
    // stays in force for the rest of the process.
    void quitWhileLookUpHangs()
    {
        // The variable tells the two roles apart. Without it this is the parent, which starts the
        // program again and judges its output; the child finds it set and goes on below instead of
        // starting another process.
        if (qEnvironmentVariableIsEmpty(kQuitChild)) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QLatin1String(kQuitChild), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Watches before the start, so the end of a very short-lived child is not missed. The
            // overload has to be named where finished exists in two forms.
            QSignalSpy ended(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
            // Naming the function makes Qt Test run this one alone in the child, along with
            // initTestCase() and the clean-up.
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("quitWhileLookUpHangs") });
            QVERIFY(ended.wait(120000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            const int at = output.indexOf(kPoolWait);
            QVERIFY2(at >= 0, output.constData());
            // Cuts the number out of the mixed output: "POOL_WAIT_MS 12" followed by a line end
            // gives 12.
            const int waited = output.mid(at + kPoolWait.size()).split('\n').first().trimmed().toInt();
            // The look-up may hang for 30000 ms, so a wait below 3000 shows that it was abandoned
            // and not sat out.
            QVERIFY2(waited < 3000, output.constData());
            return;
        }
        BrevantMail::RegistryReply::setExchangeTimeout(30000);
        MessageBoxes boxes;
        // On the heap, so it can be deleted at a chosen moment: after the event loop has ended and
        // before the background calls are joined.
        auto* dialog = new BrevantAccountDialog;
        QVERIFY(signInUntilTypeLookUpHangs(*dialog, QStringLiteral("quitting@corp.example"), ProBridge));
        // Posted to run inside exec(); quit() has no effect while no event loop is running.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        delete dialog;
        QElapsedTimer clock;
        clock.start();
        joinBackgroundCalls();
        std::printf("%s%lld\n", kPoolWait.constData(), clock.elapsed());
        std::fflush(stdout);
        // Delivers whatever the look-up may have queued for the deleted dialog. A call back into
        // it would show here, as a crash or as a message box.
        QCoreApplication::processEvents();
        QVERIFY(boxes.texts.isEmpty());
    }
};

QTEST_MAIN(TestBrevantAccountDialog)
#include "tst_brevantaccountdialog.moc"
