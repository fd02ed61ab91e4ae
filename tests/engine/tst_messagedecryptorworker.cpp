/*
 * Tests how mail that could not be decrypted is kept as a placeholder and later turned into the
 * readable message. The receiver and the retry worker run in threads of their own and react to bus
 * events: a test publishes a fetch or a retry for an account, waits for the closing event with
 * e=0, then checks the recorded events, the database rows and the account's files. Key managers
 * and the key cache are shared by the whole process, so they are reset around each test. Keys,
 * placeholders and the worker must be in place before the event is published.
 */
#include "accounttestutils.h"
#include "enginetestsupport.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "keystoretestsupport.h"
#include "receivedtestmessages.h"
#include "trywait.h"

#include "engine/mailreceiverworker.h"
#include "engine/messagedecryptorworker.h"
#include "progress.h"
#include "protocols/pop3protocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/encdec/mimeencryptor.h"
#include "share/keystore/keystoreobserver.h"
#include "utils.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace EngineTest;

namespace {

const char kProAddress[] = "pro@example.org";
// Matches the column order of the first query in placeholderBecomesMessageWhenKeyArrives():
// sender, subject, text, type, HTML text and the remote content flag. The rows() helper joins
// columns with a bar and writes NULL as a word.
const char kPlaceholderRow[] = "unknown|***Email decryption failed!***|This email can't be decrypted with current "
                               "private key. Please, check your key or import new key.|0|NULL|0";

// The message text encrypted for one test key pair, as the service delivers it.
QByteArray encryptedFor(int pair, const QByteArray& plain)
{
    // The pair decides whether a test can read the message: registerKeys() hands out pair 0, so
    // text encrypted for pair 1 stays unreadable until a test adds that key itself.
    MimeEncryptor encryptor;
    encryptor.addPublicKey(testPairs().at(pair).publicKey.toPem());
    return ReceivedTest::delivered(encryptor.encrypt(plain, true));
}

// The event that asks for a retry is MessageDecryptedEvent; the worker answers with
// MessageDecryptedResultEvent, which is the one the tests wait for.
void publishRetry(int profileId)
{
    MessageDecryptedEvent event;
    event.setProfileId(profileId);
    publish(event);
}

// The event that closes a retry run. Results for single messages carry the message's id and come
// before it, so once it has arrived the recorded list is complete and can be compared as a whole.
QString ended(int profileId)
{
    return QStringLiteral("MessageDecryptedResultEvent p=%1 e=0").arg(profileId);
}

} // namespace

// Holds what one test needs: a fresh database, a POP3 server, an event recorder and, where a test
// starts them, the two worker threads. Ids start again with each database, which is why many
// expected texts can name account 1 and message 1 outright.
class TestMessageDecryptorWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }

    void placeholderBecomesMessageWhenKeyArrives();
    void withoutKeyManagerNothingIsStored();
    void runsThatChangeNothing_data();
    void runsThatChangeNothing();
    void retryFindsItsAccountsRowAndFile();
    void userFlagsStay_data();
    void userFlagsStay();
    void failedUpdateKeepsPlaceholder_data();
    void failedUpdateKeepsPlaceholder();

private:
    // Needs the server from init(), because the account is stored with the port that server
    // listens on.
    int addProAccount(const QString& address = QString::fromLatin1(kProAddress));
    // Gives the account a key manager that holds pair 0. Keep the returned store to add a key
    // later: the tests expect such a key to reach the registered manager without a second
    // registration.
    KeyStore registerKeys(int profileId, const QString& address = QString::fromLatin1(kProAddress));
    // A placeholder as the receiver stores it, with its kept file `fileName` in the account's folder.
    int addPlaceholder(int profileId, const QString& serverId, const QString& keptFile, const QByteArray& content);
    void startRetryWorker();
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }
    // Ordered by id, so the rows appear in the order in which a test stored its messages. A retry
    // must not change that order, as it updates the placeholder's row in place.
    QStringList emailRows()
    {
        return rows(QStringLiteral("SELECT from_address, subject, email_text, is_remote_content_blocked, "
                                   "hdr_message_id, is_spam FROM email ORDER BY id"));
    }

    QTemporaryDir m_keysDir;
    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<FakePop3Server> m_server;
    std::unique_ptr<EventRecorder> m_events;
    // Both workers stay null until a test starts them, and resetting a null pointer in cleanup()
    // does nothing.
    std::unique_ptr<WorkerThread<MailReceiverWorker>> m_receiver;
    std::unique_ptr<WorkerThread<MessageDecryptorWorker>> m_retry;
};

void TestMessageDecryptorWorker::initTestCase()
{
    // Asking for both singletons here creates them in the main thread, before a worker thread can
    // be the first to ask.
    EventBus::instance();
    KeystoreObserver::instance();
    QVERIFY(m_keysDir.isValid());
    // Points the key storage at a temporary folder, so that the tests neither read nor change the
    // keys of the user who runs them.
    KeyStore::setKeysDir(m_keysDir.path());
    testPairs();
}

void TestMessageDecryptorWorker::init()
{
    // Account ids repeat from test to test, so files left in the folder of account 1 would
    // otherwise turn up in the next test's account 1.
    removeAccountFolders();
    KeyStore::clearCache();
    m_db = freshDatabase();
    m_server = std::make_unique<FakePop3Server>();
    QVERIFY(m_server->start());
    m_events = std::make_unique<EventRecorder>();
}

void TestMessageDecryptorWorker::cleanup()
{
    // The worker threads go first, since they use the key managers, the server and the database
    // that are taken down after them.
    m_receiver.reset();
    m_retry.reset();
    KeystoreObserver::instance()->clearKeyManagers();
    // Progress objects may be freed only by later event handling, so the count is polled. One that
    // stays alive fails the test here.
    QTRY_COMPARE(Progress::liveCount(), 0);
    m_events.reset();
    m_server.reset();
    m_db.reset();
}

int TestMessageDecryptorWorker::addProAccount(const QString& address)
{
    return addPop3Account(*m_db, address, m_server->serverPort(), 4);
}

KeyStore TestMessageDecryptorWorker::registerKeys(int profileId, const QString& address)
{
    KeyStore store;
    store.load(address, QStringLiteral("pw"));
    store.addKey(testKey(0, QDateTime::currentDateTimeUtc()));
    QSharedPointer<KeyManager> manager(new KeyManager);
    manager->setKeyStore(store, false);
    KeystoreObserver::instance()->setKeyManager(profileId, manager);
    return store;
}

// Returns the id of the new message, or 0 if the file or one of the rows could not be written.
// Empty content writes no file, which gives a placeholder whose kept file is missing. The file
// name goes into the row just as passed in, so a bare name stays bare.
int TestMessageDecryptorWorker::addPlaceholder(
    int profileId, const QString& serverId, const QString& keptFile, const QByteArray& content)
{
    createProfileDirPath(profileId);
    if (!content.isEmpty() && !ReceivedMessages::writeStored(getProfileDataDirPath(profileId) + keptFile, content)) {
        return 0;
    }
    Email email;
    email.setProfileId(profileId);
    email.setFromAddress(QStringLiteral("unknown"));
    email.setSubject(QStringLiteral("***Email decryption failed!***"));
    Address own(0, QString::fromLatin1(kProAddress), QString(), Address::To);
    // The flag passed as true is read back as decrypt_failed = 1. The message id is still 0 here,
    // as it is known only once the message row has been stored; the address and this row get it
    // afterwards.
    Uuid row(profileId, 0, serverId, true, keptFile);
    if (!m_db->addEmail(&email)) {
        return 0;
    }
    own.setEmailId(email.id());
    row.setEmailId(email.id());
    return m_db->addAddress(&own) && m_db->addUuid(&row) ? email.id() : 0;
}

// Call this before publishing a retry: an event sent while no worker runs has no one to act on it.
// The second check matters because Qt's database connections may be used only in the thread that
// opened them.
void TestMessageDecryptorWorker::startRetryWorker()
{
    m_retry = std::make_unique<WorkerThread<MessageDecryptorWorker>>();
    QVERIFY(m_retry->startAndWait());
    QVERIFY(m_retry->connectionsUsableInThread());
}

void TestMessageDecryptorWorker::placeholderBecomesMessageWhenKeyArrives()
{
    const int account = addProAccount();
    KeyStore keys = registerKeys(account);
    const QByteArray pdf = ReceivedTest::pdfBytes();
    // Encrypted for pair 1 while the account holds pair 0, so the receiver has keys but none that
    // fits.
    m_server->addMessage("uid-secret", encryptedFor(1, ReceivedTest::secretMessage("Carol <carol@example.com>", pdf)));
    // The receiver records this full path in mime_file, while addPlaceholder() records a bare file
    // name. Between them the tests make the retry cope with both forms.
    const QString kept = Pop3ProtocolManager::receivedFilePath(account, QStringLiteral("uid-secret"));

    m_receiver = std::make_unique<WorkerThread<MailReceiverWorker>>();
    QVERIFY(m_receiver->startAndWait());
    MessageReceivedEvent fetch;
    fetch.setProfileId(account);
    publish(fetch);
    QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=1 e=0")));
    // The event with e=1 reports the placeholder as new message 1, and e=0 then ends the fetch. To
    // the listener a message that cannot be read arrives like any other.
    QCOMPARE(m_events->events(),
        QStringList({ "ProgressEvent in started p=1 e=0", "ProgressEvent in finished p=1 e=1",
            "ProgressEvent in finished p=1 e=0" }));
    QCOMPARE(rows(QStringLiteral("SELECT from_address, subject, email_text, type, email_html, "
                                 "is_remote_content_blocked FROM email")),
        QStringList { kPlaceholderRow });
    // The time of receipt is already known while the content is unreadable. The retry must leave
    // it at 09:00:05 and add the sending time, 08:59, from the decrypted message.
    QCOMPARE(m_db->email(1).receivedDate(), QDateTime(QDate(2026, 12, 12), QTime(9, 0, 5), Qt::UTC));
    QCOMPARE(rows(QStringLiteral("SELECT email_id, address, alias, type FROM address")),
        QStringList { "1|pro@example.org|NULL|0" });
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed, mime_file FROM uuid")),
        QStringList { "1|uid-secret|1|" + kept });
    QVERIFY(QFile::exists(kept));
    QVERIFY(!QFile::exists(kept + "_dec"));
    // Kept for the comparison after the successful retry, which accepts an equal or later time but
    // not an earlier one.
    const QDateTime firstDownload = m_db->uuid(account, QStringLiteral("uid-secret")).downloadDate();

    // The keys still do not fit: nothing changes.
    startRetryWorker();
    // Cleared before each publish, so that the wait cannot be met by the end of an earlier run.
    m_events->clear();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList { ended(account) });
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed, mime_file FROM uuid")),
        QStringList { "1|uid-secret|1|" + kept });
    QVERIFY(QFile::exists(kept));

    // The right key arrives (a key synchronisation): the retry makes the message readable.
    keys.addKey(testKey(1, QDateTime::currentDateTimeUtc()));
    m_events->clear();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList({ "MessageDecryptedResultEvent p=1 e=1", ended(account) }));
    // The id is still 1: the message takes over the placeholder's row, so whatever refers to that
    // id stays valid.
    QCOMPARE(rows(QStringLiteral("SELECT id, profile_id, from_address, subject, email_text, type, importance, "
                                 "is_remote_content_blocked, is_read, is_spam, hdr_message_id, hdr_in_reply_to, "
                                 "hdr_references FROM email")),
        QStringList { "1|1|Carol <carol@example.com>|Secret plans|Meet at noon.|0|1|1|0|0|s1@example.com|"
                      "s0@example.com|s0@example.com" });
    const Email email = m_db->email(1);
    QCOMPARE(email.sendingDate(), QDateTime(QDate(2026, 12, 12), QTime(8, 59), Qt::UTC));
    QCOMPARE(email.receivedDate(), QDateTime(QDate(2026, 12, 12), QTime(9, 0, 5), Qt::UTC));
    // The message's recipients take the place of the placeholder's own To row.
    QCOMPARE(rows(QStringLiteral("SELECT email_id, address, alias, type FROM address ORDER BY id")),
        QStringList({ "1|pro@example.org|NULL|0", "1|Dan <dan@example.com>|NULL|1" }));
    // A successful retry also collects contacts, from the sender and both address rows. An address
    // without a name, as the account's own, gets no display name.
    QCOMPARE(rows(QStringLiteral("SELECT address_book_id, email_home, display_as FROM contact ORDER BY id")),
        QStringList({ "1|carol@example.com|Carol", "1|pro@example.org|NULL", "1|dan@example.com|Dan" }));
    const QList<Attachment> attachments = m_db->attachmentsList(1);
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.first().name(), QStringLiteral("plan.pdf"));
    QCOMPARE(attachments.first().type(), Attachment::Regular);
    QVERIFY(attachments.first().isFetched());
    QCOMPARE(ReceivedMessages::readStored(getAttachmentAbsolutePath(attachments.first().relativeFilePath())), pdf);
    // With the failure flag cleared and the file name emptied, the row no longer counts as a
    // placeholder, which the last run of this test confirms.
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed, mime_file FROM uuid")),
        QStringList { "1|uid-secret|0|" });
    QVERIFY(m_db->uuid(account, QStringLiteral("uid-secret")).downloadDate() >= firstDownload);
    QVERIFY(!QFile::exists(kept));
    QVERIFY(!QFile::exists(kept + "_dec"));
    QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());

    // A further run has nothing left to do.
    m_events->clear();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList { ended(account) });
}

void TestMessageDecryptorWorker::withoutKeyManagerNothingIsStored()
{
    const int account = addProAccount();
    // Pair 0 would fit, but no key manager is registered for the account. Unlike a wrong key, this
    // must not leave a placeholder, so the message can be fetched again later.
    m_server->addMessage("uid-secret", encryptedFor(0, ReceivedTest::spamFlaggedMessage()));
    const QString received = Pop3ProtocolManager::receivedFilePath(account, QStringLiteral("uid-secret"));

    m_receiver = std::make_unique<WorkerThread<MailReceiverWorker>>();
    QVERIFY(m_receiver->startAndWait());
    MessageReceivedEvent fetch;
    fetch.setProfileId(account);
    for (int round = 1; round <= 2; ++round) {
        m_server->clearReceived();
        publish(fetch);
        // The recorder is not cleared between the rounds, so the second round has to wait for the
        // second closing event. The server's log is cleared, so a RETR found there belongs to the
        // current round.
        QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=1 e=0"), round));
        // Retrieved again every time, as nothing was stored.
        QVERIFY(m_server->received().contains("RETR 1"));
    }
    QCOMPARE(m_events->events(),
        QStringList({ "ProgressEvent in started p=1 e=0", "ProgressEvent in finished p=1 e=0",
            "ProgressEvent in started p=1 e=0", "ProgressEvent in finished p=1 e=0" }));
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email UNION ALL SELECT count(*) FROM uuid")),
        QStringList({ "0", "0" }));
    // The downloaded file stays although no row refers to it.
    QVERIFY(QFile::exists(received));
}

void TestMessageDecryptorWorker::runsThatChangeNothing_data()
{
    QTest::addColumn<QString>("keptFile");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<int>("placeholdersAfter");
    QTest::addColumn<bool>("removed");
    // A null name means that no placeholder is made at all. The name of blanks in the next row is
    // not null, so there a placeholder does exist before the run.
    QTest::newRow("no placeholders") << QString() << false << true << 0 << false;
    // A kept-file name of blanks only: deleted with its row, never retried.
    QTest::newRow("blank kept-file name") << "   " << false << true << 0 << false;
    QTest::newRow("kept file missing") << "in_gone" << false << true << 1 << false;
    QTest::newRow("no key manager") << "in_secret" << true << false << 1 << false;
    // Removed for good by the user and cleaned away: its kept file goes and is never retried,
    // keys or not; its server id stays known.
    QTest::newRow("placeholder removed for good") << "in_secret" << true << false << 0 << true;
}

void TestMessageDecryptorWorker::runsThatChangeNothing()
{
    QFETCH(QString, keptFile);
    QFETCH(bool, fileExists);
    QFETCH(bool, keys);
    QFETCH(int, placeholdersAfter);
    QFETCH(bool, removed);
    const int account = addProAccount();
    if (keys) {
        registerKeys(account);
    }
    // Tests for null and not for empty, to tell the row without a placeholder from those whose
    // file name is odd.
    if (!keptFile.isNull()) {
        // The text is encrypted for pair 0, the one registerKeys() provides. In the row without a
        // key manager, the missing manager is therefore the only thing that keeps the message from
        // being read.
        const int placeholder = addPlaceholder(account, QStringLiteral("uid-1"), keptFile,
            fileExists ? encryptedFor(0, ReceivedTest::blockedSenderMessage()) : QByteArray());
        QVERIFY(placeholder);
        // Reads as "if removed, then the removal must succeed": the call is made only in the row
        // that asks for it.
        QVERIFY(!removed || m_db->removeEmailById(placeholder));
    }

    startRetryWorker();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList { ended(account) });
    // UNION ALL keeps both counts even when they are equal, as they should be here; a plain UNION
    // would fold them into one row. Message and server id must go or stay together.
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email WHERE subject = '***Email decryption failed!***' "
                                 "UNION ALL SELECT count(*) FROM uuid WHERE decrypt_failed = 1")),
        QStringList({ QString::number(placeholdersAfter), QString::number(placeholdersAfter) }));
    // In the row without a placeholder the name is null, so the path is the account's folder
    // itself, and the check then says that the run has not created it.
    QCOMPARE(QFile::exists(getProfileDataDirPath(account) + keptFile), fileExists && !removed);
    if (removed) {
        QCOMPARE(
            rows(QStringLiteral("SELECT uuid, email_id IS NULL, mime_file FROM uuid")), QStringList { "uid-1|1|" });
    }
}

void TestMessageDecryptorWorker::retryFindsItsAccountsRowAndFile()
{
    // Another account holds a message with the same server id, stored first.
    const int other = addPop3Account(*m_db, QStringLiteral("other@example.org"), m_server->serverPort());
    Email othersMessage;
    othersMessage.setProfileId(other);
    othersMessage.setSubject(QStringLiteral("not to be touched"));
    QVERIFY(m_db->addEmail(&othersMessage));
    // Same server id as the placeholder below, but in another account and not marked as failed. A
    // lookup by server id alone would meet this row first and change the wrong message.
    Uuid othersRow(other, othersMessage.id(), QStringLiteral("uid-1"), false, QString());
    QVERIFY(m_db->addUuid(&othersRow));

    const int account = addProAccount();
    registerKeys(account);
    SpamAddress blocked(QStringLiteral("blocked@spam.example"), QStringLiteral("blocked@spam.example"));
    QVERIFY(m_db->addSpamAddress(&blocked));
    const QByteArray pdf = ReceivedTest::pdfBytes();
    // Bare file names, found in the account's data folder.
    const int fromBlocked = addPlaceholder(account, QStringLiteral("uid-1"), QStringLiteral("in_a"),
        encryptedFor(0, ReceivedTest::secretMessage("blocked@spam.example", pdf)));
    const int flagged = addPlaceholder(account, QStringLiteral("uid-2"), QStringLiteral("in_b"),
        encryptedFor(0, ReceivedTest::secretMessage("Eve <eve@example.com>", pdf, "X-Spam-Flag: YES\n")));
    QVERIFY(fromBlocked && flagged);

    startRetryWorker();
    // Stops between runs do not hold back the next run.
    StopMessageDecryptedEvent stop;
    stop.setProfileId(account);
    publish(stop);
    stop.setProfileId(0);
    publish(stop);
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    // One result for each message, in the order in which the placeholders were stored, and a
    // single closing event for the whole run.
    QCOMPARE(m_events->events(),
        QStringList({ QStringLiteral("MessageDecryptedResultEvent p=%1 e=%2").arg(account).arg(fromBlocked),
            QStringLiteral("MessageDecryptedResultEvent p=%1 e=%2").arg(account).arg(flagged), ended(account) }));
    // The block list makes a retried message spam; its own spam flag does not.
    QCOMPARE(emailRows(),
        QStringList({ "NULL|not to be touched|NULL|0|NULL|0",
            "blocked@spam.example|Secret plans|Meet at noon.|1|s1@example.com|1",
            "Eve <eve@example.com>|Secret plans|Meet at noon.|1|s1@example.com|0" }));
    // The file name tells the rows apart: the other account's row still has NULL, while the two
    // retried ones were emptied by the update.
    QCOMPARE(rows(QStringLiteral("SELECT profile_id, email_id, uuid, decrypt_failed, mime_file FROM uuid ORDER BY id")),
        QStringList({ QStringLiteral("%1|%2|uid-1|0|NULL").arg(other).arg(othersMessage.id()),
            QStringLiteral("%1|%2|uid-1|0|").arg(account).arg(fromBlocked),
            QStringLiteral("%1|%2|uid-2|0|").arg(account).arg(flagged) }));
    QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
}

// What the user set on the placeholder stays once the message is readable; the block list can
// only add the spam mark.
void TestMessageDecryptorWorker::userFlagsStay_data()
{
    // An SQL assignment applied to the placeholder before the retry; an empty text leaves it as
    // stored. The flags column is the expected state afterwards, in the order given below.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("flags");
    const QString carol = QStringLiteral("Carol <carol@example.com>");
    const QString blocked = QStringLiteral("blocked@spam.example");
    // is_read, is_marked, is_spam, is_deleted, custom folder
    QTest::newRow("nothing set") << QString() << carol << "0|0|0|0|NULL";
    QTest::newRow("nothing set, sender blocked") << QString() << blocked << "0|0|1|0|NULL";
    QTest::newRow("read") << "is_read = 1" << carol << "1|0|0|0|NULL";
    QTest::newRow("favourite") << "is_marked = 1" << carol << "0|1|0|0|NULL";
    QTest::newRow("spam, sender not blocked") << "is_spam = 1" << carol << "0|0|1|0|NULL";
    QTest::newRow("in the Trash") << "is_deleted = 1" << carol << "0|0|0|1|NULL";
    // Combines both rules: the blocked sender adds the spam mark, yet the message stays in folder
    // 1.
    QTest::newRow("in a custom folder") << "custom_folder_id = 1" << blocked << "0|0|1|0|1";
}

void TestMessageDecryptorWorker::userFlagsStay()
{
    QFETCH(QString, set);
    QFETCH(QString, sender);
    QFETCH(QString, flags);
    const int account = addProAccount();
    registerKeys(account);
    SpamAddress blocked(QStringLiteral("blocked@spam.example"), QStringLiteral("blocked@spam.example"));
    QVERIFY(m_db->addSpamAddress(&blocked));
    CustomFolder folder(account, QStringLiteral("Work"));
    // The data row writes custom_folder_id = 1 as plain text, so the folder must really have got
    // that id.
    QVERIFY(m_db->addCustomFolder(&folder) && folder.id() == 1);
    const int placeholder = addPlaceholder(account, QStringLiteral("uid-secret"), QStringLiteral("in_secret"),
        encryptedFor(0, ReceivedTest::secretMessage(sender.toUtf8(), ReceivedTest::pdfBytes())));
    QVERIFY(placeholder);
    // The statement needs no condition, as the placeholder is the only message in the database.
    QVERIFY(set.isEmpty() || m_db->exec(QStringLiteral("UPDATE email SET %1").arg(set)));

    startRetryWorker();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    // The subject is part of the comparison to show that the retry took place; on an untouched
    // placeholder the flags would be kept trivially.
    QCOMPARE(
        rows(QStringLiteral("SELECT subject, is_read, is_marked, is_spam, is_deleted, custom_folder_id FROM email")),
        QStringList { "Secret plans|" + flags });
    QCOMPARE(rows(QStringLiteral("SELECT address, type FROM address ORDER BY id")),
        QStringList({ "pro@example.org|0", "Dan <dan@example.com>|1" }));
}

// The retry changes the placeholder whole or not at all: with one of its writes refused the
// placeholder, its server id and its kept file stay as they were, and a later run succeeds.
void TestMessageDecryptorWorker::failedUpdateKeepsPlaceholder_data()
{
    // The event and table of a trigger that refuses one kind of write. Together the rows cover the
    // separate writes of one retry, so a failure is tried at different points of the update.
    QTest::addColumn<QString>("fault");
    QTest::newRow("message row") << "UPDATE ON email";
    QTest::newRow("recipient") << "INSERT ON address";
    QTest::newRow("placeholder's recipient") << "DELETE ON address";
    QTest::newRow("attachment row") << "INSERT ON attachment";
    QTest::newRow("collected contact") << "INSERT ON contact";
    QTest::newRow("server id") << "UPDATE ON uuid";
}

void TestMessageDecryptorWorker::failedUpdateKeepsPlaceholder()
{
    QFETCH(QString, fault);
    const int account = addProAccount();
    KeyStore keys = registerKeys(account);
    // With pair 1 present the decryption itself works, so the injected fault is the only reason
    // for the run to fail.
    keys.addKey(testKey(1, QDateTime::currentDateTimeUtc()));
    const QByteArray secret
        = encryptedFor(1, ReceivedTest::secretMessage("Carol <carol@example.com>", ReceivedTest::pdfBytes()));
    QVERIFY(addPlaceholder(account, QStringLiteral("uid-secret"), QStringLiteral("in_secret"), secret));
    const QString kept = getProfileDataDirPath(account) + QStringLiteral("in_secret");
    // The final check of the first run wants no file anywhere below this folder, so files from
    // earlier tests have to go first.
    QVERIFY(QDir(filesDirPath()).removeRecursively());
    // Created only after the placeholder is stored, as a trigger on address inserts would refuse
    // that too. In SQLite, ABORT undoes the failing statement but keeps the transaction's earlier
    // changes, so the worker has to roll those back itself for the comparison below to hold.
    QVERIFY(m_db->exec(
        QStringLiteral("CREATE TRIGGER fault BEFORE %1 BEGIN SELECT RAISE(ABORT, 'injected'); END").arg(fault)));
    const QString counts = QStringLiteral("SELECT (SELECT count(*) FROM address), (SELECT count(*) FROM attachment), "
                                          "(SELECT count(*) FROM contact)");
    // Message rows plus the row counts of three other tables, taken before the run. For example,
    // an attachment row written before a refused contact would raise the second count and show up.
    const QStringList before = emailRows() + rows(counts);

    startRetryWorker();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList { ended(account) });
    QCOMPARE(emailRows() + rows(counts), before);
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed, mime_file FROM uuid")),
        QStringList { "1|uid-secret|1|in_secret" });
    // The kept file is the only copy of the message, so it must survive a failed run byte for
    // byte.
    QCOMPARE(ReceivedMessages::readStored(kept), secret);
    QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList { "in_secret" });
    // An attachment file written before the refused statement must be removed again, even though
    // the database rollback does not reach files.
    QVERIFY(!QDirIterator(filesDirPath(), QDir::Files, QDirIterator::Subdirectories).hasNext());

    // With the fault gone, the same worker thread gets a second request. It succeeds only if the
    // failed run left neither the worker nor its database connection stuck in the old transaction.
    QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER fault")));
    m_events->clear();
    publishRetry(account);
    QVERIFY(m_events->waitFor(ended(account)));
    QCOMPARE(m_events->events(), QStringList({ "MessageDecryptedResultEvent p=1 e=1", ended(account) }));
    QCOMPARE(rows(QStringLiteral("SELECT subject FROM email")), QStringList { "Secret plans" });
    QCOMPARE(rows(QStringLiteral("SELECT email_id, uuid, decrypt_failed FROM uuid")),
        QStringList { "1|uid-secret|0" });
    QCOMPARE(QDir(getProfileDataDirPath(account)).entryList(QDir::Files), QStringList());
}

// Runs with a plain QCoreApplication: the workers and the bus need an event loop but no windows.
QTEST_GUILESS_MAIN(TestMessageDecryptorWorker)
#include "tst_messagedecryptorworker.moc"
