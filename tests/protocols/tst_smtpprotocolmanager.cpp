/*
 * Runs SmtpProtocolManager against a scripted FakeSmtpServer and checks the exact order of its
 * reports, along with what the server received. init() gives each test a new server, on which the
 * test may set replies before the job connects. makeJob() then builds the job with a recorder
 * attached, the test sets messages and calls start(), and waitFor() runs until the awaited report
 * has come. The quit test differs: it uses a job on a thread of its own and a listener in place of
 * the server.
 */
#include "fakeregistrysetup.h"
#include "fakesmtpserver.h"
#include "jobthread.h"
#include "logcapture.h"
#include "protocols/qxtsmtp.h"
#include "share/registry/registryreply.h"
#include "smtpjobrecorder.h"
#include "testpki.h"
#include "unansweredlistener.h"

#include <QtTest>

namespace {
// Appears in the reports: the 7 in "authError 7" and in "hbMailSent copy-42 7 2".
const int kProfile = 7;
const QString kFrom = QStringLiteral("Ann Sender <sender@outside.example>");
} // namespace

class TestSmtpProtocolManager : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    // Server, job and recorder are made anew for a test, while the registry above serves the whole
    // run.
    QScopedPointer<FakeSmtpServer> m_server;
    QScopedPointer<SmtpProtocolManager> m_job;
    QScopedPointer<SmtpJobRecorder> m_recorder;

    // Valid only after makeJob(), as there is no recorder before that.
    QStringList& events() { return m_recorder->events; }

    // Needs the server of init() to be listening already, since its port is read here. By default
    // the connection is plain and the password right, so a test names only what it wants to
    // differ.
    void makeJob(SmtpProtocolManager::SmtpProtocolCommand command, ProtocolManager::ConnectionType type
        = ProtocolManager::Plain, const QString& password = QString::fromLatin1(FakeSmtpServer::kPassword))
    {
        m_job.reset(new SmtpProtocolManager(kProfile));
        // Attached before anything is set or started, so that no report of the job can come too
        // early to be recorded.
        m_recorder.reset(new SmtpJobRecorder(m_job.data()));
        m_job->setHost(QStringLiteral("127.0.0.1"));
        m_job->setPort(m_server->serverPort());
        m_job->setLogin(QString::fromLatin1(FakeSmtpServer::kUser));
        m_job->setPassword(password);
        m_job->setConnectionType(type);
        m_job->setCommand(command);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
    }

    void init()
    {
        m_server.reset(new FakeSmtpServer);
        // STARTTLS is left out on purpose of the list: the "STARTTLS not offered" row depends on
        // that.
        m_server->setExtensions({ "AUTH PLAIN LOGIN", "PIPELINING" });
        QVERIFY(m_server->start());
    }

    // Runs after a failed test too. The order is the reverse of the making: the recorder was built
    // on the job, and the job may still be connected to the server. The pointers a test has not
    // set are null, which reset() accepts.
    void cleanup()
    {
        m_recorder.reset();
        m_job.reset();
        m_server.reset();
    }

    // A quit of the job's thread while the connection is still being made ends that thread at
    // once, not at the connect's time-out (30 s).
    void quitDuringTheConnectWait()
    {
        UnansweredListener listener;
        QVERIFY(listener.start());
        JobThread thread;
        auto* job = thread.make<SmtpProtocolManager>(kProfile);
        job->setHost(QStringLiteral("127.0.0.1"));
        job->setPort(listener.port());
        job->setCommand(SmtpProtocolManager::CheckOnly);
        // In this order on the job's thread: the quit comes while the connect waits.
        thread.post([job] { job->start(); });
        // Can run only if the waiting start() lets its thread handle events; otherwise it would
        // sit in the queue until the connect gives up.
        thread.post([] { QThread::currentThread()->quit(); });
        // 10 s leaves room for a slow machine and is still well below the 30 s time-out, so a
        // thread that sat out the connect would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 10000);
    }

    // The job logs in and leaves again. No message is set, and the absence of MAIL shows that no
    // mail transaction was begun.
    void checkOnly()
    {
        makeJob(SmtpProtocolManager::CheckOnly);
        m_job->start();
        QVERIFY(m_recorder->waitFor("disconnected"));
        QCOMPARE(events(), (QStringList { "connected", "authenticated", "disconnected" }));
        QVERIFY(m_server->received().contains("AUTH PLAIN"));
        QVERIFY(!m_server->received().contains("MAIL"));
    }

    // The stored-copy id comes before the sent report; the job closes the connection after the last message.
    void sendWithQueueAndStoredCopyId()
    {
        // The id is the text after "id=" in the reply to the message content. The server gives the
        // same reply to all three, so each hbMailSent report carries copy-42, then the profile and
        // the message's own id.
        m_server->setFinalReply("250 2.0.0 Ok: queued id=copy-42");
        makeJob(SmtpProtocolManager::Send);
        m_job->setMimeMessage(outgoingMessage(kProfile, 1, kFrom, QStringLiteral("first")));
        // In place before start(), so that the login and the sending are both covered.
        LogCapture logs;
        m_job->start();
        m_job->addToQueue(outgoingMessage(kProfile, 2, kFrom, QStringLiteral("second")));
        m_job->addToQueue(outgoingMessage(kProfile, 3, kFrom, QStringLiteral("third")));
        QVERIFY(m_recorder->waitFor("disconnected"));
        // Queued before the login, the two added ones go first.
        QCOMPARE(events(),
            (QStringList { "connected", "authenticated", "hbMailSent copy-42 7 2", "sent 2", "hbMailSent copy-42 7 3",
                "sent 3", "hbMailSent copy-42 7 1", "sent 1", "disconnected" }));
        QCOMPARE(m_server->messages().size(), 3);
        // Index 0 is the message with id 2 and index 2 the one with id 1, matching the order of
        // the reports.
        QVERIFY(m_server->messages().at(0).data.contains("Subject: second"));
        QVERIFY(m_server->messages().at(2).data.contains("Subject: first"));
        QCOMPARE(m_server->messages().at(2).recipients,
            (QList<QByteArray> { "RCPT TO:<to@outside.example>", "RCPT TO:<cc@outside.example>" }));
        // Neither the password nor either of the two phrases may turn up in a captured log line.
        QVERIFY(logs.linesWithAny({ QString::fromLatin1(FakeSmtpServer::kPassword), QStringLiteral("Text of"),
                                      QStringLiteral("lone dot") })
                    .isEmpty());
    }

    void refusedSenderThenNextMessage()
    {
        // The reply is tied to this one command line, so the other message, with its different
        // sender, is accepted as usual.
        m_server->setReply("MAIL FROM:<bad@outside.example>", "553 5.7.1 sender refused");
        makeJob(SmtpProtocolManager::Send);
        m_job->setMimeMessage(outgoingMessage(kProfile, 1, QStringLiteral("bad@outside.example"), "refused"));
        m_job->start();
        m_job->addToQueue(outgoingMessage(kProfile, 2, kFrom, QStringLiteral("fine")));
        QVERIFY(m_recorder->waitFor("disconnected"));
        // Message 2 was queued before the login and goes first; the refusal then meets message 1.
        // It is reported with the id and the address, and the job still closes the connection in
        // the ordinary way.
        QCOMPARE(events(),
            (QStringList { "connected", "authenticated", "sent 2", "senderRejected 1 bad@outside.example",
                "disconnected" }));
        QCOMPARE(m_server->messages().size(), 1);
    }

    // A message whose content cannot be built as it must be (encrypted) is failed, never sent plain.
    void contentNotBuilt()
    {
        makeJob(SmtpProtocolManager::Send);
        MimeMessage message = outgoingMessage(kProfile, 1, kFrom, QStringLiteral("secret"));
        message.setNeedEncrypted(true);
        m_job->setMimeMessage(message);
        m_job->start();
        QVERIFY(m_recorder->waitFor("disconnected"));
        // The current message fails only after the login, whereas a queued one fails as soon as it
        // is added, as the next test shows.
        QCOMPARE(events(),
            (QStringList { "connected", "authenticated",
                QStringLiteral("failed 1 -1 ") + QString::fromLatin1(SmtpProtocolManager::kContentNotEncrypted),
                "disconnected" }));
        QVERIFY(!m_server->received().contains("MAIL"));
    }

    // Queued before the connection is made, such a message fails alone: the current message still
    // goes out.
    void contentNotBuiltBeforeLogin()
    {
        makeJob(SmtpProtocolManager::Send);
        m_job->setMimeMessage(outgoingMessage(kProfile, 1, kFrom, QStringLiteral("plain")));
        MimeMessage secret = outgoingMessage(kProfile, 2, kFrom, QStringLiteral("secret"));
        secret.setNeedEncrypted(true);
        m_job->start();
        // The failure is reported before "connected", so the content is built when the message is
        // queued, without waiting for the server.
        m_job->addToQueue(secret);
        QVERIFY(m_recorder->waitFor("disconnected"));
        QCOMPARE(events(),
            (QStringList { QStringLiteral("failed 2 -1 ") + QString::fromLatin1(SmtpProtocolManager::kContentNotEncrypted),
                "connected", "authenticated", "sent 1", "disconnected" }));
        QCOMPARE(m_server->messages().size(), 1);
    }

    void stopMessages()
    {
        makeJob(SmtpProtocolManager::Send);
        m_job->setMimeMessage(outgoingMessage(kProfile, 1, kFrom, QStringLiteral("one")));
        // An empty list before start() does not keep the job from connecting and logging in.
        m_job->stopMessages({});
        m_job->start();
        m_job->addToQueue(outgoingMessage(kProfile, 2, kFrom, QStringLiteral("stopped")));
        m_job->stopMessages({ 2 });
        QVERIFY(m_recorder->waitFor("disconnected"));
        // The stopped message streams first: the connection closes without a report.
        QCOMPARE(events(), (QStringList { "connected", "authenticated", "disconnected" }));
        // Message 1 does not arrive either: the session ends at the stopped message, which was
        // ahead of it.
        QVERIFY(m_server->messages().isEmpty());
    }

    void sessionFailures_data()
    {
        // The connection type travels as an int and is cast back in the test. The last entry of
        // "expected" is the report the test waits for, so that list must not be empty.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("greeting");
        const QString password = QString::fromLatin1(FakeSmtpServer::kPassword);
        QTest::newRow("login refused") << int(ProtocolManager::Plain) << "wrong"
                                       << QStringList { "connected", "error 4", "authError 7" }
                                       << ProtocolManager::errorText(ProtocolManager::AuthError) << QByteArray();
        // The user is told that the missing STARTTLS is the cause, not a handshake.
        QTest::newRow("STARTTLS not offered")
            << int(ProtocolManager::StartTls) << password << QStringList { "connected", "error 3" }
            << ProtocolManager::startTlsUnavailableText("STARTTLS") << QByteArray();
        // The server was found: its own reply, not a hint at a wrong name.
        QTest::newRow("server shutting down")
            << int(ProtocolManager::Plain) << password << QStringList { "connected", "error 2" }
            << "The mail server 127.0.0.1 refused the connection with this reply: \"421 4.3.2 Service shutting "
               "down\". Try again later; if it persists, ask the mail provider."
            << QByteArray("421 4.3.2 Service shutting down");
    }

    void sessionFailures()
    {
        QFETCH(int, type);
        QFETCH(QString, password);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        QFETCH(QByteArray, greeting);
        // An empty greeting means the row keeps the server's usual one. A set one must be in place
        // before the job connects, as it is the first thing sent.
        if (!greeting.isEmpty()) {
            m_server->setGreeting({ greeting });
        }
        makeJob(SmtpProtocolManager::Send, ProtocolManager::ConnectionType(type), password);
        m_job->setMimeMessage(outgoingMessage(kProfile, 1, kFrom, QStringLiteral("never")));
        m_job->start();
        QVERIFY(m_recorder->waitFor(expected.last()));
        // Gives reports that should not come time to arrive. Without it a stray "disconnected"
        // after the last expected entry would go unnoticed.
        QTest::qWait(100);
        QCOMPARE(events(), expected);
        QCOMPARE(m_job->errorMessage(), message);
        // Whatever the cause of the failure, no mail transaction may have been started.
        QVERIFY(!m_server->received().contains("MAIL"));
    }

    void silentServer()
    {
        // The connection is accepted but the server never speaks, so only the job's own time limit
        // can end the wait. "connected" is still reported, which shows that it stands for the
        // connection and not for a greeting received.
        m_server->setGreetingWithheld(true);
        makeJob(SmtpProtocolManager::CheckOnly);
        // Must be set before start(); the short limit keeps the test from waiting out the usual
        // one.
        m_job->setTimeoutLimit(300);
        m_job->start();
        QVERIFY(m_recorder->waitFor("error 2"));
        QCOMPARE(events(), (QStringList { "connected", "error 2" }));
    }
};

QTEST_MAIN(TestSmtpProtocolManager)
#include "tst_smtpprotocolmanager.moc"
