/*
 * Checks how accounts are stored, listed, changed and removed through TestDbManager, and that
 * removing one takes along its own rows and no others. A test starts on a new database, which
 * init() puts into the shared m_db, so ids can be expected to begin at 1. Two outcomes are kept
 * apart throughout: a lookup that finds nothing gives a profile with id 0 and reports success,
 * while a refused write returns false and is logged. Results are read back through the manager or,
 * where whole tables matter, with plain SQL.
 */
#include "accounttestutils.h"

#include <QtTest>

using namespace DbTest;

// Accounts and what hangs on them.
class TestDbManagerProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void emptyTable();
    void storeReadAndEdit();
    void activeLists();
    void duplicateAddressRefused();
    void resetSignatureIdReference();
    void removeCascadesToEverythingOfTheAccountOnly();

private:
    // Holds the open database of the running test. freshDatabase() fills it anew before the next
    // one, so nothing read from it may be kept across tests.
    QScopedPointer<TestDbManager> m_db;
};

void TestDbManagerProfiles::init()
{
    freshDatabase(m_db);
}

void TestDbManagerProfiles::cleanupTestCase()
{
    // The manager goes first, so that the file is closed when it is deleted; Windows refuses to
    // delete a database that is still open.
    m_db.reset();
    removeDatabase();
}

void TestDbManagerProfiles::emptyTable()
{
    // The flag is set to false before each call, so a call that never writes to it fails the
    // check. In the combined conditions the call has to stand on the left: && evaluates it first
    // and reads ok afterwards.
    bool ok = false;
    QVERIFY(m_db->profilesList(&ok).isEmpty() && ok);
    ok = false;
    QVERIFY(m_db->activeProfilesList(&ok).isEmpty() && ok);
    ok = false;
    QVERIFY(m_db->activeBrevantProfilesList(&ok).isEmpty() && ok);
    ok = false;
    QCOMPARE(m_db->profile(1, &ok).id(), 0);
    QVERIFY(ok);
    ok = false;
    QCOMPARE(m_db->profileByEmail(QStringLiteral("a@example.org"), &ok).id(), 0);
    QVERIFY(ok);
}

void TestDbManagerProfiles::storeReadAndEdit()
{
    // The signature ids and the type are 3, 4 and 5, all different, so a value stored in the wrong
    // column shows up. The apostrophes would break a statement put together from raw text, and the
    // umlauts show that the encoding survives.
    Profile stored(QStringLiteral("J\u00fcrgen's box"), QStringLiteral("J\u00fcrgen"), QStringLiteral("O'Neil"),
        QStringLiteral("Jo@Example.org"), true, true, 3, 4, 5);
    // An id set beforehand is ignored: the database assigns 1, and addProfile() writes it back
    // into the object.
    stored.setId(42);
    QVERIFY(m_db->addProfile(&stored));
    QCOMPARE(stored.id(), 1);

    // Compares field by field, so that a failure names the value that differs.
    auto compareFields = [](const Profile& read, const Profile& expected) {
        QCOMPARE(read.id(), expected.id());
        QCOMPARE(read.name(), expected.name());
        QCOMPARE(read.firstName(), expected.firstName());
        QCOMPARE(read.lastName(), expected.lastName());
        QCOMPARE(read.email(), expected.email());
        QCOMPARE(read.isBrevantMail(), expected.isBrevantMail());
        QCOMPARE(read.isActiveProfile(), expected.isActiveProfile());
        QCOMPARE(read.signatureIdNewMessages(), expected.signatureIdNewMessages());
        QCOMPARE(read.signatureIdRepliesForwards(), expected.signatureIdRepliesForwards());
        QCOMPARE(read.type(), expected.type());
    };
    bool ok = false;
    compareFields(m_db->profile(1, &ok), stored);
    QVERIFY(ok);
    compareFields(m_db->profileByEmail(QStringLiteral("Jo@Example.org")), stored);
    compareFields(m_db->profilesList().value(0), stored);
    // Type 5 is the HIPAA account and not the Pro one; type 4, used for the edit below, is the Pro
    // account.
    QVERIFY(m_db->profile(1).isHipaaAccount() && !m_db->profile(1).isProAccount());
    // The address matches exactly, letter case included.
    ok = false;
    QCOMPARE(m_db->profileByEmail(QStringLiteral("jo@example.org"), &ok).id(), 0);
    QVERIFY(ok);

    // The edit changes each field but the id, clearing both flags and both signatures. Empty names
    // are given as null strings, which Qt compares as equal to the empty strings a database may
    // return.
    Profile edited(
        1, QStringLiteral("n"), QString(), QString(), QStringLiteral("new@example.org"), false, false, 0, 0, 4);
    QVERIFY(m_db->editProfile(edited));
    compareFields(m_db->profile(1), edited);
    QVERIFY(m_db->profile(1).isProAccount());
    // The edit replaced the row instead of adding another, so the old address finds nothing.
    QCOMPARE(m_db->profileByEmail(QStringLiteral("Jo@Example.org")).id(), 0);

    // Nothing to edit or remove is no failure.
    QVERIFY(m_db->editProfile(Profile(7, "x", "", "", "x@example.org", false, true, 0, 0, 2)));
    QVERIFY(m_db->removeProfileById(7));
    QCOMPARE(m_db->profilesList().size(), 1);
    QVERIFY(m_db->removeProfileById(1));
    QCOMPARE(m_db->profile(1).id(), 0);
}

void TestDbManagerProfiles::activeLists()
{
    // The three accounts differ in the two flags the lists filter by. The first belongs to the
    // service but is inactive, the second is active but external, and only the third meets both
    // conditions of activeBrevantProfilesList().
    const int inactiveService = addAccount(*m_db, QStringLiteral("a@example.org"), true, false, 3);
    const int activeExternal = addAccount(*m_db, QStringLiteral("b@example.org"), false, true, 2);
    const int activeService = addAccount(*m_db, QStringLiteral("c@example.org"), true, true, 4);
    auto ids = [](const QList<Profile>& list) {
        QList<int> result;
        for (const Profile& profile : list) {
            result << profile.id();
        }
        // Sorting takes the order of the lists out of the comparison; only which accounts they
        // hold is tested.
        std::sort(result.begin(), result.end());
        return result;
    };
    QCOMPARE(ids(m_db->profilesList()), (QList<int> { inactiveService, activeExternal, activeService }));
    QCOMPARE(ids(m_db->activeProfilesList()), (QList<int> { activeExternal, activeService }));
    QCOMPARE(ids(m_db->activeBrevantProfilesList()), QList<int> { activeService });
    QCOMPARE(m_db->activeBrevantProfilesList().value(0).email(), QStringLiteral("c@example.org"));
}

void TestDbManagerProfiles::duplicateAddressRefused()
{
    QVERIFY(addAccount(*m_db, QStringLiteral("a@example.org")));
    const int other = addAccount(*m_db, QStringLiteral("b@example.org"));
    ErrorLog log;
    Profile twice(QStringLiteral("again"), QString(), QString(), QStringLiteral("a@example.org"), false, true, 0, 0, 2);
    // A failed insert has to clear the id. Were the 9 left in place, a caller could take the
    // object for a stored account and attach rows to an id that is not its own.
    twice.setId(9);
    QVERIFY(!m_db->addProfile(&twice));
    QCOMPARE(twice.id(), 0);
    QCOMPARE(log.lines().size(), 1);
    // The log entry names the function by its full signature, so a change to the return type or
    // parameter of addProfile() changes the expected text. The next check keeps the stored values,
    // here the profile name, out of the log.
    QVERIFY2(log.lines().first().contains(QStringLiteral("bool DbManager::addProfile(Profile *)")),
        qPrintable(log.lines().first()));
    QVERIFY(!log.lines().first().contains(QStringLiteral("again")));

    // Emptied so that the count below covers only the entry of editProfile().
    log.clear();
    Profile moved = m_db->profile(other);
    moved.setEmail(QStringLiteral("a@example.org"));
    QVERIFY(!m_db->editProfile(moved));
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(m_db->profile(other).email(), QStringLiteral("b@example.org"));
    QCOMPARE(m_db->profilesList().size(), 2);
}

void TestDbManagerProfiles::resetSignatureIdReference()
{
    // The pairs cover signature 5 in both columns, in the second only and in the first only.
    // Resetting it turns 5|5 into 0|0, 6|5 into 6|0 and 5|7 into 0|7: each column is cleared for
    // itself, and other signatures stay.
    Profile first(QStringLiteral("a"), QString(), QString(), QStringLiteral("a@example.org"), false, true, 5, 5, 2);
    Profile second(QStringLiteral("b"), QString(), QString(), QStringLiteral("b@example.org"), false, true, 6, 5, 2);
    Profile third(QStringLiteral("c"), QString(), QString(), QStringLiteral("c@example.org"), false, true, 5, 7, 2);
    QVERIFY(m_db->addProfile(&first) && m_db->addProfile(&second) && m_db->addProfile(&third));
    QVERIFY(m_db->resetSignatureIdReference(5));
    QCOMPARE(
        rows(*m_db,
            QStringLiteral("SELECT signature_id_new_messages, signature_id_replies_forwards FROM profile ORDER BY id")),
        (QStringList { "0|0", "6|0", "0|7" }));
    // A signature that no account uses leaves nothing to change, which counts as success.
    QVERIFY(m_db->resetSignatureIdReference(99));
}

void TestDbManagerProfiles::removeCascadesToEverythingOfTheAccountOnly()
{
    TestDbManager& db = *m_db;
    const int gone = addAccount(db, QStringLiteral("gone@example.org"), true);
    const int kept = addAccount(db, QStringLiteral("kept@example.org"));
    // Both accounts get the same set of rows, so a removal that reaches too far shows in the kept
    // one. They even share the uuid text 'shared' and an attachment path, which a deletion by
    // value instead of by account would hit in both.
    for (const int account : { gone, kept }) {
        ConnectionSettings in(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming, "pop", 995, "u", "p",
            ConnectionSettings::SslTls);
        ConnectionSettings out(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, "smtp", 465, "u", "p",
            ConnectionSettings::SslTls);
        QVERIFY(db.addConnectionSettings(&in) && db.addConnectionSettings(&out));
        CustomFolder folder(account, QStringLiteral("Projects"));
        QVERIFY(db.addCustomFolder(&folder));
        OtherSettings other(account, true, 3, false);
        QVERIFY(db.addOtherSettings(&other));
        const int filed = insertEmail(db, account, 0, folder.id());
        const int sent = insertEmail(db, account, 2);
        QVERIFY(filed && sent);
        for (const int email : { filed, sent }) {
            QVERIFY(execBound(db, "INSERT INTO address(email_id, address, type) VALUES (?, ?, 0)",
                { email, QStringLiteral("to@example.org") }));
            QVERIFY(
                execBound(db, "INSERT INTO attachment(email_id, relative_file_path, name, type) VALUES (?, ?, ?, 1)",
                    { email, QStringLiteral("a/b/ab12"), QStringLiteral("f.pdf") }));
        }
        QVERIFY(execBound(db, "INSERT INTO public_key(email_id, key_pem) VALUES (?, 'PEM')", { sent }));
        Uuid withMessage(account, filed, QStringLiteral("s-%1").arg(account), false, QString());
        // An entry without a message has to go by its account alone, since no link to a removed
        // message leads to it.
        Uuid without(account, 0, QStringLiteral("shared"), true, QStringLiteral("a/b/retained"));
        QVERIFY(db.addUuid(&withMessage) && db.addUuid(&without));
    }
    // Rows that belong to no account.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO signatures(name, html) VALUES ('s', '<p>s</p>')")));
    // Address book 2 is not added here; the new database is expected to bring it.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO contact(address_book_id, email_home) VALUES (2, 'c@example.org')")));
    SpamAddress spam(QStringLiteral("spam@example.org"), QString());
    QVERIFY(db.addSpamAddress(&spam));

    // These tables have no account column and are reached through their message. The condition is
    // a template, and the id of the removed account is put in for %1 below.
    const QString ofEmail = QStringLiteral("email_id IN (SELECT id FROM email WHERE profile_id = %1)");
    // Table and the condition that picks the rows hanging on the account (none: empty).
    const QList<QPair<QString, QString>> tables {
        { "profile", "id = %1" },
        { "custom_folder", "profile_id = %1" },
        { "email", "profile_id = %1" },
        { "address", ofEmail },
        { "attachment", ofEmail },
        { "public_key", ofEmail },
        { "connection_settings", "profile_id = %1" },
        { "uuid", "profile_id = %1" },
        { "other_settings", "profile_id = %1" },
        { "address_book", QString() },
        { "contact", QString() },
        { "contact_groups", QString() },
        { "signatures", QString() },
        { "signature_images", QString() },
        { "spam_address", QString() },
        { "import_servers", QString() },
        { "app_settings", QString() },
    };
    // Each table's rows that must outlive the account; the account's own must exist before.
    QMap<QString, QStringList> expected;
    // For a table that belongs to no account the condition is '0', so NOT (0) keeps all its rows
    // in the expected list. For the others the count must not be zero beforehand, or the test
    // would pass without anything to cascade to. The table list is written by hand, so a new table
    // needs an entry.
    for (const auto& table : tables) {
        const QString where = table.second.isEmpty() ? QStringLiteral("0") : table.second.arg(gone);
        QVERIFY2(table.second.isEmpty()
                || rows(db, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table.first, where)).value(0) != "0",
            qPrintable(table.first));
        expected[table.first] = rows(db, QStringLiteral("SELECT * FROM %1 WHERE NOT (%2)").arg(table.first, where));
    }

    QVERIFY(db.removeProfileById(gone));
    // Whole tables are compared, so the check fails both for a row of the removed account left
    // behind and for a foreign row lost.
    for (const auto& table : tables) {
        QCOMPARE(rows(db, QStringLiteral("SELECT * FROM %1").arg(table.first)), expected.value(table.first));
    }
    QCOMPARE(m_db->profileByEmail(QStringLiteral("kept@example.org")).id(), kept);
}

// The tests need an event loop at most and no window, hence the main function without a GUI.
QTEST_GUILESS_MAIN(TestDbManagerProfiles)
#include "tst_dbmanager_profiles.moc"
