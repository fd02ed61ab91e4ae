/*
 * Checks how the mail cleaner removes messages marked for complete removal, along with their files
 * and, where needed, the server's copies. Each test gets a fresh database and fake POP3 server
 * from init(), marks messages with setCompletelyRemoveEmail() and sets a worker going by a direct
 * call, an event or its timer. In a service account, the row of a sent message has to stay until
 * the server has dropped its copy; in an outside account it goes at once. Results that depend on
 * the server or the timer are polled, which keeps the event loop running meanwhile.
 */
#include "engine/mailcleanerworker.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "logcapture.h"
#include "share/bus/events/messagedeletedevent.h"
#include "share/tools/tempfolders.h"
#include "workerfixture.h"

#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace WorkerFixture;

namespace {
// Upper limit in milliseconds for a wait; a poll ends as soon as its condition holds.
const int kTimeout = 10000;
} // namespace

class TestMailCleanerWorker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, so no rows or server state
    // pass from one test to the next.
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }
    void serviceAccountWaitsForServer();
    void outsideAccountNeedsNoServer();
    void eventDuringJobRunsAfterIt();
    void unreachableServerReleasesAccount();
    void foreignPathsAreRefused();
    void timerAndEventsAfterStart();
    void firstRunCleansEarlierRuns();

private:
    // Reads the row anew on each call, which lets the polling macros use it as their condition.
    bool emailExists(int id) { return m_db->email(id).isValid(); }

    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<FakePop3Server> m_server;
};

void TestMailCleanerWorker::init()
{
    m_db = freshDatabase();
    m_server = std::make_unique<FakePop3Server>();
    QVERIFY(m_server->start());
}

void TestMailCleanerWorker::cleanup()
{
    // The workers are local to the test functions, so they are already gone when the server and
    // the database are released.
    m_server.reset();
    m_db.reset();
}

void TestMailCleanerWorker::serviceAccountWaitsForServer()
{
    // The last argument marks a service account, whose sent copies the server has to drop; the
    // outside accounts below pass false.
    const int account = addAccount(*m_db, QStringLiteral("me@brevant.example"), true);
    QVERIFY(addIncoming(*m_db, account, m_server->serverPort()));
    // One message for each outcome: a received one, a sent one the server drops, a sent one it
    // refuses to drop, and one that is not marked for removal.
    const int received = addEmail(*m_db, account, Inbox);
    const int sent = addEmail(*m_db, account, Sent);
    const int refused = addEmail(*m_db, account, Sent);
    const int kept = addEmail(*m_db, account, Inbox);
    QVERIFY(addUuid(*m_db, account, received, QStringLiteral("r1")));
    QVERIFY(addUuid(*m_db, account, sent, QStringLiteral("s1")));
    QVERIFY(addUuid(*m_db, account, refused, QStringLiteral("s2")));
    const QStringList removedFiles { addAttachment(*m_db, received), addAttachment(*m_db, sent),
        addAttachment(*m_db, refused) };
    const QString keptFile = addAttachment(*m_db, kept);
    for (int id : { received, sent, refused }) {
        QVERIFY(m_db->setCompletelyRemoveEmail(id));
    }
    m_server->refuseDeleteOutbox("s2");

    MailCleanerWorker worker;
    // No event loop runs between the return of this call and the checks below, so they show what
    // the call itself has done.
    worker.cleanProfiles(account);
    // At once: every file of the removed messages and the received one's row.
    for (const QString& file : removedFiles) {
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    }
    QVERIFY(QFile::exists(keptFile));
    QVERIFY(!emailExists(received));
    QVERIFY(emailExists(sent));

    // The sent row goes once the server dropped its copy; the refused one stays for the next pass.
    QTRY_VERIFY_WITH_TIMEOUT(!emailExists(sent), kTimeout);
    QCOMPARE(m_server->deletedOutbox(), QList<QByteArray> { "s1" });
    QVERIFY(m_server->received().contains("DELETE OUTBOX s2"));
    QVERIFY(emailExists(refused));
    QVERIFY(emailExists(kept));
    // The received message's server id row stays, without its message.
    QCOMPARE(m_db->uuid(account, QStringLiteral("r1")).emailId(), 0);

    // The next pass asks again for the refused copy only; the missing file is no error.
    LogCapture log;
    // Cleared so that the checks below see the commands of the second pass alone.
    m_server->clearReceived();
    // With 0 in place of an account id, the pass still reaches this account.
    worker.cleanProfiles(0);
    // QUIT closes the session, so by then any request for s1 would have been recorded. Checked
    // earlier, its absence would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->received().contains("QUIT"), kTimeout);
    QVERIFY(m_server->received().contains("DELETE OUTBOX s2"));
    QVERIFY(!m_server->received().contains("DELETE OUTBOX s1"));
    QCOMPARE(log.linesWithAny({ "Cannot remove" }), QStringList());
}

void TestMailCleanerWorker::outsideAccountNeedsNoServer()
{
    const int account = addAccount(*m_db, QStringLiteral("me@other.example"), false);
    QVERIFY(addIncoming(*m_db, account, m_server->serverPort()));
    const int received = addEmail(*m_db, account, Inbox);
    const int sent = addEmail(*m_db, account, Sent);
    // Even with a server id on record, the sent message of an outside account has to go without a
    // request to the server.
    QVERIFY(addUuid(*m_db, account, sent, QStringLiteral("s1")));
    const QString file = addAttachment(*m_db, sent);
    QVERIFY(m_db->setCompletelyRemoveEmail(received));
    QVERIFY(m_db->setCompletelyRemoveEmail(sent));

    MailCleanerWorker worker;
    worker.cleanProfiles(account);
    QVERIFY(!emailExists(received));
    QVERIFY(!emailExists(sent));
    QVERIFY(!QFile::exists(file));
    // Gives a connection opened by mistake the chance to reach the fake server; without this turn
    // of the event loop the count could be 0 for the wrong reason.
    QCoreApplication::processEvents();
    QCOMPARE(m_server->connectionCount(), 0);
}

void TestMailCleanerWorker::eventDuringJobRunsAfterIt()
{
    const int account = addAccount(*m_db, QStringLiteral("me@brevant.example"), true);
    QVERIFY(addIncoming(*m_db, account, m_server->serverPort()));
    const int sent = addEmail(*m_db, account, Sent);
    QVERIFY(addUuid(*m_db, account, sent, QStringLiteral("s1")));
    QVERIFY(m_db->setCompletelyRemoveEmail(sent));
    // The server takes the DELETE command but does not answer it, which holds the job open for as
    // long as the test needs.
    m_server->setSilentFrom("DELETE");

    MailCleanerWorker worker;
    worker.cleanProfiles(account);
    // Waits until the command has arrived, so the job is certainly under way when the next removal
    // is announced.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->received().contains("DELETE OUTBOX s1"), kTimeout);

    // A removal while the account's job runs is left until that job ends.
    const int received = addEmail(*m_db, account, Inbox);
    const QString file = addAttachment(*m_db, received);
    QVERIFY(m_db->setCompletelyRemoveEmail(received));
    auto event = QSharedPointer<MessageDeletedEvent>::create();
    event->setProfileId(account);
    // The slot is called directly, as this worker was not started. The checks that follow
    // therefore come after the event was handled, not while it is still on its way.
    worker.onMessageDeleted(event);
    QVERIFY(emailExists(received));
    QVERIFY(QFile::exists(file));

    // The silence must be lifted before the connection is dropped, or the job that follows could
    // get stuck at the same command.
    m_server->setSilentFrom(QByteArray());
    m_server->dropConnections();
    QTRY_VERIFY_WITH_TIMEOUT(!emailExists(received), kTimeout);
    QVERIFY(!QFile::exists(file));
    // The cleaning after the job asked the server again for the sent copy.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->deletedOutbox(), QList<QByteArray> { "s1" }, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!emailExists(sent), kTimeout);
    // One connection for the job that was cut off and one for the cleaning after it.
    QCOMPARE(m_server->connectionCount(), 2);
}

void TestMailCleanerWorker::unreachableServerReleasesAccount()
{
    const int account = addAccount(*m_db, QStringLiteral("me@brevant.example"), true);
    // Listening for a moment yields a free port number; once the socket is closed, nothing answers
    // there and the connection fails.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    QVERIFY(addIncoming(*m_db, account, deadPort));
    const int sent = addEmail(*m_db, account, Sent);
    QVERIFY(addUuid(*m_db, account, sent, QStringLiteral("s1")));
    QVERIFY(m_db->setCompletelyRemoveEmail(sent));

    MailCleanerWorker worker;
    worker.cleanProfiles(account);
    // The server has confirmed nothing, so the row must stay for a later pass.
    QVERIFY(emailExists(sent));

    // Released after the failure: a later pass runs a new job, which now reaches a server.
    ConnectionSettings settings = m_db->connectionSettings(account, ConnectionSettings::Incoming);
    settings.setPort(m_server->serverPort());
    QVERIFY(m_db->editConnectionSettings(settings));
    // The comma expression starts a new pass on every poll before it looks at the row. A single
    // call might come while the failed job still holds the account and would then have no effect.
    QTRY_VERIFY_WITH_TIMEOUT((worker.cleanProfilesByTimer(), !emailExists(sent)), kTimeout);
    // The poll may have called for many passes, yet just one connection was made, so passes during
    // a running job open no second one.
    QCOMPARE(m_server->connectionCount(), 1);
}

void TestMailCleanerWorker::foreignPathsAreRefused()
{
    const int account = addAccount(*m_db, QStringLiteral("me@other.example"), false);
    const int email = addEmail(*m_db, account, Inbox);
    const QString outside = QDir::current().filePath(QStringLiteral("victim"));
    const QString beside = brevantDataDirPath() + QStringLiteral("victim");
    QVERIFY(writeFile(outside, "keep"));
    QVERIFY(writeFile(beside, "keep"));
    const QString own = addAttachment(*m_db, email);
    // An absolute path and two that climb out. The last goes two folders down and three up, so it
    // ends where ../victim does, one level above its starting folder.
    for (const QString& value : { outside, QStringLiteral("../victim"), QStringLiteral("v/i/../../../victim") }) {
        // Inserted with plain SQL, so the paths reach the table exactly as written here.
        QVERIFY(execBound(*m_db,
            QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (?, ?, 1)"),
            { email, value }));
    }
    QVERIFY(m_db->setCompletelyRemoveEmail(email));

    LogCapture log;
    MailCleanerWorker worker;
    worker.cleanProfiles(account);
    // A refused path does not stop the removal: the row and the message's own file still go, and
    // each of the three bad paths leaves one log line.
    QVERIFY(!emailExists(email));
    QVERIFY(!QFile::exists(own));
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFile::exists(beside));
    QCOMPARE(log.linesWithAny({ "refused a stored path" }).size(), 3);
}

void TestMailCleanerWorker::timerAndEventsAfterStart()
{
    const int account = addAccount(*m_db, QStringLiteral("me@other.example"), false);
    const int first = addEmail(*m_db, account, Inbox);
    QVERIFY(m_db->setCompletelyRemoveEmail(first));

    MailCleanerWorker worker;
    worker.start();
    publish<MessageDeletedEvent>([account](MessageDeletedEvent& e) { e.setProfileId(account); });
    QTRY_VERIFY_WITH_TIMEOUT(!emailExists(first), kTimeout);

    // Without an event, the timed pass cleans every account.
    worker.stop();
    // Set while the worker is stopped, and short enough for a timed pass to come well within
    // kTimeout.
    worker.setInterval(20);
    const int second = addEmail(*m_db, account, Inbox);
    QVERIFY(m_db->setCompletelyRemoveEmail(second));
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!emailExists(second), kTimeout);

    // Stopped: neither the timer nor events reach it; the recorder sees the event delivered.
    worker.stop();
    EventRecorder recorder({ &MessageDeletedEvent::staticMetaObject });
    const int third = addEmail(*m_db, account, Inbox);
    QVERIFY(m_db->setCompletelyRemoveEmail(third));
    publish<MessageDeletedEvent>([account](MessageDeletedEvent& e) { e.setProfileId(account); });
    // Waits for the recorder to get the event first. Otherwise the row could still be there just
    // because the event had not been delivered yet.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events().size(), 1, kTimeout);
    QVERIFY(emailExists(third));
}

// Started, it finishes what an earlier run left: removals a quit cut off, stored files that no
// row names and decrypted copies opened for the user; what this run made stays.
void TestMailCleanerWorker::firstRunCleansEarlierRuns()
{
    // A minute before the start of this run, so files given this time count as left by an earlier
    // one.
    const QDateTime earlier = StoredFileSweep::runStart().addSecs(-60);
    const int account = addAccount(*m_db, QStringLiteral("me@other.example"), false);
    const int removed = addEmail(*m_db, account, Inbox);
    const QString removedFile = addAttachment(*m_db, removed);
    QVERIFY(m_db->setCompletelyRemoveEmail(removed));
    // This file is made old as well, but an attachment row names it, which is what must save it.
    const QString keptFile = addAttachment(*m_db, addEmail(*m_db, account, Inbox));
    const QString orphan = newAttachmentPath();
    const QString fresh = newAttachmentPath();
    const QString copy = TempFolders::imagesDir() + QStringLiteral("opened.png");
    const QString freshCopy = TempFolders::imagesDir() + QStringLiteral("opened-now.png");
    for (const QString& file : { orphan, fresh, copy, freshCopy, keptFile }) {
        QVERIFY(writeFile(file, "x"));
    }
    // The times are set after the writing above, which would have made the files new again.
    QVERIFY(setLastWritten(orphan, earlier) && setLastWritten(copy, earlier) && setLastWritten(keptFile, earlier));

    MailCleanerWorker worker;
    // Created before start(), so the signal cannot be missed.
    QSignalSpy cleaned(&worker, &MailCleanerWorker::earlierRunsCleaned);
    worker.start();
    QVERIFY(cleaned.wait(kTimeout));
    QVERIFY(!emailExists(removed));
    for (const QString& file : { removedFile, orphan, copy }) {
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    }
    // Each survivor has one reason to stay: keptFile is old but named by a row, while fresh and
    // freshCopy have no row but were written during this run.
    for (const QString& file : { keptFile, fresh, freshCopy }) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    QCOMPARE(cleaned.count(), 1);
}

// The guiless main creates a QCoreApplication, which gives the timers and sockets their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestMailCleanerWorker)
#include "tst_mailcleanerworker.moc"
