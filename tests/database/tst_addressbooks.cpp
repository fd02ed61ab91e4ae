/*
 * Checks how DbManager keeps address books: the two that a new database starts with, the lookup of
 * the collected one, refused names, ids without a row, and what goes with a removed book. QtTest
 * calls init() before and cleanup() after each test function, so a test finds a newly made
 * database in m_db and may count on id 1 being the collected book and id 2 the personal one.
 */
#include "database/dbmanager.h"
#include "freshdb.h"

#include <QtTest>

using namespace DbTest;

class TestAddressBooks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void defaultBooks();
    void collectedBookLookup();
    void duplicateNamesRefused();
    void editAndMissingIds();
    void removingBookCascades();

private:
    std::unique_ptr<TestDbManager> m_db;
};

void TestAddressBooks::init()
{
    // The right side runs before the assignment drops an old manager, so freshDatabase() relies on
    // cleanup() having emptied m_db before it resets the database.
    m_db = freshDatabase();
}

void TestAddressBooks::cleanup()
{
    m_db.reset();
}

void TestAddressBooks::cleanupTestCase()
{
    removeDatabase();
}

void TestAddressBooks::defaultBooks()
{
    QCOMPARE(AddressBook().isCollected(), false);
    TestDbManager& db = *m_db;
    // A third book without the flag still comes before the collected one.
    AddressBook work(QStringLiteral("Work"), false);
    QVERIFY(db.addAddressBook(&work));
    // Ids 1 and 2 are taken by the starting books; addAddressBook() writes the new id back into
    // the object.
    QCOMPARE(work.id(), 3);

    bool ok = false;
    const QList<AddressBook> books = db.addressBookList(&ok);
    QVERIFY(ok);
    QCOMPARE(books.size(), 3);
    QCOMPARE(books.last().name(), QStringLiteral("Collected Addresses"));
    QVERIFY(books.last().isCollected());
    QCOMPARE(books.last().id(), 1);
    // The order of the two unflagged books is left open, so their names are sorted before the
    // comparison.
    QStringList personal { books.at(0).name(), books.at(1).name() };
    personal.sort();
    QCOMPARE(personal, (QStringList { QStringLiteral("Personal Address Book"), QStringLiteral("Work") }));
    QVERIFY(!books.at(0).isCollected() && !books.at(1).isCollected());

    const AddressBook collected = db.collectedAddressBook(&ok);
    QVERIFY(ok);
    QCOMPARE(collected.id(), 1);
    QCOMPARE(collected.name(), QStringLiteral("Collected Addresses"));
    QVERIFY(collected.isCollected());

    const AddressBook byId = db.addressBook(2, &ok);
    QVERIFY(ok);
    QCOMPARE(byId.id(), 2);
    QCOMPARE(byId.name(), QStringLiteral("Personal Address Book"));
    QVERIFY(!byId.isCollected());
}

void TestAddressBooks::collectedBookLookup()
{
    TestDbManager& db = *m_db;
    // The flag is not guarded: a second book may carry it.
    AddressBook personal = db.addressBook(2);
    personal.setCollected(true);
    QVERIFY(db.editAddressBook(personal));
    QVERIFY(db.addressBook(2).isCollected());
    // Both books carry the flag now, so either one is a right answer.
    QVERIFY(QList<int>({ 1, 2 }).contains(db.collectedAddressBook().id()));

    // With no flagged row left the lookup still succeeds: ok is true, and id 0 tells that nothing
    // was found.
    QVERIFY(db.exec(QStringLiteral("UPDATE address_book SET is_collected = 0")));
    bool ok = false;
    const AddressBook none = db.collectedAddressBook(&ok);
    QVERIFY(ok);
    QCOMPARE(none.id(), 0);
    QVERIFY(none.name().isEmpty());
    QVERIFY(!none.isCollected());
}

void TestAddressBooks::duplicateNamesRefused()
{
    TestDbManager& db = *m_db;
    ErrorLog log;
    AddressBook twin(QStringLiteral("Personal Address Book"), false);
    QVERIFY(!db.addAddressBook(&twin));
    QCOMPARE(twin.id(), 0);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().contains(QStringLiteral("bool DbManager::addAddressBook(AddressBook *)")));

    AddressBook nameless;
    QVERIFY(!db.addAddressBook(&nameless));
    // A refused insert leaves the id at 0.
    QCOMPARE(nameless.id(), 0);

    AddressBook renamed = db.addressBook(2);
    renamed.setName(QStringLiteral("Collected Addresses"));
    // Renaming onto another book's name is refused as well, and the stored name stays.
    QVERIFY(!db.editAddressBook(renamed));
    QCOMPARE(db.addressBook(2).name(), QStringLiteral("Personal Address Book"));
    QCOMPARE(db.addressBookList().size(), 2);
}

void TestAddressBooks::editAndMissingIds()
{
    TestDbManager& db = *m_db;
    // Both kinds of quotes have to come back unchanged, here and after the edit.
    AddressBook book(QStringLiteral("Friends \"&\" 'Family'"), false);
    QVERIFY(db.addAddressBook(&book));
    book.setName(book.name() + QStringLiteral(" 2"));
    QVERIFY(db.editAddressBook(book));
    QCOMPARE(db.addressBook(book.id()).name(), QStringLiteral("Friends \"&\" 'Family' 2"));

    ErrorLog log;
    bool ok = false;
    const AddressBook missing = db.addressBook(99, &ok);
    QVERIFY(ok);
    QCOMPARE(missing.id(), 0);
    AddressBook ghost(QStringLiteral("Ghost"), false);
    ghost.setId(99);
    // An edit or removal that matches no row counts as success, so true does not prove that the
    // book existed. The final count of 3, two starting books and this test's own, shows that the
    // edit did not insert the ghost.
    QVERIFY(db.editAddressBook(ghost));
    QVERIFY(db.removeAddressBook(99));
    QCOMPARE(log.lines().size(), 0);
    QCOMPARE(db.addressBookList().size(), 3);
}

void TestAddressBooks::removingBookCascades()
{
    TestDbManager& db = *m_db;
    AddressBook other(QStringLiteral("Other"), false);
    QVERIFY(db.addAddressBook(&other));
    // Both books get the same addresses and group name, so a removal reaching beyond book 2 would
    // show in the counts: 4 contacts become 2, and 2 groups become 1.
    for (int book : { 2, other.id() }) {
        for (int i = 0; i < 2; ++i) {
            Contact contact;
            contact.setAddressBookId(book);
            contact.setEmailHome(QStringLiteral("c%1@example.org").arg(i));
            QVERIFY(db.addContact(&contact));
        }
        AddressGroup group(book, QStringLiteral("g"), { 1 });
        QVERIFY(db.addAddressGroup(&group));
    }

    QVERIFY(db.removeAddressBook(2));
    QCOMPARE(db.addressBook(2).id(), 0);
    QVERIFY(db.contactsList(2).isEmpty());
    QVERIFY(db.addressGroupsByBookId(2).isEmpty());
    QCOMPARE(db.contactsList().size(), 2);
    QCOMPARE(db.contactsList(other.id()).size(), 2);
    QCOMPARE(db.addressGroupList().size(), 1);
    QCOMPARE(db.addressGroupList().first().addressBookId(), other.id());
    QCOMPARE(db.collectedAddressBook().id(), 1);
}

QTEST_GUILESS_MAIN(TestAddressBooks)
#include "tst_addressbooks.moc"
