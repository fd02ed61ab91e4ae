/*
 * Runs AddressCollector::collectAddresses over lists of address strings and compares the whole
 * contact table with the expected rows, so an unwanted contact fails a test just as a missing one
 * does. Each data row works on a database of its own, made by init() and dropped by cleanup(), so
 * contacts and the changed book flag don't carry over.
 */
#include "freshdb.h"
#include "engine/addresscollector.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

namespace {

// Differs from book 1, where the expected rows place collected contacts, so a row shows which book
// a contact went to.
const int kPersonalBook = 2;

// "book|home e-mail|display name" of every contact, in id order.
QStringList contactRows(DbManager* db)
{
    QStringList rows;
    for (const Contact& contact : db->contactsList()) {
        rows << QStringLiteral("%1|%2|%3").arg(contact.addressBookId()).arg(contact.emailHome(), contact.displayAs());
    }
    return rows;
}

} // namespace

class TestAddressCollector : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_db = freshDatabase(); }
    void cleanup() { m_db.reset(); }
    void cleanupTestCase() { removeDatabase(); }
    void collects_data();
    void collects();
    void nothingWithoutCollectedBook();

private:
    std::unique_ptr<TestDbManager> m_db;
};

void TestAddressCollector::collects_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("bare address") << QStringList { "ann@example.com" } << QStringList { "1|ann@example.com|" };
    QTest::newRow("name kept") << QStringList { "Ann Lee <ann@example.com>" }
                               << QStringList { "1|ann@example.com|Ann Lee" };
    QTest::newRow("empty and addressless skipped")
        << QStringList { "", "Just A Name", "bob@example.com" } << QStringList { "1|bob@example.com|" };
    // The repeat comes without a name: it must neither add a row nor clear the stored "Ann".
    QTest::newRow("second sighting not added") << QStringList { "Ann <ann@example.com>", "ann@example.com" }
                                               << QStringList { "1|ann@example.com|Ann" };
    // Nothing is expected here because collects() puts the known contact's own row in front
    // itself.
    QTest::newRow("known in another book") << QStringList { "Known <known@example.com>" } << QStringList();
}

void TestAddressCollector::collects()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);

    Contact known;
    known.setAddressBookId(kPersonalBook);
    known.setEmailHome(QStringLiteral("known@example.com"));
    QVERIFY(m_db->addContact(&known));

    AddressCollector::collectAddresses(m_db.get(), input);

    expected.prepend(QStringLiteral("%1|known@example.com|").arg(kPersonalBook));
    QCOMPARE(contactRows(m_db.get()), expected);
}

void TestAddressCollector::nothingWithoutCollectedBook()
{
    // With no book flagged as collected, the address must not land in another book instead.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE address_book SET is_collected = 0")));
    AddressCollector::collectAddresses(m_db.get(), { QStringLiteral("ann@example.com") });
    QCOMPARE(contactRows(m_db.get()), QStringList());
}

QTEST_GUILESS_MAIN(TestAddressCollector)
#include "tst_addresscollector.moc"
