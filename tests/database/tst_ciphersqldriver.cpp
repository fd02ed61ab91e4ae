/*
 * Exercises the Qt SQL driver QSQLITE_CIPHER on real files in a temporary directory: encryption
 * and exchange with the sqlcipher shell, refused opens, binding and reading of values, counts and
 * ids, transactions, kept statements, locks, and separation from the system's SQLite.
 * initTestCase() registers the driver before the other tests run. The files stay until the end of
 * the run, so a test with several data rows either names a file per row or copes with the tables
 * that an earlier row left. Connections are closed by their scope wherever a test looks at the raw
 * file afterwards.
 */
#include "database/ciphersqldriver.h"
#include "dbtestutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <qwebkitglobal.h>

#include <sqlcipher/sqlite3.h>

#include <dlfcn.h>

#include <limits>

using DbTest::Connection;
using DbTest::scalar;

namespace {

// Reads 16 bytes, the length of the header string of a plain SQLite file with its closing zero.
// The result is empty when the file cannot be opened.
QByteArray fileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.read(16);
}

QString runCli(const QString& path, const QString& script)
{
    return DbTest::runCli(path, QString(), script).join(QLatin1Char('\n')).trimmed();
}

// Writes 1000 rows under one tag from a thread of its own. Failures are collected as text instead
// of ending the thread, and the test judges them after wait().
class Inserter : public QThread
{
public:
    Inserter(const QString& path, const QString& password, int tag)
        : m_path(path)
        , m_password(password)
        , m_tag(tag)
    { }
    // Filled by run() and read by the test after wait() has returned, so it needs no mutex.
    QStringList errors;

protected:
    void run() override
    {
        // Opened inside run() because Qt allows a connection to be used only in the thread that
        // created it.
        Connection connection(m_path, m_password);
        QSqlQuery query(connection.db());
        // Journal settings hold per connection: without them every commit waits
        // for the disk, and on a loaded machine one thread can starve past the
        // busy time-out. Locking is the same either way.
        for (const char* pragma : { "PRAGMA journal_mode = MEMORY", "PRAGMA synchronous = OFF" }) {
            if (!query.exec(QLatin1String(pragma))) {
                errors << query.lastError().text();
            }
        }
        // Prepared once; the loop binds new values and runs the same statement again.
        query.prepare(QStringLiteral("INSERT INTO t(tag, n) VALUES (:tag, :n)"));
        for (int i = 0; i < 1000; ++i) {
            query.bindValue(QStringLiteral(":tag"), m_tag);
            query.bindValue(QStringLiteral(":n"), i);
            // The loop goes on after a failure, so a lock error leaves both its text in errors and
            // a gap in the final row count.
            if (!query.exec()) {
                errors << query.lastError().text();
            }
        }
    }

private:
    QString m_path;
    QString m_password;
    int m_tag;
};

} // namespace

// QtTest runs the private slots in the order of their declaration and finds the rows for a test by
// the name with _data added, so the two have to be renamed together.
class TestCipherSqlDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileIsEncryptedUnderPassword_data();
    void fileIsEncryptedUnderPassword();
    void stockShellReadsAndWrites();
    void openFailsOnFileThatIsNoDatabase_data();
    void openFailsOnFileThatIsNoDatabase();
    void namedPlaceholders();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void dateTimesStoredAsSortableUtc();
    void olderDateFormsRead_data();
    void olderDateFormsRead();
    void lastInsertId();
    void rowCountsOnlyForChanges_data();
    void rowCountsOnlyForChanges();
    void transactionsAndBatch();
    void partTakenBackRollsBackWhole_data();
    void partTakenBackRollsBackWhole();
    void nothingTakenBackBeforeAnyWrite();
    void keptStatementsAsFresh();
    void transactionTakesWriteLockAtOnce();
    void readLockReleasedAfterLastRow();
    void twoThreadsInsertWithoutLockErrors();
    void systemSqliteStaysSeparate();
    void allocationsCountNoMemory();

private:
    // The same name gives the same file throughout the run, also from one data row to the next.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestCipherSqlDriver::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Registered twice because a repeated call has to leave the driver available.
    CipherSqlDriver::registerDriver();
    CipherSqlDriver::registerDriver();
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE_CIPHER")));
}

void TestCipherSqlDriver::fileIsEncryptedUnderPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("plain");
    QTest::newRow("password") << QStringLiteral("s3cr\u00e9t") << false;
    QTest::newRow("no password") << QString() << true;
}

void TestCipherSqlDriver::fileIsEncryptedUnderPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, plain);
    // The flag becomes part of the name, enc-0.dat or enc-1.dat, so the two rows do not share a
    // file.
    const QString file = path(QStringLiteral("enc-%1.dat").arg(plain));
    {
        // The scope closes the connection before the raw bytes are read.
        Connection connection(file, password);
        QVERIFY(connection.opened());
        QSqlQuery query(connection.db());
        QVERIFY2(query.exec(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, v TEXT)")),
            qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO t(v) VALUES ('findme-marker')")));
    }
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The length of 16 takes in the zero byte that ends the header. The flag is the expected
    // answer to both checks: a plain file shows the header and the marker, an encrypted one shows
    // neither.
    QCOMPARE(bytes.startsWith(QByteArray("SQLite format 3\0", 16)), plain);
    QCOMPARE(bytes.contains("findme-marker"), plain);

    // A new connection has to arrive at the same key from the password and the file alone.
    Connection again(file, password);
    QCOMPARE(scalar(again.db(), QStringLiteral("SELECT v FROM t")).toString(), QStringLiteral("findme-marker"));
}

// Goes both ways, since the driver and the shell can read each other's files only while they agree
// on the cipher settings and on how the key is made from the password.
void TestCipherSqlDriver::stockShellReadsAndWrites()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty(), "sqlcipher shell missing");
    const QString ours = path(QStringLiteral("ours.dat"));
    {
        Connection connection(ours, QStringLiteral("k1"));
        QSqlQuery query(connection.db());
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE t (v TEXT)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES ('from driver')")));
    }
    QCOMPARE(runCli(ours, QStringLiteral("PRAGMA key = 'k1';\nSELECT v FROM t;\n")), QStringLiteral("from driver"));
    const QString wrong = runCli(ours, QStringLiteral("PRAGMA key = 'k2';\nSELECT v FROM t;\n"));
    QVERIFY2(wrong.contains(QStringLiteral("not a database")), qPrintable(wrong));

    const QString theirs = path(QStringLiteral("theirs.dat"));
    runCli(
        theirs, QStringLiteral("PRAGMA key = 'k3';\nCREATE TABLE t (v TEXT);\nINSERT INTO t VALUES ('from shell');\n"));
    // Makes sure that the shell did encrypt its file before the driver has to read it.
    QVERIFY(!fileHead(theirs).startsWith("SQLite format 3"));
    Connection connection(theirs, QStringLiteral("k3"));
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT v FROM t")).toString(), QStringLiteral("from shell"));
}

void TestCipherSqlDriver::openFailsOnFileThatIsNoDatabase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong key") << "encrypted.dat"
                               << "wrong"
                               << "is not a database";
    QTest::newRow("no key for an encrypted file") << "encrypted.dat" << QString() << "is not a database";
    QTest::newRow("key for a plain file") << "plain.dat"
                                          << "right"
                                          << "is not a database";
    QTest::newRow("other bytes") << "garbage.dat" << QString() << "is not a database";
    // This row names no error text, as the wording is left open; the failed open and the type of
    // the error still count.
    QTest::newRow("directory in place of the file") << "folder.dat" << QString() << QString();
}

void TestCipherSqlDriver::openFailsOnFileThatIsNoDatabase()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, error);
    // Makes encrypted.dat under the key "right" and plain.dat without one. The table matters:
    // SQLite leaves a new file empty until the first write, and an empty file has nothing that
    // could contradict a key. Later data rows find both files again, hence IF NOT EXISTS.
    for (const QString& key : { QStringLiteral("right"), QString() }) {
        Connection connection(path(key.isEmpty() ? QStringLiteral("plain.dat") : QStringLiteral("encrypted.dat")), key);
        QVERIFY(connection.opened());
        QSqlQuery query(connection.db());
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (v TEXT)"));
    }
    QFile garbage(path(QStringLiteral("garbage.dat")));
    QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder.dat"))));

    const QByteArray before = DbTest::fileBytes(path(file));
    {
        Connection connection(path(file), password);
        // SQLite by itself opens a file without reading it, so a wrong key would show only at the
        // first statement. The driver has to report it from open() already.
        QVERIFY(!connection.opened());
        QVERIFY(!connection.db().isOpen());
        const QString text = connection.db().lastError().text();
        QVERIFY2(text.contains(error), qPrintable(text));
        QVERIFY(connection.db().lastError().type() == QSqlError::ConnectionError);
    }
    // Compared after the scope has closed the connection, so a write during closing would show
    // too.
    QCOMPARE(DbTest::fileBytes(path(file)), before);
}

void TestCipherSqlDriver::namedPlaceholders()
{
    Connection connection(path(QStringLiteral("named.dat")), QString());
    // One name used many times, another once, and a colon inside a literal.
    QStringList terms;
    // All 17 uses of the name have to receive the one value bound to it.
    for (int i = 0; i < 17; ++i) {
        terms << QStringLiteral(":search_text");
    }
    // Neither the colon in the string literal nor the one in the bracketed column name starts a
    // placeholder.
    const QString sql = QStringLiteral("SELECT %1 || ':not_a_name' || :other || [col:x] FROM (SELECT 1 AS [col:x])")
                            .arg(terms.join(QStringLiteral(" || ")));
    bool ok = false;
    const QVariant value = scalar(connection.db(), sql,
        { { QStringLiteral(":search_text"), QStringLiteral("a'b") },
            { QStringLiteral(":other"), QStringLiteral("Z") } },
        &ok);
    QVERIFY(ok);
    // That is a'b 17 times, then the literal, then Z for :other, and 1 from the column.
    QCOMPARE(value.toString(), QStringLiteral("a'b").repeated(17) + QStringLiteral(":not_a_nameZ1"));

    // Positional placeholders.
    QSqlQuery query(connection.db());
    QVERIFY(query.prepare(QStringLiteral("SELECT ? + ?")));
    query.addBindValue(2);
    query.addBindValue(3);
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toInt(), 5);
}

// storedType is what SQLite's typeof() has to report for the bound value, and readBack is what the
// driver has to return for it. An invalid readBack stands for NULL.
void TestCipherSqlDriver::valuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QVariant>("readBack");
    // SQLite has no storage class for booleans: they are stored as 1 or 0 and come back as 64-bit
    // integers.
    QTest::newRow("true") << QVariant(true) << "integer" << QVariant(qlonglong(1));
    QTest::newRow("false") << QVariant(false) << "integer" << QVariant(qlonglong(0));
    QTest::newRow("int") << QVariant(-42) << "integer" << QVariant(qlonglong(-42));
    // 2 to the power of 40 is 1099511627776, which a detour through a 32-bit int would lose.
    QTest::newRow("int64") << QVariant(qlonglong(1) << 40) << "integer" << QVariant(qlonglong(1) << 40);
    QTest::newRow("double") << QVariant(2.5) << "real" << QVariant(2.5);
    QTest::newRow("text") << QVariant(QStringLiteral("\u00e4\u4e2d'\"")) << "text"
                          << QVariant(QStringLiteral("\u00e4\u4e2d'\""));
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "text" << QVariant(QStringLiteral(""));
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    const QByteArray blob("\0\x01\xff rest", 8);
    QTest::newRow("bytes") << QVariant(blob) << "blob" << QVariant(blob);
    // A null QVariant of string type has to be stored as NULL, not as a text without characters.
    QTest::newRow("null") << QVariant(QVariant::String) << "null" << QVariant();
    // Bytes of length zero stay a blob and must not turn into NULL.
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << "blob" << QVariant(QByteArray(""));
    // 9223372036854775807 is the last unsigned value that SQLite's signed 64-bit integer can hold;
    // one more has to be refused.
    QTest::newRow("largest signed") << QVariant(qulonglong(std::numeric_limits<qlonglong>::max())) << "integer"
                                    << QVariant(std::numeric_limits<qlonglong>::max());
    // Would come back negative.
    QTest::newRow("above the signed range") << QVariant(qulonglong(std::numeric_limits<qlonglong>::max()) + 1)
                                            << "refused" << QVariant();
}

void TestCipherSqlDriver::valuesRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QString, storedType);
    QFETCH(QVariant, readBack);
    Connection connection(path(QStringLiteral("values.dat")), QStringLiteral("pw"));
    QSqlQuery query(connection.db());
    // The column has no declared type, so SQLite converts nothing and the storage class comes from
    // the binding alone.
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS v (x)")));
    // Clears what the previous data row left in the shared file.
    QVERIFY(query.exec(QStringLiteral("DELETE FROM v")));
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO v(x) VALUES (:x)")));
    query.bindValue(QStringLiteral(":x"), value);
    if (storedType == QLatin1String("refused")) {
        // The refusal comes when the statement runs, and no row may be left behind by it.
        QVERIFY(!query.exec());
        QVERIFY(query.lastError().isValid());
        QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT count(*) FROM v")).toInt(), 0);
        return;
    }
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QVERIFY(query.exec(QStringLiteral("SELECT typeof(x), x FROM v")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), storedType);
    // The query's own null test and the null state of the returned value have to agree.
    QCOMPARE(query.isNull(1), !readBack.isValid());
    QCOMPARE(query.value(1).isNull(), !readBack.isValid());
    if (readBack.isValid()) {
        QCOMPARE(query.value(1), readBack);
    }
    // Written back as read, the value keeps its storage class.
    const QVariant read = query.value(1);
    QVERIFY(query.prepare(QStringLiteral("UPDATE v SET x = :x")));
    query.bindValue(QStringLiteral(":x"), read);
    QVERIFY(query.exec());
    // A text that came back as bytes, for example, would be written as a blob here.
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT typeof(x) FROM v")).toString(), storedType);
}

// Dates are stored as text, so ORDER BY can sort them by time only if they all share one time zone
// and one width.
void TestCipherSqlDriver::dateTimesStoredAsSortableUtc()
{
    Connection connection(path(QStringLiteral("dates.dat")), QString());
    QSqlQuery query(connection.db());
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE d (id integer PRIMARY KEY, at DATETIME)")));
    const QDateTime base(QDate(2021, 3, 14), QTime(1, 59, 26, 535), Qt::UTC);
    // The list mixes UTC, an offset and local time, and is not in order of time. With base at
    // 01:59:26.535 UTC, the second value shows 06:59:26.535 on its own clock but is the same
    // instant.
    const QList<QDateTime> values { base.addYears(1), base.toOffsetFromUtc(3600 * 5), base.addMSecs(-1),
        base.addSecs(-3600 * 24 * 400), base.toLocalTime().addMSecs(7) };
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO d(at) VALUES (:at)")));
    for (const QDateTime& value : values) {
        query.bindValue(QStringLiteral(":at"), value);
        QVERIFY(query.exec());
    }
    // Row 2 was bound with an offset of five hours and has to read back as the instant of base.
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT at FROM d WHERE id = 2"), {}, nullptr).toDateTime(), base);
    // The CAST drops the column's declared type, so the second column shows the text as stored
    // while the first is converted to a date.
    QVERIFY(query.exec(QStringLiteral("SELECT at, CAST(at AS TEXT) FROM d ORDER BY at")));
    QList<QDateTime> read;
    while (query.next()) {
        const QDateTime value = query.value(0).toDateTime();
        // Checked apart because QDateTime compares instants and would accept the same moment in
        // another time zone.
        QCOMPARE(value.timeSpec(), Qt::UTC);
        QCOMPARE(query.value(1).toString(), value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        read << value;
    }
    QList<QDateTime> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(read, sorted);
}

// These are forms that the driver does not write itself but has to read; each yields a UTC time.
void TestCipherSqlDriver::olderDateFormsRead_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime clock(QDate(2019, 12, 31), QTime(23, 5, 6), Qt::UTC);
    QTest::newRow("blank") << "2019-12-31 23:05:06" << clock;
    QTest::newRow("T") << "2019-12-31T23:05:06" << clock;
    QTest::newRow("ms Z") << "2019-12-31T23:05:06.250Z" << clock.addMSecs(250);
    // The offset is ignored, not applied: 23:05:06+02:00 reads as 23:05:06 UTC and not as
    // 21:05:06.
    QTest::newRow("offset keeps clock") << "2019-12-31T23:05:06+02:00" << clock;
    // A date without a time reads as midnight UTC.
    QTest::newRow("date only") << "2019-12-31" << QDateTime(QDate(2019, 12, 31), QTime(0, 0), Qt::UTC);
}

void TestCipherSqlDriver::olderDateFormsRead()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, expected);
    Connection connection(path(QStringLiteral("olddates.dat")), QString());
    QSqlQuery query(connection.db());
    // The declared type DATETIME matters here, since SQLite itself has no date type and hands out
    // the text.
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS d (at DATETIME)")));
    QVERIFY(query.exec(QStringLiteral("DELETE FROM d")));
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO d VALUES (:text)")));
    // Bound as a string, so the text reaches the file in exactly the form under test.
    query.bindValue(QStringLiteral(":text"), stored);
    QVERIFY(query.exec());
    const QVariant value = scalar(connection.db(), QStringLiteral("SELECT at FROM d"));
    QCOMPARE(value.toDateTime(), expected);
    QCOMPARE(value.toDateTime().timeSpec(), Qt::UTC);

    // Text that is no date is handed back unchanged.
    QVERIFY(query.exec(QStringLiteral("UPDATE d SET at = 'not a date'")));
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT at FROM d")), QVariant(QStringLiteral("not a date")));
}

void TestCipherSqlDriver::lastInsertId()
{
    Connection connection(path(QStringLiteral("ids.dat")), QString());
    QSqlQuery query(connection.db());
    QVERIFY(query.exec(
        QStringLiteral("CREATE TABLE t (id integer NOT NULL PRIMARY KEY AUTOINCREMENT, v TEXT NOT NULL UNIQUE)")));
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t(v) VALUES (:v)")));
    query.bindValue(QStringLiteral(":v"), QStringLiteral("a"));
    QVERIFY(query.exec());
    QCOMPARE(query.lastInsertId().toInt(), 1);
    query.bindValue(QStringLiteral(":v"), QStringLiteral("a"));
    // The value is already there and the column is UNIQUE. SQLite's own counter would still hold 1
    // from the insert before, so the driver must not pass it on after a failure.
    QVERIFY(!query.exec());
    QVERIFY(!query.lastInsertId().isValid());
    QCOMPARE(query.lastInsertId().toInt(), 0);
    query.bindValue(QStringLiteral(":v"), QStringLiteral("b"));
    QVERIFY(query.exec());
    // The refused insert used up no id, so the next one is 2.
    QCOMPARE(query.lastInsertId().toInt(), 2);
    QCOMPARE(query.numRowsAffected(), 1);
}

// The expected values rest on a table that holds 'a' and 'b' under the ids 1 and 2. A change that
// hits no row counts 0, while a statement that is no change counts -1; an id is valid only after
// an insert that added a row.
void TestCipherSqlDriver::rowCountsOnlyForChanges_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("rowsAffected");
    QTest::addColumn<QVariant>("insertId");
    QTest::newRow("insert") << "INSERT INTO t(v) VALUES ('c')" << 1 << QVariant(3);
    // 'a' is already there, so nothing is added, and the id 2 of the earlier insert must not be
    // reported again.
    QTest::newRow("insert that adds nothing") << "INSERT OR IGNORE INTO t(v) VALUES ('a')" << 0 << QVariant();
    QTest::newRow("update") << "UPDATE t SET v = v || 'x'" << 2 << QVariant();
    // The comment in front must not hide that the statement is an update.
    QTest::newRow("update after a comment") << "-- all rows\n UPDATE t SET v = v || 'x'" << 2 << QVariant();
    QTest::newRow("delete of nothing") << "DELETE FROM t WHERE id > 10" << 0 << QVariant();
    QTest::newRow("select without rows") << "SELECT v FROM t WHERE id > 10" << -1 << QVariant();
    QTest::newRow("create") << "CREATE TABLE u (x)" << -1 << QVariant();
    QTest::newRow("pragma") << "PRAGMA user_version = 3" << -1 << QVariant();
}

void TestCipherSqlDriver::rowCountsOnlyForChanges()
{
    QFETCH(QString, statement);
    QFETCH(int, rowsAffected);
    QFETCH(QVariant, insertId);
    Connection connection(path(QStringLiteral("counts.dat")), QString());
    // The file is shared by all data rows, and the row named create leaves table u behind, so both
    // tables are dropped first.
    QCOMPARE(connection.exec({ QStringLiteral("DROP TABLE IF EXISTS t"), QStringLiteral("DROP TABLE IF EXISTS u"),
                 QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, v TEXT UNIQUE)") }),
        QString());
    QSqlQuery query(connection.db());
    // The connection's counters are left at an insert of two rows.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t(v) VALUES ('a'), ('b')")));
    // An insert of several rows reports the id of the last one.
    QCOMPARE(query.lastInsertId(), QVariant(qlonglong(2)));
    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    QCOMPARE(query.numRowsAffected(), rowsAffected);
    QCOMPARE(query.lastInsertId().isValid(), insertId.isValid());
    if (insertId.isValid()) {
        QCOMPARE(query.lastInsertId().toInt(), insertId.toInt());
    }
}

void TestCipherSqlDriver::transactionsAndBatch()
{
    Connection connection(path(QStringLiteral("batch.dat")), QStringLiteral("pw"));
    QSqlDatabase db = connection.db();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE t (a integer, b TEXT)")));
    // The first round is rolled back and the second committed. Each sees 3 rows before it ends;
    // the second would see 6 if the rollback had left any of the first.
    for (bool commit : { false, true }) {
        QVERIFY(db.transaction());
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO t VALUES(:a,:b)")));
        // Each list holds the values of one placeholder, and the batch runs once per position: (1,
        // x), (2, NULL), (3, z).
        query.bindValue(0, QVariantList { 1, 2, 3 });
        query.bindValue(1, QVariantList { QStringLiteral("x"), QVariant(QVariant::String), QStringLiteral("z") });
        QVERIFY2(query.execBatch(), qPrintable(query.lastError().text()));
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM t")).toInt(), 3);
        QVERIFY(commit ? db.commit() : db.rollback());
    }
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM t WHERE b IS NULL AND a = 2")).toInt(), 1);
    // 1 + 2 + 3 from the committed round alone.
    QCOMPARE(scalar(db, QStringLiteral("SELECT sum(a) FROM t")).toInt(), 6);

    // Rows already read can be visited again.
    QVERIFY(query.exec(QStringLiteral("SELECT a FROM t ORDER BY a")));
    // SQLite steps forward only, so going back from the last row to the first needs the rows that
    // the driver has kept.
    QVERIFY(query.last());
    QCOMPARE(query.value(0).toInt(), 3);
    QVERIFY(query.first());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(query.record().fieldName(0), QStringLiteral("a"));
}

void TestCipherSqlDriver::partTakenBackRollsBackWhole_data()
{
    QTest::addColumn<QStringList>("part");
    QTest::addColumn<bool>("committed");
    // 'one' is already in the table, so the UNIQUE column refuses the row.
    QTest::newRow("statement refused") << QStringList { QStringLiteral("INSERT INTO t VALUES (3, 'one')") } << false;
    // Written in lower case and in its longer form, the rollback has to be noticed all the same.
    QTest::newRow("savepoint rolled back") << QStringList { QStringLiteral("SAVEPOINT s"),
        QStringLiteral("INSERT INTO t VALUES (3, 'three')"), QStringLiteral("rollback transaction to s"),
        QStringLiteral("RELEASE s") } << false;
    // A released savepoint keeps its row, so the transaction may still commit.
    QTest::newRow("savepoint released") << QStringList { QStringLiteral("SAVEPOINT s"),
        QStringLiteral("INSERT INTO t VALUES (3, 'three')"), QStringLiteral("RELEASE s") }
                                        << true;
    // Nothing was written and taken back.
    QTest::newRow("read failed") << QStringList { QStringLiteral("SELECT abs(-9223372036854775807 - 1)") } << true;
    // The table does not exist, so this fails before it can run. The read above fails while
    // running, as abs() overflows on the smallest integer, but it writes nothing either.
    QTest::newRow("not prepared") << QStringList { QStringLiteral("INSERT INTO missing VALUES (1)") } << true;
}

// A transaction a part of which was taken back (a statement refused after it may have written, a
// savepoint rolled back) is never committed: SQLite's undo of a part can leave the commit where a
// start after a crash cannot read it. Its commit fails and takes it back whole; the next one is
// free.
void TestCipherSqlDriver::partTakenBackRollsBackWhole()
{
    QFETCH(QStringList, part);
    QFETCH(bool, committed);
    // The name of the data row, with its blanks replaced, gives each row a database of its own.
    Connection connection(
        path(QStringLiteral("part-%1.dat").arg(QTest::currentDataTag()).replace(' ', '-')), QString());
    QSqlDatabase db = connection.db();
    QCOMPARE(connection.exec({ QStringLiteral("PRAGMA journal_mode = WAL"),
                 QStringLiteral("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL UNIQUE)"),
                 QStringLiteral("INSERT INTO t VALUES (1, 'one')") }),
        QString());
    QVERIFY(db.transaction());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES (2, 'two')")));
    for (const QString& statement : part) {
        // The result is not checked here because some of these statements are meant to fail.
        query.exec(statement);
    }
    QCOMPARE(db.commit(), committed);
    // Row 2 was written before the part began and was not itself refused, yet it has to go when
    // the commit fails.
    const QStringList kept = committed ? QStringList { QStringLiteral("one"), QStringLiteral("two") }
                                       : QStringList { QStringLiteral("one") };
    // Row 3 exists only where the savepoint was released, so the query leaves it out and one list
    // serves all the committed cases.
    QCOMPARE(connection.rows(QStringLiteral("SELECT b FROM t WHERE a < 3 ORDER BY a")), kept);
    // The failed commit must have ended its transaction; otherwise this one could not begin, or
    // its commit would be refused too.
    QVERIFY(db.transaction());
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES (4, 'four')")));
    QVERIFY(db.commit());
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM t WHERE a = 4")).toInt(), 1);
}

// A savepoint rolled back before its transaction wrote anything took nothing back: the
// transaction ends without a commit of its own, and the next write commits.
void TestCipherSqlDriver::nothingTakenBackBeforeAnyWrite()
{
    Connection connection(path(QStringLiteral("nothing-taken-back.dat")), QString());
    // Outside a transaction SAVEPOINT opens one, and RELEASE of that outermost savepoint ends it.
    // The last insert therefore stands by itself and has to be kept.
    QCOMPARE(connection.exec({ QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("CREATE TABLE t (a INTEGER)"),
                 QStringLiteral("SAVEPOINT s"), QStringLiteral("SELECT count(*) FROM t"), QStringLiteral("ROLLBACK TO s"),
                 QStringLiteral("RELEASE s"), QStringLiteral("INSERT INTO t VALUES (1)") }),
        QString());
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT count(*) FROM t")).toInt(), 1);
}

// A query's statement is kept for the next query of the same text: that query must run as on a
// statement prepared afresh.
void TestCipherSqlDriver::keptStatementsAsFresh()
{
    Connection connection(path(QStringLiteral("kept.dat")), QString());
    QSqlDatabase db = connection.db();
    QCOMPARE(connection.exec({ QStringLiteral("CREATE TABLE t (a TEXT)"), QStringLiteral("INSERT INTO t VALUES ('x')"),
                 QStringLiteral("INSERT INTO t VALUES ('y')") }),
        QString());
    const QString select = QStringLiteral("SELECT a FROM t ORDER BY a");

    // Two queries of one text at a time each have a statement of their own.
    QSqlQuery outer(db);
    QVERIFY(outer.exec(select));
    // Leaves the outer query on row x, half read, while the loop runs queries of the same text.
    QVERIFY(outer.next());
    QStringList inner;
    // The second round may get the statement that the first one gave back, and has to start at the
    // first row again: x, y, x, y.
    for (int round = 0; round < 2; ++round) {
        QSqlQuery query(db);
        QVERIFY(query.exec(select));
        while (query.next()) {
            inner << query.value(0).toString();
        }
    }
    // The outer query goes on with y, which it could not do if an inner query had reset or
    // advanced its statement.
    QVERIFY(outer.next());
    QCOMPARE(outer.value(0).toString(), QStringLiteral("y"));
    // Reading past the last row also ends the read; SQLite refuses to drop a table while a
    // statement is still reading.
    QVERIFY(!outer.next());
    QCOMPARE(inner, QStringList({ "x", "y", "x", "y" }));

    // A text refused as several statements stays refused.
    for (int round = 0; round < 2; ++round) {
        // Runs twice so that the second try meets whatever was kept from the first.
        QSqlQuery query(db);
        QVERIFY(!query.exec(QStringLiteral("SELECT 1; SELECT 2")));
    }

    // A table made again with other column types: the kept statement reads by the new ones.
    QCOMPARE(connection.exec({ QStringLiteral("DROP TABLE t"), QStringLiteral("CREATE TABLE t (a DATETIME)"),
                 QStringLiteral("INSERT INTO t VALUES ('2026-12-13T10:00:00.000Z')") }),
        QString());
    QSqlQuery query(db);
    QVERIFY(query.exec(select));
    QVERIFY(query.next());
    // The select has the same text as before, but its column is now declared DATETIME. Column
    // types remembered from the old table would give a string here.
    QCOMPARE(query.value(0).userType(), int(QMetaType::QDateTime));
}

void TestCipherSqlDriver::readLockReleasedAfterLastRow()
{
    const QString file = path(QStringLiteral("locks.dat"));
    Connection reader(file, QString());
    QSqlQuery setup(reader.db());
    QVERIFY(setup.exec(QStringLiteral("CREATE TABLE t (a integer)")));
    QVERIFY(setup.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QSqlQuery read(reader.db());
    QVERIFY(read.exec(QStringLiteral("SELECT a FROM t")));
    QVERIFY(read.next());
    // Stepping past the last row has to release the lock although the query object lives on until
    // the end of the function.
    QVERIFY(!read.next());

    // A writer with no patience fails at once if the reader still holds its lock.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE_CIPHER"), name);
        writer.setDatabaseName(file);
        // A waiting time of zero turns a held lock into an immediate error instead of a delay.
        writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(writer.open());
        QSqlQuery write(writer);
        QVERIFY2(write.exec(QStringLiteral("INSERT INTO t VALUES (2)")), qPrintable(write.lastError().text()));
        writer.close();
    }
    // Comes after the scope because Qt requires the query and the QSqlDatabase object to be gone
    // before their connection is removed.
    QSqlDatabase::removeDatabase(name);
}

void TestCipherSqlDriver::transactionTakesWriteLockAtOnce()
{
    // A transaction that reads first and writes later must not find, only at
    // its first write, that another connection got the write lock meanwhile.
    const QString file = path(QStringLiteral("immediate.dat"));
    // With no waiting time on either side, a lock that is held shows at once as an error.
    Connection first(file, QString(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    Connection second(file, QString(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QCOMPARE(first.exec({ QStringLiteral("CREATE TABLE IF NOT EXISTS t (a integer)") }), QString());
    QVERIFY(first.db().transaction());
    QCOMPARE(first.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
    // The first connection has only read so far, yet it holds the write lock since its start. A
    // plain BEGIN in SQLite takes no lock, so it would let the second one in here.
    QVERIFY(!second.db().transaction());
    QVERIFY(second.db().lastError().text().contains(QStringLiteral("locked")));
    QCOMPARE(first.exec({ QStringLiteral("INSERT INTO t VALUES (1)") }), QString());
    QVERIFY(first.db().commit());
    // Once the first has committed, the second gets the lock without reopening.
    QVERIFY(second.db().transaction());
    QCOMPARE(second.exec({ QStringLiteral("INSERT INTO t VALUES (2)") }), QString());
    QVERIFY(second.db().commit());
}

void TestCipherSqlDriver::twoThreadsInsertWithoutLockErrors()
{
    const QString file = path(QStringLiteral("threads.dat"));
    {
        // The table is made and this connection closed before the threads start, so they compete
        // over inserts alone.
        Connection connection(file, QStringLiteral("pw"));
        QSqlQuery query(connection.db());
        QVERIFY(query.exec(
            QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY AUTOINCREMENT, tag integer, n integer)")));
    }
    Inserter first(file, QStringLiteral("pw"), 1);
    Inserter second(file, QStringLiteral("pw"), 2);
    first.start();
    second.start();
    // Waits up to two minutes per thread, so a deadlock ends as a failure and not as a hanging
    // run.
    QVERIFY(first.wait(120000));
    QVERIFY(second.wait(120000));
    QCOMPARE(first.errors, QStringList());
    QCOMPARE(second.errors, QStringList());
    Connection connection(file, QStringLiteral("pw"));
    // n stays below 1000, so the sum is unique per tag and number: 10000 to 10999 for the first
    // thread and 20000 to 20999 for the second, 2000 in all.
    QCOMPARE(scalar(connection.db(), QStringLiteral("SELECT count(DISTINCT tag * 10000 + n) FROM t")).toInt(), 2000);
}

// Two SQLite libraries share this process: the system's, which QtWebKit uses, and the one with
// encryption behind the driver. Neither may answer calls that are meant for the other.
void TestCipherSqlDriver::systemSqliteStaysSeparate()
{
    // Calling into QtWebKit makes the program really depend on it, which brings the system's
    // library into the process.
    QVERIFY(!qWebKitVersion().isEmpty());
    Connection ours(path(QStringLiteral("version.dat")), QStringLiteral("pw"));
    const QString cipherSqlite = scalar(ours.db(), QStringLiteral("SELECT sqlite_version()")).toString();
    QVERIFY(!scalar(ours.db(), QStringLiteral("PRAGMA cipher_version")).toString().isEmpty());

    // RTLD_NOLOAD gives a handle only if the library is already loaded. The handle counts as a
    // reference, which dlclose() gives back below.
    void* system = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(system, "QtWebKit should have loaded the system libsqlite3");
    using VersionFunction = const char* (*)();
    auto systemVersion = reinterpret_cast<VersionFunction>(dlsym(system, "sqlite3_libversion"));
    // Searches the libraries in the same order in which the dynamic linker resolves a name for the
    // whole process.
    auto globalVersion = reinterpret_cast<VersionFunction>(dlsym(RTLD_DEFAULT, "sqlite3_libversion"));
    QVERIFY(systemVersion && globalVersion);
    // The comparisons tell the libraries apart by version, so they mean something only while the
    // two differ.
    QVERIFY(QString::fromLatin1(systemVersion()) != cipherSqlite);
    // Anyone resolving sqlite3_* by name gets the system library, not ours.
    QCOMPARE(QString::fromLatin1(globalVersion()), QString::fromLatin1(systemVersion()));
    dlclose(system);

    // Qt's own SQLite plugin may not be installed, so this part runs only where it is.
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        {
            QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
            plain.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(plain.open());
            QCOMPARE(scalar(plain, QStringLiteral("SELECT sqlite_version()")).toString(),
                QString::fromLatin1(systemVersion()));
            plain.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    }
    // Asked again after the other driver has been used, as that must not change which library
    // serves this connection.
    QCOMPARE(scalar(ours.db(), QStringLiteral("SELECT sqlite_version()")).toString(), cipherSqlite);
}

// Every allocation of SQLite took one process-wide mutex to count memory: the window's thread
// waited on it behind the other threads' statements. The counts stay at nothing.
void TestCipherSqlDriver::allocationsCountNoMemory()
{
    Connection connection(path(QStringLiteral("memory.dat")), QStringLiteral("pw"));
    QVERIFY(connection.opened());
    QSqlQuery query(connection.db());
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, v TEXT)")));
    // Writes 500 rows of 400 characters each, since hex() makes two characters of every random
    // byte.
    QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                      "INSERT INTO t(v) SELECT hex(randomblob(200)) FROM n")));
    // No index covers v, so SQLite has to sort the rows itself and needs memory for it.
    QVERIFY(query.exec(QStringLiteral("SELECT v FROM t ORDER BY v")));
    while (query.next()) { }
    // The connection is still open and holds memory, so zero means that nothing is counted and not
    // that everything was freed.
    QCOMPARE(sqlite3_memory_used(), sqlite3_int64(0));
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestCipherSqlDriver)
#include "tst_ciphersqldriver.moc"
