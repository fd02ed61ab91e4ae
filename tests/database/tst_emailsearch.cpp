#include "database/searchterms.h"
#include "emailfixture.h"

#include <QtTest>

#include <iterator>

using namespace EmailFixture;

class TestEmailSearch : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void folderSearches();
    void pagesAndCount();
    void inCurrentInboxPage();
    void indexedEqualsScan_data();
    void indexedEqualsScan();
    void indexFollowsThisClient();
    void indexFollowsOtherTools();
    void olderStoreFilledInSteps();
    void shellChangesEveryTable();
};

void TestEmailSearch::matching_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found"); // subjects

    QTest::newRow("50% is not 500") << "50%" << QStringList { "50% off" };
    QTest::newRow("underscore is literal") << "a_c" << QStringList { "a_c" };
    QTest::newRow("backslash is literal") << "x\\y" << QStringList { "x\\y" };
    QTest::newRow("ASCII ignores case") << "HELLO" << QStringList { "hello there" };
    QTest::newRow("sender") << "boss@" << QStringList { "from boss" };
    QTest::newRow("plain body") << "needle" << QStringList { "body" };
    QTest::newRow("To and Cc, not Bcc") << "recipient" << QStringList { "cc", "to" };
    QTest::newRow("Bcc alone finds nothing") << "hidden@" << QStringList {};
    QTest::newRow("display name finds nothing") << "Display Name" << QStringList {};
    QTest::newRow("HTML finds nothing") << "markup" << QStringList {};
}

void TestEmailSearch::matching()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Store store;
    for (const char* subject : { "price 500", "50% off", "a_c", "abc", "x\\y", "xzy", "hello there" }) {
        store.add(message(Inbox, QString::fromUtf8(subject)));
    }
    Email boss = message(Inbox, QStringLiteral("from boss"));
    boss.setFromAddress(QStringLiteral("The Boss <boss@example.org>"));
    store.add(boss);
    Email body = message(Inbox, QStringLiteral("body"));
    body.setEmailText(QStringLiteral("a needle in the text"));
    body.setEmailHtml(QStringLiteral("<b>markup</b>"));
    store.add(body);
    for (auto kind : { Address::To, Address::Cc, Address::Bcc }) {
        const QString subject = kind == Address::To ? "to" : kind == Address::Cc ? "cc" : "bcc";
        const int id = store.add(message(Inbox, subject));
        Address address(
            id, QStringLiteral("recipient-%1@example.org").arg(subject), QStringLiteral("Display Name"), kind);
        QVERIFY(store.db.addAddress(&address));
        Address hidden(id, QStringLiteral("hidden@example.org"), QString(), Address::Bcc);
        QVERIFY(store.db.addAddress(&hidden));
    }

    const QString text = escape(typed);
    bool ok = false;
    QStringList subjects;
    for (const Email& email : store.db.searchEmails(kAccount, Inbox, text, 4, Qt::AscendingOrder, 1, &ok)) {
        subjects << email.subject();
    }
    QVERIFY(ok);
    QCOMPARE(subjects, found);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, text, &ok), found.size());
    QVERIFY(ok);
}

void TestEmailSearch::folderSearches()
{
    Store store;
    const QList<int> all = addFolderSet(store); // every sender is sender@example.org
    auto at = [&all](std::initializer_list<int> positions) {
        QSet<int> result;
        for (int p : positions) {
            result.insert(all.at(p - 1));
        }
        return result;
    };
    const QString text = escape(QStringLiteral("SENDER@"));
    bool ok = false;
    QCOMPARE(ids(store.db.searchDeletedEmails(kAccount, text, 0, Qt::AscendingOrder, 1, &ok)), at({ 8, 10 }));
    QCOMPARE(store.db.searchDeletedEmailsCount(kAccount, text, &ok), 2);
    QCOMPARE(ids(store.db.searchSpamEmails(kAccount, text, 0, Qt::AscendingOrder, 1, &ok)), at({ 9, 10 }));
    // The Spam search count keeps spam that is in Trash, as the Spam search list does.
    QCOMPARE(store.db.searchSpamEmailsCount(kAccount, text, &ok), 2);
    QCOMPARE(ids(store.db.searchFavoriteEmails(kAccount, text, 0, Qt::AscendingOrder, 1, &ok)), at({ 11, 12 }));
    QCOMPARE(store.db.searchFavoriteEmailsCount(kAccount, text, &ok), 2);
    QCOMPARE(ids(store.db.searchImportantEmails(kAccount, text, 0, Qt::AscendingOrder, 1, &ok)), at({ 13, 14 }));
    QCOMPARE(store.db.searchImportantEmailsCount(kAccount, text, &ok), 2);
    QCOMPARE(ids(store.db.searchEmails(kAccount, kFolder, text, 0, Qt::AscendingOrder, 1, &ok, false)),
        at({ 6, 7, 12, 14 }));
    QCOMPARE(store.db.searchEmailsCount(kAccount, kFolder, text, &ok, false), 4);
    QVERIFY(ok);
    // Favourite in Trash: no longer found by the Favorite search.
    QVERIFY(store.db.setEmailsDeletedStateOfFolderFavorite(kAccount, true));
    QVERIFY(store.db.searchFavoriteEmails(kAccount, text, 0, Qt::AscendingOrder, 1, &ok).isEmpty());
    QVERIFY(ok);
}

void TestEmailSearch::pagesAndCount()
{
    Store store;
    store.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 130; ++i) {
        store.add(message(Inbox, QStringLiteral("%1 %2").arg(i % 5 == 4 ? "other" : "match").arg(i), i));
    }
    store.exec(QStringLiteral("COMMIT"));
    const QString text = escape(QStringLiteral("match"));
    bool ok = false;
    const QList<Email> first = store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 1, &ok);
    const QList<Email> second = store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 2, &ok);
    const QList<Email> third = store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 3, &ok);
    QCOMPARE(first.size(), 50);
    QCOMPARE(second.size(), 50);
    QCOMPARE(third.size(), 4);
    // 104 matches: ids 1-4, 6-9, ...; the 51st match is id 63.
    QCOMPARE(second.first().id(), 63);
    QCOMPARE(store.db.searchEmailsCount(kAccount, Inbox, text, &ok), 104);
    QVERIFY(store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 4, &ok).isEmpty());
    QVERIFY(ok);
    QCOMPARE(idList(store.db.searchEmails(kAccount, Inbox, text, -1, Qt::DescendingOrder, 1, &ok)), idList(first));
    // Searches sort by the plain sending date, without the received-date fallback.
    QCOMPARE(store.db.searchEmails(kAccount, Inbox, text, 7, Qt::DescendingOrder, 1, &ok).first().id(), 129);
}

void TestEmailSearch::inCurrentInboxPage()
{
    Store store;
    const QList<int> all = addFolderSet(store);
    store.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 55; ++i) {
        store.add(message(Inbox, QStringLiteral("bulk %1").arg(i), 100 + i));
    }
    store.exec(QStringLiteral("COMMIT"));
    const int newest = store.add(message(Inbox, QStringLiteral("new arrival"), 500));
    bool ok = false;
    // Inbox by id ascending: 4 folder-set rows, then the bulk; the newest is row 60, on page 2.
    QVERIFY(store.db.isEmailInCurrentInboxPage(newest, kAccount, 0, Qt::AscendingOrder, 2, &ok));
    QVERIFY(ok);
    QVERIFY(!store.db.isEmailInCurrentInboxPage(newest, kAccount, 0, Qt::AscendingOrder, 1, &ok));
    QVERIFY(store.db.isEmailInCurrentInboxPage(newest, kAccount, 7, Qt::DescendingOrder, 1, &ok));
    QVERIFY(store.db.isEmailInCurrentInboxPage(newest, kAccount, -1, Qt::DescendingOrder, 2, &ok));
    // Trash, Spam, custom folder, completely removed, another type.
    for (int position : { 8, 9, 6, 15, 4 }) {
        for (int page : { 1, 2 }) {
            QVERIFY(
                !store.db.isEmailInCurrentInboxPage(all.at(position - 1), kAccount, 0, Qt::AscendingOrder, page, &ok));
            QVERIFY(ok);
        }
    }
    const QString text = escape(QStringLiteral("arrival"));
    QVERIFY(store.db.isEmailInCurrentInboxPageSearch(newest, kAccount, text, 0, Qt::AscendingOrder, 1, &ok));
    QVERIFY(ok);
    QVERIFY(!store.db.isEmailInCurrentInboxPageSearch(newest, kAccount, text, 0, Qt::AscendingOrder, 2, &ok));
    QVERIFY(!store.db.isEmailInCurrentInboxPageSearch(
        all.at(0), kAccount, text, 0, Qt::AscendingOrder, 1, &ok)); // on the page, but no match
}

namespace {

// Texts where a search term may start or end inside a word, in another case, in non-ASCII text,
// beside quotes and LIKE wildcards; the last two keep the text of the others.
const char* const kIndexedSubjects[]
    = { "Quarterly report", "the reporter's notes", "misreported figures", "REPORTS", "Grüße aus Köln", "GRÜSSE",
          "\"quoted words\" here", "50% off, 500 items", "a_c and abc", "to be or not", "tobe", "x\\y path" };

// Base64-like lines, as a sender may fill a message with: every line is one long word.
QString base64Lines(int bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text(bytes, '\n');
    char* data = text.data(); // not operator[], which checks sharing on every byte
    quint32 state = 1;
    for (int i = 0; i < bytes; ++i) {
        if (i % 77 != 76) {
            state = state * 1664525u + 1013904223u;
            data[i] = kDigits[state >> 26];
        }
    }
    return QString::fromLatin1(text);
}

// Nothing left for the background worker, and the entries are those of the rows' texts.
bool indexComplete(DbTest::TestDbManager& db)
{
    for (const QString& index : { QStringLiteral("email_search"), QStringLiteral("address_search") }) {
        if (DbTest::scalar(db.db(),
                QStringLiteral("SELECT (SELECT count(*) FROM %1_old) + (SELECT count(*) FROM %1_scan WHERE "
                               "too_large = 0)")
                    .arg(index))
                    .toInt()
                != 0
            || !db.exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index))) {
            return false;
        }
    }
    return true;
}

struct IndexedStore
{
    Store store;
    // With a message of `largeBytes` of Base64-like text ending in "needle at the end", when given.
    explicit IndexedStore(int largeBytes = 0)
    {
        for (const char* subject : kIndexedSubjects) {
            Email email = message(Inbox, QString::fromUtf8(subject));
            email.setEmailText(QStringLiteral("body of ") + QString::fromUtf8(subject).toUpper());
            store.add(email);
        }
        // Found by its To and Cc addresses, not by Bcc.
        const int id = store.add(message(Inbox, QStringLiteral("addressed")));
        for (auto kind : { Address::To, Address::Cc, Address::Bcc }) {
            Address address(id, QStringLiteral("%1.desk@reporting.example").arg(kind), QString(), kind);
            store.db.addAddress(&address);
        }
        if (largeBytes > 0) {
            Email large = message(Inbox, QStringLiteral("large"));
            large.setEmailText(base64Lines(largeBytes) + QStringLiteral(" needle at the end"));
            store.add(large);
        }
    }
    // Sorted ids of the first page and the count, by the index or by reading every message (as
    // the search does while too many rows are not in the index).
    QPair<QList<int>, int> search(const QString& typed, bool scan)
    {
        const QString pending = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT -1 UNION ALL SELECT i - 1 FROM n WHERE i > -%1) INSERT INTO "
            "address_search_scan(id) SELECT i FROM n")
                                    .arg(SearchTerms::kMaxScannedRows);
        if (scan && !store.exec(pending)) {
            return { { -2 }, -2 };
        }
        const QString text = escape(typed);
        bool ok = false;
        QList<int> found = idList(store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 1, &ok));
        const int count = store.db.searchEmailsCount(kAccount, Inbox, text, &ok);
        if (scan) {
            store.exec(QStringLiteral("DELETE FROM address_search_scan WHERE id < 0"));
        }
        return { ok ? found : QList<int> { -1 }, count };
    }
    bool complete() { return indexComplete(store.db); }
};

} // namespace

void TestEmailSearch::indexedEqualsScan_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("served"); // by the index, not by reading every message
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("largeBytes"); // a message too large to index, found by reading it

    QTest::newRow("word") << "report" << true << 5 << 0;
    QTest::newRow("prefix") << "repo" << true << 5 << 0;
    QTest::newRow("mid-word") << "eport" << true << 5 << 0;
    QTest::newRow("To and Cc address") << "desk@report" << true << 1 << 0;
    QTest::newRow("Bcc address") << "2.desk" << true << 0 << 0;
    QTest::newRow("mid-word, other case") << "EPORTE" << true << 2 << 0;
    QTest::newRow("two words") << "quarterly rep" << true << 1 << 0;
    QTest::newRow("words cut at both ends") << "arterly repo" << true << 1 << 0;
    QTest::newRow("longer than a term") << "misreported figures" << true << 1 << 0;
    QTest::newRow("non-ASCII word") << "Grüße" << true << 1 << 0;
    QTest::newRow("non-ASCII mid-word") << "üße" << true << 1 << 0;
    QTest::newRow("non-ASCII case is kept") << "grüsse" << true << 0 << 0;
    QTest::newRow("quotes") << "\"quoted" << true << 1 << 0;
    QTest::newRow("apostrophe") << "reporter's" << true << 1 << 0;
    QTest::newRow("mid-word, then more text") << "porter's no" << true << 1 << 0;
    QTest::newRow("percent") << "50%" << false << 1 << 0;
    QTest::newRow("percent and word") << "% off" << true << 1 << 0;
    QTest::newRow("underscore") << "a_c" << false << 1 << 0;
    QTest::newRow("backslash") << "x\\y" << false << 1 << 0;
    QTest::newRow("short word inside") << "to be or" << true << 1 << 0;
    QTest::newRow("short word at an end") << "be" << false << 2 << 0;
    QTest::newRow("two letters") << "ob" << false << 1 << 0;
    QTest::newRow("no word") << "\" " << false << 1 << 0;
    QTest::newRow("no match") << "absent" << true << 0 << 0;
    // Above the bytes a row may have, and below them with more terms than a row may have.
    QTest::newRow("10 MB message") << "needle at the" << true << 1 << 10 * 1024 * 1024;
    QTest::newRow("many terms") << "the end" << true << 1 << SearchTerms::kMaxRowBytes / 2;
}

void TestEmailSearch::indexedEqualsScan()
{
    QFETCH(QString, typed);
    QFETCH(bool, served);
    QFETCH(int, found);
    QFETCH(int, largeBytes);
    QCOMPARE(!SearchTerms::matchExpression(escape(typed)).isEmpty(), served);
    IndexedStore indexed(largeBytes);
    const auto scanned = indexed.search(typed, true);
    QCOMPARE(scanned.second, found);
    QCOMPARE(indexed.search(typed, false), scanned);
    QVERIFY(indexed.complete());
    // And after many messages with the same words went, and their entries were merged away.
    QList<Email> gone;
    for (int i = 0; i < 3 * DbManager::kRemoveStepRows / 2; ++i) {
        const char* subject = kIndexedSubjects[i % std::size(kIndexedSubjects)];
        Email email = message(Inbox, QString::fromUtf8(subject));
        email.setId(indexed.store.add(email));
        gone << email;
    }
    QVERIFY(indexed.store.db.removeEmails(gone));
    bool ok = false;
    while (!indexed.store.db.mergeSearchIndex(&ok)) {
        QVERIFY(ok);
    }
    QCOMPARE(indexed.search(typed, false), scanned);
    QCOMPARE(indexed.search(typed, true), scanned);
    QVERIFY(indexed.complete());
    // The indexes serve: emptied (but for their anchors), they find nothing the scan would but
    // the rows they do not hold.
    indexed.store.exec(QStringLiteral("DELETE FROM email_search WHERE docid > 0"));
    indexed.store.exec(QStringLiteral("DELETE FROM address_search WHERE docid > 0"));
    QCOMPARE(indexed.search(typed, false).second, !served ? found : largeBytes > 0 ? 1 : 0);
}

void TestEmailSearch::indexFollowsThisClient()
{
    IndexedStore indexed;
    Store& store = indexed.store;
    const QString typed = QStringLiteral("eport");
    auto equalsScan = [&indexed](const QString& text, const QList<int>& ids) {
        return indexed.search(text, false) == qMakePair(ids, ids.size())
            && indexed.search(text, true) == qMakePair(ids, ids.size());
    };
    // The index follows each change in its transaction, with nothing left for the worker.
    Email edited = store.db.email(1);
    edited.setSubject(QStringLiteral("nothing"));
    edited.setEmailText(QString());
    QVERIFY(store.db.editEmail(edited));
    Email draft = store.db.email(12);
    draft.setEmailText(QStringLiteral("now a report"));
    QVERIFY(store.db.editEmail(draft));
    QVERIFY(store.db.removeEmailById(2));
    QVERIFY(store.db.removeEmails({ store.db.email(11) }));
    QVERIFY(equalsScan(typed, { 3, 4, 12, 13 }));
    QVERIFY(store.db.addAddresses({ Address(5, QStringLiteral("new@reporting.example"), QString(), Address::To) }));
    Address changed = store.db.addressesList(13, Address::To).first();
    changed.setAddress(QStringLiteral("x@y.example"));
    QVERIFY(store.db.editAddress(changed));
    QVERIFY(equalsScan(QStringLiteral("@report"), { 5, 13 }));
    QVERIFY(store.db.removeAddressByEmailId(5));
    QVERIFY(store.db.removeEmailById(13));
    QVERIFY(equalsScan(QStringLiteral("@report"), {}));
    QVERIFY(indexed.complete());
    QVERIFY(store.db.removeProfileById(kAccount));
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(), 0);
    QVERIFY(indexed.complete());
}

void TestEmailSearch::indexFollowsOtherTools()
{
    // Changes in plain SQL, as another tool makes them: searches read the rows the index may be
    // wrong about at once, and the steps of the background worker bring the index up to date.
    IndexedStore other;
    Store& shell = other.store;
    const QString typed = QStringLiteral("eport");
    for (const char* statement : { "UPDATE email SET subject = 'gone', email_text = NULL WHERE id = 1",
             "UPDATE email SET subject = 'report' WHERE id = 7", "UPDATE email SET email_text = 'report' WHERE id = 7",
             "DELETE FROM email WHERE id = 3",
             "INSERT INTO email(profile_id, subject, type) VALUES (1, 'a new report', 0)",
             "UPDATE address SET address = 'x@y.example' WHERE type = 0" }) {
        QVERIFY(shell.exec(QString::fromLatin1(statement)));
    }
    QVERIFY(!other.complete());
    const QList<int> now { 2, 4, 7, 13, 14 };
    QVERIFY2(other.search(typed, false) == qMakePair(now, now.size()), "before the worker");
    bool ok = false;
    while (!shell.db.fillSearchIndex(2, &ok)) {
        QVERIFY(ok);
    }
    QVERIFY(other.complete());
    QVERIFY2(other.search(typed, false) == qMakePair(now, now.size()), "after the worker");
    QVERIFY(other.search(QStringLiteral("0.desk@"), false).first.isEmpty());
}

void TestEmailSearch::olderStoreFilledInSteps()
{
    // A store whose messages are not in the index yet (from before it, or updated to a new one):
    // they are added in steps, and searches find them meanwhile.
    IndexedStore indexed;
    Store& store = indexed.store;
    const QString typed = QStringLiteral("eport");
    for (const QString& index : { QStringLiteral("email"), QStringLiteral("address") }) {
        QVERIFY(store.exec(QStringLiteral("DELETE FROM %1_search WHERE docid > 0").arg(index)));
        QVERIFY(store.exec(QStringLiteral("INSERT INTO %1_search_scan(id) SELECT id FROM %1").arg(index)));
    }
    const int added = store.add(message(Inbox, QStringLiteral("reports, later")));
    const QList<int> all { 1, 2, 3, 4, 13, added };
    bool ok = false;
    for (bool complete = false; !complete;) {
        QCOMPARE(indexed.search(typed, false), qMakePair(all, all.size()));
        complete = store.db.fillSearchIndex(4, &ok);
        QVERIFY(ok);
    }
    QVERIFY(indexed.complete());
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email_search_docsize WHERE docid > 0")).toInt(),
        store.scalar(QStringLiteral("SELECT count(*) FROM email")).toInt());
    // Served by the index alone now.
    store.exec(QStringLiteral("DELETE FROM email_search WHERE docid > 0"));
    store.exec(QStringLiteral("DELETE FROM address_search WHERE docid > 0"));
    QCOMPARE(indexed.search(typed, false).second, 0);
}

void TestEmailSearch::shellChangesEveryTable()
{
    // An encrypted file with the index, changed by the stock sqlcipher shell, which has no
    // search_terms(): every table but the index's own takes a new row, its update and its removal.
    DbTest::removeDatabase();
    DbTest::setPasswords(QByteArray(), "shell key");
    QStringList script { QStringLiteral("UPDATE email SET subject = 'gone', email_text = NULL WHERE id = 1;"),
        QStringLiteral("UPDATE email SET email_text = 'a report' WHERE id = 7;"),
        QStringLiteral("DELETE FROM email WHERE id = 3;"),
        QStringLiteral("INSERT INTO email(profile_id, subject, type) VALUES (1, 'a new report', 0);"),
        QStringLiteral("UPDATE address SET address = 'x@y.example';") };
    {
        DbTest::TestDbManager db;
        QVERIFY(db.initDb());
        QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', 'one@x.org')")));
        for (const char* subject : kIndexedSubjects) {
            Email email = message(Inbox, QString::fromUtf8(subject));
            QVERIFY(db.addEmail(&email));
        }
        Address to(1, QStringLiteral("desk@reporting.example"), QString(), Address::To);
        QVERIFY(db.addAddress(&to));
        QVERIFY(indexComplete(db));
        script << DbTest::shellWritesEveryTable(db.db());
        QVERIFY(script.size() > 60);
    }
    const QStringList output = DbTest::runCli(DbTest::databasePath(), QStringLiteral("shell key"),
        script.join(QLatin1Char('\n')) + QStringLiteral("\nSELECT 'done';"));
    QCOMPARE(output, QStringList { QStringLiteral("done") });

    DbTest::TestDbManager db;
    QVERIFY(db.initDb());
    for (bool ok = false; !db.fillSearchIndex(SearchTerms::kMaxScannedRows, &ok);) {
        QVERIFY(ok);
    }
    QVERIFY(indexComplete(db));
    bool ok = false;
    QCOMPARE(idList(db.searchEmails(kAccount, Inbox, escape(QStringLiteral("eport")), 0, Qt::AscendingOrder, 1, &ok)),
        QList<int>({ 2, 4, 7, 13 }));
    QVERIFY(ok);
}

QTEST_MAIN(TestEmailSearch)
#include "tst_emailsearch.moc"
