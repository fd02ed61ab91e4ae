/*
 * Runs the sender blacklist of DbManager against a real database: adding, finding, listing and
 * removing addresses, then marking stored mail as spam by sender. init() rebuilds the database
 * before each test, so no test sees rows left by another. The tests call a DbManager of their own,
 * while raw Connection objects insert and count email rows without going through the code under
 * test. Those connections need the same password that init() sets.
 */
#include "database/dbmanager.h"
#include "dbtestutils.h"
#include "share/serviceconstants.h"

#include <QtTest>

using namespace DbTest;

class TestBlackList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void dottedAndUndottedFormsMeet();
    void singleAndBulkAdds();
    void quotesAndManyAddresses();
    void spamFlagFollowsSenders();

private:
    // The domain comes from the application's own constant, so the test follows it if it changes.
    // For this domain, addresses that differ just in the dots before the @ must count as one
    // sender.
    QString gmail(const QString& local) const
    {
        return local + QLatin1Char('@') + QLatin1String(BrevantMail::kDotlessWebMailDomain);
    }
    int spamCount(const QString& from) const
    {
        Connection check(databasePath(), QStringLiteral("pw"));
        return check
            .scalar(QStringLiteral("SELECT sum(is_spam) FROM email WHERE from_address = :from"),
                { { QStringLiteral(":from"), from } })
            .toInt();
    }
};

void TestBlackList::init()
{
    // The old database has to go before initDb(), or rows of the previous test would upset the
    // size checks. The password must stay "pw", which the raw connections in this class also use.
    removeDatabase();
    setPasswords(QByteArray(), "pw");
    DbManager db;
    db.initDb();
}

void TestBlackList::dottedAndUndottedFormsMeet()
{
    DbManager db;
    SpamAddress address(gmail(QStringLiteral("john.smith")), gmail(QStringLiteral("john.smith")));
    QVERIFY(db.addSpamAddress(&address));
    QVERIFY(address.id() > 0);
    QCOMPARE(address.email(), gmail(QStringLiteral("john.smith")));
    QVERIFY(db.containsSpamAddress(gmail(QStringLiteral("johnsmith"))));
    QVERIFY(db.containsSpamAddress(gmail(QStringLiteral("j.o.h.n.smith"))));
    // The stored entry holds the address without dots for matching and the typed form for display:
    // john.smith gives johnsmith plus the original john.smith. The caller's object, checked above,
    // keeps the dots.
    const BlackList list = db.blackList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().email(), gmail(QStringLiteral("johnsmith")));
    QCOMPARE(list.first().emailOriginal(), gmail(QStringLiteral("john.smith")));

    // Other domains keep their dots, and the letter case always counts.
    QVERIFY(db.addSpamAddresses({ QStringLiteral("ann.lee@example.org") }));
    QVERIFY(db.containsSpamAddress(QStringLiteral("ann.lee@example.org")));
    QVERIFY(!db.containsSpamAddress(QStringLiteral("annlee@example.org")));
    QVERIFY(!db.containsSpamAddress(QStringLiteral("Ann.Lee@example.org")));
    // A third spelling removes the entry, because jo.hn.smith also comes down to johnsmith.
    QVERIFY(db.removeSpamAddresses({ gmail(QStringLiteral("jo.hn.smith")) }));
    QVERIFY(!db.containsSpamAddress(gmail(QStringLiteral("johnsmith"))));
}

void TestBlackList::singleAndBulkAdds()
{
    DbManager db;
    SpamAddress first(QStringLiteral("x@example.org"), QStringLiteral("x@example.org"));
    QVERIFY(db.addSpamAddress(&first));
    ErrorLog log;
    SpamAddress second(QStringLiteral("x@example.org"), QStringLiteral("x@example.org"));
    // Adding one address that is already listed is an error: it returns false, leaves the id at 0
    // and logs one line.
    QVERIFY(!db.addSpamAddress(&second));
    QCOMPARE(second.id(), 0);
    QCOMPARE(log.lines().size(), 1);
    log.clear();

    // The bulk call accepts duplicates, both with the table (x) and within its own list (y twice),
    // so two entries remain and nothing is logged.
    QVERIFY(db.addSpamAddresses(
        { QStringLiteral("x@example.org"), QStringLiteral("y@example.org"), QStringLiteral("y@example.org") }));
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(db.blackList().size(), 2);
    bool ok = false;
    for (const SpamAddress& entry : db.blackList(&ok)) {
        // Bulk adds store no original form, single adds do. For y both sides are true, for x both
        // are false, which also shows that the bulk call left the original of x in place.
        QCOMPARE(entry.emailOriginal().isEmpty(), entry.email() == QLatin1String("y@example.org"));
    }
    QVERIFY(ok);

    // An empty list is a failure for adding but a success for removing, as is removing an address
    // that is not listed.
    QVERIFY(!db.addSpamAddresses({}));
    QVERIFY(db.removeSpamAddresses({}));
    QVERIFY(db.removeSpamAddresses({ QStringLiteral("not-listed@example.org") }));
    QCOMPARE(db.blackList().size(), 2);
}

void TestBlackList::quotesAndManyAddresses()
{
    DbManager db;
    const QString quoted = QStringLiteral("o'neil@example.org");
    QVERIFY(db.addSpamAddresses({ quoted, QStringLiteral("x') OR 1=1 --@example.org") }));
    QVERIFY(db.containsSpamAddress(quoted));
    QVERIFY(!db.containsSpamAddress(QStringLiteral("other@example.org")));
    QVERIFY(db.removeSpamAddresses({ quoted }));
    QVERIFY(!db.containsSpamAddress(quoted));
    QCOMPARE(db.blackList().size(), 1);

    QStringList many;
    for (int i = 0; i < 600; ++i) {
        many << QStringLiteral("sender%1@example.org").arg(i);
    }
    QVERIFY(db.addSpamAddresses(many));
    // The 600 new addresses plus the one left from above. Looking up sender599, the last of them,
    // shows that the end of a long list is stored too.
    QCOMPARE(db.blackList().size(), 601);
    QVERIFY(db.containsSpamAddress(QStringLiteral("sender599@example.org")));
    QVERIFY(db.removeSpamAddresses(many));
    QCOMPARE(db.blackList().size(), 1);
}

// The flag must reach an address both bare and inside "Name <address>". The characters _ and % are
// LIKE wildcards, so axb and 100x are there to be hit if a_b or 100% were used as patterns without
// escaping.
void TestBlackList::spamFlagFollowsSenders()
{
    {
        Connection setup(databasePath(), QStringLiteral("pw"));
        const QStringList senders { QStringLiteral("a_b@example.org"), QStringLiteral("Ann <a_b@example.org>"),
            QStringLiteral("\"B, C\" <a_b@example.org>"), QStringLiteral("axb@example.org"),
            QStringLiteral("Ann <axb@example.org>"), QStringLiteral("A_B@EXAMPLE.ORG"),
            QStringLiteral("Ann <A_B@EXAMPLE.ORG>"), QStringLiteral("100%@example.org"),
            QStringLiteral("100x@example.org"), QStringLiteral("Z <100xx@example.org>") };
        // The profiles are inserted first because the email rows refer to them as 1 and 2, the ids
        // a new table hands out.
        QStringList statements { QStringLiteral(
                                     "INSERT INTO profile(profile_name, email) VALUES ('one', 'one@example.org')"),
            QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('two', 'two@example.org')") };
        for (const QString& sender : senders) {
            QString literal = sender;
            literal.replace(QLatin1Char('\''), QLatin1String("''"));
            // Every sender in two accounts, once received and once sent.
            statements
                << QStringLiteral("INSERT INTO email(profile_id, from_address, type) VALUES (1, '%1', 0)").arg(literal)
                << QStringLiteral("INSERT INTO email(profile_id, from_address, type, is_deleted) VALUES (2, "
                                  "'%1', 2, 1)")
                       .arg(literal);
        }
        QCOMPARE(setup.exec(statements), QString());
    }
    DbManager db;
    QVERIFY(db.updateSpamByFromAddress({ QStringLiteral("a_b@example.org"), QStringLiteral("100%@example.org") }, 1));
    // Two means that both rows were flagged: the received one of account 1 and the sent, deleted
    // one of account 2. Account, type and deleted state do not limit the update.
    QCOMPARE(spamCount(QStringLiteral("a_b@example.org")), 2);
    QCOMPARE(spamCount(QStringLiteral("Ann <a_b@example.org>")), 2);
    // The comma inside the quoted name must not be taken for the end of the sender.
    QCOMPARE(spamCount(QStringLiteral("\"B, C\" <a_b@example.org>")), 2);
    QCOMPARE(spamCount(QStringLiteral("axb@example.org")), 0);
    QCOMPARE(spamCount(QStringLiteral("Ann <axb@example.org>")), 0);
    // Only LIKE ignores the letter case.
    QCOMPARE(spamCount(QStringLiteral("A_B@EXAMPLE.ORG")), 0);
    QCOMPARE(spamCount(QStringLiteral("Ann <A_B@EXAMPLE.ORG>")), 2);
    QCOMPARE(spamCount(QStringLiteral("100%@example.org")), 2);
    QCOMPARE(spamCount(QStringLiteral("100x@example.org")), 0);
    QCOMPARE(spamCount(QStringLiteral("Z <100xx@example.org>")), 0);

    QStringList many;
    for (int i = 0; i < 600; ++i) {
        many << QStringLiteral("sender%1@example.org").arg(i);
    }
    // The one address with matching rows comes last, after 600 that match nothing, so the update
    // has to work through the whole list. 100%@example.org is left out and keeps its flag.
    many << QStringLiteral("a_b@example.org");
    QVERIFY(db.updateSpamByFromAddress(many, 0));
    QCOMPARE(spamCount(QStringLiteral("Ann <a_b@example.org>")), 0);
    QCOMPARE(spamCount(QStringLiteral("100%@example.org")), 2);
    QVERIFY(!db.updateSpamByFromAddress({}, 1));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestBlackList)
#include "tst_dbmanager_blacklist.moc"
