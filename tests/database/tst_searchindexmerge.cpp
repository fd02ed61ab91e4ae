#include "bulkemails.h"
#include "database/searchterms.h"
#include "database/writequeue.h"
#include "emailfixture.h"

#include <QSemaphore>
#include <QSqlDriver>
#include <QThread>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <memory>

using namespace EmailFixture;

namespace {

const QStringList kIndexes { QStringLiteral("email_search"), QStringLiteral("address_search") };

sqlite3* handleOf(DbTest::TestDbManager& db)
{
    return static_cast<sqlite3*>(db.db().driver()->handle().value<void*>());
}

// Interrupts what the connection runs once it has done more work than a step ever should (counted
// in the statements' virtual machine instructions, which other work on the machine does not add
// to), and again until released: a merge that never ends fails the test instead of hanging it.
class Watchdog
{
public:
    // A hundred times what the heaviest test here runs (about 2.4 million instructions).
    static const qint64 kThousands = 250000;

    explicit Watchdog(DbTest::TestDbManager& db)
        : m_handle(handleOf(db))
    {
        sqlite3_progress_handler(m_handle, 1000, &Watchdog::onProgress, this);
    }
    ~Watchdog()
    {
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool fired() const { return m_fired; }

private:
    static int onProgress(void* self)
    {
        auto* watchdog = static_cast<Watchdog*>(self);
        if (++watchdog->m_thousands <= kThousands) {
            return 0;
        }
        watchdog->m_fired = true;
        return 1;
    }

    sqlite3* m_handle;
    qint64 m_thousands = 0;
    bool m_fired = false;
};

// Runs the index's upkeep until nothing is left, as the background worker does.
bool mergeAll(DbTest::TestDbManager& db)
{
    bool ok = false;
    while (!db.mergeSearchIndex(&ok)) {
        if (!ok) {
            return false;
        }
    }
    return ok;
}

bool integrityChecked(Store& store)
{
    for (const QString& index : kIndexes) {
        if (!store.exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index))) {
            return false;
        }
    }
    return true;
}

// A message of one word, without sender or text.
Email oneWord(const QString& word, int profileId = kAccount)
{
    Email email = message(Inbox, word, 0, profileId);
    email.setFromAddress(QString());
    return email;
}

// Each deleting transaction's count of deleted messages, and the rows listed for the index.
struct DeleteSteps
{
    explicit DeleteSteps(DbTest::TestDbManager& db)
        : m_handle(handleOf(db))
    {
        sqlite3_update_hook(m_handle, &DeleteSteps::changed, this);
        sqlite3_commit_hook(m_handle, &DeleteSteps::committed, this);
    }
    ~DeleteSteps()
    {
        sqlite3_update_hook(m_handle, nullptr, nullptr);
        sqlite3_commit_hook(m_handle, nullptr, nullptr);
    }
    static void changed(void* self, int operation, const char*, const char* table, sqlite3_int64)
    {
        if (operation == SQLITE_DELETE && qstrcmp(table, "email") == 0) {
            ++static_cast<DeleteSteps*>(self)->m_pending;
        }
        if (operation == SQLITE_INSERT && QByteArray(table).endsWith("_search_scan")) {
            ++static_cast<DeleteSteps*>(self)->listed;
        }
    }
    static int committed(void* self)
    {
        auto* steps = static_cast<DeleteSteps*>(self);
        if (steps->m_pending > 0) {
            steps->counts << steps->m_pending;
            if (++steps->committedSteps == 1) {
                steps->firstStep.release();
            }
        }
        steps->m_pending = 0;
        return 0;
    }
    QList<int> counts;
    int listed = 0;
    std::atomic<int> committedSteps { 0 };
    QSemaphore firstStep;

private:
    sqlite3* m_handle;
    int m_pending = 0;
};

// Per transaction of the connection: whether it changed messages or their addresses, how many of
// the indexes' segments it took out, and the merge statements it ran on each index; and the
// statements it ran after a commit before it gave its turn to write up (every other writer waits
// for them).
struct SegmentTrace
{
    struct Transaction
    {
        bool messages = false;
        int segmentsOut = 0;
    };

    explicit SegmentTrace(DbTest::TestDbManager& db)
        : m_handle(handleOf(db))
    {
        sqlite3_update_hook(m_handle, &SegmentTrace::changed, this);
        sqlite3_commit_hook(m_handle, &SegmentTrace::committed, this);
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &SegmentTrace::statement, this);
        s_traced = this;
        WriteQueue::setWatcher(&SegmentTrace::turn);
    }
    ~SegmentTrace()
    {
        WriteQueue::setWatcher(nullptr);
        s_traced = nullptr;
        sqlite3_update_hook(m_handle, nullptr, nullptr);
        sqlite3_commit_hook(m_handle, nullptr, nullptr);
        sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }
    static void turn(WriteQueue::Moment moment)
    {
        if (moment != WriteQueue::Moment::Asked && s_traced) {
            s_traced->m_inTurn = moment == WriteQueue::Moment::Taken;
            s_traced->m_committed = false;
        }
    }
    static void changed(void* self, int operation, const char*, const char* table, sqlite3_int64)
    {
        Transaction& now = static_cast<SegmentTrace*>(self)->m_now;
        const QByteArray name(table);
        now.messages = now.messages || name == "email" || name == "address";
        if (operation == SQLITE_DELETE && name.endsWith("_segdir")) {
            ++now.segmentsOut;
        }
    }
    static int committed(void* self)
    {
        auto* trace = static_cast<SegmentTrace*>(self);
        trace->transactions << trace->m_now;
        trace->m_now = Transaction();
        return 0;
    }
    // A statement begins (its end: `ended`; the index's own statements run inside a COMMIT).
    static int statement(unsigned event, void* self, void* prepared, void*)
    {
        auto* trace = static_cast<SegmentTrace*>(self);
        const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(prepared)));
        if (event == SQLITE_TRACE_PROFILE) {
            trace->m_committed = trace->m_inTurn && sql == QLatin1String("COMMIT");
            return 0;
        }
        if (sql.contains(QLatin1String("'merge="))) {
            trace->merged << sql.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), -1);
        }
        if (trace->m_committed) {
            ++trace->afterCommitInTurn;
        }
        return 0;
    }

    QList<Transaction> transactions;
    QStringList merged;
    int afterCommitInTurn = 0;

private:
    static inline SegmentTrace* s_traced = nullptr;
    sqlite3* m_handle;
    Transaction m_now;
    bool m_inTurn = false;
    bool m_committed = false;
};

// A removal's parts, to leave one cut off as a kill would.
class Remover : public DbTest::TestDbManager
{
public:
    using DbManager::noteRemoval;
    using DbManager::removeMessageStep;
    using DbManager::setSearchIndexAsideFor;
};

} // namespace

class TestSearchIndexMerge : public QObject
{
    Q_OBJECT

private slots:
    void fileMergeSettingStaysOff();
    void writesNeverMergeALevelWhole_data();
    void writesNeverMergeALevelWhole();
    void firstLevelMergedOnlyWithAnchor();
    void eightDocumentsMerge();
    void massRemovalMerges();
    void removalInSteps();
    void writersGetInBetweenSteps();
    void largeRemovalBuildsIndexAnew();
    void cutOffRemovalFoundAfterRestart_data();
    void cutOffRemovalFoundAfterRestart();
    void accountRemovalLeavesNoText();
    void indexWithoutAnchorBuiltAnew();
    void fillNeverMergesALevelWhole();
};

void TestSearchIndexMerge::fileMergeSettingStaysOff()
{
    // The file's own merge setting is off, in a new file and, once opened again, in one that had
    // it on: SQLite's merge after each write would run inside the write. The writers keep the
    // first level small after their commits, the upkeep merges the rest.
    Store store;
    const QString setting = QStringLiteral("SELECT count(*) FROM %1_stat WHERE id = 2 AND value <> 0");
    for (const QString& index : kIndexes) {
        QCOMPARE(store.scalar(setting.arg(index)).toInt(), 0);
        QVERIFY(store.exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('automerge=8')").arg(index)));
    }
    QVERIFY(store.db.initDb());
    for (const QString& index : kIndexes) {
        QCOMPARE(store.scalar(setting.arg(index)).toInt(), 0);
    }
    const QString level0 = QStringLiteral("SELECT count(*) FROM email_search_segdir WHERE level = 0");
    const int before = store.scalar(level0).toInt();
    for (int i = 0; i < 12; ++i) {
        QVERIFY(store.add(oneWord(QStringLiteral("word%1").arg(i))) > 0);
    }
    QVERIFY(before + 12 >= 8);
    QVERIFY(store.scalar(level0).toInt() < 8);
    QVERIFY(mergeAll(store.db));
    QVERIFY(store.scalar(level0).toInt() < 8);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("word1"))), 3);
}

void TestSearchIndexMerge::writesNeverMergeALevelWhole_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("writes");

    // As the receiver stores a message: with its addresses, one transaction each.
    QTest::newRow("received") << QStringLiteral("received") << 100;
    // Each its own write: a saved draft, the same message saved again, one removed for good.
    QTest::newRow("stored") << QStringLiteral("stored") << 100;
    QTest::newRow("edited") << QStringLiteral("edited") << 100;
    QTest::newRow("removed") << QStringLiteral("removed") << 100;
    // Far more than the upkeep would merge meanwhile (it does not run here): the level above the
    // first would hold more than 128 segments, which the bundled SQLite cannot merge.
    QTest::newRow("received, the upkeep left behind") << QStringLiteral("received") << 1200;
}

void TestSearchIndexMerge::writesNeverMergeALevelWhole()
{
    // FTS4 merges a whole level inside the write that adds its 16th segment. A burst of writes
    // that fills the first level several times over never has one of them take a segment out:
    // the first level is merged after the write's commit, in a transaction that changes no
    // message, and never holds 16 segments; no level ever holds 128, and the upkeep merges on.
    // A writer looks at the levels and merges them only once it has given its turn up: nothing
    // of it holds the others back between its commit and theirs.
    QFETCH(QString, write);
    QFETCH(int, writes);
    Store store;
    QList<int> earlier;
    QVERIFY(store.exec(QStringLiteral("BEGIN")));
    for (int i = 0; write != QLatin1String("received") && write != QLatin1String("stored") && i < writes; ++i) {
        earlier << store.add(message(Drafts, QStringLiteral("draft %1").arg(i)));
    }
    QVERIFY(store.exec(QStringLiteral("COMMIT")));
    Watchdog watchdog(store.db);
    SegmentTrace trace(store.db);
    int most = 0;
    for (int i = 0; i < writes; ++i) {
        const QString subject = QStringLiteral("burst%1 message").arg(i);
        if (write == QLatin1String("received")) {
            Email email = message(Inbox, subject);
            QVERIFY(store.db.beginTransaction(DbManager::Follow::Inline));
            QVERIFY(store.db.addEmail(&email));
            QVERIFY(store.db.addAddresses(
                { Address(email.id(), QStringLiteral("to%1@example.org").arg(i), QString(), Address::To),
                    Address(email.id(), QStringLiteral("cc%1@example.org").arg(i), QString(), Address::Cc) }));
            QVERIFY(store.db.commitTransaction());
        } else if (write == QLatin1String("stored")) {
            QVERIFY(store.add(message(Drafts, subject)) > 0);
        } else if (write == QLatin1String("edited")) {
            Email email = message(Drafts, subject);
            email.setId(earlier.at(i));
            QVERIFY(store.db.editEmail(email));
        } else {
            QVERIFY(store.db.removeEmailById(earlier.at(i)));
        }
        for (const QString& index : kIndexes) {
            QVERIFY2(
                store.scalar(QStringLiteral("SELECT count(*) FROM %1_segdir WHERE level = 0").arg(index)).toInt() < 16,
                qPrintable(index));
            most = qMax(most,
                store.scalar(QStringLiteral("SELECT max(n) FROM (SELECT count(*) AS n FROM %1_segdir GROUP BY level)")
                                 .arg(index))
                    .toInt());
        }
    }
    QVERIFY2(most < 128, qPrintable(QString::number(most)));
    QVERIFY(!watchdog.fired());
    QCOMPARE(trace.afterCommitInTurn, 0);
    int stored = 0;
    int merges = 0;
    for (const SegmentTrace::Transaction& transaction : qAsConst(trace.transactions)) {
        if (transaction.messages) {
            ++stored;
            QCOMPARE(transaction.segmentsOut, 0);
        } else {
            merges += transaction.segmentsOut > 0 ? 1 : 0;
        }
    }
    QCOMPARE(stored, writes);
    QVERIFY(merges >= writes / 16);
    QVERIFY(mergeAll(store.db));
    // Every write is found as it was written.
    const bool received = write == QLatin1String("received");
    const bool removed = write == QLatin1String("removed");
    QCOMPARE(store.db.searchEmailsCount(kAccount, received ? Inbox : Drafts,
                 escape(removed ? QStringLiteral("draft") : QStringLiteral("burst"))),
        removed ? 0 : writes);
    if (received) {
        QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("cc7@"))), 1);
    }
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::firstLevelMergedOnlyWithAnchor()
{
    // An index that lost its anchor (another tool emptied it) is not merged by the writers,
    // whose merge could then never end; the other index still is.
    Store store;
    QVERIFY(store.exec(QStringLiteral("DELETE FROM email_search WHERE docid < 0")));
    Watchdog watchdog(store.db);
    SegmentTrace trace(store.db);
    for (int i = 0; i < 20; ++i) {
        Email email = message(Inbox, QStringLiteral("plain %1").arg(i));
        QVERIFY(store.db.beginTransaction(DbManager::Follow::Inline));
        QVERIFY(store.db.addEmail(&email));
        QVERIFY(store.db.addAddresses(
            { Address(email.id(), QStringLiteral("to%1@example.org").arg(i), QString(), Address::To) }));
        QVERIFY(store.db.commitTransaction());
    }
    QVERIFY(!watchdog.fired());
    QVERIFY(!trace.merged.contains(QStringLiteral("email_search")));
    QVERIFY(trace.merged.contains(QStringLiteral("address_search")));
}

void TestSearchIndexMerge::eightDocumentsMerge()
{
    // Four one-word documents stored one statement each and removed one statement each: their
    // segments cancel out entirely, which the bundled SQLite's incremental merge never got past.
    Store store;
    Watchdog watchdog(store.db);
    QList<int> ids;
    for (const char* word : { "alpha", "bravo", "charlie", "delta" }) {
        ids << store.add(oneWord(QString::fromLatin1(word)));
        QVERIFY(ids.last() > 0);
    }
    for (int id : ids) {
        QVERIFY(store.db.removeEmailById(id));
    }
    QVERIFY(mergeAll(store.db));
    // The merge as the shell would ask for it.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO email_search(email_search) VALUES ('merge=10,8')")));
    QVERIFY(!watchdog.fired());
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), 0);
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::massRemovalMerges()
{
    // Seven stores of a hundred messages each, then all of them removed at once, with their
    // addresses: the segments of each index cancel out entirely. Texts of many terms make the
    // removal write enough for SQLite's automatic merge to start inside it, where the one that
    // looped did.
    Store store;
    Watchdog watchdog(store.db);
    QList<Email> all;
    for (int batch = 0; batch < 7; ++batch) {
        QVERIFY(store.exec(QStringLiteral("BEGIN")));
        for (int i = 0; i < 100; ++i) {
            Email email = message(Inbox, QStringLiteral("report %1 of batch %2").arg(i).arg(batch));
            QStringList words;
            for (int w = 0; w < 20; ++w) {
                words << QStringLiteral("term%1x%2x%3").arg(batch).arg(i).arg(w);
            }
            email.setEmailText(words.join(QLatin1Char(' ')));
            email.setId(store.add(email));
            QVERIFY(email.id() > 0);
            QVERIFY(store.db.addAddresses(
                { Address(email.id(), QStringLiteral("desk%1@reporting.example").arg(i), QString(), Address::To) }));
            all << email;
        }
        QVERIFY(store.exec(QStringLiteral("COMMIT")));
    }
    QVERIFY(store.db.removeEmails(all));
    QVERIFY(mergeAll(store.db));
    QVERIFY(store.exec(QStringLiteral("INSERT INTO email_search(email_search) VALUES ('merge=10,2')")));
    QVERIFY(store.exec(QStringLiteral("INSERT INTO address_search(address_search) VALUES ('merge=10,2')")));
    QVERIFY(!watchdog.fired());
    for (const QString& index : kIndexes) {
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid > 0").arg(index)).toInt(), 0);
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_old").arg(index)).toInt(), 0);
    }
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("report"))), 0);
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::removalInSteps()
{
    // A removal deletes in transactions of its own, each of a bounded part: a few hundred small
    // messages take several, and large ones go a few at a time.
    Store store;
    QList<Email> small;
    QList<Email> large;
    QVERIFY(store.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < 5 * DbManager::kRemoveStepRows / 2; ++i) {
        Email email = message(Inbox, QStringLiteral("small %1").arg(i));
        email.setId(store.add(email));
        small << email;
    }
    for (int i = 0; i < 6; ++i) {
        Email email = message(Inbox, QStringLiteral("large %1").arg(i));
        email.setEmailHtml(QString(static_cast<int>(DbManager::kRemoveStepUnits / 3), QLatin1Char('x')));
        email.setId(store.add(email));
        large << email;
    }
    QVERIFY(store.exec(QStringLiteral("COMMIT")));
    {
        DeleteSteps steps(store.db);
        QVERIFY(store.db.removeEmails(small));
        QCOMPARE(steps.counts,
            QList<int>({ DbManager::kRemoveStepRows, DbManager::kRemoveStepRows, DbManager::kRemoveStepRows / 2 }));
    }
    {
        DeleteSteps steps(store.db);
        QVERIFY(store.db.removeEmails(large));
        QCOMPARE(steps.counts, QList<int>({ 2, 2, 2 }));
    }
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 1")).toInt(), 0);
    // Inside a transaction of the caller, one part: all of it.
    const int first = store.add(message(Inbox, QStringLiteral("one")));
    const int second = store.add(message(Inbox, QStringLiteral("two")));
    QVERIFY(store.db.beginTransaction());
    Email one;
    one.setId(first);
    Email two;
    two.setId(second);
    QVERIFY(store.db.removeEmails({ one, two }));
    store.db.rollbackTransaction();
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 1")).toInt(), 2);
}

void TestSearchIndexMerge::writersGetInBetweenSteps()
{
    // A store issued while a removal runs is in before the removal's last step, not after all of
    // them: the removal leaves the file to others between its steps. The writer's connection is
    // open before the removal starts, and the removal has steps enough (below the size that sets
    // the index aside) that a busy machine's wake-up of the writer still falls inside it.
    const int kSteps = 18;
    Store store;
    QList<Email> removed;
    QVERIFY(store.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < kSteps * DbManager::kRemoveStepRows; ++i) {
        Email email = message(Inbox, QStringLiteral("removed %1").arg(i));
        email.setId(store.add(email));
        removed << email;
    }
    QVERIFY(store.exec(QStringLiteral("COMMIT")));
    DeleteSteps steps(store.db);
    std::atomic<int> stepsBefore { -1 };
    QSemaphore ready;
    std::unique_ptr<QThread> writer(QThread::create([&steps, &stepsBefore, &ready] {
        DbTest::TestDbManager own;
        Email email = message(Inbox, QStringLiteral("stored meanwhile"));
        ready.release();
        if (!steps.firstStep.tryAcquire(1, 60000)) {
            return;
        }
        if (own.addEmail(&email)) {
            stepsBefore = steps.committedSteps.load();
        }
    }));
    writer->start();
    QVERIFY(ready.tryAcquire(1, 60000));
    QVERIFY(store.db.removeEmails(removed));
    QVERIFY(writer->wait(60000));
    QCOMPARE(steps.counts.size(), kSteps);
    QVERIFY2(stepsBefore > 0 && stepsBefore < kSteps, qPrintable(QString::number(stepsBefore)));
}

void TestSearchIndexMerge::largeRemovalBuildsIndexAnew()
{
    // Removing most of the index's messages sets it aside and builds it anew for the rest: the
    // steps write nothing to it, the old one is taken apart, and searches find what stays, read
    // by themselves until the upkeep has added it.
    Store store;
    const int count = DbManager::kRebuildMinimum + DbManager::kRebuildMinimum / 5;
    QVERIFY(DbTest::fillEmailsBySql(store.db, count));
    QVERIFY(DbTest::completeSearchIndex(store.db, 1000));
    const int other = store.add(message(Inbox, QStringLiteral("lorem elsewhere"), 0, kOtherAccount));
    QList<Email> removed;
    for (const QString& id : DbTest::rows(store.db.db(),
             QStringLiteral("SELECT id FROM email WHERE profile_id = 1 ORDER BY id LIMIT %1")
                 .arg(DbManager::kRebuildMinimum))) {
        Email email;
        email.setId(id.toInt());
        removed << email;
    }
    const QString word = escape(QStringLiteral("lorem"));
    const QString staying = QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 1 AND type = 0 AND "
                                           "custom_folder_id IS NULL AND is_deleted = 0 AND is_spam = 0");
    Watchdog watchdog(store.db);
    {
        // Nothing is listed inside the removal's transactions.
        DeleteSteps steps(store.db);
        QVERIFY(store.db.removeEmails(removed));
        QCOMPARE(steps.listed, 0);
    }
    for (const QString& index : kIndexes) {
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid > 0").arg(index)).toInt(), 0);
    }
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, word), store.scalar(staying).toInt());
    QCOMPARE(store.db.searchEmailsCount(kOtherAccount, Inbox, word), 1);
    {
        // The upkeep lists what stays, once, and only that.
        DeleteSteps steps(store.db);
        QVERIFY(DbTest::completeSearchIndex(store.db, 1000));
        QCOMPARE(steps.listed,
            store.scalar(QStringLiteral("SELECT (SELECT count(*) FROM email) + (SELECT count(*) FROM address)"))
                .toInt());
    }
    QVERIFY(!watchdog.fired());
    QCOMPARE(store
                 .scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '%\\_retired%' ESCAPE "
                                        "'\\'"))
                 .toInt(),
        0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(),
        count - DbManager::kRebuildMinimum + 1);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, word), store.scalar(staying).toInt());
    QCOMPARE(idList(store.db.searchEmails(kOtherAccount, Inbox, word, 0, Qt::AscendingOrder, 1)), QList<int> { other });
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::cutOffRemovalFoundAfterRestart_data()
{
    QTest::addColumn<bool>("setAside"); // else cut off after its note, before the index was set aside
    QTest::addColumn<int>("steps"); // of the removal done before it was cut off
    QTest::addColumn<int>("upkeep"); // steps of the upkeep run meanwhile

    QTest::newRow("noted only") << false << 0 << 0;
    QTest::newRow("set aside") << true << 0 << 0;
    QTest::newRow("some removed, the rest partly listed") << true << 3 << 2;
}

void TestSearchIndexMerge::cutOffRemovalFoundAfterRestart()
{
    // A large removal cut off without its end, as a kill leaves it: searches find every message
    // still there before and after the file is opened again, and the upkeep indexes exactly them.
    QFETCH(bool, setAside);
    QFETCH(int, steps);
    QFETCH(int, upkeep);
    Store store;
    const int count = DbManager::kRebuildMinimum + DbManager::kRebuildMinimum / 5;
    QVERIFY(DbTest::fillEmailsBySql(store.db, count));
    QVERIFY(DbTest::completeSearchIndex(store.db, 1000));
    QList<int> removing;
    for (const QString& id : DbTest::rows(store.db.db(),
             QStringLiteral("SELECT id FROM email ORDER BY id LIMIT %1").arg(DbManager::kRebuildMinimum))) {
        removing << id.toInt();
    }
    const QString word = escape(QStringLiteral("lorem"));
    const QString address = escape(QStringLiteral("person1"));
    const QString there = QStringLiteral("SELECT count(*) FROM email WHERE type = 0 AND custom_folder_id IS NULL AND "
                                         "is_deleted = 0 AND is_spam = 0");
    const QString addressed = there
        + QStringLiteral(" AND id IN (SELECT email_id FROM address WHERE address LIKE "
                         "'person1%' AND type <> %1)")
              .arg(int(Address::Bcc));
    auto found = [&] {
        return QList<int> { store.db.searchEmailsCount(kAccount, Inbox, word),
            store.db.searchEmailsCount(kAccount, Inbox, address) };
    };
    auto expected = [&] { return QList<int> { store.scalar(there).toInt(), store.scalar(addressed).toInt() }; };
    QVERIFY(expected().at(1) > 0);
    Watchdog watchdog(store.db);
    {
        Remover cutOff;
        bool aside = false;
        QVERIFY(setAside ? cutOff.setSearchIndexAsideFor(removing, &aside)
                         : cutOff.noteRemoval(removing, QStringLiteral("test")));
        QCOMPARE(aside, setAside);
        for (int step = 0; step < steps; ++step) {
            QVERIFY(cutOff.removeMessageStep(removing.mid(step * 50, 50), QStringLiteral("test")));
        }
        for (int step = 0; step < upkeep; ++step) {
            bool ok = false;
            QVERIFY(!store.db.fillSearchIndex(1000, &ok));
            QVERIFY(ok);
        }
        QCOMPARE(found(), expected());
    }
    QVERIFY(store.db.initDb());
    QCOMPARE(found(), expected());
    QVERIFY(DbTest::completeSearchIndex(store.db, 1000));
    QVERIFY(!watchdog.fired());
    QCOMPARE(found(), expected());
    QCOMPARE(store
                 .scalar(QStringLiteral("SELECT (SELECT count(*) FROM search_removal) + (SELECT count(*) FROM "
                                        "search_listing)"))
                 .toInt(),
        0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(),
        count - steps * 50);
    for (const QString& index : kIndexes) {
        QCOMPARE(store
                     .scalar(QStringLiteral("SELECT count(*) FROM %1_scan WHERE id IN (SELECT docid FROM %1_docsize)")
                                 .arg(index))
                     .toInt(),
            0);
    }
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::accountRemovalLeavesNoText()
{
    // An account's messages, their addresses and what the index kept of texts changed while
    // indexed go with the account, as Manager::removeProfile removes it: nothing of them is left
    // in any table of the file, as the sqlcipher shell reads it.
    const QString marker = QStringLiteral("zqxjvkwy");
    Store store;
    Watchdog watchdog(store.db);
    for (int i = 0; i < 30; ++i) {
        Email email = message(Inbox, QStringLiteral("%1 subject %2").arg(marker).arg(i));
        email.setFromAddress(QStringLiteral("%1@sender.example").arg(marker));
        email.setEmailText(QStringLiteral("text of %1").arg(marker));
        const int id = store.add(email);
        QVERIFY(
            store.db.addAddresses({ Address(id, QStringLiteral("%1@to.example").arg(marker), QString(), Address::To),
                Address(id, QStringLiteral("%1@cc.example").arg(marker), QString(), Address::Cc) }));
    }
    const int kept = store.add(message(Inbox, QStringLiteral("another account's message"), 0, kOtherAccount));
    QVERIFY(kept > 0);
    // Texts changed by another tool: the index keeps the old ones until it has taken their
    // entries out.
    QVERIFY(store.exec(QStringLiteral("UPDATE email SET subject = 'changed' WHERE id IN (1, 2)")));
    QVERIFY(store.exec(QStringLiteral("UPDATE address SET address = 'changed@x.example' WHERE id IN (1, 2)")));
    QVERIFY(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_old")).toInt() > 0);

    QVERIFY(store.db.removeEmailByProfileId(kAccount));
    QVERIFY(store.db.removeProfileById(kAccount));
    QVERIFY(mergeAll(store.db));
    QVERIFY(!watchdog.fired());
    for (const QString& index : kIndexes) {
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_old").arg(index)).toInt(), 0);
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid > 0").arg(index)).toInt(),
            index == kIndexes.first() ? 1 : 0);
    }
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM address")).toInt(), 0);
    QVERIFY(integrityChecked(store));

    // The whole file: no row holds the texts, and neither index finds a term of them.
    const QStringList dump = DbTest::runCli(DbTest::databasePath(), QString(), QStringLiteral(".dump"));
    QVERIFY(dump.size() > 100);
    QVERIFY(dump.filter(QStringLiteral("CREATE TABLE")).size() > 20);
    QCOMPARE(dump.filter(marker, Qt::CaseInsensitive), QStringList());
    QStringList matches;
    for (const QString& index : kIndexes) {
        matches << QStringLiteral("SELECT '%1', count(*) FROM %1 WHERE %1 MATCH '%2*';").arg(index, marker.left(5));
    }
    QCOMPARE(DbTest::runCli(DbTest::databasePath(), QString(), matches.join(QLatin1Char('\n'))),
        QStringList({ QStringLiteral("email_search|0"), QStringLiteral("address_search|0") }));
}

void TestSearchIndexMerge::indexWithoutAnchorBuiltAnew()
{
    // An index without its anchor (an earlier build's, or one another tool emptied) is set aside
    // when the file is opened and built anew (this small one at once), and the upkeep takes the
    // old one apart.
    Store store;
    for (int i = 0; i < 20; ++i) {
        Email email = message(Inbox, QStringLiteral("report %1").arg(i));
        const int id = store.add(email);
        QVERIFY(
            store.db.addAddresses({ Address(id, QStringLiteral("desk@reporting.example"), QString(), Address::To) }));
    }
    for (const QString& index : kIndexes) {
        QVERIFY(store.exec(QStringLiteral("DELETE FROM %1 WHERE docid < 0").arg(index)));
    }
    QVERIFY(store.db.initDb());
    const QString retired
        = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '%\\_retired%' ESCAPE '\\'");
    QVERIFY(store.scalar(retired).toInt() > 0);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("report"))), 20);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("desk@report"))), 20);
    Watchdog watchdog(store.db);
    QVERIFY(mergeAll(store.db));
    QVERIFY(!watchdog.fired());
    QCOMPARE(store.scalar(retired).toInt(), 0);
    for (const QString& index : kIndexes) {
        QCOMPARE(
            store.scalar(QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid = -1").arg(index)).toInt(), 1);
    }
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), 20);
    QVERIFY(integrityChecked(store));
}

void TestSearchIndexMerge::fillNeverMergesALevelWhole()
{
    // The upkeep fills the index a unit of rows after another, the highest ids first, so each unit
    // makes FTS4 write out what it holds: a segment of the first level. However long its step may
    // take, a step ends before the first level fills up (the upkeep merges it in between), or the
    // write of its 16th segment would merge the level whole, and the full ones above it, inside
    // the step: at 100,000 messages, seconds of holding the file.
    Store store;
    QVERIFY(store.exec(QStringLiteral("BEGIN")));
    const int kMessages = 400;
    for (int i = 0; i < kMessages; ++i) {
        QVERIFY(store.add(message(Inbox, QStringLiteral("filled %1").arg(i))) > 0);
    }
    QVERIFY(store.exec(QStringLiteral("COMMIT")));
    QVERIFY(store.exec(QStringLiteral("DELETE FROM email_search WHERE docid > 0")));
    QVERIFY(store.exec(QStringLiteral("INSERT INTO email_search_scan(id) SELECT id FROM email")));
    Watchdog watchdog(store.db);
    SegmentTrace trace(store.db);
    const int kRows = 10;
    bool ok = false;
    int steps = 0;
    for (bool complete = false; !complete; ++steps) {
        QVERIFY2(steps <= kMessages / kRows, "the fill does not end");
        const int before = trace.transactions.size();
        complete = store.db.fillSearchIndex(kRows, 3600 * 1000, &ok);
        QVERIFY(ok);
        QVERIFY(trace.transactions.size() > before);
        QCOMPARE(trace.transactions.at(before).segmentsOut, 0);
        bool merged = false;
        store.db.mergeFirstLevelAsked(&merged);
        QVERIFY(merged);
    }
    QVERIFY(steps > 1);
    QVERIFY(!watchdog.fired());
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, escape(QStringLiteral("filled"))), kMessages);
    QVERIFY(integrityChecked(store));
}

QTEST_MAIN(TestSearchIndexMerge)
#include "tst_searchindexmerge.moc"
