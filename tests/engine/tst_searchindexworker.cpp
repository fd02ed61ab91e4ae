#include "bulkemails.h"
#include "database/address.h"
#include "database/dbmanager.h"
#include "database/upkeeprequests.h"
#include "engine/searchindexthread.h"
#include "engine/searchindexworker.h"
#include "freshdb.h"
#include "trywait.h"
#include "turntrace.h"
#include "utils.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>

using namespace DbTest;

namespace {

// The statements of a connection that merge the search index.
class MergeStatements
{
public:
    explicit MergeStatements(TestDbManager& db)
        : m_handle(static_cast<sqlite3*>(db.db().driver()->handle().value<void*>()))
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &MergeStatements::traced, this);
    }
    ~MergeStatements() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    int count() const { return m_count; }

private:
    static int traced(unsigned, void* self, void*, void* text)
    {
        if (std::strstr(static_cast<const char*>(text), "'merge=")) {
            ++static_cast<MergeStatements*>(self)->m_count;
        }
        return 0;
    }
    sqlite3* m_handle;
    std::atomic<int> m_count { 0 };
};

// A received message with its addresses in one transaction, as the receiver's store writes it;
// `htmlChars` of HTML fill pages of the log that cost no index work.
bool storeReceived(TestDbManager& db, int n, int htmlChars = 0)
{
    Email email;
    email.setProfileId(1);
    email.setType(Inbox);
    email.setFromAddress(QStringLiteral("Sender %1 <sender%1@example.org>").arg(n % 50));
    email.setSubject(QStringLiteral("received %1").arg(n));
    QRandomGenerator random(n);
    email.setEmailText(bulkText(random, 3000));
    email.setEmailHtml(bulkText(random, htmlChars));
    if (!db.beginTransaction(DbManager::Follow::Inline)) {
        return false;
    }
    const bool ok = db.addEmail(&email)
        && db.addAddresses({ Address(email.id(), QStringLiteral("to%1@example.org").arg(n % 20), QString(), Address::To) });
    if (!ok) {
        db.rollbackTransaction();
        return false;
    }
    return db.commitTransaction();
}

// The segments of the emails' index's first level, as FTS4 counts them when it adds one: at 16, the
// next write merges the level whole inside itself.
int firstLevel(TestDbManager& db)
{
    return scalar(db.db(), QStringLiteral("SELECT coalesce(max(idx) + 1, 0) FROM email_search_segdir WHERE level = 0"))
        .toInt();
}

} // namespace

class TestSearchIndexWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TurnTrace::install()); }
    void cleanupTestCase() { removeDatabase(); }
    void fillsInSteps();
    void mergesWhatWritersAdd();
    void writersLeaveMergesAndCopies();
    void writerMergesWhenTheUpkeepIsLate();
};

void TestSearchIndexWorker::fillsInSteps()
{
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    // More messages than two steps hold, as a store from before the index has them.
    const int count = 2 * SearchIndexWorker::kStepRows + 50;
    QVERIFY(db->exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < count; ++i) {
        Email email;
        email.setProfileId(1);
        email.setType(Inbox);
        email.setSubject(QStringLiteral("subject %1").arg(i % 3 ? "plain" : "wanted"));
        QVERIFY(db->addEmail(&email));
    }
    QVERIFY(db->exec(QStringLiteral("COMMIT")));
    QVERIFY(db->exec(QStringLiteral("DELETE FROM email_search WHERE docid > 0")));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO email_search_scan(id) SELECT id FROM email")));

    SearchIndexWorker worker;
    QSignalSpy finished(&worker, &SearchIndexWorker::finished);
    worker.start();
    QVERIFY(finished.wait(kTryWaitMs));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(
        scalar(db->db(), QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), count);
    QCOMPARE(scalar(db->db(), QStringLiteral("SELECT count(*) FROM email_search_scan")).toInt(), 0);
    QCOMPARE(db->searchEmailsCount(1, Inbox, escape(QStringLiteral("wanted"))), (count + 2) / 3);
    // A worker of a complete index ends at once.
    SearchIndexWorker again;
    QSignalSpy done(&again, &SearchIndexWorker::finished);
    again.start();
    QVERIFY(done.wait(kTryWaitMs));
}

void TestSearchIndexWorker::mergesWhatWritersAdd()
{
    // Writers add a segment each, and the first level's merges add segments to the level above:
    // the worker merges those once it has filled the index, and later ones within its next check.
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    // The upkeep merges a level of 16 segments.
    const QString crowded = QStringLiteral("SELECT count(*) FROM (SELECT level FROM email_search_segdir GROUP BY level "
                                           "HAVING count(*) >= 16)");
    // The first level merged as soon as it is full, as the upkeep merges it for writers on other
    // threads (this one's requests wait for its loop).
    auto store = [&db](int count) {
        for (int i = 0; i < count; ++i) {
            Email email;
            email.setProfileId(1);
            email.setType(Inbox);
            email.setSubject(QStringLiteral("subject %1").arg(i));
            bool merged = true;
            if (!db->addEmail(&email) || (firstLevel(*db) >= 8 && (db->mergeFirstLevelAsked(&merged), !merged))) {
                return false;
            }
        }
        return true;
    };
    const int kStores = 140;
    QVERIFY(store(kStores));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 1);
    SearchIndexWorker worker;
    QSignalSpy finished(&worker, &SearchIndexWorker::finished);
    worker.start();
    QVERIFY(finished.wait(kTryWaitMs));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 0);
    QVERIFY(store(kStores));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(scalar(db->db(), crowded).toInt(), 0, 5 * SearchIndexWorker::kUpkeepInterval);
    QCOMPARE(db->searchEmailsCount(1, Inbox, escape(QStringLiteral("subject"))), 2 * kStores);
}

void TestSearchIndexWorker::writersLeaveMergesAndCopies()
{
    // A writer storing message after message, as the receiver's store does, with the upkeep on
    // its thread: its commits fill the index's first level and the log, and it neither merges
    // nor copies between two messages. The upkeep merges the first level once asked (the test
    // waits for that, as a writer no faster than the upkeep would), and its copier copies the log.
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    SearchIndexThread upkeep;
    std::atomic<bool> started { false };
    connect(&upkeep, &BackgroundThread::workersStarted, &upkeep, [&started] { started = true; }, Qt::DirectConnection);
    upkeep.start();
    // Also when a check fails: a thread still running when it goes ends the process.
    auto stop = qScopeGuard([&upkeep] {
        upkeep.quit();
        upkeep.wait();
    });
    QTRY_VERIFY(started);
    TurnTrace::name(QStringLiteral("writer"));
    TurnTrace::restart();
    MergeStatements merges(*db);
    int most = 0;
    // A few dozen stores fill the log up to a copy.
    const int kStores = 80;
    for (int n = 0; n < kStores; ++n) {
        QVERIFY(storeReceived(*db, n, 60000));
        most = qMax(most, firstLevel(*db));
        QTRY_VERIFY(firstLevel(*db) < 8);
    }
    QTRY_VERIFY(TurnTrace::copies(QStringLiteral("LogCopier")).count > 0);
    QCOMPARE(merges.count(), 0);
    QCOMPARE(TurnTrace::copies(QStringLiteral("writer")).count, 0);
    // Asked from 8 segments on; a writer merges itself from 14.
    QVERIFY2(most >= 8 && most < 14, qPrintable(QString::number(most)));
    QCOMPARE(db->searchEmailsCount(1, Inbox, escape(QStringLiteral("received"))), kStores);
}

void TestSearchIndexWorker::writerMergesWhenTheUpkeepIsLate()
{
    // The upkeep listens but does not come (its loop is busy): the writer merges the first level
    // itself before FTS4 would merge it whole inside a write, however many it stores.
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    const int token = 0;
    std::unique_ptr<QThread> listener(QThread::create(
        [&token] { UpkeepRequests::listen(UpkeepRequests::MergeFirstLevel, &token, [] { }); }));
    listener->start();
    QVERIFY(listener->wait(kTryWaitMs));
    auto stop = qScopeGuard([&token] { UpkeepRequests::stopListening(UpkeepRequests::MergeFirstLevel, &token); });
    MergeStatements merges(*db);
    int most = 0;
    const int kStores = 40;
    for (int n = 0; n < kStores; ++n) {
        QVERIFY(storeReceived(*db, n));
        most = qMax(most, firstLevel(*db));
    }
    // Left to the upkeep up to 14 segments, which the writer merges before FTS4 would.
    QVERIFY2(most > 8 && most < 16, qPrintable(QString::number(most)));
    QVERIFY(merges.count() > 0);
    QCOMPARE(db->searchEmailsCount(1, Inbox, escape(QStringLiteral("received"))), kStores);
}

QTEST_GUILESS_MAIN(TestSearchIndexWorker)
#include "tst_searchindexworker.moc"
