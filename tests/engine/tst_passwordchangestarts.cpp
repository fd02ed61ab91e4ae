#include "migrationfixture.h"

using namespace MigrationTest;

// Starts of the client after a change of the application password, each in a child process as
// the client starts: the password check, the migration, the engine reading every row.
class TestPasswordChangeStarts : public QObject, protected MigrationFixture
{
    Q_OBJECT

private slots:
    void init() { clear(); }
    void startsAfterChange_data();
    void startsAfterChange();
    void rekeyPostponedIsRetried();
    void noKnownPasswordEndsTheStart();
};

void TestPasswordChangeStarts::startsAfterChange_data()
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
void TestPasswordChangeStarts::startsAfterChange()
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
                     // A few with bodies of many words, as mail has: indexing them grows the file.
                     QStringLiteral("BEGIN; INSERT INTO email(profile_id, subject, email_text, type, hdr_message_id) "
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "SELECT 1, 'shell ' || i, CASE WHEN i <= 3 THEN replace(hex(randomblob(800)), "
                                    "'A', ' ') END, 0, '<shell' || i || '@x>' FROM n; INSERT INTO address(email_id, "
                                    "address, type) SELECT id, 'to@shell.example', 0 FROM email WHERE subject LIKE "
                                    "'shell %'; COMMIT;")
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

void TestPasswordChangeStarts::rekeyPostponedIsRetried()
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
    // Kept while the re-key waits: the next start needs it.
    QCOMPARE(previousInChecker(), kOld);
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

void TestPasswordChangeStarts::noKnownPasswordEndsTheStart()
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

QTEST_GUILESS_MAIN(TestPasswordChangeStarts)
#include "tst_passwordchangestarts.moc"
