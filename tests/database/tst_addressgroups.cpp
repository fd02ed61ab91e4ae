/*
 * Checks address groups, whose members are stored as one comma-separated text of contact ids in
 * contact_groups. The tests follow that text from the parser through storing, editing and reading,
 * and then cover lookups and refused inserts. Since the list is plain text, it can go on naming
 * contacts that were removed; contactsListByIds() is what narrows it to those that exist. A new
 * database is made for each test function and each of its data rows.
 */
#include "database/dbmanager.h"
#include "freshdb.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

namespace {
// Ids of the two books in a new database; a group needs an existing book to be accepted.
const int kPersonalBook = 2;
const int kCollectedBook = 1;
} // namespace

class TestAddressGroups : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void idListParsing_data();
    void idListParsing();
    void memberListStorage_data();
    void memberListStorage();
    void storedListReadsOnlyIds();
    void removedMemberIsSkipped();
    void lookupsAndConstraints();

private:
    std::unique_ptr<TestDbManager> m_db;
};

void TestAddressGroups::init()
{
    m_db = freshDatabase();
}

void TestAddressGroups::cleanup()
{
    m_db.reset();
}

void TestAddressGroups::cleanupTestCase()
{
    removeDatabase();
}

// The parser keeps order and repeats, and drops each part that is not a positive decimal int.
void TestAddressGroups::idListParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("plain") << "4,9,2" << QList<int> { 4, 9, 2 };
    QTest::newRow("empty") << "" << QList<int>();
    QTest::newRow("null") << QString() << QList<int>();
    // The empty part, the letter, the zero and the negative number drop out, which leaves 3 and 5.
    QTest::newRow("junk between") << "3,,x,0,-1,5" << QList<int> { 3, 5 };
    QTest::newRow("duplicates stay") << "7,7" << QList<int> { 7, 7 };
    // Reading the prefix as a base would give 16 here.
    QTest::newRow("hex is no id") << "0x10,2" << QList<int> { 2 };
    QTest::newRow("trailing comma") << "1,2," << QList<int> { 1, 2 };
    // 99999999999 is above the int limit of 2147483647 and is dropped, not cut to fit.
    QTest::newRow("too large") << "1,99999999999" << QList<int> { 1 };
}

void TestAddressGroups::idListParsing()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ids);
    QCOMPARE(idListFromCommaSeparatedString(text), ids);
}

void TestAddressGroups::memberListStorage_data()
{
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<QString>("stored");
    QTest::newRow("three") << QList<int> { 4, 9, 2 } << "4,9,2";
    QTest::newRow("none") << QList<int>() << "";
}

void TestAddressGroups::memberListStorage()
{
    QFETCH(QList<int>, members);
    QFETCH(QString, stored);
    AddressGroup group(kPersonalBook, QStringLiteral("Team"), members);
    QVERIFY(m_db->addAddressGroup(&group));
    QVERIFY(group.id() > 0);
    // A second connection reads the column as it is stored, past the manager and its parser.
    Connection check(databasePath(), QString());
    bool ok = false;
    const QVariant text = check.scalar(QStringLiteral("SELECT contact_ids FROM contact_groups WHERE id = :id"),
        { { QStringLiteral(":id"), group.id() } }, &ok);
    QVERIFY(ok);
    // A group without members stores a text too, not NULL.
    QVERIFY(!text.isNull());
    QCOMPARE(text.toString(), stored);

    const AddressGroup read = m_db->addressGroup(group.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(read.id(), group.id());
    QCOMPARE(read.addressBookId(), kPersonalBook);
    QCOMPARE(read.name(), QStringLiteral("Team"));
    QCOMPARE(read.contactIdList(), members);

    // An edit replaces the whole list.
    AddressGroup edited = read;
    edited.setContactIdList({ 8 });
    edited.setName(QStringLiteral("Team B"));
    // The edit writes the book as well as the name and the list, so a group can move to another
    // book.
    edited.setAddressBookId(kCollectedBook);
    QVERIFY(m_db->editAddressGroup(edited));
    const AddressGroup again = m_db->addressGroup(group.id());
    QCOMPARE(again.contactIdList(), QList<int> { 8 });
    QCOMPARE(again.name(), QStringLiteral("Team B"));
    QCOMPARE(again.addressBookId(), kCollectedBook);
}

void TestAddressGroups::storedListReadsOnlyIds()
{
    // Plain SQL puts in a list with junk and a NULL, so the reading side is tested apart from the
    // writing side.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO contact_groups(address_book_id, group_name, contact_ids) VALUES "
                                      "(2, 'stored', '3,,x,0,-1,5'), (2, 'null', NULL)")));
    const QList<AddressGroup> groups = m_db->addressGroupsByBookId(kPersonalBook);
    QCOMPARE(groups.size(), 2);
    for (const AddressGroup& group : groups) {
        // The expected list is chosen by name, so the order of the rows does not matter.
        QCOMPARE(group.contactIdList(), group.name() == QLatin1String("stored") ? (QList<int> { 3, 5 }) : QList<int>());
    }
}

void TestAddressGroups::removedMemberIsSkipped()
{
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        Contact contact;
        contact.setAddressBookId(kPersonalBook);
        contact.setEmailHome(QStringLiteral("m%1@example.org").arg(i));
        QVERIFY(m_db->addContact(&contact));
        ids << contact.id();
    }
    AddressGroup group(kPersonalBook, QStringLiteral("Team"), ids);
    QVERIFY(m_db->addAddressGroup(&group));

    QVERIFY(m_db->removeContactsByIds({ ids[1] }));
    const AddressGroup read = m_db->addressGroup(QStringLiteral("Team"));
    // Removing a contact does not rewrite the group: all three ids are still listed.
    QCOMPARE(read.contactIdList(), ids);
    QList<int> members;
    for (const Contact& contact : m_db->contactsListByIds(read.contactIdList())) {
        members << contact.id();
    }
    // The order of the result is left open; the sorted comparison counts on ids growing with each
    // insert.
    std::sort(members.begin(), members.end());
    QCOMPARE(members, (QList<int> { ids[0], ids[2] }));

    // Removing the group leaves its contacts.
    QVERIFY(m_db->removeAddressGroup(group.id()));
    QCOMPARE(m_db->addressGroup(group.id()).id(), 0);
    QCOMPARE(m_db->contactsList(kPersonalBook).size(), 2);
}

void TestAddressGroups::lookupsAndConstraints()
{
    const AddressGroup none;
    QCOMPARE(none.id(), 0);
    QCOMPARE(none.addressBookId(), 0);
    QVERIFY(none.contactIdList().isEmpty());

    AddressGroup first(kPersonalBook, QStringLiteral("Friends"), { 1 });
    // Names may repeat across books, so the lookup by name below may return either group.
    AddressGroup second(kCollectedBook, QStringLiteral("Friends"), { 2 });
    QVERIFY(m_db->addAddressGroup(&first));
    QVERIFY(m_db->addAddressGroup(&second));
    QCOMPARE(m_db->addressGroupList().size(), 2);
    QCOMPARE(m_db->addressGroupsByBookId(kCollectedBook).size(), 1);
    QVERIFY(QList<int>({ first.id(), second.id() }).contains(m_db->addressGroup(QStringLiteral("Friends")).id()));

    bool ok = false;
    // The lookup by name minds upper and lower case. No match is no error: ok stays true and the
    // id is 0.
    QCOMPARE(m_db->addressGroup(QStringLiteral("friends"), &ok).id(), 0);
    QVERIFY(ok);
    QCOMPARE(m_db->addressGroup(999, &ok).id(), 0);
    QVERIFY(ok);

    ErrorLog log;
    // No book has id 77, so the insert is refused, as is the one without a name below; each
    // refusal logs one line.
    AddressGroup orphan(77, QStringLiteral("Orphan"), {});
    QVERIFY(!m_db->addAddressGroup(&orphan));
    QCOMPARE(orphan.id(), 0);
    AddressGroup nameless(kPersonalBook, QString(), {});
    QVERIFY(!m_db->addAddressGroup(&nameless));
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(log.lines().first().contains(QStringLiteral("bool DbManager::addAddressGroup(AddressGroup *)")));

    AddressGroup ghost(kPersonalBook, QStringLiteral("Ghost"), {});
    ghost.setId(999);
    // Editing or removing an id without a row reports success and leaves the two groups as they
    // were.
    QVERIFY(m_db->editAddressGroup(ghost));
    QVERIFY(m_db->removeAddressGroup(999));
    QCOMPARE(m_db->addressGroupList().size(), 2);
}

QTEST_GUILESS_MAIN(TestAddressGroups)
#include "tst_addressgroups.moc"
