#include "engine/deletefromserverworker.h"
#include "fakepop3server.h"
#include "logcapture.h"
#include "share/bus/events/deletefromserverevent.h"
#include "workerfixture.h"

#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace WorkerFixture;

namespace {
const int kTimeout = 10000;

QDateTime daysAgo(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(-days);
}
} // namespace

class TestDeleteFromServerWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }
    void deletesByAge();
    void messageKeptForDecryption_data();
    void messageKeptForDecryption();
    void deletesTrashedMessages();
    void idListedForTwoMessagesIsLeft_data();
    void idListedForTwoMessagesIsLeft();
    void nothingToDelete_data();
    void nothingToDelete();
    void requestDuringJobIsDropped();
    void emptiedTrashIsDeletedUntilDone();

private:
    // An account on the fake server with its clean-up settings; its id.
    int addServerAccount(const QString& email, bool deleteAfter, bool deleteTrashed)
    {
        const int account = addAccount(*m_db, email, true);
        OtherSettings settings(account, deleteAfter, 14, deleteTrashed);
        return addIncoming(*m_db, account, m_server->serverPort()) && m_db->addOtherSettings(&settings) ? account : 0;
    }
    bool isMarked(int profileId, const QString& serverId)
    {
        return m_db->uuid(profileId, serverId).isDeletedFromServer();
    }

    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<FakePop3Server> m_server;
};

void TestDeleteFromServerWorker::init()
{
    m_db = freshDatabase();
    m_server = std::make_unique<FakePop3Server>();
    QVERIFY(m_server->start());
}

void TestDeleteFromServerWorker::cleanup()
{
    m_server.reset();
    m_db.reset();
}

void TestDeleteFromServerWorker::deletesByAge()
{
    // Another account holds the same server id, listed first by the id alone.
    const int other = addServerAccount(QStringLiteral("other@brevant.example"), true, false);
    QVERIFY(addUuid(*m_db, other, addEmail(*m_db, other, Inbox), QStringLiteral("old"), daysAgo(1)));
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), true, false);
    QVERIFY(addUuid(*m_db, account, addEmail(*m_db, account, Inbox), QStringLiteral("old"), daysAgo(15)));
    QVERIFY(addUuid(*m_db, account, addEmail(*m_db, account, Inbox), QStringLiteral("new"), daysAgo(13)));
    m_server->addMessage("old", "Subject: old\r\n\r\nold\r\n");
    m_server->addMessage("new", "Subject: new\r\n\r\nnew\r\n");

    DeleteFromServerWorker worker;
    worker.start();
    publish<DeleteFromServerEvent>([account](DeleteFromServerEvent& e) { e.setProfileId(account); });
    QTRY_VERIFY_WITH_TIMEOUT(isMarked(account, QStringLiteral("old")), kTimeout);
    QCOMPARE(m_server->uids(), QList<QByteArray> { "new" });
    QVERIFY(!isMarked(account, QStringLiteral("new")));
    QVERIFY(!isMarked(other, QStringLiteral("old")));
    QVERIFY(m_server->received().contains("DELE 1\r\n"));
    QVERIFY(!m_server->received().contains("DELE 2"));
}

// A message waiting for a decryption is deleted by age only while its kept file is there: once
// that is gone, the server's copy is all that is left of it.
void TestDeleteFromServerWorker::messageKeptForDecryption_data()
{
    QTest::addColumn<QString>("keptFile");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("kept file there") << "in_kept" << true << true;
    QTest::newRow("kept file named by its path, there") << "{folder}in_kept" << true << true;
    QTest::newRow("kept file gone") << "{folder}in_kept" << false << false;
}

void TestDeleteFromServerWorker::messageKeptForDecryption()
{
    QFETCH(QString, keptFile);
    QFETCH(bool, fileExists);
    QFETCH(bool, deleted);
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), true, false);
    createProfileDirPath(account);
    const QString folder = getProfileDataDirPath(account);
    keptFile.replace(QStringLiteral("{folder}"), folder);
    QFile::remove(folder + QStringLiteral("in_kept"));
    QVERIFY(!fileExists || writeFile(folder + QStringLiteral("in_kept"), "kept"));
    Uuid kept(account, addEmail(*m_db, account, Inbox), QStringLiteral("kept"), true, keptFile);
    kept.setDownloadDate(daysAgo(20));
    QVERIFY(m_db->addUuid(&kept));
    QVERIFY(addUuid(*m_db, account, addEmail(*m_db, account, Inbox), QStringLiteral("old"), daysAgo(20)));
    m_server->addMessage("kept", "Subject: kept\r\n\r\nkept\r\n");
    m_server->addMessage("old", "Subject: old\r\n\r\nold\r\n");

    DeleteFromServerWorker worker;
    worker.deleteFromServer(account, {});
    QTRY_VERIFY_WITH_TIMEOUT(isMarked(account, QStringLiteral("old")), kTimeout);
    QCOMPARE(isMarked(account, QStringLiteral("kept")), deleted);
    QCOMPARE(m_server->uids(), deleted ? QList<QByteArray>() : QList<QByteArray> { "kept" });
}

void TestDeleteFromServerWorker::deletesTrashedMessages()
{
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), false, true);
    const int kept = addEmail(*m_db, account, Inbox);
    const int gone = addEmail(*m_db, account, Inbox);
    const int untouched = addEmail(*m_db, account, Inbox);
    QVERIFY(addUuid(*m_db, account, kept, QStringLiteral("a")));
    QVERIFY(addUuid(*m_db, account, gone, QStringLiteral("b")));
    QVERIFY(addUuid(*m_db, account, untouched, QStringLiteral("c")));
    for (const char* uid : { "a", "b", "c" }) {
        m_server->addMessage(uid, "Subject: x\r\n\r\nx\r\n");
    }

    DeleteFromServerWorker worker;
    worker.deleteFromServer(account, { kept, gone });
    // Removed locally before the server confirmed: its row has no message and stays unmarked.
    QVERIFY(m_db->removeEmailById(gone));
    QTRY_VERIFY_WITH_TIMEOUT(isMarked(account, QStringLiteral("a")), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray> { "c" }, kTimeout);
    QVERIFY(!isMarked(account, QStringLiteral("b")));
    QVERIFY(!isMarked(account, QStringLiteral("c")));
}

// A server that names the id of a stored message for a second one (after a restore or a
// migration): which of the two the client stored, the id cannot tell, so neither is deleted, by
// age nor from the Trash, and the log says why; the account's other messages are deleted. Once
// another client has deleted the stored one, the id is listed once, for the other: it is still
// not deleted, as the deletion that saw the id twice has remembered it.
void TestDeleteFromServerWorker::idListedForTwoMessagesIsLeft_data()
{
    QTest::addColumn<bool>("fromTrash");
    QTest::newRow("by age") << false;
    QTest::newRow("from the Trash") << true;
}

void TestDeleteFromServerWorker::idListedForTwoMessagesIsLeft()
{
    QFETCH(bool, fromTrash);
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), !fromTrash, fromTrash);
    const int stored = addEmail(*m_db, account, Inbox);
    const int other = addEmail(*m_db, account, Inbox);
    QVERIFY(addUuid(*m_db, account, stored, QStringLiteral("d"), daysAgo(20)));
    QVERIFY(addUuid(*m_db, account, other, QStringLiteral("o"), daysAgo(20)));
    m_server->addMessage("d", "Subject: stored\r\n\r\nx\r\n");
    m_server->addMessage("o", "Subject: other\r\n\r\nx\r\n");
    m_server->addMessage("d", "Subject: never downloaded\r\n\r\nx\r\n");

    LogCapture log;
    DeleteFromServerWorker worker;
    worker.deleteFromServer(account, fromTrash ? QList<int> { stored, other } : QList<int>());
    QTRY_VERIFY_WITH_TIMEOUT(isMarked(account, QStringLiteral("o")), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray>({ "d", "d" }), kTimeout);
    QVERIFY(!isMarked(account, QStringLiteral("d")));
    QVERIFY(!m_server->received().contains("DELE 1"));
    QVERIFY(!m_server->received().contains("DELE 3"));
    const QStringList lines = log.linesWithAny({ "more than one message" });
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("d (messages 1, 3)")), qPrintable(lines.first()));

    m_server->removeMessage(1);
    const int later = addEmail(*m_db, account, Inbox);
    QVERIFY(addUuid(*m_db, account, later, QStringLiteral("p"), daysAgo(20)));
    m_server->addMessage("p", "Subject: later\r\n\r\nx\r\n");
    // Passed over until the first job is released.
    const QList<int> trashed = fromTrash ? QList<int> { stored, later } : QList<int>();
    QTRY_VERIFY_WITH_TIMEOUT(
        (worker.deleteFromServer(account, trashed), isMarked(account, QStringLiteral("p"))), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray> { "d" }, kTimeout);
    QVERIFY(!isMarked(account, QStringLiteral("d")));
}

void TestDeleteFromServerWorker::nothingToDelete_data()
{
    QTest::addColumn<bool>("deleteAfter");
    QTest::addColumn<bool>("deleteTrashed");
    QTest::addColumn<bool>("withIds");

    QTest::newRow("by age, setting off") << false << true << false;
    QTest::newRow("trashed, setting off") << true << false << true;
    QTest::newRow("by age, nothing old") << true << false << false;
}

void TestDeleteFromServerWorker::nothingToDelete()
{
    QFETCH(bool, deleteAfter);
    QFETCH(bool, deleteTrashed);
    QFETCH(bool, withIds);
    const int idle = addServerAccount(QStringLiteral("idle@brevant.example"), deleteAfter, deleteTrashed);
    const int email = addEmail(*m_db, idle, Inbox);
    QVERIFY(addUuid(*m_db, idle, email, QStringLiteral("x"), daysAgo(deleteAfter && !withIds ? 2 : 30)));
    // A request that does reach the server follows as the sign that the first one is done.
    const int busy = addServerAccount(QStringLiteral("busy@brevant.example"), true, false);
    QVERIFY(addUuid(*m_db, busy, addEmail(*m_db, busy, Inbox), QStringLiteral("y"), daysAgo(30)));
    m_server->addMessage("x", "Subject: x\r\n\r\nx\r\n");
    m_server->addMessage("y", "Subject: y\r\n\r\ny\r\n");

    DeleteFromServerWorker worker;
    worker.start();
    publish<DeleteFromServerEvent>([&](DeleteFromServerEvent& e) {
        e.setProfileId(idle);
        e.setEmailIdList(withIds ? QList<int> { email } : QList<int>());
    });
    publish<DeleteFromServerEvent>([busy](DeleteFromServerEvent& e) { e.setProfileId(busy); });
    QTRY_VERIFY_WITH_TIMEOUT(isMarked(busy, QStringLiteral("y")), kTimeout);
    QCOMPARE(m_server->connectionCount(), 1);
    QVERIFY(!isMarked(idle, QStringLiteral("x")));
}

void TestDeleteFromServerWorker::requestDuringJobIsDropped()
{
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), true, true);
    const int trashed = addEmail(*m_db, account, Inbox);
    QVERIFY(addUuid(*m_db, account, addEmail(*m_db, account, Inbox), QStringLiteral("old"), daysAgo(20)));
    QVERIFY(addUuid(*m_db, account, trashed, QStringLiteral("trashed"), daysAgo(1)));
    m_server->addMessage("old", "Subject: x\r\n\r\nx\r\n");
    m_server->addMessage("trashed", "Subject: y\r\n\r\ny\r\n");
    m_server->setSilentFrom("UIDL");

    DeleteFromServerWorker worker;
    worker.deleteFromServer(account, {});
    QTRY_VERIFY_WITH_TIMEOUT(m_server->received().contains("UIDL"), kTimeout);
    worker.deleteFromServer(account, { trashed });

    // The running job ends; the request it blocked is not carried out later.
    m_server->setSilentFrom(QByteArray());
    m_server->dropConnections();
    const QByteArray first = m_server->received();
    // Passed over until the ended job is released; then one new job runs.
    QTRY_VERIFY_WITH_TIMEOUT(
        (worker.deleteFromServer(account, {}), isMarked(account, QStringLiteral("old"))), kTimeout);
    QCOMPARE(m_server->connectionCount(), 2);
    QVERIFY(!isMarked(account, QStringLiteral("trashed")));
    QCOMPARE(m_server->uids(), QList<QByteArray> { "trashed" });
    QVERIFY(!first.contains("DELE"));
}

// The server copies of an emptied Trash are recorded with it: a start asks the server for them
// without a request, a failed job leaves them for the timed pass, and the records go once a job
// has asked for them to the end; their messages may be gone meanwhile.
void TestDeleteFromServerWorker::emptiedTrashIsDeletedUntilDone()
{
    const int account = addServerAccount(QStringLiteral("me@brevant.example"), false, true);
    for (const char* uid : { "t1", "t2", "inbox" }) {
        const int email = addEmail(*m_db, account, Inbox);
        QVERIFY(addUuid(*m_db, account, email, QLatin1String(uid)));
        QVERIFY(uid == QByteArray("inbox") || m_db->setEmailsDeletedState({ email }, true));
        m_server->addMessage(uid, "Subject: x\r\n\r\nx\r\n");
    }
    QList<int> removed;
    QVERIFY(m_db->removeTrash(account, &removed));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM email WHERE is_completely_removed = 1")));
    m_server->setPasswordRefused(true);

    DeleteFromServerWorker worker;
    worker.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->closedCount(), 1, kTimeout);
    QCOMPARE(m_db->pendingServerDeletions(account), QStringList({ "t1", "t2" }));

    m_server->setPasswordRefused(false);
    worker.onTimerEvent();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->uids(), QList<QByteArray> { "inbox" }, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->pendingServerDeletions(account), QStringList(), kTimeout);
}

QTEST_GUILESS_MAIN(TestDeleteFromServerWorker)
#include "tst_deletefromserverworker.moc"
