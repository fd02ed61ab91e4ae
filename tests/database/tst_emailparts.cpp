/*
 * Checks how the database layer stores, reads back, edits and removes a message's addresses and
 * attachments, and how stored-file paths are built, parsed and refused. The slots that touch the
 * database build their own Store and add the messages they need first, because address and
 * attachment rows hang on a message id. Rows then go in through store.db and are read back through
 * it or by plain SQL, so that the stored form and the returned form are both pinned. Add calls
 * take a pointer and write the new row id back into the object, and later steps use that id. An ok
 * flag separates an empty result from a failed query.
 */
#include "database/storedfilepath.h"
#include "emailfixture.h"

#include <QtTest>

using namespace EmailFixture;

// Recipients, attachments and the stored-file paths of a message.
class TestEmailParts : public QObject
{
    Q_OBJECT

private slots:
    void addressesByKind();
    void addressEditAndRemoval();
    void addressNeedsItsMessage();
    // Qt Test runs a slot named with _data first and then calls the slot of the same name once for
    // each row it added, so the two names must stay paired.
    void addressesAtOnce_data();
    void addressesAtOnce();
    void attachmentsByKind();
    void attachmentStoresBareName();
    void attachmentsOfRemovedMessages();
    void refusedPaths_data();
    void refusedPaths();
    void relativePathRoundTrip();
    void storedFileNamesInSteps();
};

void TestEmailParts::addressesByKind()
{
    Store store;
    const int id = store.add(message(Outbox, QStringLiteral("m")));
    bool ok = false;
    // A message without addresses gives an empty list with ok set to true, so callers can tell
    // "none" from "failed".
    QVERIFY(store.db.addressesList(id, &ok).isEmpty());
    QVERIFY(ok);
    // The quoted display name contains a comma, and the whole string must come back unchanged as
    // one address rather than being split at it.
    Address first(id, QStringLiteral("\"Ann, A\" <ann@example.org>"), QString(), Address::To);
    Address second(id, QStringLiteral("bo@example.org"), QStringLiteral("Bo"), Address::To);
    Address hidden(id, QStringLiteral("hidden@example.org"), QString(), Address::Bcc);
    for (Address* address : { &first, &second, &hidden }) {
        QVERIFY(store.db.addAddress(address));
        QVERIFY(address->id() > 0);
    }
    const QList<Address> bcc = store.db.addressesList(id, Address::Bcc, &ok);
    QVERIFY(ok);
    QCOMPARE(bcc.size(), 1);
    QCOMPARE(bcc.first().type(), Address::Bcc);
    QCOMPARE(bcc.first().emailId(), id);
    QCOMPARE(bcc.first().id(), hidden.id());
    const QList<Address> all = store.db.addressesList(id, &ok);
    QCOMPARE(all.size(), 3);
    int to = 0;
    // The To entries are counted rather than looked up by position, so this test relies on no
    // order in the list.
    for (const Address& address : all) {
        to += address.type() == Address::To ? 1 : 0;
    }
    QCOMPARE(to, 2);
    const Address read = store.db.address(first.id(), &ok);
    QCOMPARE(read.address(), first.address());
    QVERIFY(read.alias().isEmpty());
    QCOMPARE(read.emailId(), id);
    QCOMPARE(store.db.address(second.id()).alias(), QStringLiteral("Bo"));
}

void TestEmailParts::addressEditAndRemoval()
{
    Store store;
    const int id = store.add(message(Outbox, QStringLiteral("m")));
    const int other = store.add(message(Outbox, QStringLiteral("n")));
    Address address(id, QStringLiteral("a@example.org"), QString(), Address::To);
    QVERIFY(store.db.addAddress(&address));
    // The edit changes the owning message along with type and alias, so the row is afterwards
    // found under the other message as Cc.
    address.setEmailId(other);
    address.setType(Address::Cc);
    address.setAlias(QStringLiteral("A"));
    QVERIFY(store.db.editAddress(address));
    QCOMPARE(store.db.addressesList(other, Address::Cc).size(), 1);
    QVERIFY(store.db.removeAddressById(address.id()));
    QVERIFY(store.db.removeAddressById(address.id())); // no row: still success

    for (int i = 0; i < 2; ++i) {
        Address old(id, QStringLiteral("old%1@example.org").arg(i), QString(), Address::To);
        QVERIFY(store.db.addAddress(&old));
    }
    // The message now has two To rows. All must go here, since the final comparison accepts
    // exactly the ids of the three rows added next.
    QVERIFY(store.db.removeAddressByEmailId(id));
    QList<int> fresh;
    for (int i = 0; i < 3; ++i) {
        Address again(id, QStringLiteral("new%1@example.org").arg(i), QString(), Address::Cc);
        QVERIFY(store.db.addAddress(&again));
        fresh << again.id();
    }
    QList<int> stored;
    for (const Address& a : store.db.addressesList(id)) {
        stored << a.id();
    }
    // Only the stored ids are sorted, so the match also requires that fresh ids were handed out in
    // ascending order.
    std::sort(stored.begin(), stored.end());
    QCOMPARE(stored, fresh);
}

// An address whose message id has no row (999) is refused, and the refusal shows in the return
// value, the object's id and the error log.
void TestEmailParts::addressNeedsItsMessage()
{
    Store store;
    DbTest::ErrorLog log;
    Address orphan(999, QStringLiteral("a@example.org"), QString(), Address::To);
    // A non-zero id is set beforehand so that the check for 0 proves the failed add resets it,
    // rather than finding a default value.
    orphan.setId(5);
    QVERIFY(!store.db.addAddress(&orphan));
    QCOMPARE(orphan.id(), 0);
    // One failed add must log exactly one line, and that line must carry the method's signature
    // with this exact spacing.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith(QStringLiteral("bool DbManager::addAddress(Address *)"))
        || log.lines().first().contains(QStringLiteral("bool DbManager::addAddress(Address *)")));
}

void TestEmailParts::addressesAtOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    // The row name gives the reason for 150: the list has to be split over several statements, and
    // order and indexing must hold across the split.
    QTest::newRow("more than one statement takes") << 150;
}

// A message's addresses added together, after another message's: each row as given and in order,
// and each in the search index (none left for searches to read themselves).
void TestEmailParts::addressesAtOnce()
{
    QFETCH(int, count);
    Store store;
    const int other = store.add(message(Outbox, QStringLiteral("n")));
    // The other message's address takes the first row, so the new rows do not start on an empty
    // table. It also accounts for the extra one in the last count.
    QVERIFY(store.db.addAddresses({ Address(other, QStringLiteral("before@example.org"), QString(), Address::To) }));
    const int id = store.add(message(Outbox, QStringLiteral("m")));
    QList<Address> given;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        const QString alias = i % 2 ? QStringLiteral("P %1").arg(i) : QString();
        given << Address(id, QStringLiteral("p%1@example.org").arg(i), alias, static_cast<Address::AddressType>(i % 3));
        expected << QStringLiteral("p%1@example.org|%2|%3").arg(i).arg(alias).arg(i % 3);
    }
    QVERIFY(store.db.addAddresses(given));
    // Sorting by id and comparing with the given order proves that ids rise in the order of the
    // list.
    QCOMPARE(DbTest::rows(store.db.db(),
                 QStringLiteral("SELECT address, alias, type FROM address WHERE email_id = %1 ORDER BY id").arg(id)),
        expected);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM address_search_scan")).toInt(), 0);
    // The docsize table holds one row per indexed document, so the join counts only addresses that
    // really reached the index.
    QCOMPARE(
        store.scalar(QStringLiteral("SELECT count(*) FROM address JOIN address_search_docsize ON docid = id")).toInt(),
        count + 1);
}

void TestEmailParts::attachmentsByKind()
{
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("m")));
    // The paths follow the form that addAttachment accepts: the first two characters of the file
    // name serve as two nested folders, so "12ab" lies in 1/2/.
    Attachment image(id, QStringLiteral("1/2/12ab"), QStringLiteral("i.png"), Attachment::Inline, true);
    Attachment file1(id, QStringLiteral("3/4/34cd"), QStringLiteral("a.pdf"), Attachment::Regular, true);
    Attachment file2(id, QStringLiteral("5/6/56ef"), QStringLiteral("b.pdf"), Attachment::Regular, false);
    for (Attachment* a : { &image, &file1, &file2 }) {
        QVERIFY(store.db.addAttachment(a));
    }
    bool ok = false;
    const QList<Attachment> regular = store.db.attachmentsList(id, Attachment::Regular, &ok);
    QVERIFY(ok);
    QCOMPARE(regular.size(), 2);
    for (const Attachment& a : regular) {
        QCOMPARE(a.type(), Attachment::Regular);
        QCOMPARE(a.emailId(), id);
    }
    const QList<Attachment> all = store.db.attachmentsList(id, &ok);
    QCOMPARE(all.size(), 3);
    const Attachment read = store.db.attachment(file2.id(), &ok);
    QCOMPARE(read.relativeFilePath(), QStringLiteral("5/6/56ef"));
    QCOMPARE(read.name(), QStringLiteral("b.pdf"));
    QVERIFY(!read.isFetched());
    QCOMPARE(read.type(), Attachment::Regular);
    QVERIFY(store.db.removeAttachmentById(image.id()));
    QCOMPARE(store.db.attachmentsList(id).size(), 2);
    QVERIFY(store.db.removeAttachmentByEmailId(id));
    QVERIFY(store.db.attachmentsList(id, &ok).isEmpty());
    QVERIFY(ok);
    // Looking up a removed attachment is not an error: it yields an object with id 0 and leaves ok
    // true.
    QCOMPARE(store.db.attachment(file1.id(), &ok).id(), 0);
    QVERIFY(ok);
}

// The table keeps only the file name, and the folders are derived again on reading: "ab12cd" is
// stored and "a/b/ab12cd" is returned. An edit has to cut the path in the same way as an add.
void TestEmailParts::attachmentStoresBareName()
{
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("m")));
    Attachment a(id, QStringLiteral("a/b/ab12cd"), QStringLiteral("shown.txt"), Attachment::Regular, true);
    QVERIFY(store.db.addAttachment(&a));
    QCOMPARE(
        store.scalar(QStringLiteral("SELECT relative_file_path FROM attachment")).toString(), QStringLiteral("ab12cd"));
    QCOMPARE(store.db.attachment(a.id()).relativeFilePath(), QStringLiteral("a/b/ab12cd"));
    a.setName(QStringLiteral("renamed.txt"));
    QVERIFY(store.db.editAttachment(a));
    QCOMPARE(store.scalar(QStringLiteral("SELECT relative_file_path || '|' || name FROM attachment")).toString(),
        QStringLiteral("ab12cd|renamed.txt"));
    bool ok = false;
    // This lookup compares with the stored form, so the full relative path matches no row and
    // gives an empty name without an error, while the bare name finds it.
    QVERIFY(store.db.attachmentFileNameByRelativePath(QStringLiteral("a/b/ab12cd"), &ok).isEmpty());
    QVERIFY(ok);
    QCOMPARE(store.db.attachmentFileNameByRelativePath(QStringLiteral("ab12cd"), &ok), QStringLiteral("renamed.txt"));
}

// Of three attachments only one qualifies: its message must belong to the requested account and be
// marked as completely removed. A message merely in the trash, or a removed one of another
// account, contributes nothing.
void TestEmailParts::attachmentsOfRemovedMessages()
{
    Store store;
    const int removed = store.add(message(Inbox, QStringLiteral("removed")));
    Email trashed = message(Inbox, QStringLiteral("trash"));
    trashed.setDeleted(true);
    const int inTrash = store.add(trashed);
    const int foreign = store.add(message(Inbox, QStringLiteral("foreign"), 0, kOtherAccount));
    QVERIFY(store.db.setCompletelyRemoveEmail(foreign));
    QVERIFY(store.db.setCompletelyRemoveEmail(removed));
    Attachment mine(removed, QStringLiteral("a/a/aa11"), QStringLiteral("1"), Attachment::Inline, true);
    Attachment trash(inTrash, QStringLiteral("b/b/bb22"), QStringLiteral("2"), Attachment::Regular, true);
    Attachment theirs(foreign, QStringLiteral("c/c/cc33"), QStringLiteral("3"), Attachment::Regular, true);
    for (Attachment* a : { &mine, &trash, &theirs }) {
        QVERIFY(store.db.addAttachment(a));
    }
    bool ok = false;
    const QList<Attachment> list = store.db.deletedEmailsAttachmentsList(kAccount, &ok);
    QVERIFY(ok);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().id(), mine.id());
    QCOMPARE(list.first().emailId(), removed);
    QCOMPARE(list.first().relativeFilePath(), QStringLiteral("a/a/aa11"));
    QCOMPARE(list.first().type(), Attachment::Inline);
}

// Each path breaks the form "first character/second character/name". For "x/b/ab12cd" the first
// folder would have to be "a". The bare name is refused too, although that is what the table
// stores, because these functions expect the folders.
void TestEmailParts::refusedPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent folder") << QStringLiteral("../x");
    QTest::newRow("parent inside") << QStringLiteral("./../../etc");
    QTest::newRow("dots as name") << QStringLiteral("./../..");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
    QTest::newRow("absolute with form") << QStringLiteral("/a/b/ab12");
    QTest::newRow("mismatched first folder") << QStringLiteral("x/b/ab12cd");
    QTest::newRow("mismatched second folder") << QStringLiteral("a/x/ab12cd");
    QTest::newRow("deeper") << QStringLiteral("a/b/ab/../../x");
    QTest::newRow("backslash") << QStringLiteral("a/b/ab\\x");
    QTest::newRow("backslash separator") << QStringLiteral("a\\b\\ab12");
    QTest::newRow("short") << QStringLiteral("a/b/");
    QTest::newRow("empty") << QString();
    QTest::newRow("name only") << QStringLiteral("ab12cd");
}

void TestEmailParts::refusedPaths()
{
    QFETCH(QString, path);
    QVERIFY(parseRelative(path).isEmpty());
    QVERIFY(getAttachmentAbsolutePath(path).isEmpty());
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("m")));
    Attachment a(id, path, QStringLiteral("x"), Attachment::Regular, true);
    DbTest::ErrorLog log;
    QVERIFY(!store.db.addAttachment(&a));
    QCOMPARE(a.id(), 0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM attachment")).toInt(), 0);
    // A row that names something else (written by other means) gives no path.
    QVERIFY(store.exec(
        QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (%1, '../x', 1)").arg(id)));
    const QList<Attachment> rows = store.db.attachmentsList(id);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().relativeFilePath().isEmpty());
    // An empty path must stay empty here and not turn into the files folder itself.
    QVERIFY(getAttachmentAbsolutePath(rows.first().relativeFilePath()).isEmpty());
    // The object takes the id of an existing row, so a missing row cannot be the reason why the
    // edit is refused.
    a.setId(rows.first().id());
    QVERIFY(!store.db.editAttachment(a));
}

void TestEmailParts::relativePathRoundTrip()
{
    const QString name = QStringLiteral("3fa85f64-5717-4562-b3fc-2c963f66afa6");
    QCOMPARE(generateRelative(name), QStringLiteral("3/f/") + name);
    QCOMPARE(parseRelative(generateRelative(name)), name);
    QCOMPARE(parseRelative(QStringLiteral("a/b/ab12cd")), QStringLiteral("ab12cd"));
    QCOMPARE(getAttachmentAbsolutePath(QStringLiteral("a/b/ab12cd")), filesDirPath() + QStringLiteral("a/b/ab12cd"));
    // A name of one character has no second folder. The name ".." would give "././..", which leads
    // out of the files folder, so it yields an empty string as well.
    QVERIFY(generateRelative(QStringLiteral("a")).isEmpty());
    QVERIFY(generateRelative(QStringLiteral("..")).isEmpty());
    QVERIFY(generateRelative(QString()).isEmpty());
    // A fresh stored file's path, cut as the writers cut it, is accepted.
    const QString fresh = newAttachmentPath();
    // Cutting by the length of filesDirPath() leaves no leading slash only because that path ends
    // with its separator; a leading slash would make parseRelative refuse the result.
    const QString relative = fresh.mid(filesDirPath().size());
    QCOMPARE(parseRelative(relative), fresh.section(QLatin1Char('/'), -1));
    QCOMPARE(getAttachmentAbsolutePath(relative), fresh);
}

// The names that rows give stored files, read a bounded number of rows at a time, by id.
void TestEmailParts::storedFileNamesInSteps()
{
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("m")));
    for (const char* path : { "a/a/aa1", "b/b/bb2", "c/c/cc3" }) {
        Attachment a(id, QLatin1String(path), QStringLiteral("n"), Attachment::Regular, true);
        QVERIFY(store.db.addAttachment(&a));
    }
    Signature signature(QStringLiteral("s"), QStringLiteral("<p>s</p>"));
    QVERIFY(store.db.addSignature(&signature));
    SignatureImage image(signature.id(), QStringLiteral("d/d/dd4"), QStringLiteral("i.png"));
    QVERIFY(store.db.addSignatureImage(&image));

    // Reads at most two names after the id in last and moves last on for the next call. A failure
    // returns the word "failed", so it cannot be mistaken for the empty string that marks the end.
    const auto read = [&store](DbManager::FileRows rows, int* last) {
        bool ok = false;
        const QStringList names = store.db.storedFileNames(rows, *last, 2, last, &ok);
        return ok ? names.join(QLatin1Char(',')) : QStringLiteral("failed");
    };
    int last = 0;
    QCOMPARE(read(DbManager::FileRows::Attachments, &last), QStringLiteral("aa1,bb2"));
    QCOMPARE(read(DbManager::FileRows::Attachments, &last), QStringLiteral("cc3"));
    const int end = last;
    // A step past the final row returns nothing and leaves last where it was, so repeating it is
    // harmless.
    QCOMPARE(read(DbManager::FileRows::Attachments, &last), QString());
    QCOMPARE(last, end);
    // Signature images are a separate set of rows, so reading starts again from 0 instead of the
    // last attachment id.
    last = 0;
    QCOMPARE(read(DbManager::FileRows::SignatureImages, &last), QStringLiteral("dd4"));
}

// The test class is defined in a source file, so the moc output for its Q_OBJECT has to be
// included after it.
QTEST_MAIN(TestEmailParts)
#include "tst_emailparts.moc"
