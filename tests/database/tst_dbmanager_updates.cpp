/*
 * Checks that files left by older schema versions, or altered by another release, are brought to
 * the current schema without losing messages, links or search results. A test writes such a file
 * with plain SQL, lets DbManager open and update it, and then inspects it through an independent
 * connection or the standard shell. Further tests drive the step runner and the script reader
 * directly, with scripts of their own. A step counts as a whole: when it fails, the file keeps its
 * rows and the number of the last step that succeeded. The database path and the password 'pw' are
 * shared, and init() sets them up again before a test runs.
 */
#include "bulkemails.h"
#include "database/dbmanager.h"
#include "dbtestutils.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

namespace {

// The schema as version 10 left it: email without its later flags, the
// contacts with email1..3, address books flagged with the text 'true'.
const QStringList kVersion10Schema {
    QStringLiteral("CREATE TABLE [profile] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_name] "
                   "[VARCHAR(100)] NOT NULL, [first_name] [VARCHAR(50)], [last_name] [VARCHAR(50)], [email] "
                   "[VARCHAR(100)] NOT NULL, [is_brevant_mail] BOOLEAN NOT NULL DEFAULT false, [is_active_profile] "
                   "BOOLEAN NOT NULL DEFAULT true, [signature_id_new_messages] integer DEFAULT 0, "
                   "[signature_id_replies_forwards] integer DEFAULT 0, CONSTRAINT [u_email] UNIQUE ([email]))"),
    QStringLiteral("CREATE TABLE [custom_folder] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_id] "
                   "integer NOT NULL CONSTRAINT [fk_profile_custom_folder] REFERENCES [profile]([id]) ON DELETE "
                   "CASCADE, [name] [VARCHAR(100)] NOT NULL)"),
    QStringLiteral("CREATE TABLE [email] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_id] integer NOT "
                   "NULL CONSTRAINT [fk_profile_email] REFERENCES [profile]([id]) ON DELETE CASCADE, "
                   "[custom_folder_id] integer CONSTRAINT [fk_custom_folder_email] REFERENCES [custom_folder]([id]) "
                   "ON DELETE SET NULL, [from_address] [varchar(100)], [subject] [varchar(100)], [email_text] TEXT, "
                   "[email_html] TEXT, [sending_date] DATETIME, [received_date] DATETIME, [is_read] BOOLEAN DEFAULT "
                   "false, [is_deleted] BOOLEAN DEFAULT false, [is_marked] BOOLEAN DEFAULT false, [is_spam] BOOLEAN "
                   "DEFAULT false, [is_locked] BOOLEAN DEFAULT false, [type] integer NOT NULL)"),
    QStringLiteral("CREATE TABLE [address_book] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [name] "
                   "varchar(100) NOT NULL, [is_collected] BOOLEAN DEFAULT false, CONSTRAINT [u_name] UNIQUE ([name]))"),
    QStringLiteral("CREATE TABLE [contact] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [address_book_id] "
                   "integer CONSTRAINT [fk_address_book_contact] REFERENCES [address_book]([id]) ON DELETE CASCADE, "
                   "[first_name] varchar(100), [last_name] varchar(100), [company] varchar(100), [job_title] "
                   "varchar(100), [email1] varchar(50) NOT NULL, [email2] varchar(50), [email3] varchar(50), "
                   "[display_as] varchar(100), [phone_number_business] varchar(20), [phone_number_mobile] "
                   "varchar(20), [phone_number_home] varchar(20), [phone_number_other] varchar(20), [address] "
                   "varchar(255), [notes] TEXT, CONSTRAINT [u_address_book_id_email1] UNIQUE ([address_book_id], "
                   "[email1]))"),
    QStringLiteral("CREATE TABLE [address] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [email_id] integer NOT "
                   "NULL CONSTRAINT [fk_email_address] REFERENCES [email]([id]) ON DELETE CASCADE, [address] "
                   "[varchar(100)] NOT NULL, [alias] [varchar(100)], [type] integer NOT NULL)"),
    QStringLiteral("CREATE TABLE [attachment] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [email_id] integer "
                   "NOT NULL CONSTRAINT [fk_email_attachment] REFERENCES [email]([id]) ON DELETE CASCADE, "
                   "[relative_file_path] [varchar(255)] NOT NULL, [name] [VARCHAR(1000)], [is_fetched] BOOLEAN NOT "
                   "NULL DEFAULT 0, [type] integer NOT NULL)"),
    QStringLiteral("CREATE TABLE [connection_settings] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                   "[profile_id] integer NOT NULL CONSTRAINT [fk_profile_connection_settings] REFERENCES "
                   "[profile]([id]) ON DELETE CASCADE, [protocol] INTEGER NOT NULL, [direction] INTEGER NOT NULL, "
                   "[host] [varchar(50)] NOT NULL, [port] integer NOT NULL, [username] [VARCHAR(100)] NOT NULL, "
                   "[password] [VARCHAR(50)] NOT NULL, [connection_type] integer NOT NULL, CONSTRAINT "
                   "[u_profile_id_direction] UNIQUE ([profile_id], [direction]))"),
    QStringLiteral("CREATE TABLE [uuid] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_id] integer NOT "
                   "NULL CONSTRAINT [fk_profile_uuid] REFERENCES [profile]([id]) ON DELETE CASCADE, [email_id] "
                   "integer CONSTRAINT [fk_email_uuid] REFERENCES [email]([id]) ON DELETE SET NULL, [uuid] "
                   "[VARCHAR(30)] NOT NULL, decrypt_failed BOOLEAN NOT NULL DEFAULT false)"),
    QStringLiteral("CREATE TABLE [public_key] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [email_id] INTEGER "
                   "CONSTRAINT [fk_email_public_key] REFERENCES [email]([id]) ON DELETE CASCADE, [key_pem] "
                   "[VARCHAR(1000)])"),
    QStringLiteral("CREATE TABLE [signatures] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [name] "
                   "[VARCHAR(200)], [html] [TEXT])"),
    QStringLiteral("CREATE TABLE [signature_images] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [signature_id] "
                   "integer NOT NULL CONSTRAINT [fk_signatures_images] REFERENCES [signatures]([id]) ON DELETE "
                   "CASCADE, [relative_file_path] [varchar(255)] NOT NULL, [name] [VARCHAR(1000)])"),
    QStringLiteral("CREATE TABLE [app_settings] ([check_inbox_time] integer NOT NULL DEFAULT 300,[check_outbox_time] "
                   "integer NOT NULL DEFAULT 300)"),
};

// The ids have gaps (accounts 3 and 7, messages 5 and 9), so a rebuild that numbers rows afresh
// would be noticed. The order of the last two entries matters: fromVersion8KeepsChildRows() drops
// the one before last and replaces the last.
const QStringList kVersion10Rows {
    QStringLiteral("INSERT INTO address_book(id, name, is_collected) VALUES (1, 'Collected Addresses', 'true')"),
    QStringLiteral("INSERT INTO address_book(id, name) VALUES (2, 'Personal Address Book')"),
    QStringLiteral("INSERT INTO contact(id, address_book_id, first_name, email1, email2, phone_number_business) "
                   "VALUES (4, 2, 'Ann', 'ann@example.org', 'ann@work.example', '123')"),
    QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (3, 'three', 'three@example.org')"),
    QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (7, 'seven', 'seven@example.org')"),
    QStringLiteral("INSERT INTO custom_folder(id, profile_id, name) VALUES (2, 3, 'folder')"),
    QStringLiteral("INSERT INTO email(id, profile_id, custom_folder_id, subject, type, is_read) VALUES (5, 3, 2, "
                   "'five', 0, 1)"),
    QStringLiteral("INSERT INTO email(id, profile_id, subject, type) VALUES (9, 7, 'nine', 2)"),
    QStringLiteral("INSERT INTO address(email_id, address, type) VALUES (5, 'x@example.org', 0)"),
    QStringLiteral("INSERT INTO address(email_id, address, type) VALUES (9, 'y@example.org', 1)"),
    QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (5, 'a/b/ab', 1)"),
    QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES (3, 5, 'u5')"),
    QStringLiteral("INSERT INTO app_settings (check_inbox_time, check_outbox_time) VALUES (60, 90)"),
    QStringLiteral("PRAGMA user_version = 10"),
};

// The index's objects as a file holds them.
QStringList searchIndexObjects(const Connection& connection)
{
    // An underscore in LIKE matches any character, so it is escaped to mean itself. Tables such as
    // email_search_docsize are found, while search_listing is not, having no underscore before
    // 'search'.
    return connection.rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name LIKE "
                                          "'%\\_search%' ESCAPE '\\' ORDER BY name"));
}

QStringList columnsOf(const Connection& connection, const QString& table)
{
    // A table_info row reads like '0|id|integer|1||1'. Section 1 is the column name, and the rows
    // come in table order, so the lists can be compared for order as well.
    QStringList columns;
    for (const QString& row : connection.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        columns << row.section(QLatin1Char('|'), 1, 1);
    }
    return columns;
}

} // namespace

class TestDbUpdates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fromVersion24();
    void fromVersion25KeepsSearchIndex();
    void fromVersion25KeepsConversations();
    void releaseOfSchema27Updates_data();
    void releaseOfSchema27Updates();
    void objectsOfAnotherReleaseRepaired();
    void fromVersion10();
    void failedStepKeepsEveryRow();
    void fromVersion8KeepsChildRows_data();
    void fromVersion8KeepsChildRows();
    void failingPreScriptStopsStep();
    void scriptFormat_data();
    void scriptFormat();

private:
    // SQLite creates a missing file but not a missing folder, so a test that opens the path by
    // itself needs this first.
    void prepareFolder() { QDir().mkpath(brevantDataDirPath() + QStringLiteral("db")); }
};

void TestDbUpdates::init()
{
    // The folder is made again after the removal, and the key is set without a previous one, so no
    // re-key is pending while the updates are tested.
    removeDatabase();
    setPasswords(QByteArray(), "pw");
    prepareFolder();
}

void TestDbUpdates::fromVersion24()
{
    {
        Connection old(databasePath(), QStringLiteral("pw"));
        QCOMPARE(createSchema(old, 24), QString());
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (2, 'p', 'p@x.org')"),
                     QStringLiteral("INSERT INTO email(id, profile_id, subject, type) VALUES (8, 2, 's', 0)"),
                     QStringLiteral("INSERT INTO address(email_id, address, type) VALUES (8, 'a@x.org', 0)") }),
            QString());
    }
    {
        DbManager db;
        db.initDb();
    }
    Connection check(databasePath(), QStringLiteral("pw"));
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    // The 19 columns of version 24 come first, and what follows must be exactly the three header
    // columns. An update that put them elsewhere would give a different column order from that of
    // the schema.
    QCOMPARE(columnsOf(check, QStringLiteral("email")).mid(19),
        QStringList(
            { QStringLiteral("hdr_message_id"), QStringLiteral("hdr_in_reply_to"), QStringLiteral("hdr_references") }));
    // The 1 at the end stands for a NULL: a message stored before the columns existed gets no
    // made-up header value.
    QCOMPARE(check.rows(QStringLiteral("SELECT id, subject, hdr_message_id IS NULL FROM email")),
        QStringList { QStringLiteral("8|s|1") });
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM address")).toInt(), 1);
}

void TestDbUpdates::fromVersion25KeepsSearchIndex()
{
    {
        DbManager fresh;
        QVERIFY(fresh.initDb());
    }
    // The index of a new database is the pattern that the updated file is compared with below. The
    // temporary connection closes at the end of this statement, before the file is removed.
    const QStringList created = searchIndexObjects(Connection(databasePath(), QStringLiteral("pw")));
    removeDatabase();
    prepareFolder();
    const QString insert = QStringLiteral("INSERT INTO email(profile_id, subject, type) VALUES (2, '%1', 0)");
    {
        // Two messages stored before the index was made, one after: the previous fill mark
        // stands at the second.
        Connection old(databasePath(), QStringLiteral("pw"));
        QCOMPARE(createSchema(old, 25), QString());
        // The order of these calls makes the case: the first two messages go in before the index
        // and its triggers exist, the third after. Only the third is therefore indexed, which the
        // count of 1 confirms.
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (2, 'p', 'p@x.org')"),
                     insert.arg(QStringLiteral("first report")), insert.arg(QStringLiteral("second report")) }),
            QString());
        QCOMPARE(old.exec(previousSearchIndexes()), QString());
        QCOMPARE(old.exec({ insert.arg(QStringLiteral("third report")),
                     QStringLiteral("INSERT INTO address(email_id, address, type) VALUES (3, 'desk@report.example', "
                                    "0)") }),
            QString());
        QCOMPARE(old.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize")).toInt(), 1);
    }
    // The fault: another tool cannot add a message to such a file.
    const QString shellInsert = insert.arg(QStringLiteral("from the shell")) + QLatin1Char(';');
    // The triggers of the previous index call a function that the program registers on its own
    // connections, so the shell cannot run them. The insert is refused as a whole, and three
    // messages remain.
    QVERIFY(runCli(databasePath(), QStringLiteral("pw"), shellInsert)
                .join(QString())
                .contains(QStringLiteral("no such function: search_terms")));
    {
        DbManager db;
        QVERIFY(db.initDb());
        // The third message matches both by its subject and by its address but is counted once,
        // which gives 3 and not 4.
        QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("report")), 3);
        // The index without an anchor was set aside; the upkeep takes it apart.
        bool ok = false;
        // mergeSearchIndex() works in steps and returns true when nothing is left to take apart.
        // Until then the old index is still in the file, and the comparison with the new
        // database's objects would fail.
        while (!db.mergeSearchIndex(&ok)) {
            QVERIFY(ok);
        }
    }
    Connection check(databasePath(), QStringLiteral("pw"));
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    QCOMPARE(searchIndexObjects(check), created);
    // Every message is in the index, with the entries of its texts (the anchor's is its own).
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), 3);
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM email_search_scan")).toInt(), 0);
    for (const QString& index : { QStringLiteral("email_search"), QStringLiteral("address_search") }) {
        // This insert is a command to the full-text engine and stores no row: it compares the
        // index with the texts it was built from and fails where they differ.
        QCOMPARE(check.exec({ QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index) }), QString());
    }
    // The insert refused before now passes, and the single line '4' also shows that the shell
    // printed no error with it.
    QCOMPARE(runCli(databasePath(), QStringLiteral("pw"), shellInsert + QStringLiteral("SELECT count(*) FROM email;")),
        QStringList { QStringLiteral("4") });
}

void TestDbUpdates::releaseOfSchema27Updates_data()
{
    QTest::addColumn<int>("messages");
    // Three addresses a message: the addresses of the larger store are too many to list while the
    // file is opened, its messages are not.
    QTest::newRow("indexed when opened") << 100;
    // The row tag tells which path is taken: 700 messages have 2,100 addresses, just over the
    // limit of 2,000, while 100 messages have 300.
    QTest::newRow("addresses indexed in steps") << 700;
}

void TestDbUpdates::releaseOfSchema27Updates()
{
    // The store bench_update starts from, as the release of schema 27 left it (its index without
    // the anchor, which came later): it is brought up to date, its index set aside and built anew
    // around the same messages, in steps of the upkeep where one transaction would hold the file
    // long; searches find the same throughout.
    QFETCH(int, messages);
    // The builder's messages are collected here and printed only if it fails.
    QString said;
    QTextStream out(&said);
    QVERIFY2(buildReleaseOfSchema27(messages, 1, 2, out), qPrintable(said));
    {
        Connection old(databasePath(), QStringLiteral("pw"));
        QCOMPARE(old.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 27);
    }
    const QString text = QStringLiteral("dolore");
    // The Inbox as its search reads it.
    const QString inbox = QStringLiteral("email.type = 0 AND custom_folder_id IS NULL AND is_deleted = 0 AND is_spam = "
                                         "0 AND is_completely_removed = 0");
    // This count reads the message texts with LIKE and uses no index, so it gives an answer
    // independent of the code under test.
    const QString matching = QStringLiteral("SELECT count(*) FROM email WHERE %1 AND (subject LIKE '%dolore%' OR "
                                            "email_text LIKE '%dolore%' OR from_address LIKE '%dolore%')")
                                 .arg(inbox);
    const int addresses = 3 * messages;
    DbTest::TestDbManager db;
    QVERIFY(db.initDb());
    // The To address of the first message in the Inbox, with its "@".
    const QString addressed = scalar(db.db(),
        QStringLiteral("SELECT substr(address, 1, instr(address, '@')) FROM address WHERE type = 0 AND email_id = "
                       "(SELECT min(id) FROM email WHERE type = 0)"))
                                  .toString();
    const QString toPerson = QStringLiteral("SELECT count(DISTINCT email_id) FROM address JOIN email ON email.id = "
                                            "email_id WHERE %1 AND address LIKE '%%2%' AND address.type <> 2")
                                 .arg(inbox, addressed);
    QCOMPARE(scalar(db.db(), QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    // The expected numbers are counted once, right after opening, and hold for both rounds of
    // searches, as the upkeep changes the index and not the messages. They must be above zero, or
    // a search that finds nothing would pass.
    const int expected = scalar(db.db(), matching).toInt();
    const int expectedAddressed = scalar(db.db(), toPerson).toInt();
    QVERIFY(expected > 0 && expectedAddressed > 0);
    QCOMPARE(db.searchEmailsCount(1, Inbox, escape(text)), expected);
    // In the larger store the address index is still empty at this point, so the right answer here
    // shows that the search does not rely on an unfinished index.
    QCOMPARE(db.searchEmailsCount(1, Inbox, escape(addressed)), expectedAddressed);
    // Opened: a table of at most 2,000 rows is listed at once and the messages indexed, a larger
    // one's rows are listed in the upkeep's steps.
    const bool inSteps = addresses > 2000;
    // With 300 addresses no listing is left open and all 300 wait in address_search_scan to be
    // indexed. With 2,100 the listing itself is still to be done: one entry in search_listing, and
    // no address waiting yet.
    QCOMPARE(scalar(db.db(), QStringLiteral("SELECT count(*) FROM search_listing WHERE index_name = 'address_search'"))
                 .toInt(),
        inSteps ? 1 : 0);
    QCOMPARE(
        scalar(db.db(), QStringLiteral("SELECT count(*) FROM address_search_scan")).toInt(), inSteps ? 0 : addresses);
    // The messages, 100 or 700, are below the limit in both rows and are already indexed when
    // initDb() returns.
    QCOMPARE(
        scalar(db.db(), QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), messages);
    QVERIFY(completeSearchIndex(db, 1000));
    QCOMPARE(scalar(db.db(), QStringLiteral("SELECT count(*) FROM address_search_docsize WHERE docid > 0")).toInt(),
        addresses);
    // Adds two kinds of leftovers, unfinished listings and set-aside objects whose names end in
    // '_retired'. Neither can be negative, so a sum of 0 means that both are gone.
    QCOMPARE(scalar(db.db(),
                 QStringLiteral("SELECT (SELECT count(*) FROM search_listing) + (SELECT count(*) FROM sqlite_master "
                                "WHERE name LIKE '%\\_retired' ESCAPE '\\')"))
                 .toInt(),
        0);
    for (const QString& index : { QStringLiteral("email_search"), QStringLiteral("address_search") }) {
        // The anchor is the entry with docid -1, one for each index. Real rows have ids above 0,
        // which is why the counts of indexed rows ask for docid > 0.
        QCOMPARE(
            scalar(db.db(), QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid = -1").arg(index)).toInt(), 1);
        QVERIFY(db.exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index)));
    }
    // The same numbers as before the upkeep: finishing the index changes how a search is answered,
    // not what it finds.
    QCOMPARE(db.searchEmailsCount(1, Inbox, escape(text)), expected);
    QCOMPARE(db.searchEmailsCount(1, Inbox, escape(addressed)), expectedAddressed);
}

void TestDbUpdates::fromVersion25KeepsConversations()
{
    // A file from before the kept conversation lists has them built from its messages; their
    // triggers call nothing but the engine's own, so the standard shell writes its rows and the
    // lists follow those writes at the next read.
    {
        Connection old(databasePath(), QStringLiteral("pw"));
        QCOMPARE(createSchema(old, 25), QString());
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (2, 'p', 'p@x.org')"),
                     QStringLiteral("INSERT INTO email(id, profile_id, type, sending_date, hdr_message_id, "
                                    "hdr_references) VALUES (8, 2, 0, '2024-01-01T10:00:00.000Z', '<a@x>', NULL), "
                                    "(9, 2, 2, '2024-01-01T11:00:00.000Z', '<b@x>', '<a@x>'), "
                                    "(10, 2, 0, '2024-01-01T09:00:00.000Z', '<c@x>', NULL)") }),
            QString());
    }
    {
        DbManager db;
        QVERIFY(db.initDb());
        // Message 9 refers to message 8, so the two form one conversation, and message 10 stands
        // alone. A conversation is shown by its newest message and newest first: 9 from 11:00,
        // then 10 from 09:00. Number 9 appears in the Inbox list although its own type is 2,
        // because message 8 is in the Inbox.
        QCOMPARE(db.groupedEmailIdsStringByType(2, Inbox), QStringLiteral("9,10"));
        QCOMPARE(db.groupedEmailIdsString(2), QStringLiteral("9,10"));
        QCOMPARE(db.emailsCountGrouped(2, Inbox), 2);
    }
    // Starts at -1, so an exit code that is never filled in cannot pass for the 0 expected below.
    int exitCode = -1;
    const QStringList output = runCli(databasePath(), QStringLiteral("pw"),
        QStringLiteral("INSERT INTO email(id, profile_id, type, sending_date, hdr_message_id, hdr_references) VALUES "
                       "(11, 2, 0, '2024-01-01T12:00:00.000Z', '<d@x>', '<c@x>');\n"
                       "UPDATE email SET type = 3 WHERE id = 9;\nDELETE FROM email WHERE id = 8;\n"
                       "UPDATE email SET is_read = 1 WHERE id = 11;\n"),
        &exitCode);
    QCOMPARE(output.join(QLatin1Char('\n')), QString());
    QCOMPARE(exitCode, 0);
    DbManager db;
    QVERIFY(db.initDb());
    // Message 11 joins message 10 and is the newer of the two, so it now stands for that
    // conversation. With message 8 deleted, message 9 is alone and of type 3, which takes it out
    // of the Inbox list but not out of the list of all types.
    QCOMPARE(db.groupedEmailIdsStringByType(2, Inbox), QStringLiteral("11"));
    QCOMPARE(db.groupedEmailIdsString(2), QStringLiteral("11,9"));
    // The only conversation left in the Inbox is shown by message 11, which the shell has marked
    // as read.
    QCOMPARE(db.unreadEmailsCountGrouped(2, Inbox), 0);
}

// The previous release, started once over a file this build updated, drops and refills its own
// search index and adds its triggers back; another release kept the conversation lists its own
// way. The next start finds them all not this build's: searches find every message again, and
// the standard shell writes every table.
void TestDbUpdates::objectsOfAnotherReleaseRepaired()
{
    // Each message gets its own id, such as '<7@x>', and refers to no other, so as many
    // conversations as messages are expected.
    const QString insert = QStringLiteral("INSERT INTO email(profile_id, subject, type, sending_date, hdr_message_id, "
                                          "hdr_references) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                          "FROM n WHERE i < %1) SELECT 2, 'weekly report ' || i, 0, "
                                          "'2024-01-01T10:00:00.000Z', '<' || i || '@x>', NULL FROM n");
    QStringList created;
    {
        DbManager fresh;
        QVERIFY(fresh.initDb());
        created = searchIndexObjects(Connection(databasePath(), QStringLiteral("pw")));
    }
    {
        Connection store(databasePath(), QStringLiteral("pw"));
        QCOMPARE(store.exec({ QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (2, 'p', 'p@x.org')"),
                     insert.arg(300) }),
            QString());
    }
    {
        DbManager db;
        QVERIFY(db.initDb());
        // The 300 messages were stored from outside, so the index is completed first. The damage
        // done below then starts from a file that was in order.
        for (bool ok = false; !db.fillSearchIndex(1000, &ok);) {
            QVERIFY(ok);
        }
        QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("report")), 300);
    }
    {
        // The replaced trigger keeps its name but does nothing. Looking for the name alone would
        // take it for the right one; what it contains has to be compared.
        Connection other(databasePath(), QStringLiteral("pw"));
        QStringList touched { QStringLiteral("DROP TABLE email_search"), QStringLiteral("DROP VIEW email_search_source"),
            QStringLiteral("DROP TABLE address_search"), QStringLiteral("DROP VIEW address_search_source"),
            QStringLiteral("DROP TRIGGER conversation_pending_insert"),
            QStringLiteral("CREATE TRIGGER conversation_pending_insert AFTER INSERT ON email BEGIN SELECT 1; END") };
        // The rebuilt index holds only ids 1 to 20, and its fill mark is deleted, so nothing in
        // the file tells that the other 280 messages are absent from it.
        touched << previousSearchIndexes()
                << QStringLiteral("INSERT INTO email_search(docid, terms) SELECT id, search_terms(from_address, "
                                  "subject, email_text) FROM email WHERE id <= 20")
                << QStringLiteral("DELETE FROM email_search_fill");
        QCOMPARE(other.exec(touched), QString());
        // The five late messages get other ids, such as '<late1@x>'. With the same ids as the
        // first five they could be taken for the same messages, and the 305 separate conversations
        // expected below would not come out.
        QCOMPARE(other.exec({ insert.arg(5).replace(QStringLiteral("'weekly report '"), QStringLiteral("'late report '"))
                                 .replace(QStringLiteral("'<' || i"), QStringLiteral("'<late' || i")) }),
            QString());
    }
    const QString shellInsert = QStringLiteral("INSERT INTO email(profile_id, subject, type) VALUES (2, 'shell report', "
                                               "0);");
    QVERIFY(runCli(databasePath(), QStringLiteral("pw"), shellInsert)
                .join(QString())
                .contains(QStringLiteral("no such function: search_terms")));

    DbManager db;
    QVERIFY(db.initDb());
    // Whether the index serves the search or not yet, it finds what reading every message finds.
    QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("report")), 305);
    for (bool ok = false; !db.fillSearchIndex(1000, &ok);) {
        QVERIFY(ok);
    }
    QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("report")), 305);
    // The late messages came in through the other release's triggers, after its index was made,
    // and have to be in the rebuilt index as well.
    QCOMPARE(db.searchEmailsCount(2, Inbox, QStringLiteral("late")), 5);
    // The list has one id for each conversation, so its length shows that the lists were repaired
    // too: the trigger that does nothing had noted none of the five late messages.
    QCOMPARE(db.groupedEmailIdsStringByType(2, Inbox).split(QLatin1Char(',')).size(), 305);
    // The index another release left is set aside and taken apart by the upkeep.
    for (bool ok = false; !db.mergeSearchIndex(&ok);) {
        QVERIFY(ok);
    }
    Connection check(databasePath(), QStringLiteral("pw"));
    // Nothing of the other release remains: neither its triggers, nor its index, nor the set-aside
    // objects.
    QCOMPARE(searchIndexObjects(check), created);
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), 305);
    const QStringList script = shellWritesEveryTable(check.db());
    // A lower bound on the number of statements, so that a script that came out nearly empty does
    // not pass as writing every table.
    QVERIFY(script.size() > 60);
    // The count of 306 is made of 300, the 5 late ones and the shell's own message. The script
    // therefore has to leave the number of messages as it found it, and an error in it would add
    // lines to the output.
    QCOMPARE(runCli(databasePath(), QStringLiteral("pw"),
                 shellInsert + script.join(QLatin1Char('\n')) + QStringLiteral("\nSELECT count(*) FROM email;")),
        QStringList { QStringLiteral("306") });
}

void TestDbUpdates::fromVersion10()
{
    {
        Connection old(databasePath(), QStringLiteral("pw"));
        QCOMPARE(old.exec(kVersion10Schema + kVersion10Rows), QString());
    }
    {
        TestDbManager db;
        db.initDb();
        // Link enforcement is back on after the last step, as the manager's own connection reports
        // it. It is a setting of the connection, so it has to be asked for before the manager
        // closes.
        QCOMPARE(db.checkForeignKeysStatus(), 1);
    }
    Connection check(databasePath(), QStringLiteral("pw"));
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    QCOMPARE(check.rows(QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    // Rows that point to nothing would be listed here, so an empty result means that each link
    // still has its target after the tables were rebuilt.
    QCOMPARE(check.rows(QStringLiteral("PRAGMA foreign_key_check")), QStringList());

    // Every table has the columns of a new database, in the same order.
    const QString freshPath = brevantDataDirPath() + QStringLiteral("fresh.dat");
    Connection fresh(freshPath, QString());
    QCOMPARE(fresh.exec(schemaStatements()), QString());
    const QStringList tables = fresh.db().tables();
    // A guard for the comparison below: a table added to the schema has to be counted here.
    QCOMPARE(tables.size(), 17);
    // The kept folder counts and the search index are created on open, not by the schema; the
    // conversation lists, the server deletions and account removals still to do and the search
    // index's removal note and listing by the steps after the schema's version.
    QStringList updated = check.db().tables();
    // removeAll() returns how many entries it took out, so the line both removes the name and
    // proves that the table was there once.
    QVERIFY(updated.removeAll(QStringLiteral("email_count")) == 1);
    QVERIFY(updated.removeAll(QStringLiteral("server_deletion_pending")) == 1);
    QVERIFY(updated.removeAll(QStringLiteral("profile_removal")) == 1);
    QCOMPARE(updated.filter(QRegularExpression(QStringLiteral("^conversation_"))).size(), 10);
    // filter() returns a new list, so entries can be removed from the original while the loop
    // runs.
    for (const QString& name : updated.filter(QRegularExpression(QStringLiteral("^conversation_")))) {
        updated.removeAll(name);
    }
    // The pattern takes names that are or begin with 'search', with or without 'email_' or
    // 'address_' before it: email_search, address_search_docsize and search_listing match, a name
    // like 'searches' does not.
    for (const QString& name : updated.filter(QRegularExpression(QStringLiteral("^((email|address)_)?search(_|$)")))) {
        updated.removeAll(name);
    }
    // Compared as sets, because tables rebuilt by the updates need not be listed in the order of a
    // new database.
    QCOMPARE(QSet<QString>(updated.cbegin(), updated.cend()), QSet<QString>(tables.cbegin(), tables.cend()));
    for (const QString& table : tables) {
        QCOMPARE(columnsOf(check, table), columnsOf(fresh, table));
    }

    // Rows and ids kept, old values carried into the new columns.
    QCOMPARE(check.rows(QStringLiteral("SELECT id, is_collected FROM address_book ORDER BY id")),
        QStringList({ QStringLiteral("1|1"), QStringLiteral("2|0") }));
    // The value of email1 is now in email_home, that of email2 in email_work, and
    // phone_number_business in phone_number_work; the contact keeps its id 4.
    QCOMPARE(
        check.rows(QStringLiteral("SELECT id, first_name, email_home, email_work, phone_number_work FROM contact")),
        QStringList { QStringLiteral("4|Ann|ann@example.org|ann@work.example|123") });
    // Flags that old releases left as the text 'false' are kept as they are.
    QCOMPARE(check.rows(QStringLiteral("SELECT id, profile_id, custom_folder_id IS NULL, is_read, "
                                       "is_completely_removed, importance FROM email ORDER BY id")),
        QStringList({ QStringLiteral("5|3|0|1|0|1"), QStringLiteral("9|7|1|false|0|1") }));
    QCOMPARE(check.rows(QStringLiteral("SELECT id, type FROM profile ORDER BY id")),
        QStringList({ QStringLiteral("3|0"), QStringLiteral("7|0") }));
    // The intervals 60 and 90 come from the old row, and the remaining three values are those the
    // new columns start with.
    QCOMPARE(check.rows(QStringLiteral("SELECT * FROM app_settings")), QStringList { QStringLiteral("60|90|1|1|0") });
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM import_servers")).toInt(), 5);

    // References name the rebuilt tables and still act.
    QVERIFY(check.rows(QStringLiteral("PRAGMA foreign_key_list(address)")).first().contains(QStringLiteral("|email|")));
    QVERIFY(check.rows(QStringLiteral("PRAGMA foreign_key_list(contact)"))
                .first()
                .contains(QStringLiteral("|address_book|")));
    // Enforcement is off by default in SQLite and belongs to the connection, so it is turned on
    // before the deletions. Removing the folder empties the link of message 5, account 7 takes
    // message 9 and its address along, and the address books take the contact.
    QCOMPARE(check.exec({ QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("DELETE FROM custom_folder"),
                 QStringLiteral("DELETE FROM profile WHERE id = 7"), QStringLiteral("DELETE FROM address_book") }),
        QString());
    QCOMPARE(check.rows(QStringLiteral("SELECT id, custom_folder_id IS NULL FROM email")),
        QStringList { QStringLiteral("5|1") });
    QCOMPARE(
        check.rows(QStringLiteral("SELECT address FROM address")), QStringList { QStringLiteral("x@example.org") });
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM contact")).toInt(), 0);
}

void TestDbUpdates::failedStepKeepsEveryRow()
{
    {
        Connection old(databasePath(), QStringLiteral("pw"));
        // A column the rebuild of step 12 does not expect makes its copy fail.
        QCOMPARE(old.exec(kVersion10Schema + kVersion10Rows
                     + QStringList { QStringLiteral("ALTER TABLE email ADD COLUMN extra TEXT") }),
            QString());
    }
    {
        ErrorLog log;
        TestDbManager db;
        db.initDb();
        // initDb() goes on after a failed step, so the failure is read from the log.
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("updateDb() failed")));
        QCOMPARE(db.checkForeignKeysStatus(), 1);
    }
    Connection check(databasePath(), QStringLiteral("pw"));
    // Step 11 succeeded and keeps its version number, while step 12 was undone as a whole. The
    // next start can therefore resume at 12 with the original tables.
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 11);
    QCOMPARE(check.rows(QStringLiteral("SELECT id, subject FROM email ORDER BY id")),
        QStringList({ QStringLiteral("5|five"), QStringLiteral("9|nine") }));
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM address")).toInt(), 2);
    // The rebuild's temporary table is gone as well. If it stayed, the next attempt could fail on
    // the name instead of the real cause.
    QVERIFY(!check.db().tables().contains(QStringLiteral("old_email")));

    // The next start tries the same step again, and nothing is lost then either.
    {
        DbManager db;
        // The connection used for checking stays open, which is no obstacle to an update, and it
        // reads what the second attempt has left.
        db.initDb();
    }
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 11);
    QCOMPARE(check.scalar(QStringLiteral("SELECT count(*) FROM email")).toInt(), 2);
}

void TestDbUpdates::fromVersion8KeepsChildRows_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("our driver") << QString::fromLatin1(CipherSqlDriver::kDriverName);
    // A newer SQLite, which renames references to a renamed table unless told not to.
    QTest::newRow("system SQLite") << QStringLiteral("QSQLITE");
}

void TestDbUpdates::fromVersion8KeepsChildRows()
{
    QFETCH(QString, driver);
    // A missing driver fails the row instead of skipping it, so a build without the QSQLITE plugin
    // does not pass unnoticed.
    QVERIFY(QSqlDatabase::isDriverAvailable(driver));
    const QString name = QStringLiteral("version8");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        const QString path = brevantDataDirPath() + QStringLiteral("version8.dat");
        // Both rows use the same path, so the second has to clear away the file of the first.
        QFile::remove(path);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // Version 8 had no app_settings yet; step 10 creates it.
        QStringList statements = kVersion10Schema.mid(0, kVersion10Schema.size() - 1) + kVersion10Rows;
        statements.removeAll(kVersion10Rows.at(kVersion10Rows.size() - 2));
        statements.last() = QStringLiteral("PRAGMA user_version = 8");
        for (const QString& statement : qAsConst(statements)) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(statement + query.lastError().text()));
        }
        {
            DbManager manager;
            // updateDb() is called on this connection directly, since initDb() would open the
            // usual path with the program's own driver.
            QVERIFY(manager.updateDb(db, 8));
        }
        QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
        QCOMPARE(rows(db, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
        QCOMPARE(rows(db, QStringLiteral("PRAGMA foreign_keys")), QStringList { QStringLiteral("1") });
        // SQLite removes child rows when their parent table is dropped while links are enforced.
        // Both addresses still being there shows that the rebuild of email did not set this off.
        QCOMPARE(rows(db, QStringLiteral("SELECT email_id, address FROM address ORDER BY id")),
            QStringList({ QStringLiteral("5|x@example.org"), QStringLiteral("9|y@example.org") }));
        QCOMPARE(rows(db, QStringLiteral("SELECT email_id FROM attachment UNION ALL SELECT email_id FROM uuid")),
            QStringList({ QStringLiteral("5"), QStringLiteral("5") }));
        for (const QString& child : { QStringLiteral("address"), QStringLiteral("attachment"), QStringLiteral("uuid"),
                 QStringLiteral("public_key") }) {
            QVERIFY2(rows(db, QStringLiteral("PRAGMA foreign_key_list(%1)").arg(child))
                         .filter(QStringLiteral("|email|"))
                         .size()
                    == 1,
                qPrintable(child));
        }
        // The SQL text of each table, index and trigger is searched, since a newer SQLite rewrites
        // references when a table is renamed, and 'old_' would then remain in them.
        QVERIFY(rows(db, QStringLiteral("SELECT sql FROM sqlite_master")).filter(QStringLiteral("old_")).isEmpty());
        // The links still act.
        QSqlQuery remove(db);
        // Deleting message 5 removes its address and empties the link in uuid. That the uuid row
        // itself remains is the point of its rule: the entry outlives the message.
        QVERIFY(remove.exec(QStringLiteral("DELETE FROM email WHERE id = 5")));
        QCOMPARE(rows(db, QStringLiteral("SELECT email_id FROM address")), QStringList { QStringLiteral("9") });
        QCOMPARE(rows(db, QStringLiteral("SELECT email_id IS NULL FROM uuid")), QStringList { QStringLiteral("1") });
        // The scope ends here so that the connection and its queries are gone before
        // removeDatabase(), which otherwise warns that the connection is still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestDbUpdates::failingPreScriptStopsStep()
{
    Connection connection(brevantDataDirPath() + QStringLiteral("prescript.dat"), QString());
    // This file lies outside the database folder and can be left over from an earlier run, hence
    // the drop before the create. Version 7 is the state before the step numbered 8 that the
    // scripts below pretend to be.
    QCOMPARE(connection.exec({ QStringLiteral("DROP TABLE IF EXISTS kept"), QStringLiteral("CREATE TABLE kept (x)"),
                 QStringLiteral("INSERT INTO kept VALUES (1)"), QStringLiteral("PRAGMA user_version = 7"),
                 QStringLiteral("PRAGMA foreign_keys = ON") }),
        QString());
    // The text is written unchanged and the file then reopened for reading, so that the script
    // runner receives it at the start with its line ends converted. The pointer owns the file,
    // which has to live until the scripts have run.
    auto script = [](const QString& name, const QByteArray& text) {
        auto* file = new QFile(brevantDataDirPath() + name);
        file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        file->write(text);
        file->close();
        file->open(QIODevice::ReadOnly | QIODevice::Text);
        return std::unique_ptr<QFile>(file);
    };
    // The broken statement comes second, after links have been switched off. The step thus fails
    // in a state that has to be put back, not only stopped.
    const auto pre = script(QStringLiteral("8.pre"), "PRAGMA foreign_keys = OFF;\n/**/\nPRAGMA no_such (;\n");
    const auto sql = script(QStringLiteral("8.sql"), "DROP TABLE kept;\n");
    const auto post = script(QStringLiteral("8.post"), "PRAGMA foreign_keys = ON;\n");
    {
        ErrorLog log;
        QSqlDatabase db = connection.db();
        QVERIFY(!DbManager::runUpdateScripts(db, 8, pre.get(), sql.get(), post.get()));
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("pre-script failed")));
    }
    // The main script would have dropped this table, so the row shows that it never ran. The
    // version stays at 7, and links are enforced again although the script that failed had
    // switched them off.
    QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM kept")).toInt(), 1);
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 7);
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

void TestDbUpdates::scriptFormat_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("schema");
    const QList<QByteArray> spread { "CREATE TABLE a (x)", "/**/", "CREATE TABLE b", " (x, y)", "/**/",
        "CREATE TABLE c (x)" };
    QTest::newRow("LF") << QByteArray("\n") << spread << true << "a(x) b(x,y) c(x)";
    QTest::newRow("CR LF") << QByteArray("\r\n") << spread << true << "a(x) b(x,y) c(x)";
    // The line break has to survive when the lines of a statement are joined. Without it the
    // comment after 'x,' would swallow the ' y)' of the next line, and the statement would never
    // be closed.
    QTest::newRow("comment ends with its line")
        << QByteArray("\n")
        << QList<QByteArray> { "CREATE TABLE a (x, -- the first", " y)", "/**/", "CREATE TABLE b (x) -- the last" }
        << true << "a(x,y) b(x)";
    // Two separators in a row would drop every statement after them.
    QTest::newRow("empty statement") << QByteArray("\n")
                                     << QList<QByteArray> { "CREATE TABLE a (x)", "/**/", "/**/", "CREATE TABLE c (x)" }
                                     << false << "a(x)";
    // Nothing but blank lines after the last separator is no empty statement: the script succeeds,
    // unlike the one above with two separators in a row.
    QTest::newRow("blank lines at the end")
        << QByteArray("\r\n") << QList<QByteArray> { "CREATE TABLE a (x)", "/**/", "", "" } << true << "a(x)";
}

void TestDbUpdates::scriptFormat()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, ok);
    QFETCH(QString, schema);
    // Each data row has its own file, named after its tag, and an earlier run's file is removed,
    // as its tables would make the CREATE statements fail.
    const QString path = brevantDataDirPath() + QStringLiteral("script%1.dat").arg(QTest::currentDataTag());
    QFile::remove(path);
    Connection connection(path, QString());
    QFile script(brevantDataDirPath() + QStringLiteral("script.sql"));
    // Opened without Text so that the line ends are stored exactly as the row gives them; with it,
    // Windows would turn a line feed into two characters. The reading below uses Text, as line
    // ends of either kind have to give the same result.
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QByteArray& line : lines) {
        script.write(line + lineEnd);
    }
    script.close();
    QVERIFY(script.open(QIODevice::ReadOnly | QIODevice::Text));
    // The result is compared with the row's flag and the tables are checked in either case: after
    // a failure the statements before the fault remain, so a(x) is expected.
    QCOMPARE(DbManager::execSqlScriptFromFile(connection.db(), &script), ok);
    QStringList tables;
    for (const QString& table : connection.db().tables()) {
        // Builds a text like 'b(x,y)' for each table, so a lost column shows as well as a lost
        // table.
        tables << table + QLatin1Char('(') + columnsOf(connection, table).join(QLatin1Char(',')) + QLatin1Char(')');
    }
    QCOMPARE(tables.join(QLatin1Char(' ')), schema);

    QFile missing(brevantDataDirPath() + QStringLiteral("missing.sql"));
    // A script that does not exist counts as done, so a step can leave out a script it has no use
    // for.
    QVERIFY(DbManager::execSqlScriptFromFile(connection.db(), &missing));
}

// Starts the tests without a GUI application; the rows of a _data slot can be selected by their
// tags on the command line.
QTEST_GUILESS_MAIN(TestDbUpdates)
#include "tst_dbmanager_updates.moc"
