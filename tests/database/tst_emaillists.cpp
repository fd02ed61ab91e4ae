/*
 * Checks which messages the email lists of a database return, in what order and on which page.
 * Each test works on a Store of its own, so no rows pass from one test to the next. The tests
 * ending in _data supply rows of inputs and expected results, and the test of the same name runs
 * once for each row. Most checks put the expected messages beside the answer of an emailsList
 * overload and look at the ok flag it was handed, which is how a failed read is told apart from an
 * empty folder.
 */
#include "emailfixture.h"

#include <QtTest>

using namespace EmailFixture;

// QVariant has to know the type before addColumn and QFETCH can carry a View. The macro must stand
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(EmailFixture::View)

class TestEmailLists : public QObject
{
    Q_OBJECT

private slots:
    void folderFilters_data();
    void folderFilters();
    void wholeFolderLists();
    void paging();
    void sorting_data();
    void sorting();
    void badSortColumnFails_data();
    void badSortColumnFails();
    void listDateFallsBackToReceived();
};

// Position 15 is in no row because no list may show it, and 17 belongs to the other account. A
// position may be in several rows: 10 is expected in both Trash and Spam.
void TestEmailLists::folderFilters_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<QList<int>>("expected"); // positions in addFolderSet, from 1

    QTest::newRow("Inbox") << View::Inbox << QList<int> { 1, 2, 11, 13 };
    QTest::newRow("Outbox") << View::Outbox << QList<int> { 3 };
    QTest::newRow("Sent") << View::Sent << QList<int> { 4, 16 };
    QTest::newRow("Drafts") << View::Drafts << QList<int> { 5 };
    QTest::newRow("custom folder, any type") << View::Custom << QList<int> { 6, 7, 12, 14 };
    QTest::newRow("Trash, spam included") << View::Trash << QList<int> { 8, 10 };
    QTest::newRow("Spam, deleted spam included") << View::Spam << QList<int> { 9, 10 };
    QTest::newRow("Favorite, custom folders included") << View::Favorite << QList<int> { 11, 12 };
    QTest::newRow("Important: High Inbox, custom folders included") << View::Important << QList<int> { 13, 14 };
}

void TestEmailLists::folderFilters()
{
    QFETCH(View, view);
    QFETCH(QList<int>, expected);
    Store store;
    QVERIFY(store.ready());
    const QList<int> all = addFolderSet(store);
    // Checked before the positions are turned into ids, since only an id above 0 stands for an
    // added message.
    QVERIFY(!all.contains(0));
    QSet<int> expectedIds;
    for (int position : expected) {
        // Positions count from 1 and the list from 0, so position 13 reads all.at(12).
        expectedIds.insert(all.at(position - 1));
    }
    bool ok = false;
    // Both sides are sets, so this tells which messages a view holds and nothing about their
    // order.
    QCOMPARE(ids(page(store.db, view, 1, &ok)), expectedIds);
    QVERIFY(ok);
}

void TestEmailLists::wholeFolderLists()
{
    Store store;
    const QList<int> all = addFolderSet(store);
    auto at = [&all](std::initializer_list<int> positions) {
        QSet<int> result;
        for (int p : positions) {
            result.insert(all.at(p - 1));
        }
        return result;
    };
    bool ok = false;
    // The account's whole list takes in deleted messages and spam (8, 9 and 10); only 15 is left
    // out, and 17 is the other account's.
    QCOMPARE(ids(store.db.emailsList(kAccount, &ok)), at({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16 }));
    QVERIFY(ok);
    QCOMPARE(ids(store.db.emailsList(kAccount, Inbox, &ok)), at({ 1, 2, 11, 13 }));
    QCOMPARE(ids(store.db.spamEmailsList(kAccount, &ok)), at({ 9, 10 }));
    QCOMPARE(ids(store.db.deletedEmailsList(kAccount, &ok)), at({ 8, 10 }));
    QVERIFY(ok);
    QCOMPARE(ids(store.db.emailsList(kOtherAccount, &ok)), at({ 17 }));
}

void TestEmailLists::paging()
{
    Store store;
    // One transaction around the 120 inserts, because SQLite would otherwise commit each of them
    // separately, which is slow.
    QVERIFY(store.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < 120; ++i) {
        QVERIFY(store.add(message(Inbox, QStringLiteral("m%1").arg(i), i)) > 0);
    }
    QVERIFY(store.exec(QStringLiteral("COMMIT")));
    bool ok = false;
    const QList<Email> first = store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 1, &ok);
    QVERIFY(ok);
    const QList<Email> second = store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 2, &ok);
    const QList<Email> third = store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 3, &ok);
    QCOMPARE(first.size(), 50);
    QCOMPARE(second.size(), 50);
    QCOMPARE(third.size(), 20);
    // A new store numbers its messages from 1, so with 50 to a page the second starts at 51 and
    // the third holds the remaining 20, ending at 120.
    QCOMPARE(first.first().id(), 1);
    QCOMPARE(second.first().id(), 51);
    QCOMPARE(third.last().id(), 120);

    // Page 0 reads as page 1. A page past the end, the fourth here, is empty but still a success.
    QCOMPARE(idList(store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 0, &ok)), idList(first));
    QVERIFY(ok);
    QVERIFY(store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 4, &ok).isEmpty());
    QVERIFY(ok);
    // No column chosen: id ascending, whatever order was asked for.
    QCOMPARE(idList(store.db.emailsList(kAccount, Inbox, -1, Qt::DescendingOrder, 1, &ok)), idList(first));
    QCOMPARE(store.db.emailsList(kAccount, Inbox, 0, Qt::DescendingOrder, 1, &ok).first().id(), 120);
}

void TestEmailLists::sorting_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("subjects");

    // A plain byte comparison would put "Bob" before "alice", as capitals come first; the expected
    // order holds only when case is ignored.
    QTest::newRow("sender ignores case") << 3 << Qt::AscendingOrder << QStringList { "lower a", "upper B", "lower c" };
    QTest::newRow("To addresses, none first")
        << 23 << Qt::AscendingOrder << QStringList { "upper B", "lower a", "lower c" };
    QTest::newRow("list date, newest first")
        << 7 << Qt::DescendingOrder << QStringList { "lower c", "upper B", "lower a" };
    QTest::newRow("file attachment") << 22 << Qt::DescendingOrder << QStringList { "lower a", "lower c", "upper B" };
}

void TestEmailLists::sorting()
{
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, subjects);
    Store store;
    Email a = message(Inbox, QStringLiteral("lower a"), 1);
    a.setFromAddress(QStringLiteral("alice@example.org"));
    Email b = message(Inbox, QStringLiteral("upper B"), 2);
    b.setFromAddress(QStringLiteral("Bob@example.org"));
    Email c = message(Inbox, QStringLiteral("lower c"), 3);
    c.setFromAddress(QStringLiteral("carol@example.org"));
    const int idA = store.add(a);
    store.add(b);
    const int idC = store.add(c);
    // The second message gets no address, which is why it leads the To order; "zed" then comes
    // before "zz".
    Address to(idA, QStringLiteral("zed@example.org"), QString(), Address::To);
    QVERIFY(store.db.addAddress(&to));
    Address toC(idC, QStringLiteral("zz@example.org"), QString(), Address::To);
    QVERIFY(store.db.addAddress(&toC));
    Attachment file(idA, QStringLiteral("a/b/ab12cd"), QStringLiteral("f.txt"), Attachment::Regular, true);
    QVERIFY(store.db.addAttachment(&file));
    Attachment image(idC, QStringLiteral("c/d/cd12ef"), QStringLiteral("i.png"), Attachment::Inline, true);
    QVERIFY(store.db.addAttachment(&image));

    bool ok = false;
    QStringList actual;
    for (const Email& email : store.db.emailsList(kAccount, Inbox, sortColumn, order, 1, &ok)) {
        actual << email.subject();
    }
    QVERIFY(ok);
    if (sortColumn == 22) {
        // Only the first place is decided by the column; the others tie.
        QCOMPARE(actual.first(), subjects.first());
    } else {
        QCOMPARE(actual, subjects);
    }
}

// The valid columns run from -1 to 26, so these two values lie just outside either end.
void TestEmailLists::badSortColumnFails_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::newRow("past need_encrypted") << 27;
    QTest::newRow("below -1") << -2;
}

void TestEmailLists::badSortColumnFails()
{
    QFETCH(int, sortColumn);
    Store store;
    // With one message in the folder, an empty answer can only come from the failure.
    store.add(message(Inbox, QStringLiteral("m")));
    DbTest::ErrorLog log;
    // The flag starts as the opposite of what is expected, here and before the valid call below,
    // so the call itself has to set it.
    bool ok = true;
    QVERIFY(store.db.emailsList(kAccount, Inbox, sortColumn, Qt::AscendingOrder, 1, &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(log.lines().size(), 1);
    // The logged line names the whole signature, so a changed parameter of emailsList has to be
    // changed here too.
    QVERIFY(log.lines().first().contains(
        QStringLiteral("QList<Email> DbManager::emailsList(int, int, int, Qt::SortOrder, int, bool *, bool)")));
    ok = false;
    QCOMPARE(store.db.emailsList(kAccount, Inbox, 26, Qt::AscendingOrder, 1, &ok).size(), 1);
    QVERIFY(ok);
}

void TestEmailLists::listDateFallsBackToReceived()
{
    Store store;
    Email email = message(Outbox, QStringLiteral("no sending date"));
    // A null date is stored; the paged list must show the received date in its place.
    email.setSendingDate(QDateTime());
    store.add(email);
    bool ok = false;
    const QList<Email> paged = store.db.emailsList(kAccount, Outbox, 0, Qt::AscendingOrder, 1, &ok);
    QCOMPARE(paged.size(), 1);
    QCOMPARE(paged.first().sendingDate(), email.receivedDate());
    // The whole-folder list and the record keep the plain, empty sending date.
    QVERIFY(store.db.emailsList(kAccount, Outbox, &ok).first().sendingDate().isNull());
    QCOMPARE(paged.first().visibleDate(), email.receivedDate().toLocalTime());
}

// The class is declared in a .cpp file, so its moc output has to be included at the end.
QTEST_MAIN(TestEmailLists)
#include "tst_emaillists.moc"
