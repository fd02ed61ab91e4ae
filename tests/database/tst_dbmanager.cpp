/*
 * Checks how DbManager creates, opens, updates and locks the database file, and how its settings,
 * import server and transaction calls behave. Each test starts from a reset state and calls
 * initDb() where it needs the schema. Results are often read past the manager, through the command
 * line tool or a second Connection, so that they show what is really in the file. Inner scopes
 * close a manager or connection before the file is read or opened by the next one. An ErrorLog
 * covers just the calls whose reports are being counted.
 */
#include "database/address.h"
#include "database/dbmanager.h"
#include "dbtestutils.h"
#include "testfiles.h"

#include <QSignalSpy>
#include <QSqlDriver>
#include <QThread>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

using namespace DbTest;

namespace {

// Adds a thousand import servers from a thread of its own. Two of these run at once, so their
// writes compete for the same file.
class ImportServerWriter : public QThread
{
protected:
    void run() override
    {
        // Created inside run() because Qt allows a database connection to be used just in the
        // thread that made it. The constructor of this class runs in the starting thread.
        TestDbManager db;
        // Commits skip the disk flush to keep the test fast; locking is unchanged.
        db.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        for (int i = 0; i < 1000; ++i) {
            if (!db.addImportServer(QStringLiteral("host-%1.example").arg(i))) {
                ++failures;
            }
        }
    }

public:
    // Read by the test after wait() has returned, so it needs no lock.
    int failures = 0;
};

} // namespace

// Tests use the helper class TestDbManager where they need its db() or exec(), and plain DbManager
// in several others.
class TestDbManager_ : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void freshDatabaseUnderPassword();
    void freshDatabaseWithoutPasswordIsPlain();
    void wrongPasswordChangesNothing();
    void lockedDatabaseIsNotTakenForNew();
    void failedCreationLeavesNothing();
    void keyNotKeptByConnection();
    void versionFlagFollowsVersionBeforeUpdates_data();
    void versionFlagFollowsVersionBeforeUpdates();
    void instancesHaveOwnConnections();
    void checkErrorWritesOneLine();
    void foreignKeysCascade();
    void applicationSettings();
    void otherSettings();
    void importServers();
    void failedGetterReportsWithoutFlag();
    void twoThreadsInsert();
    void transactionCommitsOrRollsBack_data();
    void transactionCommitsOrRollsBack();
    void failedStepLeavesNothing_data();
    void failedStepLeavesNothing();
};

// Runs before each test and each data row. Tests that set a password do not take it back
// themselves, and the plain-file test relies on this reset.
void TestDbManager_::init()
{
    resetPlainDatabase();
}

void TestDbManager_::cleanupTestCase()
{
    removeDatabase();
}

void TestDbManager_::freshDatabaseUnderPassword()
{
    // The password holds a letter outside ASCII and an apostrophe, so it reaches the file
    // correctly only if encoding and quoting are both right.
    setPasswords(QByteArray(), "p\u00e4ss'word");
    QVERIFY(!DbManager::exists());
    {
        DbManager db;
        db.initDb();
    }
    QVERIFY(DbManager::exists());
    const QString path = databasePath();
    // A plain SQLite file starts with this text. With a key the header is encrypted too.
    QVERIFY(!fileHead(path).startsWith("SQLite format 3"));

    const QString key = QString::fromUtf8("p\u00e4ss'word");
    // The file keeps each creation statement without its closing semicolon; the kept folder
    // counts, the search index (its removal note and listing too), the conversation lists, the
    // server deletions and the account removals still to do, like the indexes, are no part of the
    // schema's tables.
    QStringList stored = schemaStatements();
    for (QString& statement : stored) {
        statement.chop(1);
    }
    QCOMPARE(runCli(path, key, QStringLiteral("PRAGMA user_version;")),
        QStringList { QString::number(DbManager::kSchemaVersion) });
    // An underscore is a wildcard in LIKE, hence the escapes: 'search\_%' matches names that begin
    // with "search_" and not, say, "searches". Sorting by rowid gives the order of creation, which
    // has to match the order of the statements.
    QCOMPARE(runCli(path, key,
                 QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                                "AND name <> 'email_count' AND name NOT LIKE '%\\_search%' ESCAPE '\\' "
                                "AND name NOT LIKE 'search\\_%' ESCAPE '\\' "
                                "AND name NOT LIKE 'conversation\\_%' ESCAPE '\\' "
                                "AND name NOT IN ('server_deletion_pending', 'profile_removal') ORDER BY rowid;")),
        stored);
    QCOMPARE(runCli(path, key, QStringLiteral("SELECT * FROM address_book;")),
        QStringList({ QStringLiteral("1|Collected Addresses|1"), QStringLiteral("2|Personal Address Book|0") }));
    // The first two numbers are the inbox and outbox intervals and the last is the permission for
    // remote content. The two in between are the re-key marks.
    QCOMPARE(runCli(path, key, QStringLiteral("SELECT * FROM app_settings;")),
        QStringList { QStringLiteral("300|300|1|1|0") });
    QStringList servers;
    const QStringList hosts = DbManager::defaultImportServers();
    // Ids start at 1, so the host at index 0 is expected as "1|host".
    for (int i = 0; i < hosts.size(); ++i) {
        servers << QStringLiteral("%1|%2").arg(i + 1).arg(hosts.at(i));
    }
    QCOMPARE(servers.size(), 5);
    QCOMPARE(runCli(path, key, QStringLiteral("SELECT * FROM import_servers;")), servers);
    QCOMPARE(runCli(path, key, QStringLiteral("PRAGMA integrity_check;")), QStringList { QStringLiteral("ok") });
    QCOMPARE(runCli(path, key, QStringLiteral("PRAGMA foreign_key_check;")), QStringList());

    // With a wrong key, or none, SQLite cannot make sense of the header and says that the file is
    // not a database. The message is the same in both cases.
    const QStringList wrong = runCli(path, QStringLiteral("wrong"), QStringLiteral("SELECT count(*) FROM profile;"));
    QVERIFY2(wrong.join(QString()).contains(QStringLiteral("not a database")), qPrintable(wrong.join('\n')));
    QVERIFY(runCli(path, QString(), QStringLiteral("SELECT count(*) FROM profile;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
}

void TestDbManager_::freshDatabaseWithoutPasswordIsPlain()
{
    {
        DbManager db;
        db.initDb();
    }
    // The length is given because the header text ends in a zero byte, where a plain C string
    // would stop: 15 characters and the zero make 16.
    QVERIFY(fileHead(databasePath()).startsWith(QByteArray("SQLite format 3\0", 16)));
    // The plain file holds account passwords in the clear: the user's alone.
    QCOMPARE(unixMode(databasePath()), 0600);
    QCOMPARE(unixMode(QFileInfo(databasePath()).absolutePath()), 0700);
    // Leaves out the same groups of tables as the comparison under a password.
    QCOMPARE(
        runCli(databasePath(), QString(),
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                           "'table' AND name NOT IN ('sqlite_sequence', 'email_count') AND name NOT LIKE "
                           "'%\\_search%' ESCAPE '\\' AND name NOT LIKE 'search\\_%' ESCAPE '\\' AND name NOT LIKE "
                           "'conversation\\_%' ESCAPE '\\' AND name NOT IN ('server_deletion_pending', "
                           "'profile_removal');")),
        QStringList { QStringLiteral("17") });
}

void TestDbManager_::wrongPasswordChangesNothing()
{
    setPasswords(QByteArray(), "right");
    {
        DbManager db;
        db.initDb();
    }
    // Taken once the manager is closed, so that no write of its own can follow.
    const QByteArray before = fileBytes(databasePath());
    setPasswords(QByteArray(), "wrong");
    {
        ErrorLog log;
        DbManager db;
        QVERIFY(!db.initDb());
        // Starts as true, so the getter has to clear it. A failed initDb() leaves an object whose
        // getters fail as well, rather than return defaults as if they had been read.
        bool ok = true;
        db.applicationSettings(&ok);
        QVERIFY(!ok);
        QVERIFY(!log.lines().isEmpty());
    }
    // A file that cannot be read must not be taken for an empty one and filled anew. Comparing the
    // bytes would show even a small write.
    QCOMPARE(fileBytes(databasePath()), before);
}

namespace {

// Ends another connection's exclusive lock at the first busy wait, and lets
// the waiting statement fail as if the wait had run out just then.
int releaseLockAndGiveUp(void* locker, int)
{
    // Runs in the middle of the manager's statement, but on the other connection, so the lock is
    // gone by the time that statement fails.
    QSqlQuery(static_cast<Connection*>(locker)->db()).exec(QStringLiteral("ROLLBACK"));
    // Zero tells SQLite to stop trying, and the waiting statement ends with "database is locked".
    return 0;
}

} // namespace

// The danger is that a failed read of the version looks like version 0, that is, a new file. The
// lock ends at the very moment the read fails, so a mistaken creation would find nothing in its
// way and would show in the checks below.
void TestDbManager_::lockedDatabaseIsNotTakenForNew()
{
    // The file is made here before any manager exists, so its folder has to be made first.
    QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
    {
        Connection old(databasePath(), QString());
        QCOMPARE(createSchema(old, 24), QString());
    }
    TestDbManager db;
    Connection locker(databasePath(), QString());
    QCOMPARE(locker.exec({ QStringLiteral("BEGIN EXCLUSIVE") }), QString());
    // The busy handler belongs to a single SQLite connection, so it has to be set on the manager's
    // own handle.
    auto* handle = static_cast<sqlite3*>(db.db().driver()->handle().value<void*>());
    sqlite3_busy_handler(handle, &releaseLockAndGiveUp, &locker);
    {
        ErrorLog log;
        QVERIFY(!db.initDb());
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("database is locked")));
    }
    // A connection has one busy handler, and setting a timeout replaces it. Otherwise the next
    // wait would call the test's handler again and give up at once.
    sqlite3_busy_timeout(handle, 20000);
    Connection check(databasePath(), QString());
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 24);

    // Once the file can be read, it is updated, not created again.
    QVERIFY(db.initDb());
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    // Each row is one column of the table. The three names that begin with "hdr_" show that the
    // update has run.
    QCOMPARE(check.rows(QStringLiteral("PRAGMA table_info(email)")).filter(QStringLiteral("|hdr_")).size(), 3);
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM app_settings")).toInt(), 1);
    // Creating a database fills in the default servers and an update does not, so zero confirms
    // which of the two happened.
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM import_servers")).toInt(), 0);
}

void TestDbManager_::failedCreationLeavesNothing()
{
    // A file without tables, but with an object in the way of one of them.
    QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
    {
        Connection old(databasePath(), QString());
        // A table cannot take the name of an existing view, so creation fails at the address
        // table.
        QCOMPARE(old.exec({ QStringLiteral("CREATE VIEW address AS SELECT 1 AS id") }), QString());
    }
    {
        ErrorLog log;
        DbManager db;
        QVERIFY(!db.initDb());
        QVERIFY(!log.lines().isEmpty());
    }
    Connection check(databasePath(), QString());
    // Whatever was created before the failure has to be gone, and the version still 0, so the file
    // is as it was.
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
    QCOMPARE(check.rows(QStringLiteral("SELECT type, name FROM sqlite_master")), QStringList { "view|address" });
}

void TestDbManager_::keyNotKeptByConnection()
{
    setPasswords(QByteArray(), "secret key");
    TestDbManager db;
    QVERIFY(db.initDb());
    QVERIFY(db.db().isOpen());
    // Qt keeps a password set on a connection and returns it to whoever asks. The settings read
    // below show that the key was applied all the same.
    QCOMPARE(db.db().password(), QString());
    QCOMPARE(db.applicationSettings().checkInboxTime(), 300);
}

void TestDbManager_::versionFlagFollowsVersionBeforeUpdates_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("hipaaView");
    QTest::newRow("25") << 25 << true;
    QTest::newRow("24") << 24 << true;
    QTest::newRow("21") << 21 << false;
}

// The flag describes the version found when the file was opened, not the one it has afterwards: a
// file of version 21 gives false even though initDb() has already brought it up to date.
void TestDbManager_::versionFlagFollowsVersionBeforeUpdates()
{
    QFETCH(int, version);
    QFETCH(bool, hipaaView);
    QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
    {
        Connection old(databasePath(), QString());
        QCOMPARE(createSchema(old, version), QString());
    }
    DbManager db;
    db.initDb();
    QCOMPARE(DbManager::isDbVersionHipaaView(), hipaaView);
    Connection check(databasePath(), QString());
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    // The bars around the name make each match a whole column name. All three columns must be
    // there, whichever version the file started from.
    QVERIFY(check.rows(QStringLiteral("PRAGMA table_info(email)"))
                .filter(QRegularExpression(QStringLiteral("\\|hdr_(message_id|in_reply_to|references)\\|")))
                .size()
        == 3);
}

void TestDbManager_::instancesHaveOwnConnections()
{
    // On the heap, so that it can be deleted while the second manager is still in use.
    auto* first = new TestDbManager;
    first->initDb();
    TestDbManager second;
    QVERIFY(first->db().connectionName() != second.db().connectionName());
    QVERIFY(first->db().isOpen() && second.db().isOpen());
    // Copied before the delete, as the connection cannot be asked afterwards.
    const QString name = first->db().connectionName();
    delete first;
    // Deleting a manager has to remove its connection from Qt's list without closing that of
    // another manager.
    QVERIFY(!QSqlDatabase::contains(name));
    QVERIFY(second.db().isOpen());
    QCOMPARE(second.applicationSettings().checkInboxTime(), 300);
}

void TestDbManager_::checkErrorWritesOneLine()
{
    TestDbManager db;
    QSqlQuery query(db.db());
    query.prepare(QStringLiteral("SELECT host FROM no_such_table WHERE host = :secret"));
    query.bindValue(QStringLiteral(":secret"), QStringLiteral("user@private.example"));
    const bool ok = query.exec();
    // Created after the failed query, so it counts just the lines that checkError() writes.
    ErrorLog log;
    // The flag decides, not the query: with true nothing is written, although the query still
    // holds an error.
    DbManager::checkError(true, QStringLiteral("sig()"), query);
    QCOMPARE(log.lines().size(), 0);
    DbManager::checkError(ok, QStringLiteral("sig()"), query);
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().first();
    QVERIFY2(
        line.contains(QStringLiteral("sig()\" ;")) && line.contains(QStringLiteral("no such table")), qPrintable(line));
    // The line quotes the statement with its placeholder. The bound value stays out, so that
    // addresses and other private data do not end up in the log.
    QVERIFY(line.contains(QStringLiteral(":secret")));
    QVERIFY(!line.contains(QStringLiteral("private.example")));
}

void TestDbManager_::foreignKeysCascade()
{
    TestDbManager db;
    db.initDb();
    // SQLite enforces foreign keys per connection, so the setting is asked of the connection that
    // does the deleting.
    QCOMPARE(db.checkForeignKeysStatus(), 1);
    // These are the first rows of new tables, so each gets the id 1 that the next statements refer
    // to.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@example.org')")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO custom_folder(profile_id, name) VALUES (1, 'f')")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO email(profile_id, custom_folder_id, type) VALUES (1, 1, 0)")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO address(email_id, address, type) VALUES (1, 'a@example.org', 0)")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES (1, 1, 'u1')")));
    OtherSettings settings(1, true, 3, false);
    QVERIFY(db.addOtherSettings(&settings));

    // Removing a folder keeps its e-mails and sets their folder to null.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM custom_folder")));
    Connection check(databasePath(), QString());
    QCOMPARE(check.rows(QStringLiteral("SELECT id, custom_folder_id IS NULL FROM email")),
        QStringList { QStringLiteral("1|1") });
    // Removing an e-mail deletes its addresses but keeps the uuid row, with a null e-mail. That
    // row goes when the profile is removed, and the profile's settings go with it.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM email")));
    QCOMPARE(check.rows(QStringLiteral("SELECT uuid, email_id IS NULL FROM uuid")), QStringList { "u1|1" });
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM address")).toInt(), 0);
    QVERIFY(db.exec(QStringLiteral("DELETE FROM profile")));
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM uuid")).toInt(), 0);
    QCOMPARE(db.otherSettings(1).id(), 0);
}

void TestDbManager_::applicationSettings()
{
    TestDbManager db;
    db.initDb();
    bool ok = false;
    ApplicationSettings settings = db.applicationSettings(&ok);
    QVERIFY(ok);
    QCOMPARE(settings.checkInboxTime(), 300);
    QCOMPARE(settings.checkOutboxTime(), 300);
    QCOMPARE(settings.isRemoteContentAllowed(), false);

    QVERIFY(db.editApplicationSettings(ApplicationSettings(60, 120, true)));
    settings = db.applicationSettings(&ok);
    QCOMPARE(settings.checkInboxTime(), 60);
    QCOMPARE(settings.checkOutboxTime(), 120);
    QVERIFY(settings.isRemoteContentAllowed());
    // The re-key marks of the same row are left alone.
    Connection check(databasePath(), QString());
    QCOMPARE(check.rows(QStringLiteral("SELECT * FROM app_settings")), QStringList { "60|120|1|1|1" });

    // Without the row an edit changes nothing and still reports success. The getter then also
    // succeeds, but returns 0 and not the 300 of a new database.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM app_settings")));
    QVERIFY(db.editApplicationSettings(ApplicationSettings(1, 2, false)));
    settings = db.applicationSettings(&ok);
    QVERIFY(ok);
    QCOMPARE(settings.checkInboxTime(), 0);
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM app_settings")).toInt(), 0);
}

void TestDbManager_::otherSettings()
{
    TestDbManager db;
    db.initDb();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@example.org')")));
    bool ok = false;
    // A profile without settings is no error: the result has id 0 and carries the defaults, such
    // as 14 days.
    OtherSettings none = db.otherSettings(1, &ok);
    QVERIFY(ok);
    QCOMPARE(none.id(), 0);
    QCOMPARE(none.profileId(), 0);
    QCOMPARE(none.deleteAfterDays(), 14);
    QVERIFY(!none.isDeleteAfterActive() && !none.isDeleteTrashedActive());

    OtherSettings settings(1, true, 30, true);
    QVERIFY(db.addOtherSettings(&settings));
    QCOMPARE(settings.id(), 1);
    ErrorLog log;
    // A profile can have one row of settings, so the second is refused and its object keeps the id
    // 0.
    OtherSettings twice(1, false, 7, false);
    QVERIFY(!db.addOtherSettings(&twice));
    QCOMPARE(twice.id(), 0);
    QCOMPARE(log.lines().size(), 1);

    OtherSettings read = db.otherSettings(1, &ok);
    QCOMPARE(read.id(), 1);
    QCOMPARE(read.profileId(), 1);
    QVERIFY(read.isDeleteAfterActive() && read.isDeleteTrashedActive());
    QCOMPARE(read.deleteAfterDays(), 30);

    read.setDeleteAfterDays(5);
    read.setDeleteTrashedActive(false);
    QVERIFY(db.editOtherSettings(read));
    // An edit finds its row by id. Id 0 matches none, so the call succeeds without effect, and the
    // 99 days do not reach profile 1.
    QVERIFY(db.editOtherSettings(OtherSettings(0, 1, false, 99, false)));
    read = db.otherSettings(1);
    QCOMPARE(read.deleteAfterDays(), 5);
    QVERIFY(!read.isDeleteTrashedActive());

    QVERIFY(db.removeOtherSettings(1));
    QCOMPARE(db.otherSettings(1).id(), 0);
}

void TestDbManager_::importServers()
{
    DbManager db;
    db.initDb();
    bool ok = false;
    QList<ImportServer> servers = db.importServerList(&ok);
    QVERIFY(ok);
    QCOMPARE(servers.size(), 5);
    for (int i = 0; i < servers.size(); ++i) {
        QCOMPARE(servers.at(i).id(), i + 1);
        QCOMPARE(servers.at(i).host(), DbManager::defaultImportServers().at(i));
    }
    ImportServer server(QStringLiteral("pop.\u00fcber.example"));
    QVERIFY(db.addImportServer(&server));
    QCOMPARE(server.id(), 6);
    // The same host may be stored twice: five defaults and these two make seven.
    QVERIFY(db.addImportServer(QStringLiteral("pop.\u00fcber.example")));
    servers = db.importServerList();
    QCOMPARE(servers.size(), 7);
    QCOMPARE(servers.last().host(), QStringLiteral("pop.\u00fcber.example"));
}

void TestDbManager_::failedGetterReportsWithoutFlag()
{
    TestDbManager db;
    db.initDb();
    // Makes each later statement on this table fail.
    QVERIFY(db.exec(QStringLiteral("DROP TABLE import_servers")));
    ErrorLog log;
    // The flag is optional. Without it the error is still logged, under the signature of the
    // getter.
    QVERIFY(db.importServerList(nullptr).isEmpty());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().contains(QStringLiteral("QList<ImportServer> DbManager::importServerList(bool *)")));
    ImportServer server(QStringLiteral("h"));
    // A failed insert has to set the id back to 0, so that a leftover 9 is not taken for the id of
    // a stored row.
    server.setId(9);
    QVERIFY(!db.addImportServer(&server));
    QCOMPARE(server.id(), 0);
}

void TestDbManager_::twoThreadsInsert()
{
    {
        // The schema has to be there before the threads start, because the writers do not call
        // initDb() themselves.
        DbManager db;
        db.initDb();
    }
    ErrorLog log;
    ImportServerWriter first;
    ImportServerWriter second;
    first.start();
    second.start();
    QVERIFY(first.wait(120000));
    QVERIFY(second.wait(120000));
    QCOMPARE(first.failures, 0);
    QCOMPARE(second.failures, 0);
    // Waiting for the other thread's lock must not surface as an error. Comparing the lists, not
    // their sizes, prints any line that was written.
    QCOMPARE(log.lines(), QStringList());
    DbManager db;
    // The five default servers and a thousand from each thread.
    QCOMPARE(db.importServerList().size(), 2005);
}

void TestDbManager_::transactionCommitsOrRollsBack_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("commit") << true;
    QTest::newRow("rollback") << false;
}

// The writes of a transaction arrive together or not at all; a connection of
// another thread waits for the end instead of writing in between.
void TestDbManager_::transactionCommitsOrRollsBack()
{
    QFETCH(bool, commit);
    {
        DbManager db;
        db.initDb();
    }
    DbManager db;
    const int before = db.importServerList().size();
    QVERIFY(db.beginTransaction());
    QVERIFY(db.addImportServer(QStringLiteral("a.example")));
    QVERIFY(db.addImportServer(QStringLiteral("b.example")));
    // Not a possible count, so it would show that the thread had not stored a result.
    int seenByOther = -1;
    // The manager is made within the thread, which gives it a connection of its own.
    QThread* other = QThread::create([&seenByOther] {
        DbManager otherDb;
        seenByOther = otherDb.importServerList().size();
    });
    other->start();
    // Still running after 200 ms: the open transaction holds up reading too, not just writing.
    QVERIFY(!other->wait(200)); // held by the open transaction
    if (commit) {
        QVERIFY(db.commitTransaction());
    } else {
        db.rollbackTransaction();
    }
    QVERIFY(other->wait(10000));
    // Deleted after wait() has succeeded, as a QThread must not be destroyed while it runs.
    delete other;
    // From five servers to seven after a commit, or still five after a rollback. The waiting
    // thread must see the same number as this one.
    const int expected = before + (commit ? 2 : 0);
    QCOMPARE(seenByOther, expected);
    QCOMPARE(db.importServerList().size(), expected);
}

void TestDbManager_::failedStepLeavesNothing_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("alone") << false;
    QTest::newRow("in a transaction") << true;
}

// Addresses whose second one is refused: none of them stays, whether the step undoes itself or
// the transaction around it is rolled back; and a step after that transaction undoes itself again.
void TestDbManager_::failedStepLeavesNothing()
{
    QFETCH(bool, inTransaction);
    TestDbManager db;
    db.initDb();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@example.org')")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO email(profile_id, type) VALUES (1, 0)")));
    // The first address is valid and the second is null, so the failure comes when one row has
    // already been written.
    const QList<Address> refused { Address(1, QStringLiteral("a@example.org"), QString(), Address::To),
        Address(1, QString(), QString(), Address::Cc) };
    Connection check(databasePath(), QString());
    // Joins both counts into one text, so a single comparison covers the addresses and the rows
    // that the search index keeps for them.
    const QString count = QStringLiteral("SELECT (SELECT count(*) FROM address) || '|' || "
                                         "(SELECT count(*) FROM address_search_scan)");
    const QString before = check.scalar(count).toString();
    ErrorLog log;
    if (inTransaction) {
        // Inside a transaction the caller has to roll back after a failed step, and the count is
        // compared once that is done.
        QVERIFY(db.beginTransaction());
        QVERIFY(!db.addAddresses(refused));
        db.rollbackTransaction();
        QCOMPARE(check.scalar(count).toString(), before);
    }
    QVERIFY(!db.addAddresses(refused));
    QCOMPARE(check.scalar(count).toString(), before);
    // The valid address by itself is accepted, so the refused attempts left no open transaction or
    // other obstacle behind.
    QVERIFY(db.addAddresses(refused.mid(0, 1)));
    QCOMPARE(check.scalar(QStringLiteral("SELECT address FROM address")).toString(), QStringLiteral("a@example.org"));
}

// No window system is needed for these tests, as the main() made here uses a QCoreApplication.
QTEST_GUILESS_MAIN(TestDbManager_)
#include "tst_dbmanager.moc"
