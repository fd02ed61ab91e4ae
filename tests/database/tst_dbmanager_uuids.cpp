/*
 * Checks how the database manager stores, finds, marks and removes the rows that tie a message id
 * on a server to an account and, where there is one, to a local message. Each test starts from a
 * new database with two accounts, writes rows through the manager or by plain SQL, then compares
 * what the manager's lookups and lists return with the expected values or with the raw columns.
 * The second account often holds rows with the same server ids, so a statement that forgets the
 * account shows up as a wrong result. The data-driven tests take their cases from the function of
 * the same name ending in _data. One test runs no operation and reads SQLite's query plans
 * instead.
 */
#include "accounttestutils.h"

#include <QtTest>

#include <algorithm>

using namespace DbTest;

namespace {

// The texts given here end in Z. Without a zone Qt would take the text as local time, and the
// results would then depend on the machine's time zone.
QDateTime utc(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    return date.toUTC();
}

// Builds a row without a message (message id 0) and without a decryption failure, so that only the
// date and the server mark decide whether it is listed. An invalid date makes an undated row.
Uuid dated(int account, const QString& serverId, const QDateTime& date, bool deletedOnServer = false)
{
    Uuid uuid(account, 0, serverId, false, QString());
    uuid.setDownloadDate(date);
    uuid.setDeletedFromServer(deletedOnServer);
    return uuid;
}

} // namespace

// Server message ids: what the client already has from each account's server.
class TestDbManagerUuids : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no case sees
    // rows left by another.
    void init();
    void cleanupTestCase();
    void storeAndReadBack();
    void lookupsKeepAccountsApart();
    void refusedRows();
    void listKeepsLocallyDeletedMessages();
    void olderThan_data();
    void olderThan();
    void undatedRowsGetDated();
    void decryptFailedSplit();
    void removeListed_data();
    void removeListed();
    void removeByIdAndAccount();
    void markDeletedFromServer();
    void listedForSeveralIsNeverDeleted();
    void serverIdsOfMessages();
    void serverIdStatementsSearchTheAccount_data();
    void serverIdStatementsSearchTheAccount();
    void emptiedTrashKeepsServerDeletions_data();
    void emptiedTrashKeepsServerDeletions();

private:
    QScopedPointer<TestDbManager> m_db;
    // Both ids are assigned anew by init() for each test; 0 stands for no account.
    int m_account = 0;
    int m_other = 0;
};

void TestDbManagerUuids::init()
{
    freshDatabase(m_db);
    m_account = addAccount(*m_db, QStringLiteral("a@example.org"));
    m_other = addAccount(*m_db, QStringLiteral("b@example.org"));
    // A failed check in init() makes Qt Test skip the test function, so no test runs with an
    // account id of 0.
    QVERIFY(m_account && m_other);
}

void TestDbManagerUuids::cleanupTestCase()
{
    // The database object goes first, so that nothing still uses the database when it is removed.
    m_db.reset();
    removeDatabase();
}

void TestDbManagerUuids::storeAndReadBack()
{
    const int email = insertEmail(*m_db, m_account, 0);
    // The id holds a non-ASCII letter and a quote, so it comes back equal only if it is neither
    // re-encoded nor cut at the quote.
    Uuid stored(m_account, email, QStringLiteral("UID-\u00e9'1"), true, QStringLiteral("a/b/ab-retained"));
    // Stored as UTC, whatever zone the caller's value names.
    stored.setDownloadDate(QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15, 250), Qt::OffsetFromUTC, -3600));
    stored.setDeletedFromServer(true);
    QVERIFY(m_db->addUuid(&stored));
    QVERIFY(stored.id() > 0);

    // A failed QCOMPARE returns from the lambda only: the failure is recorded, but the test goes
    // on with the next lookup.
    auto compareRow = [&](const Uuid& read) {
        QCOMPARE(read.id(), stored.id());
        QCOMPARE(read.profileId(), m_account);
        QCOMPARE(read.emailId(), email);
        QCOMPARE(read.uuid(), stored.uuid());
        QVERIFY(read.isDecryptFailed());
        QCOMPARE(read.mimeFile(), stored.mimeFile());
        // 23:30:15.250 on 5 March at one hour behind UTC is 00:30:15.250 on 6 March in UTC, so the
        // day has to move along with the hour.
        QCOMPARE(read.downloadDate(), QDateTime(QDate(2024, 3, 6), QTime(0, 30, 15, 250), Qt::UTC));
        // QDateTime compares instants whatever their zone, so the line above would also accept a
        // local time; the zone needs its own check.
        QCOMPARE(read.downloadDate().timeSpec(), Qt::UTC);
        QVERIFY(read.isDeletedFromServer());
    };
    bool ok = false;
    // The argument types choose the lookup: two ints are account and message, one int is the row's
    // own id, and a string is the server id, with or without an account before it.
    compareRow(m_db->uuid(m_account, email, &ok));
    QVERIFY(ok);
    compareRow(m_db->uuid(stored.id(), &ok));
    QVERIFY(ok);
    compareRow(m_db->uuid(m_account, stored.uuid(), &ok));
    QVERIFY(ok);
    compareRow(m_db->uuid(stored.uuid(), &ok));
    QVERIFY(ok);
    // value(0) gives a default Uuid when the list is empty, so a missing row fails the comparison
    // instead of reading past the end.
    compareRow(m_db->decryptFailedUuidsList(m_account, &ok).value(0));
    QVERIFY(ok);

    // No message and no date are held as NULL and read back as 0 and invalid.
    Uuid bare(m_account, 0, QStringLiteral("bare"), false, QString());
    QVERIFY(m_db->addUuid(&bare));
    // Read with plain SQL, because the getters show 0 or an empty value and cannot tell whether
    // the column holds NULL.
    QCOMPARE(
        rows(*m_db, QStringLiteral("SELECT email_id, download_date, mime_file FROM uuid WHERE id = %1").arg(bare.id())),
        QStringList { "NULL|NULL|NULL" });
    const Uuid read = m_db->uuid(bare.id());
    QCOMPARE(read.emailId(), 0);
    QVERIFY(!read.downloadDate().isValid());
    QVERIFY(!read.isDecryptFailed() && !read.isDeletedFromServer());

    // After a successful retry.
    Uuid retried = m_db->uuid(m_account, stored.uuid());
    // The edit starts from a row just read, so the fields not changed here, such as the message
    // id, are written back with their old values; the check of emailId() below relies on that.
    retried.setDecryptFailed(false);
    retried.setMimeFile(QString());
    retried.setDownloadDate(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QVERIFY(m_db->editUuid(retried));
    const Uuid edited = m_db->uuid(retried.id());
    QVERIFY(!edited.isDecryptFailed());
    QVERIFY(edited.mimeFile().isEmpty());
    QCOMPARE(edited.downloadDate(), retried.downloadDate());
    QCOMPARE(edited.emailId(), email);

    // The message id is written as it is: 0 names no message and is refused.
    Uuid unbound = edited;
    unbound.setEmailId(0);
    ErrorLog log;
    QVERIFY(!m_db->editUuid(unbound));
    // The refusal is reported by the return value alone, unlike a refused addUuid(), which also
    // logs a line.
    QCOMPARE(log.lines().size(), 0);
    QCOMPARE(m_db->uuid(edited.id()).emailId(), email);
    // The six-argument constructor takes the row id first. No row 99 exists here, and an edit that
    // matches no row still counts as a success.
    QVERIFY(m_db->editUuid(Uuid(99, m_account, email, QStringLiteral("x"), false, QString())));
}

void TestDbManagerUuids::lookupsKeepAccountsApart()
{
    Uuid mine(m_account, insertEmail(*m_db, m_account, 0), QStringLiteral("shared"), false, QString());
    Uuid theirs(m_other, insertEmail(*m_db, m_other, 0), QStringLiteral("shared"), false, QString());
    Uuid bare(m_account, 0, QStringLiteral("bare"), false, QString());
    // The other account's row goes in first, so a lookup that ignored the account and took the
    // first match would return the wrong row for m_account.
    QVERIFY(m_db->addUuid(&theirs));
    QVERIFY(m_db->addUuid(&mine));
    QVERIFY(m_db->addUuid(&bare));

    QCOMPARE(m_db->uuid(m_account, QStringLiteral("shared")).id(), mine.id());
    QCOMPARE(m_db->uuid(m_other, QStringLiteral("shared")).id(), theirs.id());
    // Without an account either row may come back, but its fields must belong together: the id and
    // the account have to come from the same row.
    const Uuid any = m_db->uuid(QStringLiteral("shared"));
    QVERIFY(any.id() == mine.id() || any.id() == theirs.id());
    QCOMPARE(any.profileId(), any.id() == mine.id() ? m_account : m_other);

    bool ok = false;
    // Server ids are compared with case. Finding nothing is not an error: the result has id 0
    // while ok is true.
    QCOMPARE(m_db->uuid(m_account, QStringLiteral("SHARED"), &ok).id(), 0);
    QVERIFY(ok);
    // Rows without a message never match message 0.
    QCOMPARE(m_db->uuid(m_account, 0, &ok).id(), 0);
    QVERIFY(ok);
    // The message exists, but in the first account; the account is part of the key, so nothing is
    // found.
    QCOMPARE(m_db->uuid(m_other, mine.emailId()).id(), 0);
    QCOMPARE(m_db->uuid(12345, &ok).id(), 0);
    QVERIFY(ok);

    // Marking through the account's own row leaves the other account's row alone.
    Uuid found = m_db->uuid(m_other, QStringLiteral("shared"));
    found.setDeletedFromServer(true);
    QVERIFY(m_db->editUuid(found));
    QVERIFY(m_db->uuid(theirs.id()).isDeletedFromServer());
    QVERIFY(!m_db->uuid(mine.id()).isDeletedFromServer());
    // Both rows of this account are undated, and an undated row does not count as old, even with
    // the present moment as the limit.
    QCOMPARE(m_db->uuidsListOlderThan(QDateTime::currentDateTimeUtc(), m_account).size(), 0);
}

void TestDbManagerUuids::refusedRows()
{
    ErrorLog log;
    Uuid orphan(99, 0, QStringLiteral("x"), false, QString());
    // A made-up id, to show that a failed addUuid() resets it to 0 and leaves no id that looks
    // stored.
    orphan.setId(7);
    QVERIFY(!m_db->addUuid(&orphan));
    QCOMPARE(orphan.id(), 0);
    // The account exists, but no message 4242 does.
    Uuid noMessage(m_account, 4242, QStringLiteral("x"), false, QString());
    QVERIFY(!m_db->addUuid(&noMessage));
    QCOMPARE(noMessage.id(), 0);
    Uuid noServerId(m_account, 0, QString(), false, QString());
    QVERIFY(!m_db->addUuid(&noServerId));
    QCOMPARE(noServerId.id(), 0);
    // One line for each of the three refused rows.
    QCOMPARE(log.lines().size(), 3);
    for (const QString& line : log.lines()) {
        // The logged text carries the method's full signature, so a change to the signature of
        // addUuid() has to be made here too.
        QVERIFY2(line.contains(QStringLiteral("bool DbManager::addUuid(Uuid *)")), qPrintable(line));
    }
    QVERIFY(m_db->uuidsList(m_account).isEmpty());
}

void TestDbManagerUuids::listKeepsLocallyDeletedMessages()
{
    const int kept = insertEmail(*m_db, m_account, 0);
    const int deleted = insertEmail(*m_db, m_account, 0);
    Uuid first(m_account, kept, QStringLiteral("u1"), false, QString());
    Uuid second(m_account, deleted, QStringLiteral("u2"), false, QString());
    Uuid foreign(m_other, 0, QStringLiteral("u3"), false, QString());
    QVERIFY(m_db->addUuid(&first) && m_db->addUuid(&second) && m_db->addUuid(&foreign));
    // Deleted by plain SQL and not through a manager method, so it is the database itself that
    // must keep the server id row and clear its message id.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM email WHERE id = %1").arg(deleted)));
    bool ok = false;
    QStringList ids = m_db->uuidsList(m_account, &ok);
    QVERIFY(ok);
    // Sorted before comparing, so the test does not depend on the order in which the rows come
    // back.
    ids.sort();
    QCOMPARE(ids, (QStringList { "u1", "u2" }));
    QCOMPARE(m_db->uuid(second.id()).emailId(), 0);
    ok = false;
    // An account that does not exist gives an empty list and no error.
    QVERIFY(m_db->uuidsList(4711, &ok).isEmpty() && ok);
}

// The limit is exclusive: with 2024-01-01T00:00:30.000Z the row dated that very millisecond is
// left out, while the one from 23:59:59.999 the evening before is listed. The expected ids are
// written in sorted order, because the test sorts what it gets.
void TestDbManagerUuids::olderThan_data()
{
    QTest::addColumn<QDateTime>("limit");
    QTest::addColumn<QStringList>("expected");
    // Rows: before the turn of the year, exactly at the limit, after it, undated,
    // deleted on the server, and another account's old row.
    QTest::newRow("limit just after new year, UTC")
        << utc(QStringLiteral("2024-01-01T00:00:30.000Z")) << QStringList { "december", "long ago" };
    // 19:00:30 on 31 December at five hours behind UTC is 00:00:30 UTC on 1 January, so the result
    // must equal that of the row above.
    QTest::newRow("the same instant given in another zone")
        << QDateTime::fromString(QStringLiteral("2023-12-31T19:00:30.000-05:00"), Qt::ISODateWithMs)
        << QStringList { "december", "long ago" };
    // The "december" row is 999 ms later than this limit, so it is left out only if milliseconds
    // take part in the comparison.
    QTest::newRow("limit on new year's eve")
        << utc(QStringLiteral("2023-12-31T23:59:59.000Z")) << QStringList { "long ago" };
    // All dated rows are now older than the limit, and still the undated row, the one deleted on
    // the server and the other account's are missing.
    QTest::newRow("limit a year later") << utc(QStringLiteral("2025-01-01T00:00:00.000Z"))
                                        << QStringList { "at limit", "december", "january", "long ago" };
    // An invalid limit lists nothing and is no error; it does not mean that every row is old.
    QTest::newRow("no limit") << QDateTime() << QStringList();
}

void TestDbManagerUuids::olderThan()
{
    QFETCH(QDateTime, limit);
    QFETCH(QStringList, expected);
    const QList<Uuid> stored {
        dated(m_account, QStringLiteral("december"), utc(QStringLiteral("2023-12-31T23:59:59.999Z"))),
        dated(m_account, QStringLiteral("at limit"), utc(QStringLiteral("2024-01-01T00:00:30.000Z"))),
        dated(m_account, QStringLiteral("january"), utc(QStringLiteral("2024-01-02T00:00:00.000Z"))),
        dated(m_account, QStringLiteral("long ago"), utc(QStringLiteral("2019-06-01T08:00:00.000Z"))),
        dated(m_account, QStringLiteral("undated"), QDateTime()),
        dated(m_account, QStringLiteral("gone from server"), utc(QStringLiteral("2019-06-01T08:00:00.000Z")), true),
        dated(m_other, QStringLiteral("other account"), utc(QStringLiteral("2019-06-01T08:00:00.000Z"))),
    };
    // Iterates over copies, because addUuid() writes the new id into its argument and the list is
    // const.
    for (Uuid uuid : stored) {
        QVERIFY(m_db->addUuid(&uuid));
    }
    bool ok = false;
    QStringList ids = m_db->uuidsListOlderThan(limit, m_account, &ok);
    QVERIFY(ok);
    ids.sort();
    QCOMPARE(ids, expected);
}

void TestDbManagerUuids::undatedRowsGetDated()
{
    const QDateTime old = utc(QStringLiteral("2020-02-29T12:00:00.000Z"));
    QList<Uuid> stored { dated(m_account, QStringLiteral("dated"), old),
        dated(m_account, QStringLiteral("sent copy"), QDateTime()),
        dated(m_other, QStringLiteral("other sent copy"), QDateTime()) };
    // By reference, unlike in olderThan(): the ids that addUuid() sets must stay in the list for
    // the lookups below.
    for (Uuid& uuid : stored) {
        QVERIFY(m_db->addUuid(&uuid));
    }
    // The millisecond taken off here and added below leaves room for rounding at both ends of the
    // range.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QVERIFY(m_db->setUuidDownloadedDate());
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    QCOMPARE(m_db->uuid(stored.at(0).id()).downloadDate(), old);
    // Index 2 belongs to the other account: setUuidDownloadedDate() takes no account and dates the
    // undated rows of both.
    for (const int index : { 1, 2 }) {
        const QDateTime date = m_db->uuid(stored.at(index).id()).downloadDate();
        QVERIFY2(date >= before && date <= after, qPrintable(date.toString(Qt::ISODateWithMs)));
    }
    QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM uuid WHERE download_date IS NULL")), QStringList { "0" });
    // Now they age like any other row.
    QCOMPARE(m_db->uuidsListOlderThan(after.addSecs(1), m_account).size(), 2);
}

void TestDbManagerUuids::decryptFailedSplit()
{
    struct Row
    {
        const char* id;
        bool failed;
        QString file;
    };
    // A null, an empty and a blank path all count as having no file, while a path padded with
    // spaces counts as having one.
    const QList<Row> table {
        { "failed with file", true, QStringLiteral("a/b/ab1") },
        { "failed padded file", true, QStringLiteral(" a/b/ab2 ") },
        { "failed no file", true, QString() },
        { "failed empty file", true, QStringLiteral("") },
        { "failed blank file", true, QStringLiteral("   ") },
        { "fine with file", false, QStringLiteral("a/b/ab3") },
        { "fine no file", false, QString() },
    };
    for (const Row& row : table) {
        Uuid mine(m_account, 0, QLatin1String(row.id), row.failed, row.file);
        Uuid theirs(m_other, 0, QLatin1String(row.id), row.failed, row.file);
        QVERIFY(m_db->addUuid(&mine) && m_db->addUuid(&theirs));
    }
    bool ok = false;
    QStringList listed;
    for (const Uuid& uuid : m_db->decryptFailedUuidsList(m_account, &ok)) {
        QCOMPARE(uuid.profileId(), m_account);
        QVERIFY(uuid.isDecryptFailed());
        listed << uuid.uuid();
    }
    QVERIFY(ok);
    listed.sort();
    QCOMPARE(listed, (QStringList { "failed padded file", "failed with file" }));

    // Removes just the failed rows that the list above leaves out: three of the account's seven
    // go, and four stay. Rows without a failure stay whether they have a file or not.
    QVERIFY(m_db->removeDecryptFailedAndNotReferencedUuids(m_account));
    QStringList left = m_db->uuidsList(m_account);
    left.sort();
    QCOMPARE(left, (QStringList { "failed padded file", "failed with file", "fine no file", "fine with file" }));
    QCOMPARE(m_db->uuidsList(m_other).size(), table.size());
}

void TestDbManagerUuids::removeListed_data()
{
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("left");
    // Ids that a statement must match literally: with quotes, with a doubled quote, with SQL text
    // and with the LIKE wildcard.
    const QStringList all { "plain", "it's", "a''b", "x') OR ('1'='1", "%", "keep" };
    QTest::newRow("empty list") << QStringList() << all;
    // "a''b" has to keep both quotes, as reading them as one escaped quote would look for "a'b".
    // The last id must match one row and not act as a condition that holds for all.
    QTest::newRow("quotes") << QStringList { "it's", "a''b", "x') OR ('1'='1" } << QStringList { "plain", "%", "keep" };
    // A repeated or unknown id is no error, and "%" removes the row of that name only, so four of
    // the six rows stay.
    QTest::newRow("unknown and repeated ids")
        << QStringList { "plain", "plain", "nope", "%" } << QStringList { "it's", "a''b", "x') OR ('1'='1", "keep" };
}

void TestDbManagerUuids::removeListed()
{
    QFETCH(QStringList, remove);
    QFETCH(QStringList, left);
    for (const char* id : { "plain", "it's", "a''b", "x') OR ('1'='1", "%", "keep" }) {
        Uuid mine(m_account, 0, id, false, QString());
        Uuid theirs(m_other, 0, id, false, QString());
        QVERIFY(m_db->addUuid(&mine) && m_db->addUuid(&theirs));
    }
    ErrorLog log;
    QVERIFY(m_db->removeUuids(m_account, remove));
    QCOMPARE(log.lines().size(), 0);
    QStringList mine = m_db->uuidsList(m_account);
    mine.sort();
    left.sort();
    QCOMPARE(mine, left);
    QCOMPARE(m_db->uuidsList(m_other).size(), 6);
}

void TestDbManagerUuids::removeByIdAndAccount()
{
    Uuid first(m_account, 0, QStringLiteral("u1"), false, QString());
    Uuid second(m_account, 0, QStringLiteral("u2"), false, QString());
    Uuid foreign(m_other, 0, QStringLiteral("u1"), false, QString());
    QVERIFY(m_db->addUuid(&first) && m_db->addUuid(&second) && m_db->addUuid(&foreign));
    QVERIFY(m_db->removeUuidById(first.id()));
    // The row is already gone; removing it again still succeeds. The same holds for the second
    // removal by account below.
    QVERIFY(m_db->removeUuidById(first.id()));
    QCOMPARE(m_db->uuidsList(m_account), QStringList { "u2" });
    QVERIFY(m_db->removeUuidByProfileId(m_account));
    QVERIFY(m_db->uuidsList(m_account).isEmpty());
    QVERIFY(m_db->removeUuidByProfileId(m_account));
    QCOMPARE(m_db->uuidsList(m_other), QStringList { "u1" });
}

// Only the account's rows of the ids whose message is still stored are marked.
void TestDbManagerUuids::markDeletedFromServer()
{
    // With stored false the row gets message id 0, like one whose message is no longer in the
    // database.
    const auto add = [this](int account, bool stored, const QString& serverId) {
        Uuid uuid(account, stored ? insertEmail(*m_db, account, Inbox) : 0, serverId, false, QString());
        return m_db->addUuid(&uuid);
    };
    QVERIFY(add(m_account, true, QStringLiteral("a")));
    QVERIFY(add(m_account, false, QStringLiteral("no message")));
    QVERIFY(add(m_account, true, QStringLiteral("it's")));
    QVERIFY(add(m_account, true, QStringLiteral("kept")));
    QVERIFY(add(m_other, true, QStringLiteral("a")));
    ErrorLog log;
    // "no message" has a row but no message, and "nope" has no row: both are passed over without
    // an error.
    QVERIFY(m_db->setDeletedFromServer(m_account, { "a", "no message", "it's", "nope" }));
    QVERIFY(m_db->setDeletedFromServer(m_account, {}));
    QCOMPARE(log.lines().size(), 0);
    // The comparison with the account prints 1 for this account and 0 for another, so the expected
    // text does not depend on the ids the accounts were given.
    const QString marked = QStringLiteral("SELECT profile_id = %1, uuid FROM uuid WHERE deleted_from_server = 1 "
                                          "ORDER BY id")
                               .arg(m_account);
    QCOMPARE(rows(*m_db, marked), QStringList({ "1|a", "1|it's" }));
}

// A server id found listed for several messages: every row of it in the account is marked, one
// whose message is gone too, and the other account's are not. The mark stays when a row read
// before it is written back and when the id is marked deleted, and keeps the id out of every list
// of ids to delete: by age, of given messages, and recorded for an emptied Trash before the mark.
void TestDbManagerUuids::listedForSeveralIsNeverDeleted()
{
    // The last argument, deletion on the server when deleted from Trash, must be true, or
    // removeTrash() would record nothing and the check of pending deletions would prove nothing.
    OtherSettings settings(m_account, true, 14, true);
    QVERIFY(m_db->addOtherSettings(&settings));
    const QDateTime old = utc(QStringLiteral("2020-01-01T00:00:00.000Z"));
    // Returns an invalid Uuid when the insert fails, so isValid() on the result checks the insert.
    // Messages are created in Trash, ready for removeTrash().
    const auto add = [&](int account, const QString& serverId, bool withMessage) {
        Uuid row = dated(account, serverId, old);
        row.setEmailId(withMessage ? insertEmail(*m_db, account, Inbox, QVariant(QVariant::Int), true) : 0);
        return m_db->addUuid(&row) ? row : Uuid();
    };
    const Uuid twin = add(m_account, QStringLiteral("d"), true);
    const Uuid single = add(m_account, QStringLiteral("s"), true);
    QVERIFY(twin.isValid() && single.isValid());
    QVERIFY(add(m_account, QStringLiteral("d"), false).isValid());
    QVERIFY(add(m_other, QStringLiteral("d"), true).isValid());
    QList<int> removed;
    QVERIFY(m_db->removeTrash(m_account, &removed));
    QCOMPARE(m_db->pendingServerDeletions(m_account), QStringList({ "d", "s" }));
    // A copy without the mark, written back after the mark is set: editUuid() must not put the old
    // state back.
    const Uuid readBefore = m_db->uuid(twin.id());

    // The order matters: the deletions are recorded first, then the mark is set, and then the
    // stale edit and the deletion mark each try to replace it.
    QVERIFY(m_db->setListedForSeveral(m_account, { QStringLiteral("d"), QStringLiteral("unknown") }));
    QVERIFY(m_db->editUuid(readBefore));
    QVERIFY(m_db->setDeletedFromServer(m_account, { QStringLiteral("d") }));
    // The columns are own account, server id, message gone, and state: 2 is listed for several, 1
    // would be deleted on the server, 0 is neither. Both "d" rows of the account hold 2, though
    // one has no message.
    QCOMPARE(rows(*m_db,
                 QStringLiteral("SELECT profile_id = %1, uuid, email_id IS NULL, deleted_from_server FROM uuid "
                                "ORDER BY id")
                     .arg(m_account)),
        QStringList({ "1|d|0|2", "1|s|0|0", "1|d|1|2", "0|d|0|0" }));
    const Uuid read = m_db->uuid(twin.id());
    QVERIFY(read.isListedForSeveral() && !read.isDeletedFromServer());
    // Every row is dated 2020 and would be old enough; "d" is missing because of its mark alone.
    QCOMPARE(m_db->uuidsListOlderThan(QDateTime::currentDateTimeUtc(), m_account), QStringList { "s" });
    QCOMPARE(m_db->serverIdsOfMessages(m_account, { twin.emailId(), single.emailId() }), QStringList { "s" });
    QCOMPARE(m_db->pendingServerDeletions(m_account), QStringList { "s" });
}

// The server ids of the messages an emptied Trash hands on, in their order: the first row's of a
// message with two, none for a message without one or of another account; more of them than one
// statement takes.
void TestDbManagerUuids::serverIdsOfMessages()
{
    // One recursive statement makes 1200 messages. In the new database they get the ids 1 to 1200,
    // which the statements and expected values below build on.
    QVERIFY(m_db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                                      "INSERT INTO email(profile_id, type) SELECT %1, 0 FROM n")
                           .arg(m_account)));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) SELECT profile_id, id, 's' || id "
                                      "FROM email WHERE profile_id = %1 AND id > 1")
                           .arg(m_account)));
    QList<int> emails;
    QStringList expected;
    // Passes the messages newest first, against the order of the table, so the result must follow
    // the caller's list: "s1200" down to "s2". Message 1 has no server id and adds nothing.
    for (const QString& id : rows(*m_db, QStringLiteral("SELECT id FROM email ORDER BY id DESC"))) {
        emails << id.toInt();
        if (id.toInt() > 1) {
            expected << QStringLiteral("s") + id;
        }
    }
    // Added after the first row of message 2, so "s2" stays the expected answer and "second" must
    // not appear.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES (%1, 2, 'second')")
                           .arg(m_account)));
    const int foreign = insertEmail(*m_db, m_other, Inbox);
    Uuid theirs(m_other, foreign, QStringLiteral("theirs"), false, QString());
    QVERIFY(m_db->addUuid(&theirs));
    emails << foreign;
    bool ok = false;
    QCOMPARE(m_db->serverIdsOfMessages(m_account, emails, &ok), expected);
    QVERIFY(ok);
    QCOMPARE(m_db->serverIdsOfMessages(m_account, {}, &ok), QStringList());
}

// A fetch reads the account's ids, and the server clean-up looks up each id it deleted: through
// the account's index, not a scan of every account's rows (statistics absent, as in a user's
// file). The recorded deletions are read from their own table, and the Trash's are found from its
// messages: neither walks the account's ids.
void TestDbManagerUuids::serverIdStatementsSearchTheAccount_data()
{
    QTest::addColumn<QString>("statement");
    // Each a pattern that one line of the plan matches.
    QTest::addColumn<QStringList>("steps");
    // A regular expression for SQLite's own plan wording, in which COVERING may or may not appear.
    // That wording is not a stable interface, so another SQLite release may need other patterns.
    const QString account = QStringLiteral(R"(SEARCH TABLE uuid USING (COVERING )?INDEX uuid_server_id_idx )");
    // Both columns must be named: a search by profile_id alone would still walk all ids of the
    // account for each id looked up.
    const QStringList byId { account + QStringLiteral(R"(\(profile_id=\? AND uuid=\?\))") };
    QTest::newRow("known ids") << Uuid::m_selectUuidByProfileQuery
                               << QStringList { account + QStringLiteral(R"(\(profile_id=\?\))") };
    QTest::newRow("one id") << Uuid::m_selectByProfileIdAndUuidStrQuery << byId;
    QTest::newRow("marked deleted on the server") << Uuid::m_updateDeletedFromServerQuery << byId;
    QTest::newRow("marked listed for several") << Uuid::m_updateListedForSeveralQuery << byId;
    QTest::newRow("recorded deletion cleared") << Uuid::m_deletePendingDeletionQuery << byId;
    QTest::newRow("removed") << Uuid::m_deleteByProfileAndUuidQuery << byId;
    QTest::newRow("recorded deletions")
        << Uuid::m_selectPendingDeletionsQuery
        << QStringList { "SCAN TABLE server_deletion_pending AS p",
               "SEARCH TABLE uuid AS u USING INTEGER PRIMARY KEY" };
    // The statement has a placeholder for the list of message ids, which must be filled before
    // SQLite can parse it.
    QTest::newRow("messages' ids") << Uuid::m_selectByProfileAndEmailsQuery.arg(QStringLiteral("1,2,3"))
                                   << QStringList { R"(SEARCH TABLE uuid USING INDEX uuid_email_idx \(email_id=\?\))" };
    QTest::newRow("Trash recorded") << Uuid::m_insertPendingDeletionsOfTrashQuery
                                    << QStringList { R"(SEARCH TABLE uuid AS u USING INDEX uuid_email_idx)" };
}

void TestDbManagerUuids::serverIdStatementsSearchTheAccount()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, steps);
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE IF EXISTS sqlite_stat1")));
    // EXPLAIN QUERY PLAN only plans the statement, so updates and deletes change nothing here. The
    // placeholders become literals, :uuid first and as text, since the general pattern after it
    // would turn it into the number 1.
    const QStringList plan = rows(*m_db,
        QStringLiteral("EXPLAIN QUERY PLAN ")
            + QString(statement)
                  .replace(QStringLiteral(":uuid"), QStringLiteral("'u'"))
                  .replace(QRegularExpression(QStringLiteral(":[a-z_]+")), QStringLiteral("1")));
    const QString text = plan.join(QLatin1Char('\n'));
    // Each step must match some line of the plan; the order of the lines does not matter.
    for (const QString& step : qAsConst(steps)) {
        const QRegularExpression pattern(step);
        const auto matches = [&pattern](const QString& line) { return pattern.match(line).hasMatch(); };
        QVERIFY2(std::any_of(plan.cbegin(), plan.cend(), matches), qPrintable(step + QLatin1Char('\n') + text));
    }
    // Matching steps alone would not rule out a further line that scans the table or sorts through
    // a temporary B-tree, so both are excluded. The text also covers the aliased form "SCAN TABLE
    // uuid AS u".
    QVERIFY2(!text.contains(QLatin1String("SCAN TABLE uuid")) && !text.contains(QLatin1String("TEMP B-TREE")),
        qPrintable(text));
}

// Emptying the Trash records, with the change, the server copies that the account's settings
// delete: only the account's own server's copies of the Trash's messages, not yet deleted there.
// The records stay until cleared and go with their server id rows.
void TestDbManagerUuids::emptiedTrashKeepsServerDeletions_data()
{
    QTest::addColumn<bool>("deleteTrashed");
    QTest::addColumn<QStringList>("pending");
    // Of the four trashed messages "gone" is already deleted on the server and the imported one
    // belongs to another server, which leaves two.
    QTest::newRow("delete from server when deleted from Trash") << true << QStringList { "t1", "t2" };
    QTest::newRow("keep on the server") << false << QStringList();
}

void TestDbManagerUuids::emptiedTrashKeepsServerDeletions()
{
    QFETCH(bool, deleteTrashed);
    QFETCH(QStringList, pending);
    OtherSettings settings(m_account, false, 14, deleteTrashed);
    // The other account also deletes on the server, so its empty list below shows that emptying
    // one Trash leaves the other alone, and is not due to its settings.
    OtherSettings others(m_other, false, 14, true);
    QVERIFY(m_db->addOtherSettings(&settings) && m_db->addOtherSettings(&others));
    const auto add = [this](int account, bool trashed, const QString& serverId, bool deletedOnServer = false) {
        const int email = insertEmail(*m_db, account, Inbox, QVariant(QVariant::Int), trashed);
        Uuid uuid(account, email, serverId, false, QString());
        uuid.setDeletedFromServer(deletedOnServer);
        return email > 0 && m_db->addUuid(&uuid);
    };
    QVERIFY(add(m_account, true, QStringLiteral("t1")));
    QVERIFY(add(m_account, true, QStringLiteral("t2")));
    QVERIFY(add(m_account, true, QStringLiteral("gone"), true));
    QVERIFY(add(m_account, true, Uuid::importedId(QStringLiteral("joe@pop.example:110"), QStringLiteral("i1"))));
    QVERIFY(add(m_account, false, QStringLiteral("inbox")));
    QVERIFY(add(m_other, true, QStringLiteral("t1")));

    QList<int> removed;
    QVERIFY(m_db->removeTrash(m_account, &removed));
    // The four trashed messages are reported whatever the setting is; the setting only decides
    // what is recorded for the server.
    QCOMPARE(removed.size(), 4);
    QCOMPARE(m_db->pendingServerDeletions(m_account), pending);
    QCOMPARE(m_db->pendingServerDeletions(m_other), QStringList());
    // Emptied again: nothing is in Trash, nothing more is recorded.
    QVERIFY(m_db->removeTrash(m_account, &removed));
    QCOMPARE(m_db->pendingServerDeletions(m_account), pending);

    QVERIFY(m_db->clearPendingServerDeletions(m_account, { QStringLiteral("t1"), QStringLiteral("unknown") }));
    // mid(1) drops "t1" and leaves "t2"; on the empty list of the second case it stays empty, so
    // one line serves both.
    QCOMPARE(m_db->pendingServerDeletions(m_account), pending.mid(1));
    QVERIFY(m_db->removeUuidByProfileId(m_account));
    // Counts the table itself, over all accounts: in the first case "t2" was still recorded and
    // must have gone with its server id row.
    QCOMPARE(scalar(m_db->db(), QStringLiteral("SELECT count(*) FROM server_deletion_pending")).toInt(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDbManagerUuids)
#include "tst_dbmanager_uuids.moc"
