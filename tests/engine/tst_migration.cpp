#include "accounttestutils.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/inisettings.h"
#include "testfiles.h"
#include "workerfixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using namespace DbTest;
using namespace WorkerFixture;

namespace {

const QByteArray kOld = "old secret";
const QByteArray kNew = "new secret";

struct Run
{
    bool crashed = false;
    QStringList out;
    QString err;
};

// One start of the migration in a child process; `killAt` names the step at which it dies. With
// `typed` set the child starts as the client does: the password check first, the dialog answered
// with `typed`, and the engine reading every row at the end.
Run runMigration(const QString& killAt = QString(), const QString& typed = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!killAt.isEmpty()) {
        env.insert(QStringLiteral("BREVANT_KILL_AT"), killAt);
    }
    if (!typed.isNull()) {
        env.insert(QStringLiteral("BREVANT_TYPED_PASSWORD"), typed);
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(BREVANT_MIGRATION_RUNNER), QStringList());
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.out << QStringLiteral("timed out");
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.out << QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray decrypt(const QString& path, const QByteArray& password, bool* ok)
{
    CryptFileDevice device(path, password, PasswordKeeper::saltFor(password));
    *ok = device.open(QIODevice::ReadOnly);
    return *ok ? device.readAll() : QByteArray();
}

bool writeEncrypted(const QString& path, const QByteArray& content, const QByteArray& password)
{
    QDir().mkpath(QFileInfo(path).path());
    CryptFileDevice device(path, password, PasswordKeeper::saltFor(password));
    const bool ok = device.open(QIODevice::WriteOnly | QIODevice::Truncate) && device.write(content) == content.size();
    device.close();
    return ok && !device.hasWriteError();
}

QByteArray contentOf(const QString& name, int size = 0)
{
    QByteArray content = name.toUtf8() + ": ";
    while (content.size() < size) {
        content += QByteArray::number(content.size()) + ' ';
    }
    return content;
}

// The application password's flags as a change leaves them, in settings.ini.
void writeFlags(bool saved)
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    settings.setValue(QStringLiteral("ask_password"), !saved);
    settings.setValue(QStringLiteral("save_password"), saved);
    settings.setValue(QStringLiteral("password_changed"), true);
    settings.setValue(QStringLiteral("first_start"), false);
}

// The tables of the user's data (the others are kept from them: indexes, lists).
QStringList dataTables()
{
    QStringList tables;
    for (const QString& statement : schemaStatements()) {
        tables << statement.section(QLatin1Char('['), 1, 1).section(QLatin1Char(']'), 0, 0);
    }
    tables.sort();
    return tables;
}

// The row count of each data table, in the runner's form ("rows t=n ..."), read by the stock shell.
QString shellRows(const QByteArray& key)
{
    QStringList counts;
    for (const QString& table : dataTables()) {
        counts << QStringLiteral("SELECT '%1=' || count(*) FROM %1").arg(table);
    }
    return QStringLiteral("rows ")
        + runCli(databasePath(), QString::fromUtf8(key), counts.join(QStringLiteral(" UNION ALL ")) + QLatin1Char(';'))
              .join(QLatin1Char(' '));
}

// The counts of the data tables among those the runner read.
QString dataRows(const Run& run)
{
    const QStringList read = run.out.filter(QRegularExpression(QStringLiteral("^rows "))).value(0).split(' ');
    QStringList counts;
    for (const QString& table : dataTables()) {
        counts << read.filter(QRegularExpression(QStringLiteral("^%1=").arg(table))).value(0);
    }
    return QStringLiteral("rows ") + counts.join(QLatin1Char(' '));
}

} // namespace

// Attachments and signature images under the old password, files of an active
// and of an inactive account, a plain imported attachment, an unreferenced
// stored file, and rows naming places outside the stored-file tree.
class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDatabase();
    void nothingToMigrate();
    void migratesEverything();
    void completesAfterKill_data();
    void completesAfterKill();
    void startsAfterChange_data();
    void startsAfterChange();
    void rekeyPostponedIsRetried();
    void noKnownPasswordEndsTheStart();

private:
    void buildFixture(bool rekeyed);
    void saveNewPassword();
    // As a change leaves the checker and settings.ini, with the password saved or to be typed.
    void recordChange(bool saved);
    void verifyMigrated();

    QMap<QString, QByteArray> m_encrypted; // final path -> content, to open with the new password
    QMap<QString, QByteArray> m_unchanged; // path -> exact bytes
};

void TestMigration::init()
{
    QDir(brevantDataDirPath()).removeRecursively();
    QFile::remove(PasswordKeeper::checkerFilePath());
    QFile::remove(configFilePath(QStringLiteral("settings.ini")));
    m_encrypted.clear();
    m_unchanged.clear();
}

void TestMigration::recordChange(bool saved)
{
    if (saved) {
        saveNewPassword();
    } else {
        // A checker keyed by the new password, holding the old one.
        PasswordKeeper keeper;
        keeper.setUserPassword(kOld);
        keeper.makePrev();
        keeper.setUserPassword(kNew);
        QVERIFY(keeper.createPasswordChecker());
    }
    writeFlags(saved);
}

void TestMigration::saveNewPassword()
{
    // As the password dialog leaves it: the new password with the previous one.
    PasswordKeeper keeper;
    keeper.setUserPassword(kOld);
    keeper.makePrev();
    keeper.setUserPassword(kNew);
    QVERIFY(keeper.savePassword());
}

// `rekeyed`: the database step is done (the database is under the new password, db_migrated set).
void TestMigration::buildFixture(bool rekeyed)
{
    setPasswords(QByteArray(), rekeyed ? kNew : kOld);
    TestDbManager db;
    QVERIFY(db.initDb());
    const int active = addAccount(db, QStringLiteral("a@other.example"));
    const int inactive = addAccount(db, QStringLiteral("b@other.example"), false, false);
    const int activeEmail = addEmail(db, active, Inbox);
    const int inactiveEmail = addEmail(db, inactive, Inbox);

    bool written = true;
    auto stored = [&](int emailId, const QByteArray& content, bool encrypted) {
        const QString path = newAttachmentPath();
        Attachment row(emailId, storedFileRelativePath(path), QStringLiteral("a"), Attachment::Regular, true);
        written = written && db.addAttachment(&row);
        if (encrypted) {
            written = written && writeEncrypted(path, content, kOld);
            m_encrypted.insert(path, content);
        } else {
            written = written && writeFile(path, content);
            m_unchanged.insert(path, content);
        }
        return path;
    };
    for (int i = 0; i < 3; ++i) {
        stored(activeEmail, contentOf(QStringLiteral("attachment %1").arg(i)), true);
    }
    const QString shared = stored(inactiveEmail, contentOf(QStringLiteral("inactive attachment")), true);
    stored(activeEmail, contentOf(QStringLiteral("imported, plain")), false);
    QVERIFY(written);

    Signature signature(QStringLiteral("s"), QStringLiteral("<p>s</p>"));
    QVERIFY(db.addSignature(&signature));
    const QString image = newAttachmentPath();
    QVERIFY(writeEncrypted(image, contentOf(QStringLiteral("image")), kOld));
    m_encrypted.insert(image, contentOf(QStringLiteral("image")));
    for (const QString& path : { image, shared }) {
        SignatureImage row(signature.id(), storedFileRelativePath(path), QStringLiteral("i.png"));
        QVERIFY(db.addSignatureImage(&row));
    }

    const QString unreferenced = newAttachmentPath();
    QVERIFY(writeEncrypted(unreferenced, contentOf(QStringLiteral("unreferenced")), kOld));
    m_unchanged.insert(unreferenced, readFile(unreferenced));

    for (int account : { active, inactive }) {
        createProfileDirPath(account);
        for (const QString& name : { QStringLiteral("in_one"), QStringLiteral("out_two") }) {
            const QString path = getProfileDataDirPath(account) + name;
            // One file spans two copy blocks.
            const QByteArray content = contentOf(path, account == active && name == QLatin1String("in_one") ? 850000 : 0);
            QVERIFY(writeEncrypted(path, content, kOld));
            m_encrypted.insert(path, content);
        }
    }

    // Rows naming files outside the tree: refused, the files stay as they are.
    const QString outside = QDir::current().filePath(QStringLiteral("victim"));
    const QString beside = brevantDataDirPath() + QStringLiteral("victim");
    for (const QString& path : { outside, beside }) {
        QVERIFY(writeFile(path, "keep"));
        m_unchanged.insert(path, "keep");
    }
    for (const QString& value : { outside, QStringLiteral("../victim") }) {
        QVERIFY(execBound(db, QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (?, ?, 1)"),
            { activeEmail, value }));
    }
    QVERIFY(db.setDbMigrated(rekeyed ? 1 : 0));
    QVERIFY(db.setFilesMigrated(0));
}

void TestMigration::verifyMigrated()
{
    for (auto it = m_encrypted.cbegin(); it != m_encrypted.cend(); ++it) {
        bool ok = false;
        const QByteArray content = decrypt(it.key(), kNew, &ok);
        QVERIFY2(ok, qPrintable(it.key()));
        QVERIFY2(content == it.value(), qPrintable(it.key()));
    }
    for (auto it = m_unchanged.cbegin(); it != m_unchanged.cend(); ++it) {
        QVERIFY2(readFile(it.key()) == it.value(), qPrintable(it.key()));
    }
    // Nothing else is left: no copies, no second folder.
    QStringList leftovers;
    QDirIterator it(brevantDataDirPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".temp")) || path.contains(QLatin1String("/files_"))
            || path.contains(QLatin1String("/files.old"))) {
            leftovers << path;
        }
    }
    QCOMPARE(leftovers, QStringList());
    QCOMPARE(runCli(databasePath(), QString::fromUtf8(kNew),
                 QStringLiteral("SELECT db_migrated, files_migrated, (SELECT count(*) FROM attachment) FROM "
                                "app_settings;")),
        QStringList { QStringLiteral("1|1|7") });
}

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
    // The old key no longer opens the database.
    QVERIFY(runCli(databasePath(), QString::fromUtf8(kOld), QStringLiteral("SELECT count(*) FROM profile;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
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

void TestMigration::startsAfterChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("saved"); // the password saved on disk, else typed

    for (const bool saved : { false, true }) {
        const char* mode = saved ? "saved" : "typed";
        QTest::addRow("a few rows added by the shell after the change, %s", mode) << "shell 3" << saved;
        QTest::addRow("5,500 rows added by the shell after the change, %s", mode) << "shell 5500" << saved;
        QTest::addRow("a change pending over an update from schema 25, %s", mode) << "schema 25" << saved;
        QTest::addRow("a change made while the search index catches up, %s", mode) << "catching up" << saved;
    }
}

// Three starts in a row after a password change: the first re-keys, none fails, and after each
// the engine reads every row, the shell opens the database with the new password only, and the
// stored files decrypt with the new password.
void TestMigration::startsAfterChange()
{
    QFETCH(QString, change);
    QFETCH(bool, saved);
    buildFixture(false);
    if (change == QLatin1String("schema 25") || change == QLatin1String("catching up")) {
        // Stored by the previous release before its index: its fill mark lists them.
        Connection old(databasePath(), QString::fromUtf8(kOld));
        QCOMPARE(old.exec({ QStringLiteral("INSERT INTO email(profile_id, subject, type) WITH RECURSIVE n(i) AS "
                                           "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) SELECT 1, "
                                           "'stored before ' || i, 0 FROM n") }),
            QString());
        QCOMPARE(makePreviousRelease(old), QString());
    }
    if (change == QLatin1String("catching up")) {
        // This build updated the store; the index still holds only what the open added.
        setPasswords(QByteArray(), kOld);
        {
            TestDbManager db;
            QVERIFY(db.initDb());
            QVERIFY(scalar(db.db(), QStringLiteral("SELECT count(*) FROM email_search_scan")).toInt() > 0);
        }
        Connection old(databasePath(), QString::fromUtf8(kOld));
        QCOMPARE(old.exec({ QStringLiteral("UPDATE app_settings SET db_migrated = 0, files_migrated = 0") }), QString());
    }
    if (change.startsWith(QLatin1String("shell"))) {
        const int count = change.section(' ', 1).toInt();
        QCOMPARE(runCli(databasePath(), QString::fromUtf8(kOld),
                     // Bodies of many words, as mail has.
                     QStringLiteral("BEGIN; INSERT INTO email(profile_id, subject, email_text, type, hdr_message_id) "
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "SELECT 1, 'shell ' || i, replace(hex(randomblob(800)), 'A', ' '), 0, '<shell' || "
                                    "i || '@x>' FROM n; INSERT INTO address(email_id, address, type) SELECT id, "
                                    "'to@shell.example', 0 FROM email WHERE subject LIKE 'shell %'; COMMIT;")
                         .arg(count)),
            QStringList());
    }
    const QString rows = shellRows(kOld);
    QVERIFY(rows.contains(QStringLiteral(" email=")));
    recordChange(saved);
    for (int start = 1; start <= 3; ++start) {
        const Run run = runMigration(QString(), QString::fromUtf8(kNew));
        QVERIFY2(!run.crashed, qPrintable(run.err));
        QCOMPARE(run.out.filter(QStringLiteral("rekeyPostponed")), QStringList());
        QCOMPARE(run.out.filter(QStringLiteral("dialog")),
            saved ? QStringList() : QStringList { QStringLiteral("dialog enter") });
        QCOMPARE(dataRows(run), rows);
        verifyMigrated();
    }
}

void TestMigration::rekeyPostponedIsRetried()
{
    buildFixture(false);
    recordChange(false);
    const QString rows = shellRows(kOld);
    {
        // Another program holds the file through the whole start: the re-key is not done, the
        // data opens under the old password, and the user is told.
        Connection other(databasePath(), QString::fromUtf8(kOld));
        QVERIFY(other.db().transaction());
        QVERIFY(other.scalar(QStringLiteral("SELECT count(*) FROM profile")).toInt() > 0);
        const Run run = runMigration(QString(), QString::fromUtf8(kNew));
        QCOMPARE(run.out.filter(QStringLiteral("rekeyPostponed")),
            QStringList { QStringLiteral("rekeyPostponed: the database is in use elsewhere") });
        QCOMPARE(dataRows(run), rows);
        other.db().rollback();
    }
    QCOMPARE(shellRows(kOld), rows);
    for (auto it = m_encrypted.cbegin(); it != m_encrypted.cend(); ++it) {
        bool ok = false;
        QCOMPARE(decrypt(it.key(), kOld, &ok), it.value());
    }
    // The next start tries again.
    const Run run = runMigration(QString(), QString::fromUtf8(kNew));
    QCOMPARE(run.out.filter(QStringLiteral("rekeyPostponed")), QStringList());
    QCOMPARE(dataRows(run), rows);
    verifyMigrated();
}

void TestMigration::noKnownPasswordEndsTheStart()
{
    buildFixture(false);
    // The saved password is the new one, and the previous one is not known.
    PasswordKeeper keeper;
    keeper.setUserPassword(kNew);
    QVERIFY(keeper.savePassword());
    writeFlags(true);
    const QByteArray bytes = readFile(databasePath());
    const Run run = runMigration(QString(), QString::fromUtf8(kNew));
    QCOMPARE(run.out,
        (QStringList { QStringLiteral("warn: Your mail data cannot be opened: it is locked with a password that is "
                                      "neither the application password in use nor the one before it."),
            QStringLiteral("start refused") }));
    QCOMPARE(readFile(databasePath()), bytes);
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
