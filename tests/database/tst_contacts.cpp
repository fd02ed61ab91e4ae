/*
 * Exercises the contact calls of DbManager on a real database, with a manager obtained anew before
 * each test and each data row. The helpers build contacts and flatten them into lists, so that
 * whole records or id orders compare in one step. Tests write through m_db, read the result back
 * through it and, in one case, count rows over a second connection. An ErrorLog is created just
 * before the calls under observation, so its line count tells whether a failure was reported.
 * Fixed ids and row counts hold because no rows carry over from one test to the next.
 */
#include "database/dbmanager.h"
#include "freshdb.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

namespace {

// Ids of the two books a new database starts with. Tests pass 77 where they need a book that does
// not exist.
const int kPersonalBook = 2;
const int kCollectedBook = 1;

// Fields that are not passed stay null, and so does a home e-mail given as QString(). Tests use
// that to provoke a refused insert and to see whether old values survive a replacement.
Contact makeContact(int book, const QString& emailHome, const QString& firstName = QString(),
    const QString& lastName = QString(), const QString& notes = QString())
{
    Contact contact;
    contact.setAddressBookId(book);
    contact.setEmailHome(emailHome);
    contact.setFirstName(firstName);
    contact.setLastName(lastName);
    contact.setNotes(notes);
    return contact;
}

// Gives each of the 17 text fields its own value, "a-0" to "a-16" for the tag "a", so that two
// swapped columns show up as a difference. The id is left unset.
Contact fullContact(int book, const QString& tag)
{
    QStringList t;
    for (int i = 0; i < 17; ++i) {
        t << QStringLiteral("%1-%2").arg(tag).arg(i);
    }
    return Contact(book, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14],
        t[15], t[16]);
}

// Leaves out the id, so a stored contact compares equal to one built by hand. A null QString
// equals an empty one in this comparison, which is why tests check isNull() separately where the
// difference matters.
QStringList allFields(const Contact& c)
{
    return { QString::number(c.addressBookId()), c.firstName(), c.middleName(), c.lastName(), c.company(), c.jobTitle(),
        c.emailHome(), c.emailWork(), c.emailOther(), c.displayAs(), c.phoneNumberWork(), c.phoneNumberMobile(),
        c.phoneNumberHome(), c.phoneNumberOther(), c.fax(), c.pager(), c.address(), c.notes() };
}

// Keeps the order of the contacts, so the result also checks sorting where the caller asked for
// one.
QList<int> idsOf(const QList<Contact>& contacts)
{
    QList<int> ids;
    for (const Contact& contact : contacts) {
        ids << contact.id();
    }
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with init() and cleanup() around
// each test. A slot ending in _data supplies the rows for the test of the same name.
class TestContacts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void recordDefaults();
    void fieldsRoundTrip();
    void sortedList_data();
    void sortedList();
    void search_data();
    void search();
    void homeEmailIsTheKeyWithinABook();
    void addOrReplaceContact();
    void idLists();
    void addContactsInBatches();
    void addContactsFailedBatchKeepsEarlierOnes();

private:
    // Set by init() and released by cleanup(), so it is null between tests.
    std::unique_ptr<TestDbManager> m_db;
};

// Runs again for each data row, not just for each test function, so a row may insert the same home
// e-mails as the row before it.
void TestContacts::init()
{
    m_db = freshDatabase();
}

// Closes the manager here because the assignment in init() would call freshDatabase() first and
// destroy the old manager afterwards.
void TestContacts::cleanup()
{
    m_db.reset();
}

// Runs once after the last cleanup(), when m_db no longer holds a manager on the files being
// removed.
void TestContacts::cleanupTestCase()
{
    removeDatabase();
}

// Checks the record class by itself, without touching the database.
void TestContacts::recordDefaults()
{
    const Contact contact;
    QCOMPARE(contact.addressBookId(), 0);
    QVERIFY(!contact.isValid());
    QVERIFY(contact.emailHome().isNull());
    Contact withOthers = makeContact(2, QStringLiteral("a@example.org"));
    QVERIFY(!withOthers.hasEmailWork() && !withOthers.hasEmailOther());
    withOthers.setEmailOther(QStringLiteral("o@example.org"));
    QVERIFY(withOthers.hasEmailOther());
    // The constructor takes the address after the pager.
    const Contact full = fullContact(2, QStringLiteral("x"));
    QCOMPARE(full.pager(), QStringLiteral("x-14"));
    QCOMPARE(full.address(), QStringLiteral("x-15"));
    QCOMPARE(full.notes(), QStringLiteral("x-16"));
}

void TestContacts::fieldsRoundTrip()
{
    Contact contact = fullContact(kPersonalBook, QStringLiteral("a"));
    // addContact() writes the new id back through the pointer. The rest of the test finds the row
    // by that id.
    QVERIFY(m_db->addContact(&contact));
    QVERIFY(contact.id() > 0);
    bool ok = false;
    Contact read = m_db->contact(contact.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(read.id(), contact.id());
    QCOMPARE(allFields(read), allFields(contact));

    // An edit writes every field, the book included.
    Contact edited = fullContact(kCollectedBook, QStringLiteral("b"));
    // The row to edit is found by id, and a contact fresh from the constructor has none yet.
    edited.setId(contact.id());
    edited.setNotes(QString());
    QVERIFY(m_db->editContact(edited));
    read = m_db->contact(contact.id());
    QCOMPARE(allFields(read), allFields(edited));
    // allFields() cannot tell null from empty, so this shows that a null note is stored as null.
    QVERIFY(read.notes().isNull());
    QVERIFY(m_db->contactsList(kPersonalBook).isEmpty());
    QCOMPARE(idsOf(m_db->contactsList(kCollectedBook)), QList<int> { contact.id() });

    // An unknown id is no error: the flag stays true and the contact comes back with id 0. Callers
    // have to look at the id to learn whether something was found.
    const Contact missing = m_db->contact(999, &ok);
    QVERIFY(ok);
    QCOMPARE(missing.id(), 0);
}

// Sort columns are numbered from 0, the id, to 18, the notes; -1 stands for the default order. The
// order travels as an int and is cast back to Qt::SortOrder in the test.
void TestContacts::sortedList_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("expected"); // first names

    const QStringList byId { "bob", "Alice", "carol", "Dave" };
    // With -1 the direction is ignored: descending still gives the ids in ascending order, which
    // is the order of insertion.
    QTest::newRow("-1 descending is id ascending") << -1 << int(Qt::DescendingOrder) << true << byId;
    QTest::newRow("-1 ascending") << -1 << int(Qt::AscendingOrder) << true << byId;
    QTest::newRow("id descending") << 0 << int(Qt::DescendingOrder) << true
                                   << QStringList { "Dave", "carol", "Alice", "bob" };
    // A comparison by character code would put capitals first and give Alice, Dave, bob, carol.
    QTest::newRow("first name ignores case")
        << 2 << int(Qt::AscendingOrder) << true << QStringList { "Alice", "bob", "carol", "Dave" };
    QTest::newRow("first name descending")
        << 2 << int(Qt::DescendingOrder) << true << QStringList { "Dave", "carol", "bob", "Alice" };
    // The notes are z, y, x, w in the order of insertion, so sorting by them ascending turns that
    // order round.
    QTest::newRow("last column, notes") << 18 << int(Qt::AscendingOrder) << true
                                        << QStringList { "Dave", "carol", "Alice", "bob" };
    // The nearest values outside the range on either side: 19 is one past the notes, -2 is one
    // below the default.
    QTest::newRow("column 19") << 19 << int(Qt::AscendingOrder) << false << QStringList();
    QTest::newRow("column -2") << -2 << int(Qt::AscendingOrder) << false << QStringList();
}

void TestContacts::sortedList()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(bool, valid);
    QFETCH(QStringList, expected);

    const QStringList names { "bob", "Alice", "carol", "Dave" };
    const QStringList notes { "z", "y", "x", "w" };
    for (int i = 0; i < names.size(); ++i) {
        Contact contact
            = makeContact(kPersonalBook, names[i] + QStringLiteral("@example.org"), names[i], QString(), notes[i]);
        QVERIFY(m_db->addContact(&contact));
    }
    // Aaron would come first in the list by name if contacts of other books were let in.
    Contact elsewhere = makeContact(kCollectedBook, QStringLiteral("aaron@example.org"), QStringLiteral("Aaron"));
    QVERIFY(m_db->addContact(&elsewhere));

    ErrorLog log;
    // Starts as the opposite of the expected value, so the comparison fails if the call leaves the
    // flag untouched.
    bool ok = !valid;
    const QList<Contact> list = m_db->contactsList(kPersonalBook, column, Qt::SortOrder(order), &ok);
    QCOMPARE(ok, valid);
    // A refused column is logged once, and the list that comes with it is empty.
    QCOMPARE(log.lines().size(), valid ? 0 : 1);
    QStringList firstNames;
    for (const Contact& contact : list) {
        firstNames << contact.firstName();
    }
    QCOMPARE(firstNames, expected);
}

void TestContacts::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // home e-mails, sorted

    // As a LIKE wildcard the underscore would also match "axb", the first name of u2.
    QTest::newRow("underscore is literal") << "a_b" << QStringList { "u1@example.org" };
    // As a wildcard the percent sign would also let "501" of w1 through.
    QTest::newRow("percent is literal") << "50%" << QStringList { "p1@example.org" };
    QTest::newRow("backslash is literal") << "c\\d" << QStringList { "b1@example.org" };
    // No contact contains a backslash followed by an underscore. If the backslash were passed on
    // unescaped, it would act as the escape for the underscore and find "a_b".
    QTest::newRow("backslash before underscore") << "\\_" << QStringList();
    QTest::newRow("ascii case ignored") << "A_B" << QStringList { "u1@example.org" };
    QTest::newRow("any text column") << "mobile-7" << QStringList { "m1@example.org" };
    QTest::newRow("quotes") << "O'Neil \"Jr\"" << QStringList { "q1@example.org" };
    // The text is the first name of e1, who is in the collected book.
    QTest::newRow("stays in the book") << "elsewhere" << QStringList();
    QTest::newRow("empty text matches all")
        << ""
        << QStringList { "b1@example.org", "m1@example.org", "p1@example.org", "q1@example.org", "u1@example.org",
               "u2@example.org", "w1@example.org" };
}

void TestContacts::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QList<Contact> contacts { makeContact(kPersonalBook, "u1@example.org", "a_b"),
        makeContact(kPersonalBook, "u2@example.org", "axb"), makeContact(kPersonalBook, "p1@example.org", "50%"),
        makeContact(kPersonalBook, "w1@example.org", "501"), makeContact(kPersonalBook, "b1@example.org", "c\\d"),
        makeContact(kPersonalBook, "q1@example.org", QString(), "O'Neil \"Jr\"") };
    Contact mobile = makeContact(kPersonalBook, "m1@example.org");
    mobile.setPhoneNumberMobile(QStringLiteral("mobile-7"));
    contacts << mobile << makeContact(kCollectedBook, "e1@example.org", "elsewhere");
    for (Contact& contact : contacts) {
        QVERIFY(m_db->addContact(&contact));
    }

    bool ok = false;
    // Column 7 is the home e-mail, which is why the expected lists are sorted by it.
    const QList<Contact> found = m_db->searchContactsList(kPersonalBook, text, 7, Qt::AscendingOrder, &ok);
    QVERIFY(ok);
    QStringList emails;
    for (const Contact& contact : found) {
        emails << contact.emailHome();
    }
    QCOMPARE(emails, expected);

    ErrorLog log;
    // The column is checked for searches too. The flag is still true from the call before, so the
    // false has to come from this one.
    QVERIFY(m_db->searchContactsList(kPersonalBook, text, 19, Qt::AscendingOrder, &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(log.lines().size(), 1);
}

void TestContacts::homeEmailIsTheKeyWithinABook()
{
    Contact first = makeContact(kPersonalBook, QStringLiteral("Ann@example.org"), QStringLiteral("Ann"));
    QVERIFY(m_db->addContact(&first));
    ErrorLog log;
    // Differs from the first contact in the name alone: book and home e-mail decide whether two
    // contacts clash.
    Contact twin = makeContact(kPersonalBook, QStringLiteral("Ann@example.org"), QStringLiteral("Twin"));
    QVERIFY(!m_db->addContact(&twin));
    QCOMPARE(twin.id(), 0);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().contains(QStringLiteral("bool DbManager::addContact(Contact *)")));

    // Adding a single contact refuses a null home e-mail, whereas addContacts() stores it as empty
    // text.
    Contact noEmail = makeContact(kPersonalBook, QString());
    QVERIFY(!m_db->addContact(&noEmail));
    Contact noBook = makeContact(77, QStringLiteral("x@example.org"));
    QVERIFY(!m_db->addContact(&noBook));
    QCOMPARE(noBook.id(), 0);

    Contact otherBook = makeContact(kCollectedBook, QStringLiteral("Ann@example.org"), QStringLiteral("Other"));
    QVERIFY(m_db->addContact(&otherBook));
    // The edit would bring the address into a book that already has it, so the key holds for edits
    // as well as for inserts.
    Contact moved = otherBook;
    moved.setAddressBookId(kPersonalBook);
    QVERIFY(!m_db->editContact(moved));

    bool ok = false;
    QCOMPARE(m_db->contactByEmailAndBook(QStringLiteral("Ann@example.org"), kCollectedBook, &ok).id(), otherBook.id());
    QVERIFY(ok);
    QCOMPARE(m_db->contactByEmailAndBook(QStringLiteral("Ann@example.org"), kPersonalBook).firstName(),
        QStringLiteral("Ann"));
    // The address is in two books and this lookup names none, so either contact is a valid answer.
    QVERIFY(QList<int>({ first.id(), otherBook.id() })
                .contains(m_db->contactByEmailHome(QStringLiteral("Ann@example.org")).id()));
    // The lookup by address is case-sensitive, unlike the text search, and finding nothing is
    // again no error.
    const Contact caseDiffers = m_db->contactByEmailHome(QStringLiteral("ann@example.org"), &ok);
    QVERIFY(ok);
    QCOMPARE(caseDiffers.id(), 0);
}

void TestContacts::addOrReplaceContact()
{
    Contact old = fullContact(kPersonalBook, QStringLiteral("old"));
    QVERIFY(m_db->addContact(&old));
    Contact sameEmailElsewhere = fullContact(kCollectedBook, QStringLiteral("old"));
    QVERIFY(m_db->addContact(&sameEmailElsewhere));
    Contact unrelated = makeContact(kPersonalBook, QStringLiteral("u@example.org"));
    QVERIFY(m_db->addContact(&unrelated));

    Contact replacement = makeContact(kPersonalBook, old.emailHome(), QStringLiteral("New"));
    QVERIFY(m_db->addOrReplaceContact(&replacement));
    // The new id is higher than one given out after the old contact, so the old row is removed and
    // a new one inserted. An id kept from before the replacement finds nothing.
    QVERIFY(replacement.id() > unrelated.id());
    QCOMPARE(m_db->contact(old.id()).id(), 0);
    const Contact read = m_db->contact(replacement.id());
    QCOMPARE(read.firstName(), QStringLiteral("New"));
    // The whole row is replaced, not merged.
    QVERIFY(read.company().isNull());
    QCOMPARE(idsOf(m_db->contactsList(kPersonalBook, -1, Qt::AscendingOrder)),
        (QList<int> { unrelated.id(), replacement.id() }));
    QCOMPARE(allFields(m_db->contact(sameEmailElsewhere.id())), allFields(sameEmailElsewhere));

    // A new home e-mail is a plain insert.
    Contact fresh = makeContact(kPersonalBook, QStringLiteral("fresh@example.org"));
    QVERIFY(m_db->addOrReplaceContact(&fresh));
    QCOMPARE(m_db->contactsList(kPersonalBook).size(), 3);

    ErrorLog log;
    Contact noEmail = makeContact(kPersonalBook, QString());
    QVERIFY(!m_db->addOrReplaceContact(&noEmail));
    QCOMPARE(noEmail.id(), 0);
    // Three contacts in the personal book and one in the collected book; the refused one changed
    // nothing.
    QCOMPARE(m_db->contactsList().size(), 4);
}

void TestContacts::idLists()
{
    QList<int> ids;
    for (int i = 0; i < 6; ++i) {
        Contact contact = makeContact(kPersonalBook, QStringLiteral("c%1@example.org").arg(i));
        QVERIFY(m_db->addContact(&contact));
        ids << contact.id();
    }
    bool ok = false;
    // An empty id list means no contacts, not all of them, and counts as success.
    QVERIFY(m_db->contactsListByIds({}, &ok).isEmpty());
    QVERIFY(ok);
    // Six inserts into a new database get the ids 1 to 6, so 5 exists. The unknown 999 is skipped
    // without an error.
    QCOMPARE(idsOf(m_db->contactsListByIds({ 5, 999 }, &ok)), QList<int> { 5 });
    QVERIFY(ok);

    // The count that follows shows that an empty list removes nothing.
    QVERIFY(m_db->removeContactsByIds({}));
    QCOMPARE(m_db->contactsList(&ok).size(), 6);
    QVERIFY(m_db->removeContactsByIds({ ids[1], ids[3], 999 }));
    QList<int> left = idsOf(m_db->contactsList());
    // The list is read without asking for an order, so it is sorted before the comparison.
    std::sort(left.begin(), left.end());
    QCOMPARE(left, (QList<int> { ids[0], ids[2], ids[4], ids[5] }));
}

void TestContacts::addContactsInBatches()
{
    QList<Contact> store;
    store << makeContact(kPersonalBook, QStringLiteral("dup@example.org"), QStringLiteral("First \"quoted\""),
        QStringLiteral("O'Brien"));
    // With the contact above this makes 400, which fills the first batch exactly.
    for (int i = 1; i < 400; ++i) {
        // A single arg() call leaves the "%2" in the name, as in "12 %2", and the last name holds
        // a quote, a bracket and a semicolon. Both must come back unchanged, however the batch
        // statement is put together.
        store << makeContact(kPersonalBook, QStringLiteral("c%1@example.org").arg(i), QStringLiteral("%1 %2").arg(i),
            QStringLiteral("x\"); DROP TABLE contact; --"));
    }
    // The 401st: a duplicate of the first, in the second batch.
    store << makeContact(kPersonalBook, QStringLiteral("dup@example.org"), QStringLiteral("Second"));
    Contact existing = makeContact(kCollectedBook, QStringLiteral("c7@example.org"), QStringLiteral("Kept"));
    QVERIFY(m_db->addContact(&existing));
    Contact inCollected = makeContact(kCollectedBook, QStringLiteral("c7@example.org"), QStringLiteral("Ignored"));
    store << inCollected;
    // The list holds its own copy, so the change goes to the last element and not to inCollected.
    store.last().setEmailWork(QStringLiteral("w@example.org"));
    // A missing home e-mail is stored as an empty text.
    store << makeContact(kCollectedBook, QString(), QStringLiteral("Nobody"));

    // The pointers refer to elements of store, so nothing may be added to it from here on.
    QList<Contact*> pointers;
    for (Contact& contact : store) {
        pointers << &contact;
    }
    ErrorLog log;
    // The two duplicates are skipped silently: the call succeeds, logs nothing and keeps the
    // contact that was there first. addContact() would refuse them.
    QVERIFY(m_db->addContacts(pointers));
    QCOMPARE(log.lines().size(), 0);
    // Unlike addContact(), the batch call does not hand back ids.
    for (const Contact& contact : store) {
        QCOMPARE(contact.id(), 0);
    }

    const QList<Contact> personal = m_db->contactsList(kPersonalBook);
    // The first contact and the 399 from the loop; the second "dup" was skipped.
    QCOMPARE(personal.size(), 400);
    const Contact dup = m_db->contactByEmailAndBook(QStringLiteral("dup@example.org"), kPersonalBook);
    QCOMPARE(dup.firstName(), QStringLiteral("First \"quoted\""));
    QCOMPARE(dup.lastName(), QStringLiteral("O'Brien"));
    QCOMPARE(dup.emailWork(), QString(""));
    // A missing work e-mail arrives as empty text too, not as null.
    QVERIFY(!dup.emailWork().isNull());
    const Contact some = m_db->contactByEmailAndBook(QStringLiteral("c12@example.org"), kPersonalBook);
    QCOMPARE(some.firstName(), QStringLiteral("12 %2"));
    QCOMPARE(some.lastName(), QStringLiteral("x\"); DROP TABLE contact; --"));
    QCOMPARE(m_db->contactsList(kCollectedBook).size(), 2);
    QCOMPARE(m_db->contact(existing.id()).firstName(), QStringLiteral("Kept"));
    const Contact nobody = m_db->contactByEmailAndBook(QString(""), kCollectedBook);
    QCOMPARE(nobody.firstName(), QStringLiteral("Nobody"));

    // Reads the table directly, as null and empty would look alike in a comparison of contacts.
    // All 402 rows, 400 personal and 2 collected, must have null in these columns.
    Connection check(databasePath(), QString());
    QCOMPARE(check
                 .scalar(QStringLiteral("SELECT count(*) FROM contact WHERE middle_name IS NULL AND company IS NULL "
                                        "AND job_title IS NULL AND display_as IS NULL AND phone_number_work IS NULL "
                                        "AND phone_number_mobile IS NULL AND phone_number_home IS NULL AND "
                                        "phone_number_other IS NULL AND fax IS NULL AND pager IS NULL AND address "
                                        "IS NULL AND notes IS NULL"))
                 .toInt(),
        402);

    QVERIFY(m_db->addContacts({}));
    QCOMPARE(m_db->contactsList().size(), 402);
}

void TestContacts::addContactsFailedBatchKeepsEarlierOnes()
{
    QList<Contact> store;
    for (int i = 0; i < 400; ++i) {
        store << makeContact(kPersonalBook, QStringLiteral("c%1@example.org").arg(i));
    }
    store << makeContact(kPersonalBook, QStringLiteral("good@example.org"));
    // Book 77 does not exist. Unlike a duplicate, this makes the whole batch fail.
    store << makeContact(77, QStringLiteral("orphan@example.org"));
    QList<Contact*> pointers;
    for (Contact& contact : store) {
        pointers << &contact;
    }
    ErrorLog log;
    QVERIFY(!m_db->addContacts(pointers));
    QCOMPARE(log.lines().size(), 1);
    // The first batch stays; the failed one is rolled back as a whole.
    QCOMPARE(m_db->contactsList().size(), 400);
    QCOMPARE(m_db->contactByEmailHome(QStringLiteral("good@example.org")).id(), 0);
}

// Supplies a main() with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestContacts)
#include "tst_contacts.moc"
