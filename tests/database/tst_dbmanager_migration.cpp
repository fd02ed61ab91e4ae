/*
 * Checks how DbManager carries a database over from the previous password to the current one by
 * copying it, and what is left on disk when the copy cannot be finished. The re-key tests build a
 * file under one password, change the pair with setPasswords() and call migrate(), then judge the
 * result through a separate Connection, the command-line shell or the raw bytes. The database
 * path, the temp.dat beside it and the password pair are shared by the tests. Connections are
 * therefore kept in short scopes: one still open on the file makes migrate() refuse it.
 */
#include "database/dbmanager.h"
#include "database/emailenums.h"
#include "dbtestutils.h"
#include "logcapture.h"

#include <QtTest>

using namespace DbTest;

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot named without it. Helpers belong in the plain private section,
// since a slot without parameters would be run as a test.
class TestDbMigration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDatabaseNoMigration();
    void nothingToRekeyIsNoError_data();
    void nothingToRekeyIsNoError();
    void rekeysEveryRow();
    void failureLeavesDatabaseUntouched();
    void failedUpdateStopsRekey();
    void rekeyLeavesFileInUseAlone();
    void rekeyAfterTheOldFileCatchesUp_data();
    void rekeyAfterTheOldFileCatchesUp();
    void rekeyRefusedWhenAnotherWritesDuringTheCopy();
    void completedCopyIsRecovered();
    void incompleteCopyIsNotPromoted_data();
    void incompleteCopyIsNotPromoted();
    void filesForMigration();

private:
    // A database under `key` with `rows` import servers; the last ten are
    // removed again, so the highest id ever used is above the highest id left.
    void createDatabase(const QByteArray& key, int rows)
    {
        // There is no previous password here, so the file is created directly under the key.
        // Callers set the pair they want to test afterwards.
        setPasswords(QByteArray(), key);
        TestDbManager db;
        db.initDb();
        // One transaction around the inserts saves a commit for each row, of which the largest
        // caller adds 2,495.
        QVERIFY(db.db().transaction());
        // A new database already holds five import servers, so adding rows - 5 brings the highest
        // id to rows. With rows = 20, 15 are added, ids 11 to 20 are then deleted and 10 servers
        // remain; with rows = 10 the table ends up empty.
        for (int i = 0; i < rows - 5; ++i) {
            QVERIFY(db.addImportServer(QStringLiteral("host%1.example").arg(i)));
        }
        QVERIFY(db.exec(QStringLiteral("DELETE FROM import_servers WHERE id > %1").arg(rows - 10)));
        QVERIFY(db.db().commit());
        // The mark is cleared so that a later 1 can only come from the test itself. It does not
        // decide alone whether a re-key is due: nothingToRekeyIsNoError() expects none for a file
        // with this mark at 0 that opens under its current password.
        QVERIFY(db.setDbMigrated(0));
    }
};

// Runs before each test and before each data row, so no row sees the file of the one before. The
// passwords are left as they were; a test sets its own pair before it opens anything.
void TestDbMigration::init()
{
    removeDatabase();
}

void TestDbMigration::noDatabaseNoMigration()
{
    setPasswords("old", "new");
    QVERIFY(!DbManager::isMigrationOccured());
    // Asking for the state must not create the file as a side effect, as opening an SQLite
    // database for writing would.
    QVERIFY(!QFile::exists(databasePath()));
}

void TestDbMigration::nothingToRekeyIsNoError_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::newRow("application password, none before") << QByteArray() << QByteArray("pw");
    QTest::newRow("after a change was carried out") << QByteArray("old") << QByteArray("new");
}

// A start without a password change to carry out reads the file under its current password
// only: that the previous one opens nothing is the usual case, not an error.
void TestDbMigration::nothingToRekeyIsNoError()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    // The file is written under the current password in both rows, so the previous one, where
    // there is one, fits nothing on disk.
    createDatabase(current, 10);
    setPasswords(previous, current);
    LogCapture log;
    QVERIFY(DbManager::isMigrationOccured());
    // The comparison with an empty list, rather than a plain check, prints the offending log lines
    // when it fails.
    QCOMPARE(log.linesWithAny({ QStringLiteral("ERROR"), QStringLiteral("Cannot open database") }), QStringList());
}

void TestDbMigration::rekeysEveryRow()
{
    createDatabase("old", 2500);
    {
        // Values kept as stored (an older date form, an empty BLOB), an index,
        // a trigger that must not fire on the copied rows, and a message in the search index.
        Connection old(databasePath(), QStringLiteral("old"));
        // Of the 1,100 conversation messages, each whose number divides by 3 refers to the one
        // before it: message 3 names '<2@x>', message 6 names '<5@x>'. That gives 366 pairs, with
        // the remaining 368 messages alone, and i % 4 spreads them over types 0 to 3.
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@x.org')"),
                     QStringLiteral("INSERT INTO email(profile_id, subject, type) VALUES (1, 'searched words', 1)"),
                     QStringLiteral("INSERT INTO uuid(profile_id, uuid, download_date, mime_file) VALUES (1, 'u', "
                                    "'2019-12-31 23:05:06', X'')"),
                     QStringLiteral("CREATE INDEX import_host ON import_servers(host)"),
                     QStringLiteral("CREATE TRIGGER count_hosts AFTER INSERT ON import_servers WHEN NEW.host LIKE "
                                    "'host%' BEGIN UPDATE app_settings SET check_inbox_time = check_inbox_time + 1; "
                                    "END"),
                     // Conversations, kept in tables without rowid, with more rows than one part of the copy.
                     QStringLiteral("INSERT INTO email(profile_id, subject, type, sending_date, hdr_message_id, "
                                    "hdr_references) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                    "WHERE i < 1100) SELECT 1, 'thread', i % 4, '2024-01-01T00:00:00.000Z', '<' || i "
                                    "|| '@x>', CASE WHEN i % 3 = 0 THEN '<' || (i - 1) || '@x>' END FROM n") }),
            QString());
    }
    {
        // Stored in plain SQL, the message joins the index in the background worker's step and
        // the conversations their lists.
        TestDbManager db;
        // fillSearchIndex() returns true once nothing is left to index, so the loop runs step by
        // step until then. The check inside ends the test on an error, which would otherwise keep
        // the loop going for ever.
        for (bool ok = false; !db.fillSearchIndex(100, &ok);) {
            QVERIFY(ok);
        }
        QVERIFY(db.followConversations());
    }
    // The dump is taken only after the index and the conversation lists have caught up. Taken
    // earlier, it would differ from the copy by rows that the catching up adds.
    const QStringList before = runCli(databasePath(), QStringLiteral("old"), QStringLiteral(".dump"));
    QVERIFY(before.size() > 2500);
    // The list indexes come with the copy, and those of the conversation lists and the update steps.
    QCOMPARE(before.filter(QStringLiteral("_idx] ON [")).size(), 31);
    QVERIFY(before.filter(QStringLiteral("INSERT INTO \"conversation_claim\"")).size() > 2000);

    setPasswords("old", "new");
    QVERIFY(!DbManager::isMigrationOccured());
    {
        DbManager db;
        QVERIFY(db.migrate());
        // migrate() leaves this mark to its caller. The mark for the stored files is another
        // matter: it stood at 1 before, and the next check finds it cleared by the copy.
        QVERIFY(db.setDbMigrated(1));
        QVERIFY(!db.isFilesMigrated());
        // Ids continue after the highest one ever handed out.
        ImportServer server(QStringLiteral("next.example"));
        QVERIFY(db.addImportServer(&server));
        // The highest id left in the table is 2490, but 2500 was once used. A copy that carried
        // the rows without SQLite's sequence table would hand out 2491 here.
        QCOMPARE(server.id(), 2501);
    }
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(DbManager::isMigrationOccured());

    QCOMPARE(runCli(databasePath(), QStringLiteral("new"), QStringLiteral("PRAGMA user_version;")),
        QStringList { QString::number(DbManager::kSchemaVersion) });
    // SQLite gives this answer when the key does not fit, so it shows that the old password no
    // longer opens the file.
    QVERIFY(runCli(databasePath(), QStringLiteral("old"), QStringLiteral("SELECT count(*) FROM import_servers;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
    QStringList after = runCli(databasePath(), QStringLiteral("new"), QStringLiteral(".dump"));
    // The server added after the copy is taken out again and its sequence number set back from
    // 2501 to 2500, so that the two dumps can be compared line by line. Its name does not begin
    // with 'host', so adding it did not fire the count_hosts trigger either.
    after.removeAll(QStringLiteral("INSERT INTO \"import_servers\" VALUES(2501,'next.example');"));
    after.replaceInStrings(
        QStringLiteral("VALUES('import_servers',2501)"), QStringLiteral("VALUES('import_servers',2500)"));
    // The copy differs only by its marks: the stored files follow next.
    QStringList expected = before;
    // The third value is the re-key mark, going from 0 to 1, and the fourth the mark of the stored
    // files, going from 1 to 0. The first stays at 300; had count_hosts fired on the copied
    // servers, it would be higher.
    expected.replaceInStrings(QStringLiteral("INSERT INTO \"app_settings\" VALUES(300,300,0,1,0);"),
        QStringLiteral("INSERT INTO \"app_settings\" VALUES(300,300,1,0,0);"));
    // Counting to the longer list, with value() giving an empty string past the end, makes a
    // missing or surplus line fail at its own position.
    for (int i = 0; i < qMax(after.size(), expected.size()); ++i) {
        QCOMPARE(after.value(i), expected.value(i));
    }
}

void TestDbMigration::failureLeavesDatabaseUntouched()
{
    createDatabase("old", 100);
    {
        // A row that a check constraint refuses, written around the check, breaks the copy halfway.
        Connection old(databasePath(), QStringLiteral("old"));
        QStringList statements { QStringLiteral(
                                     "CREATE TABLE zz_checked (id integer PRIMARY KEY, v integer CHECK (v < 100))"),
            QStringLiteral("PRAGMA ignore_check_constraints = ON") };
        // The refused value is the 1,201st of 1,500 rows, so rows of the same table have been
        // copied before the failure. The setting that lets it in holds for this connection only;
        // the connection that copies still enforces the check.
        for (int i = 0; i < 1500; ++i) {
            statements << QStringLiteral("INSERT INTO zz_checked(v) VALUES (%1)").arg(i == 1200 ? 500 : 1);
        }
        QCOMPARE(
            old.exec(QStringList { QStringLiteral("BEGIN") } + statements + QStringList { QStringLiteral("COMMIT") }),
            QString());
    }
    // The bytes are read after the setup connection has closed, so they are what migrate() finds.
    // Comparing them afterwards also catches a write that would leave the rows unchanged.
    const QByteArray bytes = fileBytes(databasePath());
    setPasswords("old", "new");
    {
        DbManager db;
        QVERIFY(!db.migrate());
        // Starting from true shows that the call itself reports the failure: after a failed
        // migrate() the manager has no usable database, under either password.
        bool ok = true;
        db.applicationSettings(&ok);
        QVERIFY(!ok);
    }
    QCOMPARE(fileBytes(databasePath()), bytes);
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(!DbManager::isMigrationOccured());
}

void TestDbMigration::failedUpdateStopsRekey()
{
    QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
    {
        // Marked 24 but already holding a column of step 25: that step fails.
        Connection old(databasePath(), QStringLiteral("old"));
        // createSchema() builds the tables as of step 25, and setting the version back to 24 makes
        // the update run that step once more. Clearing db_migrated leaves the re-key pending, so
        // migrate() has both jobs to do.
        QCOMPARE(createSchema(old, 25), QString());
        QCOMPARE(old.exec({ QStringLiteral("PRAGMA user_version = 24"),
                     QStringLiteral("UPDATE app_settings SET db_migrated = 0") }),
            QString());
    }
    setPasswords("old", "new");
    QVERIFY(!DbManager::isMigrationOccured());
    {
        ErrorLog log;
        DbManager db;
        QVERIFY(!db.migrate());
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("updateDb() failed")));
    }
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(!DbManager::isMigrationOccured());
    Connection check(databasePath(), QStringLiteral("old"));
    QVERIFY(check.opened());
    // The version still reads 24 under the old key: the failed step left no mark, and the copy was
    // never begun on a file that is not up to date.
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 24);
}

void TestDbMigration::rekeyLeavesFileInUseAlone()
{
    createDatabase("old", 50);
    // Another connection holds the file, a commit of its own still in the write-ahead log.
    Connection other(databasePath(), QStringLiteral("old"));
    QVERIFY(other.opened());
    const int before = other.scalar(QStringLiteral("SELECT count(*) FROM import_servers")).toInt();
    QCOMPARE(other.exec({ QStringLiteral("INSERT INTO import_servers(host) VALUES ('late.example')") }), QString());
    QVERIFY(QFileInfo(databasePath() + QStringLiteral("-wal")).size() > 0);

    setPasswords("old", "new");
    {
        ErrorLog log;
        DbManager db;
        QVERIFY(!db.migrate());
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("in use elsewhere")));
    }
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(!DbManager::isMigrationOccured());
    // Of 50 servers 40 are left, so the count goes from 40 to 41: the commit that was only in the
    // log has survived the refused re-key.
    QCOMPARE(other.scalar(QStringLiteral("SELECT count(*) FROM import_servers")).toInt(), before + 1);
    // The stock shell reads the file with its log, under the old key.
    QCOMPARE(runCli(databasePath(), QStringLiteral("old"), QStringLiteral("SELECT count(*) FROM import_servers;")),
        QStringList { QString::number(before + 1) });
}

void TestDbMigration::rekeyAfterTheOldFileCatchesUp_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("unindexed"); // messages the search index does not hold yet

    QTest::newRow("a change pending over an update from schema 25") << 25 << 30;
    QTest::newRow("a change made while the search index catches up") << int(DbManager::kSchemaVersion) << 2500;
}

// What the old file needs before it is copied (update steps, its index catching up) is written
// under the previous password; the copy does not take those writes for another program's.
void TestDbMigration::rekeyAfterTheOldFileCatchesUp()
{
    QFETCH(int, version);
    QFETCH(int, unindexed);
    // The version 25 row builds its file by hand, since DbManager would bring a new one straight
    // to the current schema. The other row starts from an up-to-date file, where only the index
    // has work left.
    if (version < DbManager::kSchemaVersion) {
        QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
        Connection old(databasePath(), QStringLiteral("old"));
        QCOMPARE(createSchema(old, version), QString());
    } else {
        createDatabase("old", 10);
    }
    {
        // Written without the client's own code: the index only notes the messages.
        Connection old(databasePath(), QStringLiteral("old"));
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (2, 'p', 'p@x.org')"),
                     QStringLiteral("INSERT INTO email(profile_id, subject, type) WITH RECURSIVE n(i) AS (SELECT 1 "
                                    "UNION ALL SELECT i + 1 FROM n WHERE i < %1) SELECT 2, 'report ' || i, 0 FROM n")
                         .arg(unindexed),
                     QStringLiteral("UPDATE app_settings SET db_migrated = 0") }),
            QString());
    }
    setPasswords("old", "new");
    QCOMPARE(DbManager::rekeyState(), DbManager::RekeyState::Pending);
    {
        DbManager db;
        QString failure;
        QVERIFY(db.migrate(&failure));
        QCOMPARE(failure, QString());
        QVERIFY(db.setDbMigrated(1));
        // The messages are all of type 0 in account 2 and have 'report' in the subject, so the
        // search has to find 30 or 2,500. A smaller number would mean that the copy was taken
        // before the index had caught up, or lost part of it.
        QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("report")), unindexed);
    }
    QCOMPARE(DbManager::rekeyState(), DbManager::RekeyState::Done);
    QCOMPARE(runCli(databasePath(), QStringLiteral("new"), QStringLiteral("SELECT count(*) FROM email;")),
        QStringList { QString::number(unindexed) });
    QVERIFY(runCli(databasePath(), QStringLiteral("old"), QStringLiteral("SELECT count(*) FROM email;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
}

void TestDbMigration::rekeyRefusedWhenAnotherWritesDuringTheCopy()
{
    createDatabase("old", 50);
    setPasswords("old", "new");
    // Another connection adds an account, whose table is copied already, and closes: only the
    // change of the file tells.
    const QString added = QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('late', 'late@x.org')");
    {
        QString written;
        LogCapture log;
        // The action runs in the middle of migrate(), set off by one of its own log lines, so
        // rewording that line needs a change here. The result is kept in a variable and checked
        // later, because a failed QCOMPARE inside the lambda would return only from the lambda.
        log.whenLogged(QStringLiteral("re-keying the rows of"), 3, [&] {
            Connection other(databasePath(), QStringLiteral("old"));
            written = other.exec({ added });
        });
        DbManager db;
        QString failure;
        QVERIFY(!db.migrate(&failure));
        // Without this check the test could not tell a refusal caused by the write from one that
        // came before the write was made.
        QVERIFY(log.actionRan());
        QCOMPARE(written, QString());
        QCOMPARE(failure, QStringLiteral("the database is in use elsewhere"));
    }
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QCOMPARE(DbManager::rekeyState(), DbManager::RekeyState::Pending);
    const QString count = QStringLiteral("SELECT count(*) FROM profile WHERE email = 'late@x.org';");
    // The late account is in the old file, so refusing the copy was what kept it: swapping in the
    // finished copy would have dropped it.
    QCOMPARE(runCli(databasePath(), QStringLiteral("old"), count), QStringList { QStringLiteral("1") });
    // Tried again (at the next start), the re-key takes it along.
    {
        DbManager db;
        QVERIFY(db.migrate());
        QVERIFY(db.setDbMigrated(1));
    }
    QCOMPARE(runCli(databasePath(), QStringLiteral("new"), count), QStringList { QStringLiteral("1") });
}

void TestDbMigration::completedCopyIsRecovered()
{
    createDatabase("key", 20);
    // This is the state after a copy was completed and the old file removed, but before the copy
    // got its final name.
    QVERIFY(QFile::rename(databasePath(), databasePath(QStringLiteral("temp.dat"))));
    setPasswords(QByteArray(), "key");
    // exists() does the recovery itself: it finds temp.dat whole and gives it the database's name
    // before it answers.
    QVERIFY(DbManager::exists());
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    DbManager db;
    QCOMPARE(db.importServerList().size(), 10);
}

void TestDbMigration::incompleteCopyIsNotPromoted_data()
{
    QTest::addColumn<QString>("fault");
    // Here temp.dat itself is complete. The journal beside it is the only sign that a transaction
    // on it may not have finished, so a check of the file alone would not be enough.
    QTest::newRow("journal beside it") << "journal";
    QTest::newRow("cut short") << "truncated";
    QTest::newRow("no database") << "garbage";
}

void TestDbMigration::incompleteCopyIsNotPromoted()
{
    QFETCH(QString, fault);
    createDatabase("key", 300);
    const QString tempPath = databasePath(QStringLiteral("temp.dat"));
    QVERIFY(QFile::rename(databasePath(), tempPath));
    QFile file(tempPath);
    if (fault == QLatin1String("journal")) {
        QFile journal(tempPath + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        QVERIFY(journal.write(QByteArray(512, '\0')) == 512);
    } else if (fault == QLatin1String("truncated")) {
        QVERIFY(file.size() > 4 * 1024);
        // Integer division rounds half the size down to a multiple of 1,024: 50,000 bytes become
        // 25,000, then 24 blocks, so 24,576. With more than 4,096 bytes required above, at least
        // 2,048 are left and the file is never cut to nothing.
        QVERIFY(file.resize(file.size() / 2 / 1024 * 1024));
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(8192, 'x')) == 8192);
        // Closing writes out what is still buffered, so that the bytes read next by path are the
        // full 8,192.
        file.close();
    }
    const QByteArray bytes = fileBytes(tempPath);
    setPasswords(QByteArray(), "key");
    QVERIFY(!DbManager::exists());
    QVERIFY(!QFile::exists(databasePath()));
    // A copy that is not taken over is left as it was, neither deleted nor repaired, and no empty
    // database is created in its place.
    QCOMPARE(fileBytes(tempPath), bytes);
}

void TestDbMigration::filesForMigration()
{
    setPasswords(QByteArray(), QByteArray());
    TestDbManager db;
    db.initDb();
    QStringList statements { QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@x.org')"),
        QStringLiteral("INSERT INTO email(profile_id, type) VALUES (1, 0)"),
        QStringLiteral("INSERT INTO signatures(name) VALUES ('s')") };
    // The names f0 to f149 come from attachments, while the two signature images add 'sig' and a
    // second 'f7'. A file used twice must be listed once, which makes 151 and not 152.
    for (int i = 0; i < 150; ++i) {
        statements
            << QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (1, 'f%1', 1)").arg(i);
    }
    statements << QStringLiteral("INSERT INTO signature_images(signature_id, relative_file_path) VALUES (1, 'f7')")
               << QStringLiteral("INSERT INTO signature_images(signature_id, relative_file_path) VALUES (1, 'sig')");
    Connection setup(databasePath(), QString());
    QCOMPARE(setup.exec(statements), QString());
    QStringList all;
    // A page shorter than 100 is the last one: here 100 names, then 51. Had the total been a
    // multiple of 100, an empty page would end the loop. The set comparison below shows that no
    // name turns up on two pages.
    for (int offset = 0;; offset += 100) {
        const QStringList page = db.filesForMigration(100, offset);
        all << page;
        if (page.size() < 100) {
            break;
        }
    }
    QCOMPARE(all.size(), 151);
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 151);
    QVERIFY(all.contains(QStringLiteral("sig")));
    QVERIFY(db.setFilesMigrated(1));
    QVERIFY(db.isFilesMigrated());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDbMigration)
#include "tst_dbmanager_migration.moc"
