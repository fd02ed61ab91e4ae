/*
 * Both tests store messages in a fresh database, run SearchIndexWorker on the test's own event
 * loop, and judge it by the index's tables as well as by search results. The first empties the
 * index and queues every message for a rescan, then expects the queue drained and each message
 * indexed again. The second leaves the index full but split into many segments, and expects the
 * worker to merge them both before it reports finished and afterwards, while it stays alive.
 */
#include "database/dbmanager.h"
#include "engine/searchindexworker.h"
#include "freshdb.h"
#include "trywait.h"
#include "utils.h"

#include <QtTest>

using namespace DbTest;

class TestSearchIndexWorker : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { removeDatabase(); }
    void fillsInSteps();
    void mergesWhatWritersAdd();
};

void TestSearchIndexWorker::fillsInSteps()
{
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    // More messages than two steps hold, as a store from before the index has them.
    const int count = 2 * SearchIndexWorker::kStepRows + 50;
    // One transaction around the loop saves a commit for each message.
    QVERIFY(db->exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < count; ++i) {
        Email email;
        email.setProfileId(1);
        email.setType(Inbox);
        // Every third message, from i = 0, is "wanted". With 250 messages that is i = 0, 3, ...
        // 249, so 84, which the rounded-up division (250 + 2) / 3 also gives.
        email.setSubject(QStringLiteral("subject %1").arg(i % 3 ? "plain" : "wanted"));
        QVERIFY(db->addEmail(&email));
    }
    QVERIFY(db->exec(QStringLiteral("COMMIT")));
    // Takes the messages back out of the index, so the count further down can only come from the
    // worker. That count uses the same docid bound.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM email_search WHERE docid > 0")));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO email_search_scan(id) SELECT id FROM email")));

    SearchIndexWorker worker;
    QSignalSpy finished(&worker, &SearchIndexWorker::finished);
    worker.start();
    // The wait succeeds only on a signal that arrives while it runs the event loop, so the worker
    // must not finish inside start().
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
    // Writers add a segment each and merge only the first level, whose merges add segments to
    // the level above: the worker merges those once it has filled the index, and later ones
    // within its next check.
    auto db = freshDatabase();
    QVERIFY(db->exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
    const QString crowded = QStringLiteral("SELECT count(*) FROM (SELECT level FROM email_search_segdir GROUP BY level "
                                           "HAVING count(*) >= 8)");
    // There is no transaction around this loop, so the stores are not gathered into one write and
    // the segments pile up.
    auto store = [&db](int count) {
        for (int i = 0; i < count; ++i) {
            Email email;
            email.setProfileId(1);
            email.setType(Inbox);
            email.setSubject(QStringLiteral("subject %1").arg(i));
            if (!db->addEmail(&email)) {
                return false;
            }
        }
        return true;
    };
    const int kStores = 70;
    QVERIFY(store(kStores));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 1);
    SearchIndexWorker worker;
    QSignalSpy finished(&worker, &SearchIndexWorker::finished);
    worker.start();
    QVERIFY(finished.wait(kTryWaitMs));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 0);
    QVERIFY(store(kStores));
    QCOMPARE(scalar(db->db(), crowded).toInt(), 1);
    // The worker is not started again: it has to notice the new segments by itself while this
    // macro keeps the event loop running.
    QTRY_COMPARE_WITH_TIMEOUT(scalar(db->db(), crowded).toInt(), 0, 5 * SearchIndexWorker::kUpkeepInterval);
    // Merging must lose no entries: both batches are still found, 140 messages.
    QCOMPARE(db->searchEmailsCount(1, Inbox, escape(QStringLiteral("subject"))), 2 * kStores);
}

QTEST_GUILESS_MAIN(TestSearchIndexWorker)
#include "tst_searchindexworker.moc"
