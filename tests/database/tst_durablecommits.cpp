#include "bulkemails.h"
#include "dbtestutils.h"

#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sqlcipher/sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kMessages = 300;

// The store's own operations, and the protected ones a test reaches.
class Store : public DbTest::TestDbManager
{
public:
    using DbManager::rebuildConversations;
    using DbManager::wholeOrNothing;

    // In the order the store's statements visit them.
    QList<int> ids()
    {
        QList<int> ids = emailIds(1);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// Which part of a write is refused, after SQLite wrote some of the write's pages to the log (the
// connection's cache holds fewer than the write changes).
enum class Part {
    // The conversation lists built anew inside a write, at the last message they take (the
    // oldest: they are built newest first).
    Rebuild,
    // The last step of a write that is all or nothing, outside any transaction.
    WholeStep,
    // The only statement of a write, at its last row.
    Statement,
};

Email laterMessage(int number)
{
    Email email;
    email.setProfileId(1);
    email.setType(Inbox);
    email.setSubject(QStringLiteral("later %1").arg(number));
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.setEmailText(QStringLiteral("text of a later message"));
    email.setMessageId(QStringLiteral("<later%1@example.org>").arg(number));
    email.setSendingDate(QDateTime(QDate(2030, 1, 1), QTime(9, number), Qt::UTC));
    email.setReceivedDate(email.sendingDate());
    return email;
}

// The write, as the store runs it, with its part refused; true when it failed.
bool refusedWrite(Store& db, Part part)
{
    const QList<int> ids = db.ids();
    switch (part) {
    case Part::Rebuild: {
        DbTest::Refusal refusal(
            QStringLiteral("BEFORE INSERT ON conversation_message WHEN new.email_id = %1").arg(ids.first()));
        return refusal.armed() && !db.rebuildConversations(1);
    }
    case Part::WholeStep: {
        DbTest::Refusal refusal(QStringLiteral("BEFORE UPDATE OF is_spam ON email WHEN old.id = %1").arg(ids.last()));
        return refusal.armed() && !db.wholeOrNothing(db.db(), QStringLiteral("refused"), [&] {
            return db.setEmailsReadState(ids.mid(0, ids.size() / 2), false)
                && db.setEmailsSpamState(ids.mid(ids.size() / 3), true);
        });
    }
    case Part::Statement: {
        DbTest::Refusal refusal(QStringLiteral("BEFORE UPDATE ON email WHEN old.id = %1").arg(ids.last()));
        return refusal.armed() && !db.setEmailsReadState(ids, false);
    }
    }
    return false;
}

// The log as a start after a crash reads it: frames up to the first whose salts are not the
// header's. `lastCommit` gets the last frame that ends a transaction and carries the header's
// salts (0 with none), `readable` the frames before the first that does not.
void scanLog(const QByteArray& log, int* lastCommit, int* readable)
{
    *lastCommit = 0;
    *readable = 0;
    if (log.size() < 32) {
        return;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(log.constData());
    const int pageSize = int(qFromBigEndian<quint32>(bytes + 8));
    const QByteArray salts = log.mid(16, 8);
    const int frames = (log.size() - 32) / (pageSize + 24);
    bool broken = false;
    for (int frame = 1; frame <= frames; ++frame) {
        const qsizetype at = 32 + qsizetype(frame - 1) * (pageSize + 24);
        const bool ours = log.mid(at + 8, 8) == salts;
        broken = broken || !ours;
        if (!broken) {
            *readable = frame;
        }
        if (ours && qFromBigEndian<quint32>(bytes + at + 4) != 0) {
            *lastCommit = frame;
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(Part)

class TestDurableCommits : public QObject
{
    Q_OBJECT

private slots:
    void commitsAfterARefusedPartSurviveAKill_data();
    void commitsAfterARefusedPartSurviveAKill();
};

void TestDurableCommits::commitsAfterARefusedPartSurviveAKill_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<int>("cachePages");
    QTest::addColumn<bool>("copied");
    // Caches of a size at which SQLite, as measured, gives the refused part's undo the log's end
    // back below a page it wrote twice.
    const struct
    {
        const char* name;
        Part part;
        int cachePages;
    } parts[] = { { "rebuild", Part::Rebuild, 8 }, { "whole step", Part::WholeStep, 50 },
        { "statement", Part::Statement, 50 } };
    for (const auto& part : parts) {
        QTest::addRow("%s", part.name) << part.part << part.cachePages << false;
        // The log copied into the file before the kill: a start that reads fewer of its frames
        // finds the file newer than its log.
        QTest::addRow("%s, log copied", part.name) << part.part << part.cachePages << true;
    }
}

// A write refused in part after SQLite wrote some of its pages to the log, then two stores whose
// commits returned, then a kill: the next start reads the log to its last commit, finds both
// stores and the rest as it was before the refused write, and the file is whole.
void TestDurableCommits::commitsAfterARefusedPartSurviveAKill()
{
    QFETCH(Part, part);
    QFETCH(int, cachePages);
    QFETCH(bool, copied);
    const QString rowsQuery
        = QStringLiteral("SELECT id, type, is_read, is_spam FROM email WHERE subject NOT LIKE 'later %' ORDER BY id");
    QStringList before;
    {
        DbTest::resetPlainDatabase();
        Store db;
        QVERIFY(db.initDb());
        QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', "
                                       "'one@example.org')")));
        QVERIFY(DbTest::fillEmailsBySql(db, kMessages));
        QVERIFY(db.followConversations());
        before = DbTest::rows(db.db(), rowsQuery);
        QCOMPARE(before.size(), kMessages);
    }

    enum { Refused = 1, NotSpilled, NotStored };
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Killed with its connection open.
        Store db;
        sqlite3* handle = static_cast<sqlite3*>(db.db().driver()->handle().value<void*>());
        int written = 0;
        int highest = 0;
        sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0);
        if (!db.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cachePages)) || !refusedWrite(db, part)) {
            _exit(Refused);
        }
        const int before = written;
        sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0);
        if (written - before <= cachePages) {
            _exit(NotSpilled);
        }
        Email first = laterMessage(1);
        Email second = laterMessage(2);
        if (!db.addEmail(&first) || !db.addEmail(&second)
            || (copied && !db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))) {
            _exit(NotStored);
        }
        ::kill(getpid(), SIGKILL);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) != Refused, "the write was not refused as meant");
    QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) != NotSpilled, "the write wrote no page before its refusal");
    QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) != NotStored, "a store after the refused write failed");
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    int lastCommit = 0;
    int readable = 0;
    scanLog(DbTest::fileBytes(DbTest::databasePath() + QStringLiteral("-wal")), &lastCommit, &readable);
    QVERIFY2(readable >= lastCommit,
        qPrintable(QStringLiteral("frame %1 of the log is unreadable; its last commit is frame %2")
                       .arg(readable + 1)
                       .arg(lastCommit)));
    Store db;
    QCOMPARE(DbTest::rows(db.db(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    QCOMPARE(
        DbTest::rows(db.db(), QStringLiteral("SELECT subject FROM email WHERE subject LIKE 'later %' ORDER BY id")),
        (QStringList { QStringLiteral("later 1"), QStringLiteral("later 2") }));
    QCOMPARE(DbTest::rows(db.db(), rowsQuery), before);
}

QTEST_GUILESS_MAIN(TestDurableCommits)
#include "tst_durablecommits.moc"
