#pragma once

// The data of a client whose application password changed, for the tests of the start-up
// migration: its pieces and the runner (migrationrunner) that starts over them in a child process.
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

namespace MigrationTest {

using namespace DbTest;
using namespace WorkerFixture;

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
inline Run runMigration(const QString& killAt = QString(), const QString& typed = QString())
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

inline QByteArray decrypt(const QString& path, const QByteArray& password, bool* ok)
{
    CryptFileDevice device(path, password, PasswordKeeper::saltFor(password));
    *ok = device.open(QIODevice::ReadOnly);
    return *ok ? device.readAll() : QByteArray();
}

inline bool writeEncrypted(const QString& path, const QByteArray& content, const QByteArray& password)
{
    QDir().mkpath(QFileInfo(path).path());
    CryptFileDevice device(path, password, PasswordKeeper::saltFor(password));
    const bool ok = device.open(QIODevice::WriteOnly | QIODevice::Truncate) && device.write(content) == content.size();
    device.close();
    return ok && !device.hasWriteError();
}

inline QByteArray contentOf(const QString& name, int size = 0)
{
    QByteArray content = name.toUtf8() + ": ";
    while (content.size() < size) {
        content += QByteArray::number(content.size()) + ' ';
    }
    return content;
}

// The application password's flags as a change leaves them, in settings.ini.
inline void writeFlags(bool saved)
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    settings.setValue(QStringLiteral("ask_password"), !saved);
    settings.setValue(QStringLiteral("save_password"), saved);
    settings.setValue(QStringLiteral("password_changed"), true);
    settings.setValue(QStringLiteral("first_start"), false);
}

// The previous password as the checker holds it, in either of its forms (the saved password, or
// the verifier of the new one); empty when it holds none.
inline QByteArray previousInChecker()
{
    PasswordKeeper saved;
    if (saved.loadPassword()) {
        return saved.prevPassword();
    }
    PasswordKeeper typed;
    typed.setUserPassword(kNew);
    return typed.loadPrevPasswords() ? typed.prevPassword() : QByteArray("no checker");
}

// The tables of the user's data (the others are kept from them: indexes, lists).
inline QStringList dataTables()
{
    QStringList tables;
    for (const QString& statement : schemaStatements()) {
        tables << statement.section(QLatin1Char('['), 1, 1).section(QLatin1Char(']'), 0, 0);
    }
    tables.sort();
    return tables;
}

// The row count of each data table, in the runner's form ("rows t=n ..."), read by the stock shell.
inline QString shellRows(const QByteArray& key)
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
inline QString dataRows(const Run& run)
{
    const QStringList read = run.out.filter(QRegularExpression(QStringLiteral("^rows "))).value(0).split(' ');
    QStringList counts;
    for (const QString& table : dataTables()) {
        counts << read.filter(QRegularExpression(QStringLiteral("^%1=").arg(table))).value(0);
    }
    return QStringLiteral("rows ") + counts.join(QLatin1Char(' '));
}

// Attachments and signature images under the old password, files of an active
// and of an inactive account, a plain imported attachment, an unreferenced
// stored file, and rows naming places outside the stored-file tree.
class MigrationFixture
{
protected:
    // Starts from no data and no checker.
    void clear();
    // `rekeyed`: the database step is done (the database is under the new password, db_migrated set).
    void buildFixture(bool rekeyed);
    void saveNewPassword();
    // As a change leaves the checker and settings.ini, with the password saved or to be typed.
    void recordChange(bool saved);
    // Every stored file decrypts with the new password, and the database opens under it alone.
    void verifyMigrated();

    QMap<QString, QByteArray> m_encrypted; // final path -> content, to open with the new password
    QMap<QString, QByteArray> m_unchanged; // path -> exact bytes
};

inline void MigrationFixture::clear()
{
    QDir(brevantDataDirPath()).removeRecursively();
    QFile::remove(PasswordKeeper::checkerFilePath());
    QFile::remove(configFilePath(QStringLiteral("settings.ini")));
    m_encrypted.clear();
    m_unchanged.clear();
}

inline void MigrationFixture::recordChange(bool saved)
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

inline void MigrationFixture::saveNewPassword()
{
    // As the password dialog leaves it: the new password with the previous one.
    PasswordKeeper keeper;
    keeper.setUserPassword(kOld);
    keeper.makePrev();
    keeper.setUserPassword(kNew);
    QVERIFY(keeper.savePassword());
}

// `rekeyed`: the database step is done (the database is under the new password, db_migrated set).
inline void MigrationFixture::buildFixture(bool rekeyed)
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

inline void MigrationFixture::verifyMigrated()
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
    // The old key no longer opens it, and no file holds it.
    QVERIFY(runCli(databasePath(), QString::fromUtf8(kOld), QStringLiteral("SELECT count(*) FROM profile;"))
                .join(QString())
                .contains(QStringLiteral("not a database")));
    QCOMPARE(previousInChecker(), QByteArray());
}

} // namespace MigrationTest
