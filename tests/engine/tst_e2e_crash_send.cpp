/*
 * Kills the engine in a child process while it uploads a message, runs it again, and checks that
 * the server ends up with one complete copy. The child connects through a proxy that can hold back
 * the traffic after a set number of bytes. The two runs share the database and the fake server,
 * which lives in the test process and so outlasts the killed child.
 */
#include "e2echild.h"
#include "e2eoutbox.h"
#include "fakesmtpserver.h"
#include "receivedmessages.h"

#include "utils.h"

#include <QtTest>

#include <memory>

using namespace EngineTest;

class TestE2eCrashSend : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<E2eFixture> m_fixture;

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<E2eFixture>();
        QString error;
        QVERIFY2(m_fixture->start(&error), qPrintable(error));
        // Stopped again before the test, because the child processes do the sending.
        m_fixture->stop();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // Killed in the middle of sending, the message stays locked in the Outbox; the next start
    // unlocks it and sends it once, resuming the transfer where the server's copy ends, and
    // records the stored copy's id once. The content file goes once the server has it all.
    void sendKilledMidway()
    {
        FakeSmtpServer smtp;
        smtp.setExtensions({ "AUTH PLAIN LOGIN", "PIPELINING", "RDTR" });
        smtp.setFinalReply("250 2.0.0 Ok: queued id=copy-%n");
        QVERIFY(smtp.start());
        PausingProxy proxy(smtp.serverPort());
        QVERIFY(proxy.start());
        const QByteArray attachment = ReceivedMessages::randomBytes(3 * 1024 * 1024, 31);
        int account = 0;
        int message = 0;
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            const QString address = serviceAddress("sender");
            account
                = addServiceAccount(db, address, 1, QStringLiteral("joe"), QStringLiteral("pw"), proxy.serverPort());
            QVERIFY(account);
            message = addOutboxMessage(db, account, address, QStringLiteral("Bob <bob@example.com>"),
                QStringLiteral("Plans"), QStringLiteral("See the plans."),
                { { QStringLiteral("plans.bin"), attachment } });
            QVERIFY(message);
        }
        const QString emailRow
            = QStringLiteral("SELECT id, type, is_locked FROM email WHERE profile_id = %1").arg(account);
        const QStringList arguments { "send", QString::number(account), QString::number(message) };

        // The 3 MiB attachment is 4 MiB in base64, so a hold after 1 MiB falls about a quarter of
        // the way in.
        proxy.pauseAfter(PausingProxy::ToServer, 1024 * 1024);
        const ChildRun killed = runEngine(arguments, &proxy);
        QVERIFY2(killed.killed, qPrintable(killed.out.join('\n')));
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            // The columns are id, type and lock flag: 1|1 here against 2|0 after the second run.
            QCOMPARE(DbTest::rows(db, emailRow), QStringList { QStringLiteral("%1|1|1").arg(message) });
        }
        QVERIFY(smtp.messages().isEmpty());

        // Lifts the hold. The second run still goes through the proxy, since its port is stored in
        // the account.
        proxy.pauseAfter(PausingProxy::ToServer, -1);
        const ChildRun again = runEngine(arguments);
        QVERIFY2(!again.killed, qPrintable(again.out.join('\n')));
        QCOMPARE(again.out.filter(QStringLiteral("out ")),
            QStringList({ QStringLiteral("out finished %1").arg(message), "out finished 0" }));
        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        QCOMPARE(DbTest::rows(db, emailRow), QStringList { QStringLiteral("%1|2|0").arg(message) });
        // The first accepted message turns the reply pattern copy-%n into copy-1.
        QCOMPARE(DbTest::rows(db, QStringLiteral("SELECT email_id, uuid FROM uuid WHERE profile_id = %1").arg(account)),
            QStringList { QStringLiteral("%1|copy-1").arg(message) });
        QCOMPARE(smtp.messages().size(), 1);
        const FakeSmtpServer::Message sent = smtp.messages().first();
        QVERIFY(!sent.rdtrUid.isEmpty());
        // The mail wraps its base64 into lines, so the line ends are taken out of a copy before
        // the search. A gap or overlap where the two transfers join would break the match.
        QVERIFY(QByteArray(sent.data).replace("\r\n", "").contains(attachment.toBase64()));
        // Both sessions named the same transfer; the second one got the rest only.
        QCOMPARE(smtp.received().count("RDTR UID=" + sent.rdtrUid), 2);
        QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestE2eCrashSend)
#include "tst_e2e_crash_send.moc"
