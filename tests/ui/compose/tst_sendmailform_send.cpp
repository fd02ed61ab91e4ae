/*
 * Drives the compose window through Send and checks what it leaves behind: messages in the
 * database, send events on the bus, questions put to the user and, in the last test, the mail an
 * SMTP server receives. initTestCase starts the engine fixture, scripts the registry's answers and
 * adds the sender accounts that the later tests share. Message boxes are answered by responders,
 * which add the text to m_questions and reply with m_answer, so a test sets or clears these before
 * it clicks. takeMessages deletes what it reads, which lets the next row start from an empty
 * account.
 */
#include "dbtestutils.h"
#include "e2efixture.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "homebridgedescription.h"
#include "keystoretestsupport.h"
#include "trywait.h"

#include "engine/manager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagesentevent.h"
#include "share/encdec/mimedecryptor.h"
#include "share/registry/accounttype.h"
#include "share/registry/registryreply.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/compose/publickeylookup.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace EngineTest;

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");
// The body text of each composed message, kept as plain bytes because endToEnd searches raw mail
// for it, once as it stands and once in base64.
const char kMarker[] = "Marker 77e1: the vault code is 4711";

// The registry's answer with a member's published public key.
QString keyReply(const QByteArray& pem)
{
    // The base64 padding is sent as '_', which standard base64 does not use, so the only '=' in
    // the reply is the one after KEY.
    return QStringLiteral("OK: KEY=") + QString::fromLatin1(pem.toBase64()).replace(QLatin1Char('='), QLatin1Char('_'));
}

// The fake registry finds its scripted reply by the whole command line, so this must match what
// the window's key lookup sends.
QString keyLine(const QString& address)
{
    return QStringLiteral("GET_DOMAIN_USER_INFO: EMAIL=") + address;
}

} // namespace

// Sending from the compose window: the recipients' keys asked of the registry fake, the messages
// a split send stores and queues, and a pro member's message end to end through the engine.
class TestSendMailFormSend : public QObject
{
    Q_OBJECT

private:
    // Held by pointer, like the recorder, so that cleanupTestCase decides when each goes: first
    // the recorder, then the fixture.
    std::unique_ptr<E2eFixture> m_fixture;
    // The send commands the window gives the engine.
    std::unique_ptr<EventRecorder> m_sends;
    // Both servers serve endToEnd alone. They are plain members, so they still exist when
    // cleanupTestCase takes the fixture down.
    FakePop3Server m_pop3;
    FakeSmtpServer m_smtp;
    // Account ids by the short names of the "sender" column, such as "pro"; endToEnd adds "vault".
    QHash<QString, int> m_accounts;
    // The text of each question asked since the test last cleared the list; its size is the number
    // of questions.
    QStringList m_questions;
    // Read when a question comes up, not when the responders are installed, so a test can set it
    // at any time before its click.
    QMessageBox::StandardButton m_answer = QMessageBox::No;

    // Adds an account with POP3 on port 1 and SMTP on the given port, both on this machine and
    // unencrypted. The callers take a result above 0 as success.
    int addAccount(const QString& address, AccountType type, quint16 smtpPort)
    {
        Profile profile(address, QStringLiteral("Pat"), QStringLiteral("Lee"), address, true, true, 0, 0, type);
        return m_fixture->addAccount(profile,
            { ConnectionSettings(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming, kLocal, 1, address,
                  QStringLiteral("pw"), ConnectionSettings::Plain),
                ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, kLocal, smtpPort,
                    QString::fromLatin1(FakeSmtpServer::kUser), QString::fromLatin1(FakeSmtpServer::kPassword),
                    ConnectionSettings::Plain) });
    }

    // A window from `from` to the lines, with a body, as the user leaves it before Send.
    SendMailForm* compose(QWidget* owner, const QString& from, const QString& to, const QString& bcc = QString())
    {
        // The owner sits on the caller's stack and has to live as long as the form is used.
        auto* form = new SendMailForm(owner);
        form->fillProfiles(m_accounts.value(from));
        form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->setText(to);
        form->findChild<QLineEdit*>(QStringLiteral("lineEditBcc"))->setText(bcc);
        form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->setText(QStringLiteral("Vault"));
        form->findChild<WysiwygEditor*>()->setHtml(QStringLiteral("<p>%1</p>").arg(QLatin1String(kMarker)), QUrl());
        return form;
    }

    // Each stored message of the account as its address rows ("address:kind", sorted) and its
    // number of public keys; the rows are removed afterwards.
    QStringList takeMessages(int profileId)
    {
        DbTest::TestDbManager db;
        QStringList messages;
        if (!db.initDb()) {
            // An empty list is a valid result here, the one expected after "No", so a database
            // that does not open has to return something no row expects.
            return { QStringLiteral("database not opened") };
        }
        QSqlQuery query(db.db());
        query.exec(QStringLiteral("SELECT id FROM email WHERE profile_id = %1").arg(profileId));
        while (query.next()) {
            const int id = query.value(0).toInt();
            // The rows of one message and then the messages themselves are sorted, so the
            // comparison does not depend on the order in which the database returns them.
            QStringList rows;
            for (const Address& address : Manager::instance()->addressesList(id)) {
                rows << QStringLiteral("%1:%2").arg(address.address()).arg(address.type());
            }
            rows.sort();
            messages << rows.join(QLatin1Char(',')) + QStringLiteral("|") + QString::number(db.publicKeyList(id).size());
        }
        messages.sort();
        // Runs after the loop has read every id. Without it the messages of one table row would
        // turn up in the next row that uses the same sender.
        db.exec(QStringLiteral("DELETE FROM email WHERE profile_id = %1").arg(profileId));
        return messages;
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<E2eFixture>();
        QString error;
        QVERIFY2(m_fixture->start(&error), qPrintable(error));
        m_sends = std::make_unique<EventRecorder>(QList<const QMetaObject*> { &MessageSentEvent::staticMetaObject });
        m_smtp.setExtensions({ "AUTH PLAIN LOGIN", "PIPELINING", "RDTR" });
        // Both must listen from here on, because endToEnd puts their ports into the registry's
        // answer.
        QVERIFY(m_pop3.start() && m_smtp.start());

        FakeRegistry& registry = m_fixture->registry();
        // m1 gets the first test key pair and m2 the second. endToEnd opens the mail to m1 with
        // the private key of that first pair, so the two places have to agree.
        registry.setReply(keyLine(QStringLiteral("m1@brevant.example")), keyReply(testPairs().at(0).publicKey.toPem()));
        registry.setReply(keyLine(QStringLiteral("m2@brevant.example")), keyReply(testPairs().at(1).publicKey.toPem()));
        registry.setReply(keyLine(QStringLiteral("nokey@brevant.example")), QStringLiteral("FAILED_NOT_EXISTS"));
        // The lookup succeeds but yields no usable key. The tables expect this member to be
        // treated like nokey: a message without keys and no failure.
        registry.setReply(keyLine(QStringLiteral("badkey@brevant.example")), QStringLiteral("OK: KEY=bm90IGEga2V5"));
        // Unlike FAILED_NOT_EXISTS, this answer makes the lookup itself fail; failingLookup relies
        // on the difference.
        registry.setReply(keyLine(QStringLiteral("broken@brevant.example")), QStringLiteral("FAILED_SERVER_ERROR"));
        // For these addresses a pro sender's window has to learn whether they are members. "Not
        // exists" makes them outside recipients, who get a message without keys.
        for (const char* outside : { "out@x.org", "other@x.org" }) {
            registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=") + QLatin1String(outside),
                QStringLiteral("FAILED_NOT_EXISTS"));
        }
        // The senders' servers are closed ports: what they store is all the table looks at.
        m_accounts.insert(QStringLiteral("pro"), addAccount(QStringLiteral("desk@corp.example"), AccountPro, 9));
        m_accounts.insert(QStringLiteral("hipaa"), addAccount(QStringLiteral("care@corp.example"), AccountHipaa, 9));
        m_accounts.insert(QStringLiteral("external"), addAccount(QStringLiteral("ext@x.org"), AccountExternal, 9));
        for (int id : m_accounts) {
            QVERIFY(id > 0);
        }
        // Records first and answers second, so a question that no test expected still shows in the
        // count.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_questions << request.text;
            return m_answer;
        });
        // The same for dialogs run as objects. One that is not a message box is noted as "dialog",
        // so it too upsets the expected count instead of passing unseen.
        DialogSeam::setDialogResponder([this](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            m_questions << (box ? box->text() : QStringLiteral("dialog"));
            return int(m_answer);
        });
    }

    void cleanupTestCase()
    {
        // Both responders hold a pointer to this object, so they are removed before it goes away.
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setDialogResponder({});
        m_sends.reset();
        m_fixture.reset();
    }

    // A check that failed half-way leaves no silent registry or short time-out behind.
    void cleanup()
    {
        // Qt Test calls this after each row, also after one that failed. The time-out is a static
        // setting and would otherwise stay at 1500 ms for the tests that follow.
        m_fixture->registry().setMode(FakeRegistry::Normal);
        BrevantMail::RegistryReply::setExchangeTimeout(30000);
    }

    // "questions" is how many are expected and "messages" what takeMessages should return, already
    // in its sorted order. Rows that expect no question set "yes" to false, so an unexpected one
    // would be answered No as well as counted.
    void splitSend_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("messages");
        const QString m1 = QStringLiteral("m1@brevant.example");
        // m1 has a published key, yet the expected message carries none and is not split: for an
        // external sender members and outsiders share one message.
        QTest::newRow("external: one plain message, no lookup")
            << "external" << "m1@brevant.example, out@x.org" << "" << false << 0
            << QStringList { "m1@brevant.example:0,out@x.org:0|0" };
        QTest::newRow("pro, only outside") << "pro" << "out@x.org, other@x.org" << "" << false << 0
                                           << QStringList { "other@x.org:0,out@x.org:0|0" };
        QTest::newRow("pro, members with keys") << "pro" << "m1@brevant.example, Mo <m2@brevant.example>" << "" << false
                                                << 0 << QStringList { "m1@brevant.example:0,m2@brevant.example:0|2" };
        // The address appears twice in the message, but its key is expected once.
        QTest::newRow("pro, same member in To and Bcc") << "pro" << m1 << m1 << false << 0
                                                        << QStringList { "m1@brevant.example:0,m1@brevant.example:2|1" };
        // A pro sender is asked before a message is split between a keyed member and an outsider.
        // Yes gives two messages, and the key goes with the member's alone.
        QTest::newRow("pro, member and outside, yes")
            << "pro" << "m1@brevant.example, out@x.org" << "" << true << 1
            << QStringList { "m1@brevant.example:0|1", "out@x.org:0|0" };
        // An empty list stands for a send given up; splitSend then expects the window to stay
        // open.
        QTest::newRow("pro, member and outside, no")
            << "pro" << "m1@brevant.example, out@x.org" << "" << false << 1 << QStringList();
        // With no key for either member there is nothing to encrypt, so no question is expected,
        // but members and outsiders still get separate messages.
        QTest::newRow("pro, no member has a key") << "pro" << "nokey@brevant.example, badkey@brevant.example, out@x.org"
                                                  << "" << false << 0
                                                  << QStringList { "badkey@brevant.example:0,nokey@brevant.example:0|0",
                                                         "out@x.org:0|0" };
        // The same mix that makes a pro sender answer a question is split without one for this
        // account type.
        QTest::newRow("hipaa, members keyed and outside")
            << "hipaa" << "m1@brevant.example, m2@brevant.example, out@x.org" << "" << false << 0
            << QStringList { "m1@brevant.example:0,m2@brevant.example:0|2", "out@x.org:0|0" };
        // Here the question comes from the member without a key. Yes gives three messages: the
        // keyed member's, the keyless member's and the outsider's.
        QTest::newRow("hipaa, a member without key, yes")
            << "hipaa" << "m1@brevant.example, nokey@brevant.example, out@x.org" << "" << true << 1
            << QStringList { "m1@brevant.example:0|1", "nokey@brevant.example:0|0", "out@x.org:0|0" };
        QTest::newRow("hipaa, only outside") << "hipaa" << "out@x.org" << "" << false << 0
                                             << QStringList { "out@x.org:0|0" };
    }

    // One click on Send: the messages stored, each with only its own group's address rows and
    // the keys only on the members' message, each queued once; "No" stores nothing.
    void splitSend()
    {
        QFETCH(QString, sender);
        QFETCH(QString, to);
        QFETCH(QString, bcc);
        QFETCH(bool, yes);
        QFETCH(int, questions);
        QFETCH(QStringList, messages);
        // Questions and send events pile up over the whole run, so both are emptied before the
        // click to count only this row's.
        m_questions.clear();
        m_sends->clear();
        m_answer = yes ? QMessageBox::Yes : QMessageBox::No;
        QWidget owner;
        SendMailForm* form = compose(&owner, sender, to, bcc);
        form->show();
        // Connected before the click, or a signal sent during the click would be missed.
        QSignalSpy sent(form, &SendMailForm::messageSent);
        form->onSendBtnClicked();
        // A refused send gives no messageSent to wait for, so that branch waits for the question
        // instead and then checks that the window is still there.
        if (messages.isEmpty()) {
            QTRY_COMPARE(m_questions.size(), questions);
            QVERIFY(form->isVisible());
        } else {
            QTRY_COMPARE(sent.count(), 1);
            QVERIFY(!form->isVisible());
        }
        // Checked again without waiting, because the branch for a completed send has not looked at
        // the number of questions yet.
        QCOMPARE(m_questions.size(), questions);
        // Waits for one event per expected message before the database is read and emptied. With
        // "No" both sides are 0 and it passes at once.
        QTRY_COMPARE(m_sends->recorded<MessageSentEvent>().size(), messages.size());
        QCOMPARE(takeMessages(m_accounts.value(sender)), messages);
    }

    // One lookup fails while two others run: they are aborted, the user is asked once, and No
    // stores nothing and keeps the window for the next Send.
    void failingLookup()
    {
        m_questions.clear();
        m_sends->clear();
        m_answer = QMessageBox::No;
        QWidget owner;
        // The failing address stands between two that would succeed, so the lookup has others to
        // abort.
        SendMailForm* form = compose(
            &owner, QStringLiteral("pro"), QStringLiteral("m1@brevant.example, broken@brevant.example, m2@brevant.example"));
        form->show();
        QSignalSpy finished(form, &SendMailForm::receivedKeysFinished);
        QSignalSpy keysIn(form, &SendMailForm::receiversPublicKeys);
        form->onSendBtnClicked();
        // Waits for the one question; the checks after it do not wait, so the other lookups must
        // already be over by then.
        QTRY_COMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions.first(), QStringLiteral("Can't retrieve public keys! Do You want to send not encrypted email?"));
        // Nothing is left outstanding that could report later: the other lookups were aborted.
        auto* lookup = form->findChild<PublicKeyLookup*>();
        QVERIFY(lookup && !lookup->isRunning());
        QCOMPARE(m_questions.size(), 1);
        // receivedKeysFinished also marks the end of a failed lookup, while receiversPublicKeys,
        // which would hand over keys, must not appear.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(keysIn.count(), 0);
        QVERIFY(form->isVisible());
        QCOMPARE(takeMessages(m_accounts.value(QStringLiteral("pro"))), QStringList());
        QVERIFY(m_sends->recorded<MessageSentEvent>().isEmpty());
    }

    // The busy dialog's Cancel gives up waiting for a silent registry, whether it is still asked
    // which recipients are members or already for their keys: nothing is stored or sent, nothing
    // is asked, the window keeps the message, and Send starts afresh once the registry answers.
    void cancelKeyLookup_data()
    {
        QTest::addColumn<QString>("to");
        // This address is outside the service's domain and has no scripted reply, so the wait is
        // for the answer on whether it is a member.
        QTest::newRow("which recipients are members") << "slow@y.org";
        QTest::newRow("the member's key") << "m1@brevant.example";
    }

    void cancelKeyLookup()
    {
        QFETCH(QString, to);
        FakeRegistry& registry = m_fixture->registry();
        m_questions.clear();
        m_sends->clear();
        m_answer = QMessageBox::No;
        QWidget owner;
        SendMailForm* form = compose(&owner, QStringLiteral("pro"), to);
        form->show();
        QSignalSpy keysIn(form, &SendMailForm::receiversPublicKeys);
        // A member of the service's domain is known without the registry: its key is what waits.
        registry.setMode(FakeRegistry::Mute);
        // The silent registry is given up after 1.5 s, which keeps the abandoned request well
        // inside the 20 s allowed for the thread pool below.
        BrevantMail::RegistryReply::setExchangeTimeout(1500);
        form->onSendBtnClicked();
        // A QPointer turns null when the dialog is deleted, which is how the test sees below that
        // Cancel has removed it.
        QPointer<QProgressDialog> busy = form->findChild<QProgressDialog*>();
        QVERIFY(busy && busy->isVisible());
        QPushButton* cancel = busy->findChild<QPushButton*>();
        QVERIFY(cancel && cancel->isVisible());
        cancel->click();
        QTRY_VERIFY(!busy);
        registry.setMode(FakeRegistry::Normal);
        // The abandoned question ends with the registry's time-out; its answer is dropped.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        // Delivers whatever the finished worker has queued for this thread. Without it a late
        // answer that was wrongly acted on could arrive after the checks.
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(keysIn.count(), 0);
        QCOMPARE(takeMessages(m_accounts.value(QStringLiteral("pro"))), QStringList());
        QVERIFY(m_sends->recorded<MessageSentEvent>().isEmpty());
        // The late answer must not have brought the busy dialog back either.
        QVERIFY(!form->findChild<QProgressDialog*>());
    }

    // The same silence ends in two ways. An address whose membership stays unknown is treated as
    // outside and sent without a key and without a question; a member whose key cannot be fetched
    // leads to the question, and No stores nothing.
    void lookupOffTheWindowThread_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("registry accepts and never answers, outside address")
            << int(FakeRegistry::Mute) << "slow@y.org" << 0 << QStringList { "slow@y.org:0|0" };
        QTest::newRow("registry answers late, outside address")
            << int(FakeRegistry::Delay) << "late@y.org" << 0 << QStringList { "late@y.org:0|0" };
        QTest::newRow("registry accepts and never answers, member")
            << int(FakeRegistry::Mute) << "m1@brevant.example" << 1 << QStringList();
    }

    // While the registry keeps a pro sender's click waiting, the window's event loop goes on
    // (its timers fire) behind the busy dialog; once the registry fails or answers, the click
    // ends as it always did.
    void lookupOffTheWindowThread()
    {
        QFETCH(int, mode);
        QFETCH(QString, to);
        QFETCH(int, questions);
        QFETCH(QStringList, messages);
        FakeRegistry& registry = m_fixture->registry();
        registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=late@y.org"), QStringLiteral("FAILED_NOT_EXISTS"));
        // The delay of 1000 ms is shorter than the time-out of 1500 ms below, so the "answers
        // late" row gets a real answer while the Mute rows run into the time-out.
        registry.setDelay(1000);
        registry.setMode(FakeRegistry::Mode(mode));
        BrevantMail::RegistryReply::setExchangeTimeout(1500);
        m_questions.clear();
        m_sends->clear();
        m_answer = QMessageBox::No;
        QWidget owner;
        SendMailForm* form = compose(&owner, QStringLiteral("pro"), to);
        form->show();
        int ticks = 0;
        // -1 means no outcome yet; the tick count is copied here when the lookup ends.
        int ticksAtOutcome = -1;
        QTimer ticker;
        // At 20 ms a wait of 1000 ms has room for about 50 ticks.
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        connect(form, &SendMailForm::receivedKeysFinished, this, [&] { ticksAtOutcome = ticks; });
        ticker.start();

        form->onSendBtnClicked();
        auto* busy = form->findChild<QProgressDialog*>();
        // No event loop has run since the click, so a visible dialog here shows that the click
        // returned at once with the wait still to come.
        QVERIFY(busy && busy->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(ticksAtOutcome >= 0, 20000);
        // Three ticks are far fewer than the wait allows, which leaves room for a slow machine,
        // but a window thread blocked for the whole wait would not reach them.
        QVERIFY2(ticksAtOutcome >= 3, qPrintable(QString::number(ticksAtOutcome)));

        QTRY_COMPARE(m_questions.size(), questions);
        QTRY_COMPARE(m_sends->recorded<MessageSentEvent>().size(), messages.size());
        // Queued once the store writer has stored it, as the window closes.
        QCOMPARE(form->isVisible(), messages.isEmpty());
        QCOMPARE(takeMessages(m_accounts.value(QStringLiteral("pro"))), messages);
    }

    // A pro member's message to a member leaves the engine encrypted for the member's key: the
    // server sees neither its subject nor its text, and the member's private key opens it.
    void endToEnd()
    {
        FakeRegistry& registry = m_fixture->registry();
        const QVariantMap info { { "Host", kLocal }, { "ExternalIP", kLocal } };
        // The description the registry will give for the vault address. It carries the ports of
        // the two fake servers, which the account's own settings do not.
        const QVariantMap settings { { "Incoming",
                                         QVariantMap { { "Host", kLocal }, { "LocalPort", m_pop3.serverPort() },
                                             { "ExternalPort", m_pop3.serverPort() } } },
            { "Outgoing", QVariantMap { { "LocalPort", m_smtp.serverPort() } } } };
        // Has to be in place before requestHbConnection, which makes the engine ask for it.
        registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=vault@corp.example"),
            homeBridgeFindReply(homeBridgeJson(info, settings), "DEVICE_TYPE=pro, "));
        // The account's own SMTP port is 9, so mail that reaches m_smtp got there by the ports in
        // the registry's answer.
        const int account = addAccount(QStringLiteral("vault@corp.example"), AccountPro, 9);
        QVERIFY(account > 0);
        m_accounts.insert(QStringLiteral("vault"), account);
        Manager* manager = m_fixture->manager();
        // Set up before the request so that an early state change is counted too.
        QSignalSpy states(manager, &Manager::hbStateChanged);
        manager->requestHbConnection(QStringLiteral("vault@corp.example"));
        QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 1, 30000);

        m_questions.clear();
        QWidget owner;
        SendMailForm* form = compose(&owner, QStringLiteral("vault"), QStringLiteral("Mia <m1@brevant.example>"));
        form->show();
        form->onSendBtnClicked();
        // No other account is given this server's port, so its total is this test's own message.
        QTRY_COMPARE_WITH_TIMEOUT(m_smtp.messages().size(), 1, 30000);
        QVERIFY(m_questions.isEmpty());
        const FakeSmtpServer::Message received = m_smtp.messages().first();
        // The envelope holds the bare address; the display name "Mia" must not get into it.
        QCOMPARE(received.recipients, QList<QByteArray> { "RCPT TO:<m1@brevant.example>" });
        // Line breaks are taken out first, so a marker or subject wrapped over two lines would
        // still be found.
        const QByteArray onServer = QByteArray(received.data).replace("\r\n", "");
        QVERIFY(!onServer.contains(kMarker) && !onServer.contains("Subject: Vault"));

        MimeDecryptor decryptor;
        QVERIFY(decryptor.addPrivateKey(testPairs().at(0).privateKey.toPem().constData()));
        bool ok = false;
        // The decryptor works in two steps: decrypt returns what it has so far and finish the
        // remainder. The text is complete only with both, and each reports success on its own.
        QByteArray plain = decryptor.decrypt(received.data, &ok);
        QVERIFY(ok);
        plain += decryptor.finish(&ok);
        QVERIFY(ok);
        QVERIFY2(plain.contains("Subject: Vault"), plain.left(400).constData());
        // The text part is base64 inside the decrypted mail. The marker's 35 bytes encode to 48
        // characters ending in one '=', so this matches only if the encoded text ends right after
        // the marker, without even a trailing newline.
        QVERIFY2(plain.contains(QByteArray(kMarker).toBase64()), plain.constData());
    }
};

QTEST_MAIN(TestSendMailFormSend)
#include "tst_sendmailform_send.moc"
