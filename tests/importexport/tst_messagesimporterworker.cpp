/*
 * Runs the POP3 mailbox import against a real Dovecot server over TLS and against fake plain
 * servers, and checks the stored rows, the bus events and the worker's signals. Each test starts
 * from a fresh database with one account. It fills a server, lets runImport drive a worker in its
 * own thread to the end, and reads the outcome back with SQL. Later tests also start the account's
 * own fetch and its deletion on the server through events, to show that ids and received files of
 * the two sources stay apart although both servers number their messages alike.
 */
#include "accounttestutils.h"
#include "dovecotserver.h"
#include "enginetestsupport.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "pausingproxy.h"
#include "tmpfsmount.h"
#include "trywait.h"
#include "workerfixture.h"
#include "workerrun.h"

#include "engine/deletefromserverworker.h"
#include "engine/mailreceiverworker.h"
#include "importexport/messagesimporterworker.h"
#include "progress.h"
#include "protocols/pop3protocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/messagereceivedevent.h"

#include <QtTest>

using namespace DbTest;
using namespace ImportExportTest;

namespace {

// A message of a mailbox whose messages number alike with another's: long enough to be cut off.
QByteArray body(const QByteArray& mailbox, int i)
{
    // The loop gives 1490 bytes for "own" and 1690 for "other" with a one-digit number, so a cut
    // or a pause at 1000 falls inside the message.
    QByteArray text;
    for (int line = 0; line < 100; ++line) {
        text += mailbox + ' ' + QByteArray::number(i) + " line " + QByteArray::number(line) + "\r\n";
    }
    return text;
}

// The subject is the only header, and the body follows unchanged, so a test can compare the stored
// text with body() directly.
QByteArray mailboxMessage(const QByteArray& mailbox, int i)
{
    return "Subject: " + mailbox + ' ' + QByteArray::number(i) + "\r\n\r\n" + body(mailbox, i);
}

// One arg() call replaces every %1. The number also supplies the last digit of the seconds, so i
// has to be a single digit: 5 gives 10:11:15, while 10 would give the impossible 10:11:110.
QByteArray message(int i)
{
    return QStringLiteral("From: Sender %1 <sender%1@example.net>\r\nTo: Pro <pro@example.org>\r\n"
                          "Cc: Copy <copy@example.net>\r\nSubject: imported %1\r\n"
                          "Date: Thu, 04 Mar 2021 10:11:1%1 +0000\r\nMessage-ID: <m%1@example.net>\r\n\r\n"
                          "body %1\r\n")
        .arg(i)
        .toUtf8();
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for a data-driven one
// around each of its data rows, so no row sees the database or the events of the row before.
class TestMessagesImporterWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }

    void importsOnceWithServerIds();
    void wrongPasswordFails();
    void importedIdsStayApart();
    void failuresAreCounted_data();
    void failuresAreCounted();
    void neitherPathTakesTheOthersFile_data();
    void neitherPathTakesTheOthersFile();

private:
    // From Dovecot over TLS, or from a plain fake server on `plainPort`.
    WorkerRun runImport(const QString& password, quint16 plainPort = 0);
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }
    // Runs the account's own fetch once, to its end.
    void fetchOwn();

    // One server serves the whole run. Messages added to it are not taken out between tests, so a
    // second test that filled it would also have to count the five of importsOnceWithServerIds().
    DovecotServer m_dovecot;
    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<EventRecorder> m_events;
    // init() sets this id, and tests that need an account on a fake server replace it. runImport()
    // and fetchOwn() read it when called, so it has to be replaced before either of them runs.
    int m_account = 0;
};

void TestMessagesImporterWorker::initTestCase()
{
    // The bus is asked for here first, on the test's own thread, before a worker thread can be the
    // first to do so. Should the server then fail to start, Qt Test runs none of the test
    // functions.
    EventBus::instance();
    QString error;
    QVERIFY2(m_dovecot.start(&error), qPrintable(error));
}

void TestMessagesImporterWorker::init()
{
    // Received files lie in the account's folder and not in the database, so a new database alone
    // would leave an account of the same id with the files of an earlier test.
    EngineTest::removeAccountFolders();
    m_db = freshDatabase();
    m_account = addAccount(*m_db, QStringLiteral("pro@example.org"), true, true, 4);
    QVERIFY(m_account > 0);
    // A new recorder for each test lets a test compare the total number of events, as
    // importsOnceWithServerIds() does.
    m_events = std::make_unique<EventRecorder>();
}

void TestMessagesImporterWorker::cleanup()
{
    // Every announcement went through the bus and was freed by its receiver.
    QTRY_COMPARE(Progress::liveCount(), 0);
    m_events.reset();
    m_db.reset();
}

// The settings are first made for Dovecot over TLS. A nonzero plainPort then replaces port, user
// and connection type, while account, host and password stay as they are.
WorkerRun TestMessagesImporterWorker::runImport(const QString& password, quint16 plainPort)
{
    ConnectionSettings settings;
    settings.setProfileId(m_account);
    settings.setProtocol(ConnectionSettings::Pop3);
    settings.setDirection(ConnectionSettings::Incoming);
    settings.setHost(QStringLiteral("127.0.0.1"));
    settings.setPort(m_dovecot.pop3sPort());
    settings.setUsername(QString::fromLatin1(DovecotServer::kUser));
    settings.setPassword(password);
    settings.setType(ConnectionSettings::SslTls);
    if (plainPort != 0) {
        settings.setPort(plainPort);
        settings.setUsername(QStringLiteral("joe"));
        settings.setType(ConnectionSettings::Plain);
    }
    // Nothing here deletes the worker: it is handed over to runInThread(), which returns once the
    // run is over and its signals are collected.
    auto* worker = new MessagesImporterWorker(nullptr);
    worker->setConnectionSettings(settings);
    return runInThread(worker, &MessagesImporterWorker::importFinished, &MessagesImporterWorker::progressChanged);
}

// Five messages become five rows with their server ids, announced as received mail; the
// host is remembered and the senders collected; a second import stores nothing.
void TestMessagesImporterWorker::importsOnceWithServerIds()
{
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(m_dovecot.addMessage(message(i)));
    }
    const WorkerRun run = runImport(QString::fromLatin1(DovecotServer::kPassword));
    QVERIFY(run.finished);
    QVERIFY(run.success);
    QCOMPARE(run.finishedCount, 1);
    QCOMPARE(run.errors, QStringList());
    // The first five reports show the total growing while the position stays at 1. Only the very
    // last report is checked after that, so the steps in between are left open.
    QCOMPARE(run.progress.mid(0, 5), QStringList({ "1 of 1", "1 of 2", "1 of 3", "1 of 4", "1 of 5" }));
    QCOMPARE(run.progress.last(), QStringLiteral("5 of 5"));

    // The query puts both account ids, that of the message and that of its server id, into one
    // line per message. For message 3 in account 1 the line is "imported 3|0|0|0|1|1|1|" followed
    // by the To and Cc addresses; the last 1 before them says that the server id is not empty.
    const QStringList emails = rows(QStringLiteral(
        "SELECT e.subject, e.type, e.is_read, e.is_spam, e.profile_id, u.profile_id, u.uuid <> '', "
        "(SELECT group_concat(a.type || ':' || a.address, ',') FROM address a WHERE a.email_id = e.id) "
        "FROM email e JOIN uuid u ON u.email_id = e.id ORDER BY e.subject"));
    QStringList expected;
    for (int i = 1; i <= 5; ++i) {
        expected << QStringLiteral("imported %1|0|0|0|%2|%2|1|0:Pro <pro@example.org>,1:Copy <copy@example.net>")
                        .arg(i)
                        .arg(m_account);
    }
    QCOMPARE(emails, expected);
    // The join above would also be satisfied by five rows with the same id, so the ids are counted
    // once more as distinct values.
    QCOMPARE(rows(QStringLiteral("SELECT DISTINCT uuid FROM uuid")).size(), 5);
    // Events come in through the bus and may lag behind the worker's end. The closing event is
    // awaited first, as a count taken earlier could miss some.
    QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=%1 e=5").arg(m_account)));
    QCOMPARE(m_events->events().size(), 5);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM import_servers WHERE host = '127.0.0.1'")),
        QStringList { QStringLiteral("1") });
    QCOMPARE(rows(QStringLiteral("SELECT email_home, display_as FROM contact WHERE address_book_id = 1 AND "
                                 "email_home = 'sender3@example.net'")),
        QStringList { QStringLiteral("sender3@example.net|Sender 3") });

    // The mailbox still holds the same five messages. The second run has to recognise their ids,
    // so it succeeds without a single progress report and adds neither messages nor a second row
    // for the host.
    const WorkerRun again = runImport(QString::fromLatin1(DovecotServer::kPassword));
    QVERIFY(again.success);
    QCOMPARE(again.progress, QStringList());
    QCOMPARE(rows(QStringLiteral("SELECT id FROM email")).size(), 5);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM import_servers WHERE host = '127.0.0.1'")),
        QStringList { QStringLiteral("1") });
}

// An import that cannot log in still ends through importFinished, exactly once, with a single
// error text and no stored message. The text quotes the server's reply, so the comparison depends
// on Dovecot's wording.
void TestMessagesImporterWorker::wrongPasswordFails()
{
    const WorkerRun run = runImport(QStringLiteral("wrong"));
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.finishedCount, 1);
    // Dovecot's own words.
    QCOMPARE(run.errors,
        QStringList { QStringLiteral("The mail server 127.0.0.1 refused the login with this reply: \"-ERR [AUTH] "
                                     "Authentication failed.\". Check the login name and the password in the "
                                     "account's server settings.") });
    QCOMPARE(rows(QStringLiteral("SELECT id FROM email")), QStringList());
}

// Another mailbox numbers its messages as the account's own server does. Its ids are kept apart:
// the account still fetches its own messages of the same ids, deletion on its server names only
// the ids that server gave (an earlier unqualified row counting as its own), and a second import
// finds its ids again.
void TestMessagesImporterWorker::importedIdsStayApart()
{
    FakePop3Server own;
    FakePop3Server other;
    QVERIFY(own.start() && other.start());
    // Both servers hand out the ids 1 and 2 for different messages. Only the subjects tell which
    // server a stored message came from.
    for (const char* uid : { "1", "2" }) {
        own.addMessage(uid, QByteArray("Subject: own ") + uid + "\r\n\r\nown\r\n");
        other.addMessage(uid, QByteArray("Subject: other ") + uid + "\r\n\r\nother\r\n");
    }
    // Message 9 exists on the own server alone. Its row is entered by hand below with the bare id,
    // so the later fetch must skip it and the later deletion must include it.
    own.addMessage("9", "Subject: own 9\r\n\r\nown\r\n");
    // An account of plain mail on the own server.
    m_account = EngineTest::addPop3Account(*m_db, QStringLiteral("plain@example.org"), own.serverPort());
    QVERIFY(m_account > 0);
    OtherSettings deleteAfter(m_account, true, 14, false);
    QVERIFY(m_db->addOtherSettings(&deleteAfter));
    QVERIFY(WorkerFixture::addUuid(
        *m_db, m_account, WorkerFixture::addEmail(*m_db, m_account, Inbox, QStringLiteral("own 9")), "9"));

    const WorkerRun run = runImport(QStringLiteral("pw"), other.serverPort());
    QVERIFY(run.success);
    const QString mailbox = QStringLiteral("import joe@127.0.0.1:%1 ").arg(other.serverPort());
    QCOMPARE(rows(QStringLiteral("SELECT e.subject, u.uuid FROM email e JOIN uuid u ON u.email_id = e.id ORDER BY u.id")),
        QStringList({ "own 9|9", "other 1|" + mailbox + "1", "other 2|" + mailbox + "2" }));
    // The count stays at 3, the row made by hand and two imported ones, because the second run
    // finds the prefixed ids.
    QVERIFY(runImport(QStringLiteral("pw"), other.serverPort()).success);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "3" });

    {
        // The receiver has to be running before the event is published, and the block ends its
        // life before the download dates are changed and deletion begins.
        WorkerThread<MailReceiverWorker> receiver;
        QVERIFY(receiver.startAndWait());
        WorkerFixture::publish<MessageReceivedEvent>([this](MessageReceivedEvent& e) { e.setProfileId(m_account); });
        QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=%1 e=0").arg(m_account)));
    }
    // The first three rows were there before the fetch. Only own 1 and own 2 follow: the imported
    // ids did not hide them, and the known 9 was not fetched again.
    QCOMPARE(rows(QStringLiteral("SELECT subject FROM email ORDER BY id")).mid(3),
        QStringList({ "own 1", "own 2" }));

    // All rows get a download date years back, the imported ones too. Age therefore cannot be what
    // spares the other mailbox; the form of the id has to do it.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE uuid SET download_date = '2020-01-01T00:00:00.000Z'")));
    DeleteFromServerWorker cleaner;
    cleaner.start();
    WorkerFixture::publish<DeleteFromServerEvent>([this](DeleteFromServerEvent& e) { e.setProfileId(m_account); });
    // The own server ends up empty while the other keeps both messages. In the order of the rows
    // this means deleted, kept, kept, deleted, deleted for 9, the two imported ids, 1 and 2.
    QTRY_COMPARE_WITH_TIMEOUT(own.uids(), QList<QByteArray>(), 10000);
    QCOMPARE(other.uids(), QList<QByteArray>({ "1", "2" }));
    // The server drops its copies at the session's end, before the worker marks its rows.
    QTRY_COMPARE_WITH_TIMEOUT(rows(QStringLiteral("SELECT uuid, deleted_from_server FROM uuid ORDER BY id")),
        QStringList({ "9|1", mailbox + "1|0", mailbox + "2|0", "1|1", "2|1" }), 10000);
}

// A message that could not be imported makes the import end with an error that says how many
// and why, never a success; a later import brings it in.
void TestMessagesImporterWorker::failuresAreCounted_data()
{
    // The error column holds just the part that differs between the cases. The test appends the
    // closing advice, which is the same for both.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused by the database")
        << "refused"
        << "1 message could not be imported:\n- The local database refused it: refused. (1 message)";
    QTest::newRow("disk full") << "disk full"
                               << "1 message could not be imported:\n- A message could not be saved on this computer: "
                                  "No space left on device. It stays on the server and is downloaded next time; "
                                  "please check that the disk has free space. (1 message)";
}

void TestMessagesImporterWorker::failuresAreCounted()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    FakePop3Server other;
    QVERIFY(other.start());
    other.addMessage("1", mailboxMessage("other", 1));
    // Message 2 has 256 KiB of text, while 1 and 3 stay below 2 KiB. A small disk thus has room
    // for those two but not for this one.
    other.addMessage("2", "Subject: other 2\r\n\r\n" + QByteArray(256 * 1024, 'x') + "\r\n");
    other.addMessage("3", mailboxMessage("other", 3));
    // The tmpfs is mounted over the account's data folder, and a mount point has to exist
    // beforehand.
    createProfileDirPath(m_account);
    {
        // Each data row fills just one of these pointers. Both obstacles go away at the end of the
        // block, which is what lets the second import succeed.
        std::unique_ptr<Refusal> refusal;
        std::unique_ptr<TmpfsMount> disk;
        if (failure == "refused") {
            // The trigger looks at the subject, so the database turns down message 2 alone and the
            // messages around it are stored.
            refusal = std::make_unique<Refusal>(QStringLiteral("BEFORE INSERT ON email WHEN NEW.subject = 'other 2'"));
            QVERIFY(refusal->armed());
        } else {
            disk = std::make_unique<TmpfsMount>(getProfileDataDirPath(m_account), 64);
            if (!disk->isMounted()) {
                QSKIP("a tmpfs cannot be mounted here (it needs root)");
            }
        }
        // The failure in the middle must not stop the run: message 3 is still stored, and the run
        // as a whole is reported as failed with one combined error.
        const WorkerRun run = runImport(QStringLiteral("pw"), other.serverPort());
        QVERIFY(run.finished);
        QVERIFY(!run.success);
        QCOMPARE(run.errors,
            QStringList { error
                + "\nNothing of them was stored. Run the import again to bring them in; if it keeps failing, "
                  "check that the disk has free space." });
        QCOMPARE(
            rows(QStringLiteral("SELECT subject FROM email ORDER BY subject")), QStringList({ "other 1", "other 3" }));
    }
    // Only message 2 is still to come. Each subject appearing once shows that 1 and 3 were not
    // stored again.
    const WorkerRun again = runImport(QStringLiteral("pw"), other.serverPort());
    QVERIFY(again.success);
    QCOMPARE(again.errors, QStringList());
    QCOMPARE(rows(QStringLiteral("SELECT subject FROM email ORDER BY subject")),
        QStringList({ "other 1", "other 2", "other 3" }));
}

void TestMessagesImporterWorker::fetchOwn()
{
    const QRegularExpression end(QStringLiteral("^ProgressEvent in (finished|error) p=%1 e=0( |$)").arg(m_account));
    // The recorder keeps the events of earlier fetches, and "fetch cut off" calls this method
    // twice. Waiting for more matches than before, rather than for any match, keeps the second
    // call from returning on the first one's event. An ending by error counts too, so a broken
    // fetch is also waited for.
    const int before = m_events->events().filter(end).size();
    WorkerThread<MailReceiverWorker> receiver;
    QVERIFY(receiver.startAndWait());
    WorkerFixture::publish<MessageReceivedEvent>([this](MessageReceivedEvent& e) { e.setProfileId(m_account); });
    QTRY_VERIFY_WITH_TIMEOUT(m_events->events().filter(end).size() > before, 15000);
}

// The account's own server and another mailbox number their messages alike, and both resume a
// retrieval. Whatever the order of the import and the account's own fetch, neither resumes,
// overwrites or deletes a received file of the other: each message is stored once, whole, under
// its own id, and a file kept for a later decryption stays as it was. A second import of the
// mailbox while the first runs does not start.
void TestMessagesImporterWorker::neitherPathTakesTheOthersFile_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("import first, cut off") << "import cut off";
    QTest::newRow("fetch first, cut off") << "fetch cut off";
    QTest::newRow("fetch first, a message kept for decryption") << "kept";
    QTest::newRow("concurrent") << "concurrent";
    QTest::newRow("concurrent, and a second import of that mailbox") << "second import";
}

void TestMessagesImporterWorker::neitherPathTakesTheOthersFile()
{
    QFETCH(QString, order);
    FakePop3Server own;
    FakePop3Server other;
    QVERIFY(own.start() && other.start());
    for (int i = 1; i <= 2; ++i) {
        own.addMessage(QByteArray::number(i), mailboxMessage("own", i));
        other.addMessage(QByteArray::number(i), mailboxMessage("other", i));
    }
    own.setResumable(true);
    other.setResumable(true);
    // Each import in this test goes through the proxy, and its port is therefore the one in the
    // stored ids. An import sent straight to the other server would count as a different mailbox
    // and store everything twice.
    PausingProxy proxy(other.serverPort());
    QVERIFY(proxy.start());
    m_account = EngineTest::addPop3Account(*m_db, QStringLiteral("plain@example.org"), own.serverPort());
    QVERIFY(m_account > 0);
    const QString kept = Pop3ProtocolManager::receivedFilePath(m_account, QStringLiteral("1"));
    const QByteArray keptContent = "a message no key opens yet\r\n";
    // Id 1 gets a row and a file as if the account had received a message that it cannot open yet.
    // The own fetch then has to leave message 1 alone and bring in only message 2.
    if (order == "kept") {
        const int placeholder = WorkerFixture::addEmail(*m_db, m_account, Inbox, QStringLiteral("kept 1"));
        Uuid row(m_account, placeholder, QStringLiteral("1"), true, kept);
        QVERIFY(placeholder && m_db->addUuid(&row) && writeFile(kept, keptContent));
    }
    const QString password = QStringLiteral("pw");

    // The import breaks off inside message 1 and leaves it incomplete. The account's fetch of its
    // own message 1 must not continue from that remainder; the import after the branches completes
    // it.
    if (order == "import cut off") {
        other.setDropInRetr(1000);
        QVERIFY(!runImport(password, proxy.serverPort()).success);
        other.setDropInRetr(-1);
        fetchOwn();
    } else if (order == "fetch cut off") {
        // The reverse case: the account's fetch is cut off, a whole import runs, and the second
        // fetch has to complete its own message without picking up imported bytes.
        own.setDropInRetr(1000);
        fetchOwn();
        own.setDropInRetr(-1);
        QVERIFY(runImport(password, proxy.serverPort()).success);
        fetchOwn();
    } else if (order == "kept") {
        QVERIFY(runImport(password, proxy.serverPort()).success);
        fetchOwn();
    } else {
        // The import holds in its first message while the account's fetch runs whole.
        proxy.pauseAfter(PausingProxy::ToClient, 1000);
        // The spy is connected before the import starts, so the pause cannot be signalled
        // unnoticed.
        QSignalSpy paused(&proxy, &PausingProxy::paused);
        // runImport() offers no way to act during a run, so the worker is set up by hand with the
        // same user, host and connection type.
        auto* worker = new MessagesImporterWorker(nullptr);
        ConnectionSettings settings(m_account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), proxy.serverPort(), QStringLiteral("joe"), password,
            ConnectionSettings::Plain);
        worker->setConnectionSettings(settings);
        const WorkerRun run = runInThread<MessagesImporterWorker>(worker, &MessagesImporterWorker::importFinished,
            &MessagesImporterWorker::progressChanged, {}, [&](MessagesImporterWorker*) {
                // From here on the import is known to stand in the middle of its first message.
                // Starting the fetch earlier would not guarantee that the two overlap.
                QVERIFY(paused.wait(kTryWaitMs));
                if (order == "second import") {
                    // Refused at once: two imports of one mailbox would share its received files.
                    proxy.pauseAfter(PausingProxy::ToClient, -1);
                    // This one names the same account, user, host and port while the first is
                    // still held. It has to fail with its own message and leave the first
                    // undisturbed.
                    const WorkerRun second = runImport(password, proxy.serverPort());
                    QVERIFY(!second.success);
                    QCOMPARE(second.errors,
                        QStringList { QStringLiteral("Messages from joe@127.0.0.1:%1 are already being imported "
                                                     "into this account in another window, so this import did "
                                                     "not start. Please wait until that import has finished, "
                                                     "then run this one again if anything is left.")
                                          .arg(proxy.serverPort()) });
                }
                // The fetch runs to its end before the proxy lets the import go on. Without
                // resume() the held import would get no further data.
                fetchOwn();
                proxy.resume();
            });
        QVERIFY(run.success);
    }
    // After a cut-off import this run completes the mailbox; in the other cases it finds nothing
    // new. Either way the expected rows below are the same.
    QVERIFY(runImport(password, proxy.serverPort()).success);

    const QString imported = QStringLiteral("import joe@127.0.0.1:%1 ").arg(proxy.serverPort());
    // Digits sort before letters, so the own ids come first. Whole bodies are compared, so a file
    // put together from both servers would show up. The message kept for decryption has no text
    // yet, which the query turns into an empty string.
    const QStringList expected { order == "kept" ? QStringLiteral("1|kept 1|") : "1|own 1|" + body("own", 1),
        "2|own 2|" + body("own", 2), imported + "1|other 1|" + body("other", 1),
        imported + "2|other 2|" + body("other", 2) };
    QCOMPARE(rows(QStringLiteral("SELECT u.uuid, e.subject, IFNULL(e.email_text, '') FROM email e JOIN uuid u ON "
                                 "u.email_id = e.id ORDER BY u.uuid")),
        expected);
    // The join leaves out messages without an id row, so the plain count makes sure that there are
    // no others.
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "4" });
    if (order == "kept") {
        QCOMPARE(readFile(kept), keptContent);
    }
}

QTEST_GUILESS_MAIN(TestMessagesImporterWorker)
#include "tst_messagesimporterworker.moc"
