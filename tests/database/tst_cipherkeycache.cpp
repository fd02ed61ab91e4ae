#include "database/cipherkeycache.h"
#include "dbtestutils.h"
#include "keyderivations.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

using DbTest::Connection;

// A password's key is derived once per file salt, and every connection opens with it: the file
// stays what the library writes under the password (the stock shell reads it with the password),
// a wrong password still fails and leaves the file as it was, and a file put in another's place
// is opened with its own salt.
class TestCipherKeyCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oneDerivationPerFileSalt_data();
    void oneDerivationPerFileSalt();
    void wrongKeyLeavesFileAlone_data();
    void wrongKeyLeavesFileAlone();
    void replacedFileOpensWithItsOwnSalt();

private:
    QString newPath() { return m_dir.filePath(QStringLiteral("f%1.dat").arg(++m_files)); }
    QTemporaryDir m_dir;
    int m_files = 0;
};

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The row the connection adds; empty when it added it, else what failed.
QString addRow(const QString& path, const QString& password)
{
    Connection connection(path, password);
    if (!connection.opened()) {
        return connection.db().lastError().text();
    }
    return connection.exec(
        { QStringLiteral("CREATE TABLE IF NOT EXISTS t (v TEXT)"), QStringLiteral("INSERT INTO t VALUES ('row')") });
}

QStringList shell(const QString& path, const QString& password, const QString& script)
{
    return DbTest::runCli(path, password.isEmpty() ? QString() : password, script);
}

} // namespace

void TestCipherKeyCache::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty(), "sqlcipher shell missing");
}

void TestCipherKeyCache::init()
{
    // As a new process finds it.
    CipherKeyCache::clear();
}

void TestCipherKeyCache::oneDerivationPerFileSalt_data()
{
    QTest::addColumn<QString>("made"); // what is at the path before: nothing, an empty file, the shell's file
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("threads"); // the connections opened from threads of their own at once
    QTest::addColumn<int>("derivations");

    QTest::newRow("new file") << "nothing" << QStringLiteral("k\u00e9y") << false << 1;
    // As a crash between creating the file and its first write leaves it.
    QTest::newRow("empty file") << "empty" << QStringLiteral("k") << false << 1;
    QTest::newRow("file of the shell") << "shell" << QStringLiteral("k\u00e9y") << false << 1;
    QTest::newRow("file of the shell, from threads at once") << "shell" << QStringLiteral("k") << true << 1;
    QTest::newRow("no password: a plain file") << "nothing" << QString() << false << 0;
}

void TestCipherKeyCache::oneDerivationPerFileSalt()
{
    QFETCH(QString, made);
    QFETCH(QString, password);
    QFETCH(bool, threads);
    QFETCH(int, derivations);
    const QString path = newPath();
    if (made == QLatin1String("empty")) {
        writeBytes(path, QByteArray());
    } else if (made == QLatin1String("shell")) {
        QCOMPARE(shell(path, password, QStringLiteral("CREATE TABLE t (v TEXT);")), QStringList());
    }
    const QByteArray salt = CipherKeyCache::fileSalt(path);
    const int before = KeyDerivations::count();

    const int kConnections = 5;
    if (threads) {
        std::vector<std::unique_ptr<QThread>> opening;
        QStringList errors;
        QMutex mutex;
        for (int i = 0; i < kConnections; ++i) {
            opening.emplace_back(QThread::create([&] {
                const QString error = addRow(path, password);
                QMutexLocker locker(&mutex);
                if (!error.isEmpty()) {
                    errors << error;
                }
            }));
        }
        for (const auto& thread : opening) {
            thread->start();
        }
        for (const auto& thread : opening) {
            QVERIFY(thread->wait(60000));
        }
        QCOMPARE(errors, QStringList());
    } else {
        // Open at the same time, as the threads of the client keep theirs.
        std::vector<std::unique_ptr<Connection>> open;
        for (int i = 0; i < kConnections; ++i) {
            open.push_back(std::make_unique<Connection>(path, password));
            QVERIFY(open.back()->opened());
            QCOMPARE(open.back()->exec({ QStringLiteral("CREATE TABLE IF NOT EXISTS t (v TEXT)"),
                         QStringLiteral("INSERT INTO t VALUES ('row')") }),
                QString());
        }
    }
    QCOMPARE(KeyDerivations::count() - before, derivations);

    // The file is the library's own under the password: the shell reads every row, and a file
    // that had a salt keeps it.
    QCOMPARE(
        shell(path, password, QStringLiteral("SELECT count(*) FROM t;")), QStringList(QString::number(kConnections)));
    QCOMPARE(DbTest::fileHead(path).startsWith("SQLite format 3"), password.isEmpty());
    if (!salt.isEmpty()) {
        QCOMPARE(CipherKeyCache::fileSalt(path), salt);
    }
}

void TestCipherKeyCache::wrongKeyLeavesFileAlone_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("password");

    QTest::newRow("another password than the file's") << "ours right"
                                                      << "wrong";
    QTest::newRow("file of the shell under another password") << "shell right"
                                                              << "wrong";
    QTest::newRow("plain database") << "ours"
                                    << "right";
    QTest::newRow("bytes that are no database") << "bytes"
                                                << "right";
    QTest::newRow("file shorter than a salt") << "short"
                                              << "right";
}

void TestCipherKeyCache::wrongKeyLeavesFileAlone()
{
    QFETCH(QString, made);
    QFETCH(QString, password);
    const QString path = newPath();
    const QString right = made.endsWith(QLatin1String(" right")) ? QStringLiteral("right") : QString();
    if (made.startsWith(QLatin1String("ours"))) {
        QCOMPARE(addRow(path, right), QString());
    } else if (made.startsWith(QLatin1String("shell"))) {
        QCOMPARE(shell(path, right, QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('row');")),
            QStringList());
    } else {
        writeBytes(path, made == QLatin1String("bytes") ? QByteArray(4096, 'x') : QByteArray("12345678"));
    }
    // The right key kept from its own connection, as in a run that opened the file before.
    if (!right.isEmpty()) {
        QCOMPARE(addRow(path, right), QString());
    }
    const QByteArray bytes = DbTest::fileBytes(path);

    // Tried twice: the second time with the key kept from the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection connection(path, password);
        QVERIFY(!connection.opened());
        const QString error = connection.db().lastError().text();
        QVERIFY2(error.contains(QStringLiteral("not a database")), qPrintable(error));
    }
    QCOMPARE(DbTest::fileBytes(path), bytes);
    if (!right.isEmpty()) {
        QCOMPARE(shell(path, right, QStringLiteral("SELECT count(*) FROM t;")), QStringList(QStringLiteral("2")));
    }
}

// The re-key puts its copy in the database's place: the copy has a salt of its own, and the next
// connection derives its key once, not the key of the file that was there.
void TestCipherKeyCache::replacedFileOpensWithItsOwnSalt()
{
    const QString path = newPath();
    QCOMPARE(addRow(path, QStringLiteral("k")), QString());
    const QString copy = newPath();
    QCOMPARE(
        shell(copy, QStringLiteral("k"), QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('copy');")),
        QStringList());
    QVERIFY(CipherKeyCache::fileSalt(copy) != CipherKeyCache::fileSalt(path));
    // A connection to the old file stays open meanwhile, as the re-key's own does.
    Connection old(path, QStringLiteral("k"));
    QVERIFY(old.opened());

    QVERIFY(QFile::remove(path) && QFile::rename(copy, path));
    const int before = KeyDerivations::count();
    for (int i = 0; i < 3; ++i) {
        Connection connection(path, QStringLiteral("k"));
        QVERIFY(connection.opened());
        QCOMPARE(connection.rows(QStringLiteral("SELECT v FROM t")), QStringList(QStringLiteral("copy")));
    }
    QCOMPARE(KeyDerivations::count() - before, 1);
    QCOMPARE(old.rows(QStringLiteral("SELECT v FROM t")), QStringList(QStringLiteral("row")));
}

QTEST_GUILESS_MAIN(TestCipherKeyCache)
#include "tst_cipherkeycache.moc"
