#include "engine/migrationthread.h"
#include "engine/migrationworker.h"
#include "migrationfixture.h"
#include "threadexitwatch.h"
#include "trywait.h"

using namespace MigrationTest;

class TestMigration : public QObject, protected MigrationFixture
{
    Q_OBJECT

private slots:
    void init() { clear(); }
    void noDatabase();
    void nothingToMigrate();
    void migratesEverything();
    void completesAfterKill_data();
    void completesAfterKill();
    void threadLeavesNoOpenSslStateToItsExit();
};

void TestMigration::noDatabase()
{
    saveNewPassword();
    const Run run = runMigration();
    QCOMPARE(run.out, QStringList { QStringLiteral("finished") });
    QVERIFY(!QFile::exists(databasePath()));
}

void TestMigration::nothingToMigrate()
{
    setPasswords(QByteArray(), kNew);
    {
        TestDbManager db;
        QVERIFY(db.initDb());
        // Written by a statement of its own (an older release, the shell): the conversation lists
        // have not followed it yet.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO email(profile_id, type, hdr_message_id) VALUES (%1, 0, '<1@x>')")
                            .arg(addAccount(db, QStringLiteral("a@other.example")))));
    }
    const QString file = newAttachmentPath();
    QVERIFY(writeEncrypted(file, "kept", kOld));
    const QByteArray bytes = readFile(file);
    saveNewPassword();
    const Run run = runMigration();
    QCOMPARE(run.out, QStringList { QStringLiteral("finished") });
    QCOMPARE(readFile(file), bytes);
    // The start followed it off the window's thread.
    QCOMPARE(
        runCli(databasePath(), QString::fromUtf8(kNew), QStringLiteral("SELECT count(*) FROM conversation_pending;")),
        QStringList { QStringLiteral("0") });
}

void TestMigration::migratesEverything()
{
    buildFixture(false);
    saveNewPassword();
    const Run run = runMigration();
    QCOMPARE(run.out, (QStringList { "migrationStarted", "migrationFinished", "finished" }));
    verifyMigrated();
    QCOMPARE(run.err.count(QStringLiteral("refused a path outside")), 2);
}

void TestMigration::completesAfterKill_data()
{
    QTest::addColumn<bool>("rekeyed");
    QTest::addColumn<QStringList>("kills");

    // Each run is killed at the step named, counted within that run; the run
    // after the last kill completes. Five stored files are re-encrypted (the
    // plain one cannot be read under the old password), then four account files.
    QTest::newRow("database, stored files, marks") << false
                                                   << QStringList { "database re-keyed#1", "copying#1",
                                                          "re-encrypted copy in place#2", "files re-encrypted#1" };
    QTest::newRow("stored and account files, swap")
        << true
        << QStringList { "re-encrypted copy written#3", "re-encrypted copy written#4",
               "moved into the new files folder#1", "files folders exchanged#1" };
}

void TestMigration::completesAfterKill()
{
    QFETCH(bool, rekeyed);
    QFETCH(QStringList, kills);
    buildFixture(rekeyed);
    saveNewPassword();
    for (const QString& kill : qAsConst(kills)) {
        const Run run = runMigration(kill);
        QVERIFY2(run.crashed, qPrintable(run.out.join('\n') + run.err));
        QCOMPARE(run.out.last(), QStringLiteral("killed at ") + kill);
    }
    const Run run = runMigration();
    QVERIFY2(!run.crashed, qPrintable(run.err));
    QCOMPARE(run.out.last(), QStringLiteral("finished"));
    verifyMigrated();
}

void TestMigration::threadLeavesNoOpenSslStateToItsExit()
{
    // The thread's exit handlers run after wait() has returned: when a quit during the migration
    // ends the process right then, they would free the thread's OpenSSL state while OpenSSL's own
    // clean-up at exit frees it too. So it goes with the run.
    setPasswords(QByteArray(), kNew);
    {
        TestDbManager db;
        QVERIFY(db.initDb());
    }
    MigrationWorker::setProbe([](const QString&) {
        ThreadExit::watchCurrentThread();
        return false;
    });
    MigrationThread thread;
    thread.start();
    const bool ended = thread.wait(kTryWaitMs);
    MigrationWorker::setProbe({});
    QVERIFY(ended);
    QVERIFY(ThreadExit::exited.tryAcquire(1, kTryWaitMs));
    QCOMPARE(ThreadExit::errorAtExit.load(), 0ul);
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
