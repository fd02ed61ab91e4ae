#include "accounttestutils.h"
#include "emailfixture.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "secure/passwordkeeper.h"
#include "share/tools/inisettings.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

using namespace DbTest;

// A start of the client derives the database's key once, however many connections its threads
// open (the password check, the migration, the engine and its workers, the window's readers and
// writers): each derivation costs tens of milliseconds. After every start the stock shell still
// reads the file with the password. Each start runs in a process of its own, as the client does.
class TestStartKeyDerivation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oneDerivationPerStart_data();
    void oneDerivationPerStart();
    void startAfterPasswordChange();

private:
    struct Start
    {
        QStringList said;
        int connections = -1;
        int derivations = -1;
    };
    // One start with the password typed when the check asks for one.
    static Start start(const QByteArray& typed);
    FakeRegistry m_registry;
};

namespace {

const QByteArray kPassword = "start secret";
const QByteArray kPrevious = "earlier secret";

void writeFlags(bool ask, bool save, bool changed)
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    settings.setValue(QStringLiteral("first_start"), false);
    settings.setValue(QStringLiteral("ask_password"), ask);
    settings.setValue(QStringLiteral("save_password"), save);
    settings.setValue(QStringLiteral("password_changed"), changed);
}

// An account with a few messages in its Inbox, under the password.
void fillDatabase(const QByteArray& password)
{
    setPasswords(QByteArray(), password);
    TestDbManager db;
    QVERIFY(db.initDb());
    const int account = addAccount(db, QStringLiteral("start@example.org"));
    QVERIFY(account > 0);
    for (const char* subject : { "one", "two", "three" }) {
        Email email = EmailFixture::message(Inbox, QLatin1String(subject), 0, account);
        QVERIFY(db.addEmail(&email));
    }
}

QStringList shellCount(const QByteArray& password, const QString& table)
{
    return runCli(databasePath(), password.isEmpty() ? QString() : QString::fromUtf8(password),
        QStringLiteral("SELECT count(*) FROM %1;").arg(table));
}

} // namespace

void TestStartKeyDerivation::initTestCase()
{
    QVERIFY(useFakeRegistry(m_registry));
}

void TestStartKeyDerivation::init()
{
    QDir(brevantDataDirPath()).removeRecursively();
    QFile::remove(PasswordKeeper::checkerFilePath());
    QFile::remove(configFilePath(QStringLiteral("settings.ini")));
}

TestStartKeyDerivation::Start TestStartKeyDerivation::start(const QByteArray& typed)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVANT_TYPED_PASSWORD"), QString::fromUtf8(typed));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(BREVANT_START_RUNNER), QStringList());
    Start result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.said << QStringLiteral("timed out");
    }
    result.said << QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.said << QStringLiteral("exit %1").arg(process.exitCode());
    }
    for (const QString& line : qAsConst(result.said)) {
        if (line.startsWith(QLatin1String("connections "))) {
            result.connections = line.section(QLatin1Char(' '), 1).toInt();
        } else if (line.startsWith(QLatin1String("derivations "))) {
            result.derivations = line.section(QLatin1Char(' '), 1).toInt();
        }
    }
    return result;
}

void TestStartKeyDerivation::oneDerivationPerStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("derivations");

    QTest::newRow("password typed") << "typed" << kPassword << 1;
    QTest::newRow("password saved on disk") << "saved" << kPassword << 1;
    // The first connection creates the file, with a salt of its own.
    QTest::newRow("first start, a password chosen") << "first" << kPassword << 1;
    QTest::newRow("no application password: a plain file") << "plain" << QByteArray() << 0;
}

void TestStartKeyDerivation::oneDerivationPerStart()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, password);
    QFETCH(int, derivations);
    if (how != QLatin1String("first")) {
        fillDatabase(password);
    }
    if (how == QLatin1String("typed")) {
        QVERIFY(PasswordKeeper::createPasswordChecker(password));
        writeFlags(true, false, false);
    } else if (how == QLatin1String("saved")) {
        PasswordKeeper keeper;
        keeper.setUserPassword(password);
        QVERIFY(keeper.savePassword());
        writeFlags(false, true, false);
    } else if (how == QLatin1String("plain")) {
        writeFlags(false, false, false);
    }

    const Start run = start(password);
    QVERIFY2(run.said.filter(QStringLiteral("shown")).size() == 1, qPrintable(run.said.join('\n')));
    // Every thread's connection was opened in this run, each with the key.
    QVERIFY2(run.connections >= 5, qPrintable(run.said.join('\n')));
    QCOMPARE(run.derivations, derivations);
    // A new file holds the default import servers; the others their three messages.
    const bool created = how == QLatin1String("first");
    QCOMPARE(shellCount(password, created ? QStringLiteral("import_servers") : QStringLiteral("email")),
        QStringList(QString::number(created ? 5 : 3)));
}

// The start that re-keys the file derives one key per password and file: the new password's for
// the file it finds (which does not open it), the previous one's, and the new one's for the copy
// that takes the file's place. The next start derives one again.
void TestStartKeyDerivation::startAfterPasswordChange()
{
    fillDatabase(kPrevious);
    {
        TestDbManager db;
        QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET db_migrated = 0, files_migrated = 0")));
    }
    // The checker of the new password, holding the previous one, as a change leaves it.
    PasswordKeeper keeper;
    keeper.setUserPassword(kPrevious);
    keeper.makePrev();
    keeper.setUserPassword(kPassword);
    QVERIFY(keeper.createPasswordChecker());
    writeFlags(true, false, true);

    const Start rekeying = start(kPassword);
    QVERIFY2(rekeying.said.filter(QStringLiteral("shown")).size() == 1, qPrintable(rekeying.said.join(" / ")));
    QCOMPARE(rekeying.derivations, 3);
    QCOMPARE(shellCount(kPassword, QStringLiteral("email")), QStringList(QStringLiteral("3")));

    const Start next = start(kPassword);
    QVERIFY2(next.said.filter(QStringLiteral("shown")).size() == 1, qPrintable(next.said.join('\n')));
    QVERIFY2(next.connections >= 5, qPrintable(next.said.join('\n')));
    QCOMPARE(next.derivations, 1);
    QCOMPARE(shellCount(kPassword, QStringLiteral("email")), QStringList(QStringLiteral("3")));
    const QStringList previous = shellCount(kPrevious, QStringLiteral("email"));
    QVERIFY2(previous.join(' ').contains(QStringLiteral("not a database")), qPrintable(previous.join(' ')));
}

QTEST_MAIN(TestStartKeyDerivation)
#include "tst_startkeyderivation.moc"
