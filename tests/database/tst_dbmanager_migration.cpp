#include "database/dbmanager.h"
#include "dbtestutils.h"

#include <QtTest>

using namespace DbTest;

class TestDbMigration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDatabaseNoMigration();
    void rekeysEveryRow();
    void failureLeavesDatabaseUntouched();
    void completedCopyIsRecovered();
    void filesForMigration();

private:
    // A database under `key` with `rows` import servers; the last ten are
    // removed again, so the highest id ever used is above the highest id left.
    void createDatabase(const QByteArray& key, int rows)
    {
        setPasswords(QByteArray(), key);
        TestDbManager db;
        db.initDb();
        QVERIFY(db.db().transaction());
        for (int i = 0; i < rows - 5; ++i) {
            QVERIFY(db.addImportServer(QStringLiteral("host%1.example").arg(i)));
        }
        QVERIFY(db.exec(QStringLiteral("DELETE FROM import_servers WHERE id > %1").arg(rows - 10)));
        QVERIFY(db.db().commit());
        QVERIFY(db.setDbMigrated(0));
    }
};

void TestDbMigration::init()
{
    removeDatabase();
}

void TestDbMigration::noDatabaseNoMigration()
{
    setPasswords("old", "new");
    QVERIFY(!DbManager::isMigrationOccured());
    QVERIFY(!QFile::exists(databasePath()));
}

void TestDbMigration::rekeysEveryRow()
{
    createDatabase("old", 2500);
    const QStringList before = runCli(databasePath(), QStringLiteral("old"), QStringLiteral(".dump"));
    QVERIFY(before.size() > 2500);

    setPasswords("old", "new");
    QVERIFY(!DbManager::isMigrationOccured());
    {
        DbManager db;
        QVERIFY(db.migrate());
        QVERIFY(db.setDbMigrated(1));
        QVERIFY(!db.isFilesMigrated());
        // Ids continue after the highest one ever handed out.
        ImportServer server(QStringLiteral("next.example"));
        QVERIFY(db.addImportServer(&server));
        QCOMPARE(server.id(), 2501);
    }
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(DbManager::isMigrationOccured());

    QCOMPARE(runCli(databasePath(), QStringLiteral("new"), QStringLiteral("PRAGMA user_version;")),
        QStringList { QStringLiteral("25") });
    QVERIFY(runCli(databasePath(), QStringLiteral("old"), QStringLiteral("SELECT count(*) FROM import_servers;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
    QStringList after = runCli(databasePath(), QStringLiteral("new"), QStringLiteral(".dump"));
    after.removeAll(QStringLiteral("INSERT INTO \"import_servers\" VALUES(2501,'next.example');"));
    after.replaceInStrings(
        QStringLiteral("VALUES('import_servers',2501)"), QStringLiteral("VALUES('import_servers',2500)"));
    // The copy differs only by its marks: the stored files follow next.
    QStringList expected = before;
    expected.replaceInStrings(QStringLiteral("INSERT INTO \"app_settings\" VALUES(300,300,0,1,0);"),
        QStringLiteral("INSERT INTO \"app_settings\" VALUES(300,300,1,0,0);"));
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
        for (int i = 0; i < 1500; ++i) {
            statements << QStringLiteral("INSERT INTO zz_checked(v) VALUES (%1)").arg(i == 1200 ? 500 : 1);
        }
        QCOMPARE(
            old.exec(QStringList { QStringLiteral("BEGIN") } + statements + QStringList { QStringLiteral("COMMIT") }),
            QString());
    }
    const QByteArray bytes = fileBytes(databasePath());
    setPasswords("old", "new");
    {
        DbManager db;
        QVERIFY(!db.migrate());
        bool ok = true;
        db.applicationSettings(&ok);
        QVERIFY(!ok);
    }
    QCOMPARE(fileBytes(databasePath()), bytes);
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    QVERIFY(!DbManager::isMigrationOccured());
}

void TestDbMigration::completedCopyIsRecovered()
{
    createDatabase("key", 20);
    QVERIFY(QFile::rename(databasePath(), databasePath(QStringLiteral("temp.dat"))));
    setPasswords(QByteArray(), "key");
    QVERIFY(DbManager::exists());
    QVERIFY(!QFile::exists(databasePath(QStringLiteral("temp.dat"))));
    DbManager db;
    QCOMPARE(db.importServerList().size(), 10);
}

void TestDbMigration::filesForMigration()
{
    setPasswords(QByteArray(), QByteArray());
    TestDbManager db;
    db.initDb();
    QStringList statements { QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@x.org')"),
        QStringLiteral("INSERT INTO email(profile_id, type) VALUES (1, 0)"),
        QStringLiteral("INSERT INTO signatures(name) VALUES ('s')") };
    for (int i = 0; i < 150; ++i) {
        statements
            << QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (1, 'f%1', 1)").arg(i);
    }
    statements << QStringLiteral("INSERT INTO signature_images(signature_id, relative_file_path) VALUES (1, 'f7')")
               << QStringLiteral("INSERT INTO signature_images(signature_id, relative_file_path) VALUES (1, 'sig')");
    Connection setup(databasePath(), QString());
    QCOMPARE(setup.exec(statements), QString());
    QStringList all;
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

QTEST_GUILESS_MAIN(TestDbMigration)
#include "tst_dbmanager_migration.moc"
