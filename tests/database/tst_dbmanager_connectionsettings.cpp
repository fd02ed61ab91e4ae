/*
 * Checks how DbManager stores, finds, edits and removes the mail server settings of an account.
 * init() gives each test a new database in m_db with one account in m_account. The tests build
 * records with incoming() and outgoing(), store them, and compare what is read back with
 * compareSettings(). Adding a record fills in its id, and the later comparisons and edits rely on
 * that id, so records must be added before they are compared.
 */
#include "accounttestutils.h"

#include <QtTest>

using namespace DbTest;

// Lets QTest carry the type in a data column and QFETCH it. The macro has to stand at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

ConnectionSettings incoming(int account)
{
    return ConnectionSettings(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QStringLiteral("pop.example.org"), 995, QStringLiteral("user"), QStringLiteral("secret"),
        ConnectionSettings::SslTls);
}

// Differs from incoming() in every field but the account, so two rows or two columns that got
// mixed up show in a comparison.
ConnectionSettings outgoing(int account)
{
    return ConnectionSettings(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
        QStringLiteral("smtp.example.org"), 587, QStringLiteral("sender"), QStringLiteral("other secret"),
        ConnectionSettings::StartTls);
}

// A failing QCOMPARE returns from this helper only. The test is marked as failed, but the caller
// goes on with its next line.
void compareSettings(const ConnectionSettings& read, const ConnectionSettings& expected)
{
    QCOMPARE(read.id(), expected.id());
    QCOMPARE(read.profileId(), expected.profileId());
    QCOMPARE(read.protocol(), expected.protocol());
    QCOMPARE(read.direction(), expected.direction());
    QCOMPARE(read.host(), expected.host());
    QCOMPARE(read.port(), expected.port());
    QCOMPARE(read.username(), expected.username());
    QCOMPARE(read.password(), expected.password());
    QCOMPARE(read.type(), expected.type());
}

} // namespace

// The incoming and outgoing server of each account.
class TestDbManagerConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void accountWithoutSettings();
    void eachDirectionComesBackByDirection();
    void refusedRows_data();
    void refusedRows();
    void passwordRoundTrips_data();
    void passwordRoundTrips();
    void edit();
    void editBothOrNeither();
    void removeByAccount();

private:
    // Replaced by init() before each test and released in cleanupTestCase().
    QScopedPointer<TestDbManager> m_db;
    int m_account = 0;
};

void TestDbManagerConnectionSettings::init()
{
    freshDatabase(m_db);
    m_account = addAccount(*m_db, QStringLiteral("a@example.org"));
    // Without an account the settings would have nothing to belong to. A failure here makes QTest
    // skip the test function.
    QVERIFY(m_account);
}

void TestDbManagerConnectionSettings::cleanupTestCase()
{
    // The manager is destroyed first, so that it no longer uses the database when that is removed.
    m_db.reset();
    removeDatabase();
}

void TestDbManagerConnectionSettings::accountWithoutSettings()
{
    // Starts as false so that a true can come only from the call. Having no settings is not an
    // error: the list is empty, or the record has id 0, and ok is still true.
    bool ok = false;
    QVERIFY(m_db->connectionSettingsList(m_account, &ok).isEmpty());
    QVERIFY(ok);
    ok = false;
    QCOMPARE(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing, &ok).id(), 0);
    QVERIFY(ok);
}

void TestDbManagerConnectionSettings::eachDirectionComesBackByDirection()
{
    // The second account stores its outgoing server first, under another host. A lookup that
    // ignored the account would then be likely to return smtp.other.example.
    const int other = addAccount(*m_db, QStringLiteral("b@example.org"));
    ConnectionSettings otherOut = outgoing(other);
    otherOut.setHost(QStringLiteral("smtp.other.example"));
    ConnectionSettings in = incoming(m_account);
    ConnectionSettings out = outgoing(m_account);
    QVERIFY(m_db->addConnectionSettings(&otherOut));
    QVERIFY(m_db->addConnectionSettings(&in));
    QVERIFY(m_db->addConnectionSettings(&out));
    QVERIFY(in.id() > 0 && out.id() > in.id());

    bool ok = false;
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing, &ok), out);
    QVERIFY(ok);
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Incoming), in);
    compareSettings(m_db->connectionSettings(other, ConnectionSettings::Outgoing), otherOut);
    // The first account does have an incoming row by now, and it must not be returned for this
    // one.
    QCOMPARE(m_db->connectionSettings(other, ConnectionSettings::Incoming).id(), 0);

    const QList<ConnectionSettings> list = m_db->connectionSettingsList(m_account, &ok);
    QVERIFY(ok);
    QCOMPARE(list.size(), 2);
    for (const ConnectionSettings& read : list) {
        // Picks the expected record by direction, because the order of the list is not part of the
        // test.
        compareSettings(read, read.direction() == ConnectionSettings::Incoming ? in : out);
    }
}

void TestDbManagerConnectionSettings::refusedRows_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<bool>("stored");
    // QTest calls this function before init() has made the account, so the rows name account 1
    // directly. refusedRows() checks that m_account really is 1.
    ConnectionSettings settings = incoming(1);
    QTest::newRow("second row of a direction") << outgoing(1) << false;
    // A null QString is bound as SQL NULL, which is refused, while the empty strings of the last
    // row are real values and are stored. Each refused text row starts again from incoming(1), so
    // it has a single defect.
    settings.setHost(QString());
    QTest::newRow("missing host") << settings << false;
    settings = incoming(1);
    settings.setUsername(QString());
    QTest::newRow("missing user name") << settings << false;
    settings = incoming(1);
    settings.setPassword(QString());
    QTest::newRow("missing password") << settings << false;
    settings = incoming(99);
    QTest::newRow("unknown account") << settings << false;
    QTest::newRow("default record") << ConnectionSettings() << false;
    settings = incoming(1);
    settings.setHost(QStringLiteral(""));
    settings.setUsername(QStringLiteral(""));
    settings.setPassword(QStringLiteral(""));
    QTest::newRow("empty texts") << settings << true;
}

void TestDbManagerConnectionSettings::refusedRows()
{
    QFETCH(ConnectionSettings, settings);
    QFETCH(bool, stored);
    QCOMPARE(m_account, 1);
    // Takes the outgoing place of the account, so that the row under test becomes the second of
    // its direction.
    if (settings.direction() == ConnectionSettings::Outgoing) {
        ConnectionSettings first = outgoing(m_account);
        QVERIFY(m_db->addConnectionSettings(&first));
    }
    // Created after the preparing add, so it counts just the lines of the call under test.
    ErrorLog log;
    // A made-up id shows whether a refused add resets it. If the 5 were left alone, id() > 0 would
    // be true and differ from stored.
    settings.setId(5);
    QCOMPARE(m_db->addConnectionSettings(&settings), stored);
    QCOMPARE(settings.id() > 0, stored);
    if (!stored) {
        QCOMPARE(log.lines().size(), 1);
        // The log line names the full function signature, so renaming the method or changing its
        // parameter means changing this text.
        QVERIFY(log.lines().first().contains(
            QStringLiteral("bool DbManager::addConnectionSettings(ConnectionSettings *)")));
    } else {
        QCOMPARE(log.lines().size(), 0);
        const ConnectionSettings read = m_db->connectionSettings(m_account, ConnectionSettings::Incoming);
        // The empty host must come back empty but not null, so the difference between the two
        // survives the database.
        QVERIFY(!read.host().isNull() && read.host().isEmpty());
    }
}

void TestDbManagerConnectionSettings::passwordRoundTrips_data()
{
    QTest::addColumn<QString>("password");
    // Besides the umlauts it has quotes, a semicolon and a comment mark, which would damage an SQL
    // statement if they were pasted in unquoted.
    QTest::newRow("latin") << QStringLiteral("P\u00e4\u00df'w\u00f6rd\"; --");
    QTest::newRow("cyrillic and cjk") << QStringLiteral("\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801");
    // U+1F511 takes two UTF-16 units in a QString, so a conversion that works unit by unit would
    // break it.
    QTest::newRow("outside the BMP") << QStringLiteral("key \U0001F511 and a tab\t");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  x  ");
}

void TestDbManagerConnectionSettings::passwordRoundTrips()
{
    QFETCH(QString, password);
    ConnectionSettings settings = incoming(m_account);
    settings.setPassword(password);
    // Sends the same text through the user name column as well.
    settings.setUsername(password + QStringLiteral("@example.org"));
    QVERIFY(m_db->addConnectionSettings(&settings));
    const ConnectionSettings read = m_db->connectionSettings(m_account, ConnectionSettings::Incoming);
    QCOMPARE(read.password(), password);
    QCOMPARE(read.username(), settings.username());
    // The list is read by a separate call and is checked as well. value(0) gives a default record
    // if the list is empty, so the comparison fails instead of crashing.
    QCOMPARE(m_db->connectionSettingsList(m_account).value(0).password(), password);
}

void TestDbManagerConnectionSettings::edit()
{
    ConnectionSettings in = incoming(m_account);
    ConnectionSettings out = outgoing(m_account);
    QVERIFY(m_db->addConnectionSettings(&in) && m_db->addConnectionSettings(&out));

    // A home bridge reports a new host and port.
    in.setHost(QStringLiteral("127.0.0.1"));
    in.setPort(40110);
    QVERIFY(m_db->editConnectionSettings(in));
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Incoming), in);
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing), out);

    ErrorLog log;
    // Keeps the id of the outgoing row but claims the incoming direction, which the account
    // already has. The edit returns false and logs nothing, unlike a refused add, which logs one
    // line.
    ConnectionSettings clash = out;
    clash.setDirection(ConnectionSettings::Incoming);
    QVERIFY(!m_db->editConnectionSettings(clash));
    QCOMPARE(log.lines().size(), 0);
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing), out);

    // No row has id 99, so the edit changes nothing. That counts as success and must not insert a
    // row: the account still has two.
    ConnectionSettings missing = out;
    missing.setId(99);
    QVERIFY(m_db->editConnectionSettings(missing));
    QCOMPARE(m_db->connectionSettingsList(m_account).size(), 2);
}

// An account's two servers change together: the outgoing one refused, the incoming one stays.
void TestDbManagerConnectionSettings::editBothOrNeither()
{
    ConnectionSettings in = incoming(m_account);
    ConnectionSettings out = outgoing(m_account);
    QVERIFY(m_db->addConnectionSettings(&in) && m_db->addConnectionSettings(&out));
    // The copies keep the ids that adding gave to in and out, so they name the stored rows.
    ConnectionSettings newIn = in;
    ConnectionSettings newOut = out;
    newIn.setPassword(QStringLiteral("new secret"));
    newOut.setPassword(QStringLiteral("new secret"));
    // Makes the database refuse the outgoing update. newIn comes first in the list, so if the rows
    // are written in that order its new password is already in place when the refusal comes, and
    // has to be rolled back.
    QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON connection_settings WHEN "
                                      "new.direction = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(!m_db->editConnectionSettings(QList<ConnectionSettings> { newIn, newOut }));
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Incoming), in);
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing), out);
    QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER refuse")));
    // The same call succeeds once the trigger is gone, so nothing else caused the refusal and the
    // failed attempt left the connection usable.
    QVERIFY(m_db->editConnectionSettings(QList<ConnectionSettings> { newIn, newOut }));
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Incoming), newIn);
    compareSettings(m_db->connectionSettings(m_account, ConnectionSettings::Outgoing), newOut);
}

void TestDbManagerConnectionSettings::removeByAccount()
{
    const int other = addAccount(*m_db, QStringLiteral("b@example.org"));
    for (const int account : { m_account, other }) {
        ConnectionSettings in = incoming(account);
        ConnectionSettings out = outgoing(account);
        QVERIFY(m_db->addConnectionSettings(&in) && m_db->addConnectionSettings(&out));
    }
    QVERIFY(m_db->removeConnectionSettingsByProfileId(m_account));
    QVERIFY(m_db->connectionSettingsList(m_account).isEmpty());
    // Removing again finds no rows and still succeeds. The other account keeps both of its
    // servers.
    QVERIFY(m_db->removeConnectionSettingsByProfileId(m_account));
    QCOMPARE(m_db->connectionSettingsList(other).size(), 2);
}

QTEST_GUILESS_MAIN(TestDbManagerConnectionSettings)
#include "tst_dbmanager_connectionsettings.moc"
