#include "accounttestutils.h"
#include "enginetestsupport.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "logcapture.h"
#include "loopbackpair.h"
#include "receivedtestmessages.h"
#include "testfiles.h"
#include "tmpfsmount.h"
#include "trywait.h"

#include "engine/accountremovals.h"
#include "engine/deletefromserverworker.h"
#include "engine/mailreceiverworker.h"
#include "engine/receivedmessagestore.h"
#include "progress.h"
#include "protocols/pop3protocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "utils.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <climits>
#include <memory>

using namespace DbTest;
using namespace EngineTest;

namespace {

const char kStarted[] = "ProgressEvent in started p=%1 e=0";
const char kFinished[] = "ProgressEvent in finished p=%1 e=%2";
const QByteArray kLogin = "USER joe\r\nPASS pw\r\n";

QString started(int profileId)
{
    return QString::fromLatin1(kStarted).arg(profileId);
}

QString finished(int profileId, int emailId = 0)
{
    return QString::fromLatin1(kFinished).arg(profileId).arg(emailId);
}

QString failedEnd(int profileId, const QString& error)
{
    return QStringLiteral("ProgressEvent in error p=%1 e=0 %2").arg(profileId).arg(error);
}

void publishFetch(int profileId)
{
    MessageReceivedEvent event;
    event.setProfileId(profileId);
    publish(event);
}

// Every file of the stored-file tree.
QStringList storedFiles()
{
    QStringList files;
    QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

QByteArray smallMessage(int number)
{
    return "From: Ann <ann@example.com>\r\nSubject: Message " + QByteArray::number(number) + "\r\n\r\nHello.\r\n";
}

// The received files still in the account's data folder.
QStringList receivedFiles(int profileId)
{
    return QDir(getProfileDataDirPath(profileId)).entryList(QDir::Files);
}

} // namespace

class TestMailReceiverWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EventBus::instance(); }
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }

    void storesReceivedMessages();
    void blockedByTheBracketAddress_data();
    void blockedByTheBracketAddress();
    void failedStoreLeavesNothing_data();
    void failedStoreLeavesNothing();
    void failedListsStillStore();
    void idListedForTwoMessages_data();
    void idListedForTwoMessages();
    void twinOfStoredMessageStaysOnServer_data() { idListedForTwoMessages_data(); }
    void twinOfStoredMessageStaysOnServer();
    void unreadableFlaggedMessageIsStored_data();
    void unreadableFlaggedMessageIsStored();
    void fullDiskIsTold();
    void fetchEndsOnce_data();
    void fetchEndsOnce();
    void oneFetchPerAccountUntilStopped();
    void fetchEndsAfterItsStores();
    void storeWaitsAreBounded();
    void handedOverMessagesOutliveTheFetch_data();
    void handedOverMessagesOutliveTheFetch();
    void accountBeingRemovedKeepsNothing();
    void onlyPop3AccountsAreFetched();
    void timerPollsActiveAccounts();
    void timerInterval_data();
    void timerInterval();

private:
    void startWorker();
    // Every store waits while the test's connection holds the database's write lock. Starting a
    // fetch needs it too: taken once the fetch of `profileId` has started.
    bool holdStoresOf(int profileId)
    {
        publishFetch(profileId);
        m_holding = m_events->waitFor(started(profileId)) && m_db->beginTransaction();
        return m_holding;
    }
    // Returns once the worker has handled every event published before.
    bool waitForWorker()
    {
        auto reached = std::make_shared<QAtomicInt>(0);
        return m_events->flush()
            && QMetaObject::invokeMethod(
                m_thread->worker(), [reached] { reached->storeRelease(1); }, Qt::QueuedConnection)
            && TryWait::until([reached] { return reached->loadAcquire() != 0; }, kTryWaitMs);
    }
    void releaseStores()
    {
        if (m_holding) {
            m_db->rollbackTransaction();
            m_holding = false;
        }
    }
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }
    // An account with the deletion by age on, whose server lists the id "d" for messages 1 and 3
    // and "o" for message 2; with `storedBefore` the account holds message 1 under "d" already.
    int accountWithTwins(bool storedBefore);

    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<FakePop3Server> m_server;
    std::unique_ptr<EventRecorder> m_events;
    std::unique_ptr<WorkerThread<MailReceiverWorker>> m_thread;
    bool m_holding = false;
};

void TestMailReceiverWorker::init()
{
    removeAccountFolders();
    m_db = freshDatabase();
    m_server = std::make_unique<FakePop3Server>();
    QVERIFY(m_server->start());
    m_events = std::make_unique<EventRecorder>();
}

void TestMailReceiverWorker::cleanup()
{
    releaseStores();
    m_thread.reset();
    // What the stopped worker published last (an error after a fetch's end) reaches this row's
    // recorder, not the next row's.
    QVERIFY(m_events->flush());
    // Every report that went through the bus was freed once, by its receiver.
    QTRY_COMPARE(Progress::liveCount(), 0);
    m_events.reset();
    m_server.reset();
    m_db.reset();
}

void TestMailReceiverWorker::startWorker()
{
    m_thread = std::make_unique<WorkerThread<MailReceiverWorker>>();
    QVERIFY(m_thread->startAndWait());
    QVERIFY(m_thread->connectionsUsableInThread());
    QTest::ignoreMessage(
        QtWarningMsg, "QSqlDatabasePrivate::database: requested database does not belong to the calling thread.");
    for (const QString& name : m_thread->connections()) {
        QVERIFY(!QSqlDatabase::database(name, false).isValid()); // not this thread's
    }
}

void TestMailReceiverWorker::storesReceivedMessages()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    QVERIFY(account > 0);
    Contact known;
    known.setAddressBookId(2);
    known.setEmailHome(QStringLiteral("known@example.com"));
    QVERIFY(m_db->addContact(&known));
    SpamAddress blocked(QStringLiteral("blocked@spam.example"), QStringLiteral("blocked@spam.example"));
    QVERIFY(m_db->addSpamAddress(&blocked));
    const QByteArray pdf = ReceivedTest::pdfBytes();
    m_server->addMessage("uid-plain", ReceivedTest::reportMessage(pdf));
    m_server->addMessage("uid-flagged", ReceivedTest::spamFlaggedMessage());
    m_server->addMessage("uid-blocked", ReceivedTest::blockedSenderMessage());

    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(),
        QStringList(
            { started(account), finished(account, 1), finished(account, 2), finished(account, 3), finished(account) }));

    QStringList emails = rows(QStringLiteral(
        "SELECT id, profile_id, custom_folder_id, from_address, subject, email_text, email_html, type, importance, "
        "is_remote_content_blocked, is_read, is_deleted, is_marked, is_spam, is_locked, is_completely_removed, key, "
        "hdr_message_id, hdr_in_reply_to, hdr_references FROM email ORDER BY id"));
    // A message without Message-ID gets a new one.
    QVERIFY(emails.size() == 3);
    const QRegularExpression generated(QStringLiteral("\\|[0-9a-f-]{36}@[^|]+\\|NULL\\|NULL$"));
    QVERIFY2(generated.match(emails[1]).hasMatch(), qPrintable(emails[1]));
    emails[1].replace(generated, QStringLiteral("|generated|NULL|NULL"));
    QCOMPARE(emails,
        QStringList({
            "1|1|NULL|Ann Lee <ann@example.com>|Quarterly report|See the report.|NULL|0|2|1|0|0|0|0|0|0|NULL|"
            "m1@example.com|p0@example.com|p0@example.com,p1@example.com",
            "2|1|NULL|Promo <promo@shop.example>|Offer|Buy now.\r\n|NULL|0|1|1|0|0|0|1|0|0|NULL|generated|NULL|NULL",
            "3|1|NULL|blocked@spam.example|Blocked|Hello.\r\n|NULL|0|1|1|0|0|0|1|0|0|NULL|m3@spam.example|NULL|NULL",
        }));
    const Email first = m_db->email(1);
    QCOMPARE(first.sendingDate(), QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC));
    QCOMPARE(first.receivedDate(), QDateTime(QDate(2026, 12, 12), QTime(10, 0, 5), Qt::UTC));

    QCOMPARE(rows(QStringLiteral("SELECT email_id, address, alias, type FROM address ORDER BY id")),
        QStringList({ "1|me@example.org|NULL|0", "1|Bob Stone <bob@example.com>|NULL|1",
            "1|Known <known@example.com>|NULL|1", "1|Ann Lee <ann@example.com>|NULL|1", "1|me@example.org|NULL|2",
            "2|me@example.org|NULL|0", "3|me@example.org|NULL|0" }));
    // New addresses go to the collected book (1), with their names; a known contact is not repeated.
    QCOMPARE(rows(QStringLiteral("SELECT address_book_id, email_home, display_as FROM contact ORDER BY id")),
        QStringList({ "2|known@example.com|NULL", "1|ann@example.com|Ann Lee", "1|me@example.org|NULL",
            "1|bob@example.com|Bob Stone", "1|promo@shop.example|Promo", "1|blocked@spam.example|NULL" }));

    const QList<Attachment> attachments = m_db->attachmentsList(1);
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.first().name(), QStringLiteral("report.pdf"));
    QCOMPARE(attachments.first().type(), Attachment::Regular);
    QVERIFY(attachments.first().isFetched());
    const QString relative = attachments.first().relativeFilePath();
    QVERIFY2(isStoredFileRelativePath(relative), qPrintable(relative));
    QCOMPARE(ReceivedMessages::readStored(getAttachmentAbsolutePath(relative)), pdf);

    QCOMPARE(rows(QStringLiteral("SELECT profile_id, email_id, uuid, decrypt_failed, mime_file, deleted_from_server, "
                                 "download_date IS NOT NULL FROM uuid ORDER BY id")),
        QStringList({ "1|1|uid-plain|0|NULL|0|1", "1|2|uid-flagged|0|NULL|0|1", "1|3|uid-blocked|0|NULL|0|1" }));
    // Both the received and the decrypted file are gone.
    QCOMPARE(receivedFiles(account), QStringList());

    // The server's ids are known now: the next fetch retrieves nothing.
    m_server->clearReceived();
    m_events->clear();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account) }));
    QCOMPARE(m_server->received(), kLogin + "UIDL \r\nQUIT \r\n");
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "3" });
    QCOMPARE(m_events->progressFreed(), 7);
}

void TestMailReceiverWorker::blockedByTheBracketAddress_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<bool>("spam");
    const QByteArray quoted = "\"boss@company.example\" <spammer@x.example>";
    QTest::newRow("the bracket address listed") << "spammer@x.example" << quoted << true;
    QTest::newRow("the address of the name listed") << "boss@company.example" << quoted << false;
    QTest::newRow("unquoted name, the address of the name listed")
        << "boss@company.example" << QByteArray("boss@company.example <spammer@x.example>") << false;
    QTest::newRow("encoded name holding a comma")
        << "j@x.example" << QByteArray("=?utf-8?q?M=C3=BCller=2C_J=C3=B6rg?= <j@x.example>") << true;
}

// The block list is asked for the sender's address in its angle brackets, whatever its display
// name looks like: a name cannot put a message in Spam, nor keep it out.
void TestMailReceiverWorker::blockedByTheBracketAddress()
{
    QFETCH(QString, listed);
    QFETCH(QByteArray, from);
    QFETCH(bool, spam);
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    QVERIFY(account > 0);
    SpamAddress blocked(listed, listed);
    QVERIFY(m_db->addSpamAddress(&blocked));
    m_server->addMessage("uid-1",
        ReceivedMessages::crlf("From: " + from
            + "\nTo: me@example.org\nSubject: Offer\nMessage-ID: <o1@x.example>\n\n"
              "Buy now.\n"));
    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(rows(QStringLiteral("SELECT subject, is_spam FROM email")),
        QStringList { spam ? QStringLiteral("Offer|1") : QStringLiteral("Offer|0") });
}

// A message is stored whole or not at all: a failing step (an insert refused by a trigger, an
// attachment file that cannot be made) leaves no row, no file and no server id, the account's
// progress says so, and the next fetch stores the message once.
void TestMailReceiverWorker::failedStoreLeavesNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("message row") << "email";
    QTest::newRow("recipient") << "address";
    QTest::newRow("attachment row") << "attachment";
    QTest::newRow("collected contact") << "contact";
    QTest::newRow("server id") << "uuid";
    // A plain message whose split cannot write its file is not taken for an encrypted one.
    QTest::newRow("attachment file") << QString();
}

void TestMailReceiverWorker::failedStoreLeavesNothing()
{
    QFETCH(QString, table);
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-plain", ReceivedTest::reportMessage(ReceivedTest::pdfBytes()));
    const QString filesDir = filesDirPath().chopped(1);
    QVERIFY(QDir(filesDir).removeRecursively());
    if (table.isEmpty()) {
        // A file where the stored-file tree should be: no attachment file can be made.
        QVERIFY(writeFile(filesDir, "in the way"));
    } else {
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, "
                                          "'injected'); END")
                               .arg(table)));
    }
    const QString counts = QStringLiteral("SELECT (SELECT count(*) FROM email), (SELECT count(*) FROM address), "
                                          "(SELECT count(*) FROM attachment), (SELECT count(*) FROM contact), "
                                          "(SELECT count(*) FROM uuid)");

    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(),
        QStringList({ started(account),
            "ProgressEvent in error p=1 e=0 A received message could not be stored; it is fetched again next time.",
            finished(account) }));
    QCOMPARE(rows(counts), QStringList { "0|0|0|0|0" });
    QCOMPARE(receivedFiles(account), QStringList());
    if (table.isEmpty()) {
        QVERIFY(QFile::remove(filesDir));
    } else {
        QCOMPARE(storedFiles(), QStringList());
        QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER fault")));
    }

    m_events->clear();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account, 1), finished(account) }));
    QCOMPARE(rows(counts), QStringList { "1|5|1|4|1" });
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed FROM uuid")), QStringList { "1|uid-plain|0" });
    QCOMPARE(storedFiles().size(), 1);
    QCOMPARE(receivedFiles(account), QStringList());
}

// The conversation lists follow a stored message in its transaction without a savepoint: when
// they cannot, the message is stored all the same, none of their partial change stays, and they
// follow later.
void TestMailReceiverWorker::failedListsStillStore()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-plain", ReceivedTest::reportMessage(ReceivedTest::pdfBytes()));
    // The follow's last step: everything else of the lists is written by then.
    QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER fault BEFORE DELETE ON conversation_pending BEGIN SELECT "
                                      "RAISE(ABORT, 'injected'); END")));
    const QString lists = QStringLiteral("SELECT (SELECT group_concat(email_id) FROM conversation_pending), "
                                         "(SELECT count(*) FROM conversation_message), "
                                         "(SELECT count(*) FROM conversation_list)");

    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account, 1), finished(account) }));
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid FROM uuid")), QStringList { "1|uid-plain" });
    QCOMPARE(rows(lists), QStringList { "1|0|0" });

    QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER fault")));
    QVERIFY(m_db->followConversations());
    QCOMPARE(rows(lists), QStringList { "NULL|1|2" });
}

// A server that lists one id for two messages (after a restore or a migration), and the client
// that keeps one message per id: a fetch stores the first of a new id and leaves the second, and
// for an id it holds it fetches neither; the deletion by age then deletes neither, though the
// message of that id is old enough. The fetch says so in the log and marks the id's row, so the
// deletion does not ask for it at all. The other message on the server is fetched and deleted as
// any.
void TestMailReceiverWorker::idListedForTwoMessages_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::newRow("new id") << false;
    QTest::newRow("id of a message stored before") << true;
}

int TestMailReceiverWorker::accountWithTwins(bool storedBefore)
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    OtherSettings deleteAfter(account, true, 14, false);
    if (account == 0 || !m_db->addOtherSettings(&deleteAfter)) {
        return 0;
    }
    if (storedBefore) {
        Email email;
        email.setProfileId(account);
        email.setSubject(QStringLiteral("Message 1"));
        Uuid row(account, 0, QStringLiteral("d"), false, QString());
        if (!m_db->addEmail(&email)) {
            return 0;
        }
        row.setEmailId(email.id());
        row.setDownloadDate(QDateTime::currentDateTimeUtc());
        if (!m_db->addUuid(&row)) {
            return 0;
        }
    }
    m_server->addMessage("d", smallMessage(1));
    m_server->addMessage("o", smallMessage(2));
    m_server->addMessage("d", smallMessage(3));
    return account;
}

void TestMailReceiverWorker::idListedForTwoMessages()
{
    QFETCH(bool, storedBefore);
    const int account = accountWithTwins(storedBefore);
    QVERIFY(account > 0);

    startWorker();
    LogCapture log;
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(rows(QStringLiteral("SELECT u.uuid, e.subject FROM uuid u JOIN email e ON e.id = u.email_id ORDER BY u.id")),
        QStringList({ "d|Message 1", "o|Message 2" }));
    QCOMPARE(m_server->received().count("RETR"), storedBefore ? 1 : 2);
    QVERIFY(!m_server->received().contains("RETR 3"));

    QVERIFY(m_db->exec(QStringLiteral("UPDATE uuid SET download_date = '2020-01-01T00:00:00'")));
    DeleteFromServerWorker cleaner;
    cleaner.deleteFromServer(account, {});
    QTRY_VERIFY_WITH_TIMEOUT(m_db->uuid(account, QStringLiteral("o")).isDeletedFromServer(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray>({ "d", "d" }), 10000);
    QVERIFY(!m_db->uuid(account, QStringLiteral("d")).isDeletedFromServer());
    QVERIFY(m_db->uuid(account, QStringLiteral("d")).isListedForSeveral());
    const QStringList lines = log.linesWithAny({ "more than one message" });
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("d (messages 1, 3)")), qPrintable(lines.first()));
}

// The stored message of a twin id is then deleted on the server by another client: the next
// listing names the id once, for the message never downloaded. The fetch, which found the id
// listed twice, has remembered it: the deletion by age leaves that message on the server, while
// it deletes the others that are old enough.
void TestMailReceiverWorker::twinOfStoredMessageStaysOnServer()
{
    QFETCH(bool, storedBefore);
    const int account = accountWithTwins(storedBefore);
    QVERIFY(account > 0);
    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(rows(QStringLiteral("SELECT e.subject FROM uuid u JOIN email e ON e.id = u.email_id WHERE u.uuid = 'd'")),
        QStringList { "Message 1" });

    m_server->removeMessage(1);
    m_server->addMessage("p", smallMessage(4));
    m_server->clearReceived();
    m_events->clear();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_server->received().count("RETR"), 1);
    QVERIFY(m_server->received().contains("RETR 3\r\n"));

    QVERIFY(m_db->exec(QStringLiteral("UPDATE uuid SET download_date = '2020-01-01T00:00:00'")));
    DeleteFromServerWorker cleaner;
    cleaner.deleteFromServer(account, {});
    QTRY_VERIFY_WITH_TIMEOUT(m_db->uuid(account, QStringLiteral("p")).isDeletedFromServer(), kTryWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray> { "d" }, kTryWaitMs);
    QVERIFY(!m_db->uuid(account, QStringLiteral("d")).isDeletedFromServer());
}

// A message flagged as encrypted whose text is no encrypted data (plain text, or damaged) is
// stored as what it is, never as one that failed to decrypt: no key could ever open it. Its
// received file goes once the message is stored.
void TestMailReceiverWorker::unreadableFlaggedMessageIsStored_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("plain text") << QByteArray() << QByteArray("Just plain text.\r\n")
                                << QStringLiteral("Just plain text.\r\n") << QStringList();
    QTest::newRow("damaged data") << QByteArray() << QByteArray("!!AAAA\r\n") << QStringLiteral("!!AAAA\r\n")
                                  << QStringList();
    QTest::newRow("multipart") << QByteArray("Content-Type: multipart/mixed; boundary=b\r\n")
                               << QByteArray("--b\r\n\r\nSee the file.\r\n--b\r\nContent-Type: application/pdf; "
                                             "name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
                                             "--b--\r\n")
                               << QStringLiteral("See the file.") << QStringList { "a.pdf" };
}

void TestMailReceiverWorker::unreadableFlaggedMessageIsStored()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(QStringList, files);
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-flag",
        "From: Ann <ann@example.com>\r\nTo: me@example.org\r\nSubject: Claims\r\n"
        "X-Brevant-Encrypted: true\r\n"
            + type + "\r\n" + body);

    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account, 1), finished(account) }));
    QCOMPARE(rows(QStringLiteral("SELECT from_address, subject FROM email")),
        QStringList { "Ann <ann@example.com>|Claims" });
    QCOMPARE(m_db->email(1).emailText(), text);
    QStringList names;
    for (const Attachment& attachment : m_db->attachmentsList(1)) {
        names << attachment.name();
        QCOMPARE(
            ReceivedMessages::readStored(getAttachmentAbsolutePath(attachment.relativeFilePath())), QByteArray("%PDF"));
    }
    QCOMPARE(names, files);
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed, mime_file FROM uuid")),
        QStringList { "1|uid-flag|0|NULL" });
    QCOMPARE(receivedFiles(account), QStringList());
}

// A message that does not fit on the disk is told on the account: what failed, that the message
// stays on the server and what to do. The fetch goes on with the next message, and once there is
// room the next fetch brings the message in.
void TestMailReceiverWorker::fullDiskIsTold()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-big", "Subject: Big\r\n\r\n" + QByteArray(76, 'x').append("\r\n").repeated(1300));
    m_server->addMessage("uid-small", ReceivedTest::spamFlaggedMessage());
    createProfileDirPath(account);
    TmpfsMount disk(getProfileDataDirPath(account), 64);
    if (!disk.isMounted()) {
        QSKIP("a tmpfs cannot be mounted here (it needs root)");
    }

    startWorker();
    publishFetch(account);
    const QString told = failedEnd(account,
        QStringLiteral("A message could not be saved on this computer: No space left on device. It stays on the "
                       "server and is downloaded next time; please check that the disk has free space."));
    QVERIFY(m_events->waitFor(told));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account, 1), told }));
    QCOMPARE(rows(QStringLiteral("SELECT uuid FROM uuid")), QStringList { "uid-small" });
    QCOMPARE(receivedFiles(account), QStringList());

    disk.unmount();
    m_events->clear();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account, 2), finished(account) }));
    QCOMPARE(rows(QStringLiteral("SELECT subject FROM email ORDER BY id")), QStringList({ "Offer", "Big" }));
}

void TestMailReceiverWorker::fetchEndsOnce_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("end");
    // A failed fetch ends with the failure the user is shown, in the server's words where it
    // gave some. The job reports error(AuthError) and then authError(): the end comes first.
    const QString refused = failedEnd(1,
        QStringLiteral("The mail server 127.0.0.1 refused the login with this reply: \"-ERR [AUTH] Authentication "
                       "failed.\". Check the login name and the password in the account's server settings."));
    const QString unreachable = failedEnd(1, ProtocolManager::errorText(ProtocolManager::ConnectionError));
    QTest::newRow("login refused") << "login" << QStringList { started(1), refused, "AuthErrorEvent p=1" }
                                   << QStringList() << refused;
    QTest::newRow("server unreachable") << "unreachable" << QStringList { started(1), unreachable } << QStringList()
                                        << unreachable;
    // A refused retrieval is not the end of the fetch: the next message is still stored, and the
    // refusal is told when the fetch ends.
    const QString notSent = failedEnd(1,
        QStringLiteral("The mail server 127.0.0.1 refused to send a message with this reply: \"-ERR no such "
                       "message\". Try again later; if it persists, ask the mail provider."));
    QTest::newRow("one retrieval refused") << "retrieval" << QStringList { started(1), finished(1, 1), notSent }
                                           << QStringList { "1|uid-b" } << notSent;
}

void TestMailReceiverWorker::fetchEndsOnce()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, events);
    QFETCH(QStringList, stored);
    QFETCH(QString, end);
    const quint16 port = failure == "unreachable" ? closedLocalPort() : m_server->serverPort();
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), port);
    m_server->addMessage("uid-a", ReceivedTest::spamFlaggedMessage());
    m_server->addMessage("uid-b", ReceivedTest::blockedSenderMessage());
    m_server->setPasswordRefused(failure == "login");
    if (failure == "retrieval") {
        m_server->refuseRetr(1);
    }

    startWorker();
    publishFetch(account);
    QVERIFY(m_events->waitFor(end));
    // A later fetch for the account starts anew: the ended one is gone.
    publishFetch(account);
    QVERIFY(m_events->waitFor(end, 2));
    QCOMPARE(m_events->events().mid(0, events.size()), events);
    QCOMPARE(m_events->events().mid(events.size(), 1), QStringList { started(account) });
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid FROM uuid")), stored);
}

void TestMailReceiverWorker::oneFetchPerAccountUntilStopped()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-a", ReceivedTest::spamFlaggedMessage());
    m_server->setSilentFrom("UIDL");
    StopMessageReceivedEvent stop;
    stop.setProfileId(account);

    startWorker();
    publish(stop); // nothing runs yet: changes nothing
    publishFetch(account);
    QTRY_VERIFY(m_server->received().contains("UIDL"));
    publishFetch(account); // the running fetch goes on alone
    publish(stop);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), QStringList({ started(account), finished(account) }));
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "0" });
}

// A fetch ends only once every message it retrieved is stored; until then a request for the
// account starts no second fetch, which would not know those server ids and store them twice.
void TestMailReceiverWorker::fetchEndsAfterItsStores()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    m_server->addMessage("uid-a", smallMessage(1));
    m_server->addMessage("uid-b", smallMessage(2));

    startWorker();
    QVERIFY(holdStoresOf(account));
    // Both messages are handed over and the session ends.
    QTRY_VERIFY(m_server->received().contains("QUIT"));
    publishFetch(account);
    QVERIFY(waitForWorker());
    QCOMPARE(m_events->events(), QStringList { started(account) });
    releaseStores();
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(),
        QStringList({ started(account), finished(account, 1), finished(account, 2), finished(account) }));
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(
        rows(QStringLiteral("SELECT email_id, uuid FROM uuid ORDER BY id")), QStringList({ "1|uid-a", "2|uid-b" }));
}

// While the store is held the fetch stops retrieving once the store's bound of messages waits
// for it (and one more is built); released, it stores every message once, in order.
void TestMailReceiverWorker::storeWaitsAreBounded()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    const int count = ReceivedMessageStore::kWaiting + 3;
    QStringList stored;
    QStringList events { started(account) };
    for (int i = 1; i <= count; ++i) {
        m_server->addMessage("uid-" + QByteArray::number(i), smallMessage(i));
        stored << QStringLiteral("%1|uid-%1").arg(i);
        events << finished(account, i);
    }
    events << finished(account);

    startWorker();
    QVERIFY(holdStoresOf(account));
    // The handed-over messages and the one waiting for a place keep their received files.
    QTRY_COMPARE(receivedFiles(account).size(), ReceivedMessageStore::kWaiting + 1);
    QCOMPARE(m_server->received().count("RETR"), ReceivedMessageStore::kWaiting + 1);
    QCOMPARE(m_events->events(), QStringList { started(account) });
    releaseStores();
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(m_events->events(), events);
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid FROM uuid ORDER BY id")), stored);
    QCOMPARE(receivedFiles(account), QStringList());
}

// Messages retrieved before a stop, or before the receiving thread quits, are whole: a stop
// stores them before the fetch ends; a quit finishes the one being stored and drops the others
// with their files. The message cut off is fetched again, and nothing is stored twice.
void TestMailReceiverWorker::handedOverMessagesOutliveTheFetch_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("stop") << false;
    QTest::newRow("quit") << true;
}

void TestMailReceiverWorker::handedOverMessagesOutliveTheFetch()
{
    QFETCH(bool, quit);
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    const QByteArray pdf = ReceivedTest::pdfBytes();
    m_server->addMessage("uid-a", ReceivedTest::reportMessage(pdf));
    m_server->addMessage("uid-b", smallMessage(2));
    m_server->addMessage("uid-c", ReceivedTest::reportMessage(pdf));
    m_server->setSilentFrom("RETR 3");
    QVERIFY(QDir(filesDirPath()).removeRecursively());
    StopMessageReceivedEvent stop;
    stop.setProfileId(account);
    const QString uuids = QStringLiteral("SELECT uuid FROM uuid ORDER BY uuid");

    startWorker();
    QVERIFY(holdStoresOf(account));
    QTRY_VERIFY(m_server->received().contains("RETR 3"));
    if (quit) {
        m_thread->quit();
        releaseStores();
        m_thread->stopAndWait();
        // Each handed-over message is stored, in order, or gone with its files.
        const QStringList kept = rows(uuids);
        QVERIFY2(QStringList({ "uid-a", "uid-b" }).mid(0, kept.size()) == kept, qPrintable(kept.join(',')));
        QCOMPARE(storedFiles().size(), kept.isEmpty() ? 0 : 1);
        m_thread.reset();
        startWorker();
    } else {
        publish(stop);
        QTRY_COMPARE(m_server->closedCount(), 1);
        releaseStores();
        QVERIFY(m_events->waitFor(finished(account)));
        QCOMPARE(m_events->events(),
            QStringList({ started(account), finished(account, 1), finished(account, 2), finished(account) }));
        QCOMPARE(rows(uuids), QStringList({ "uid-a", "uid-b" }));
        QCOMPARE(storedFiles().size(), 1);
    }
    QCOMPARE(receivedFiles(account), QStringList());

    m_server->setSilentFrom(QByteArray());
    m_events->clear();
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
    QCOMPARE(rows(uuids), QStringList({ "uid-a", "uid-b", "uid-c" }));
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "3" });
    QCOMPARE(storedFiles().size(), 2);
    QCOMPARE(receivedFiles(account), QStringList());
}

// An account's removal waits until its fetch has ended; meanwhile the messages handed over and
// those still arriving are dropped with their files (one whose store had begun is finished, for
// the removal to find), and no fetch of the account starts.
void TestMailReceiverWorker::accountBeingRemovedKeepsNothing()
{
    const int account = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    const QByteArray pdf = ReceivedTest::pdfBytes();
    const int count = ReceivedMessageStore::kWaiting + 3;
    for (int i = 1; i <= count; ++i) {
        m_server->addMessage("uid-" + QByteArray::number(i), ReceivedTest::reportMessage(pdf));
    }
    QVERIFY(QDir(filesDirPath()).removeRecursively());

    startWorker();
    QVERIFY(holdStoresOf(account));
    // The store's bound waits, one more is built and waits for a place.
    QTRY_COMPARE(receivedFiles(account).size(), ReceivedMessageStore::kWaiting + 1);
    QScopedPointer<QThread> removal(QThread::create([account] { AccountRemovals::begin(account); }));
    removal->start();
    QTRY_VERIFY(AccountRemovals::isRemoving(account));
    releaseStores();
    QVERIFY(m_events->waitFor(finished(account)));
    QVERIFY(removal->wait(10000));
    // At most the first message, if its store had begun, is stored.
    const QStringList events = m_events->events();
    const int stored = events.size() - 2;
    QVERIFY2(events == QStringList({ started(account), finished(account) })
            || events == QStringList({ started(account), finished(account, 1), finished(account) }),
        qPrintable(events.join(',')));
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { QString::number(stored) });
    QCOMPARE(storedFiles().size(), stored);
    QCOMPARE(receivedFiles(account), QStringList());

    // While it is being removed the account is not fetched; afterwards it is again.
    m_events->clear();
    publishFetch(account);
    QVERIFY(waitForWorker());
    QCOMPARE(m_events->events(), QStringList());
    AccountRemovals::end(account);
    publishFetch(account);
    QVERIFY(m_events->waitFor(finished(account)));
}

void TestMailReceiverWorker::onlyPop3AccountsAreFetched()
{
    const int smtp = addPop3Account(*m_db, QStringLiteral("smtp@example.org"), m_server->serverPort());
    QVERIFY(m_db->exec(QStringLiteral("UPDATE connection_settings SET protocol = 0")));
    // Not active: a request fetches it all the same; only the timer keeps to active accounts.
    const int inactive = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort(), 2, false);

    startWorker();
    publishFetch(smtp);
    publishFetch(99);
    publishFetch(inactive);
    QVERIFY(m_events->waitFor(finished(inactive)));
    QCOMPARE(m_events->events(), QStringList({ started(inactive), finished(inactive) }));
    QCOMPARE(m_server->connectionCount(), 1);
}

void TestMailReceiverWorker::timerPollsActiveAccounts()
{
    const int active = addPop3Account(*m_db, QStringLiteral("me@example.org"), m_server->serverPort());
    addPop3Account(*m_db, QStringLiteral("off@example.org"), m_server->serverPort(), 2, false);

    startWorker(); // polls every 300 s, the stored interval
    QVERIFY(m_db->exec(QStringLiteral("UPDATE app_settings SET check_inbox_time = 1")));
    publish(SettingsChangedEvent());
    QVERIFY(m_events->waitFor(finished(active)));
    m_thread->stopAndWait();
    QCOMPARE(m_events->events().mid(0, 2), QStringList({ started(active), finished(active) }));
    QCOMPARE(m_events->events().filter(QRegularExpression(QStringLiteral(" p=2( |$)"))), QStringList());
}

void TestMailReceiverWorker::timerInterval_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("interval");
    QTest::newRow("stored seconds") << "UPDATE app_settings SET check_inbox_time = 120" << 120000;
    QTest::newRow("zero") << "UPDATE app_settings SET check_inbox_time = 0" << 300000;
    QTest::newRow("negative") << "UPDATE app_settings SET check_inbox_time = -5" << 300000;
    QTest::newRow("too large") << "UPDATE app_settings SET check_inbox_time = 4000000" << INT_MAX / 1000 * 1000;
    QTest::newRow("unreadable") << "DROP TABLE app_settings" << 300000;
}

void TestMailReceiverWorker::timerInterval()
{
    QFETCH(QString, statement);
    QFETCH(int, interval);
    QVERIFY(m_db->exec(statement));
    MailReceiverWorker worker;
    QCOMPARE(worker.timerInterval(), interval);
}

QTEST_GUILESS_MAIN(TestMailReceiverWorker)
#include "tst_mailreceiverworker.moc"
