#include "database/searchterms.h"
#include "emailfixture.h"

#include <QtTest>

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
    void indexKeptAndFilled();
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

QTEST_MAIN(TestEmailSearch)
#include "tst_emailsearch.moc"

namespace {

// Texts where a search term may start or end inside a word, in another case, in non-ASCII text,
// beside quotes and LIKE wildcards; the last two keep the text of the others.
const char* const kIndexedSubjects[]
    = { "Quarterly report", "the reporter's notes", "misreported figures", "REPORTS", "Grüße aus Köln", "GRÜSSE",
          "\"quoted words\" here", "50% off, 500 items", "a_c and abc", "to be or not", "tobe", "x\\y path" };

struct IndexedStore
{
    Store store;
    IndexedStore()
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
    }
    // Sorted ids of the first page and the count, by the index or by reading every message.
    QPair<QList<int>, int> search(const QString& typed, bool scan)
    {
        if (scan) {
            store.exec(QStringLiteral("INSERT INTO address_search_fill(upto) VALUES (0)"));
        }
        const QString text = escape(typed);
        bool ok = false;
        QList<int> found = idList(store.db.searchEmails(kAccount, Inbox, text, 0, Qt::AscendingOrder, 1, &ok));
        const int count = store.db.searchEmailsCount(kAccount, Inbox, text, &ok);
        if (scan) {
            store.exec(QStringLiteral("DELETE FROM address_search_fill"));
        }
        return { ok ? found : QList<int> { -1 }, count };
    }
};

} // namespace

void TestEmailSearch::indexedEqualsScan_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("served"); // by the index, not by reading every message
    QTest::addColumn<int>("found");

    QTest::newRow("word") << "report" << true << 5;
    QTest::newRow("prefix") << "repo" << true << 5;
    QTest::newRow("mid-word") << "eport" << true << 5;
    QTest::newRow("To and Cc address") << "desk@report" << true << 1;
    QTest::newRow("Bcc address") << "2.desk" << true << 0;
    QTest::newRow("mid-word, other case") << "EPORTE" << true << 2;
    QTest::newRow("two words") << "quarterly rep" << true << 1;
    QTest::newRow("words cut at both ends") << "arterly repo" << true << 1;
    QTest::newRow("longer than a term") << "misreported figures" << true << 1;
    QTest::newRow("non-ASCII word") << "Grüße" << true << 1;
    QTest::newRow("non-ASCII mid-word") << "üße" << true << 1;
    QTest::newRow("non-ASCII case is kept") << "grüsse" << true << 0;
    QTest::newRow("quotes") << "\"quoted" << true << 1;
    QTest::newRow("apostrophe") << "reporter's" << true << 1;
    QTest::newRow("mid-word, then more text") << "porter's no" << true << 1;
    QTest::newRow("percent") << "50%" << false << 1;
    QTest::newRow("percent and word") << "% off" << true << 1;
    QTest::newRow("underscore") << "a_c" << false << 1;
    QTest::newRow("backslash") << "x\\y" << false << 1;
    QTest::newRow("short word inside") << "to be or" << true << 1;
    QTest::newRow("short word at an end") << "be" << false << 2;
    QTest::newRow("two letters") << "ob" << false << 1;
    QTest::newRow("no word") << "\" " << false << 1;
    QTest::newRow("no match") << "absent" << true << 0;
}

void TestEmailSearch::indexedEqualsScan()
{
    QFETCH(QString, typed);
    QFETCH(bool, served);
    QFETCH(int, found);
    QCOMPARE(!SearchTerms::matchExpression(escape(typed)).isEmpty(), served);
    IndexedStore indexed;
    const auto scanned = indexed.search(typed, true);
    QCOMPARE(scanned.second, found);
    QCOMPARE(indexed.search(typed, false), scanned);
    // The indexes serve: emptied, they find nothing the scan would.
    indexed.store.exec(QStringLiteral("DELETE FROM email_search"));
    indexed.store.exec(QStringLiteral("DELETE FROM address_search"));
    QCOMPARE(indexed.search(typed, false).second, served ? 0 : found);
}

void TestEmailSearch::indexKeptAndFilled()
{
    IndexedStore indexed;
    Store& store = indexed.store;
    const QString typed = QStringLiteral("eport");
    // Changed and removed messages: the index follows in the same statement.
    Email edited = store.db.email(1);
    edited.setSubject(QStringLiteral("nothing"));
    edited.setEmailText(QString());
    QVERIFY(store.db.editEmail(edited));
    QVERIFY(store.db.removeEmailById(2));
    QCOMPARE(indexed.search(typed, false), qMakePair(QList<int> { 3, 4, 13 }, 3));
    QCOMPARE(indexed.search(typed, true), qMakePair(QList<int> { 3, 4, 13 }, 3));
    // An address changed and one removed (with its message).
    QVERIFY(store.exec(QStringLiteral("UPDATE address SET address = 'x@y.example' WHERE type = 0")));
    QCOMPARE(indexed.search(QStringLiteral("desk@"), false), qMakePair(QList<int> { 13 }, 1));
    QVERIFY(store.db.removeEmailById(13));
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM address_search_docsize")).toInt(), 0);

    // A store from before the index: its messages are added in steps, and the search reads
    // every message until the last step.
    for (const QString& index : { QStringLiteral("email"), QStringLiteral("address") }) {
        QVERIFY(store.exec(QStringLiteral("DELETE FROM %1_search").arg(index)));
        QVERIFY(store.exec(
            QStringLiteral("INSERT INTO %1_search_fill(upto) SELECT id FROM %1 ORDER BY id DESC LIMIT 1").arg(index)));
    }
    const int added = store.add(message(Inbox, QStringLiteral("reports, later")));
    bool ok = false;
    for (bool complete = false; !complete;) {
        QCOMPARE(indexed.search(typed, false), qMakePair(QList<int> { 3, 4, added }, 3));
        complete = store.db.fillSearchIndex(4, &ok);
        QVERIFY(ok);
    }
    for (const QString& index : { QStringLiteral("email"), QStringLiteral("address") }) {
        QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM %1_search_docsize").arg(index)).toInt(),
            store.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(index)).toInt());
        store.exec(QStringLiteral("DELETE FROM %1_search").arg(index));
    }
    QCOMPARE(indexed.search(typed, false).second, 0);
}
