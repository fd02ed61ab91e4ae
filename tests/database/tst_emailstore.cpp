/*
 * Checks how messages are stored, edited, listed and deleted through the database manager of a
 * Store. The tests follow one pattern: fill a new store through store.db or with plain SQL, run
 * the operation, then check it by reading records back or by asking the tables with store.scalar.
 * The SQL side matters where a record cannot show the difference, such as NULL against empty.
 * Plain statements spell the accounts kAccount and kOtherAccount as 1 and 2, so the two notations
 * must stay in step.
 */
#include "emailfixture.h"

#include <QtTest>

using namespace EmailFixture;

// Qt Test runs the private slots in the order of declaration. There is no init() or cleanup(): a
// slot that needs a database opens its own Store, so a new test can rely on an empty one and need
// not tidy up after another.
class TestEmailStore : public QObject
{
    Q_OBJECT

private slots:
    void defaultRecord();
    void fullRoundTrip();
    void emptyValuesStoreNull();
    void datesWithOffsetReadAsUtcClockTime();
    void editKeepsHeaderColumns();
    void missingIdGivesDefaultRecord();
    void editEmailsMovesEveryListedMessage();
    void twoStageDeletion(); // lists, counts and searches leave removed messages out
    void deletionCascades();
    void removeByServerIdsIsBound();
    void removeDecryptFailedKeepsPlaceholdersWithFile();
    void removeByAccount();
    void emptyListsChangeNothing();
};

// Fixes what a record holds that no row has filled. Id 0 is the mark of "no such row" that the
// lookups of missing ids below compare with, so changing this default would change their meaning
// too.
void TestEmailStore::defaultRecord()
{
    const Email email;
    QCOMPARE(email.id(), 0);
    QVERIFY(!email.isValid());
    QCOMPARE(email.type(), Inbox);
    QCOMPARE(email.importance(), NormalImportance);
    QVERIFY(email.sendingDate().isNull() && email.receivedDate().isNull());
    QVERIFY(email.messageId().isNull() && email.key().isEmpty() && email.references().isEmpty());
    QVERIFY(!email.isRead() && !email.isDeleted() && !email.isMarked() && !email.isSpam() && !email.isLocked()
        && !email.isNeedEncrypted() && !email.isCompletelyRemoved() && !email.isRemoteContentBlocked());
    // With neither date set there is nothing to show, and the result has to stay null instead of
    // becoming some converted date.
    QVERIFY(email.visibleDate().isNull());
}

// Gives almost every field a value other than its default before storing it. A column left out of
// the insert or of the select would then come back as the default and fail its comparison.
void TestEmailStore::fullRoundTrip()
{
    Store store;
    QVERIFY(store.ready());
    // A letter outside ASCII and both kinds of quote in one text: it comes back unchanged only if
    // the encoding holds and the text is bound or escaped.
    Email original = message(Sent, QStringLiteral("Subject \u00e9'\""), 7);
    original.setCustomFolderId(kFolder);
    original.setFromAddress(QStringLiteral("\"Al, B\" <al@example.org>"));
    original.setEmailText(QStringLiteral("plain text"));
    original.setEmailHtml(QStringLiteral("<p>html</p>"));
    original.setImportance(HighImportance);
    original.setRemoteContentBlocked(true);
    original.setRead(true);
    original.setDeleted(true);
    original.setMarked(true);
    original.setSpam(true);
    original.setLocked(true);
    original.setMessageId(QStringLiteral("<id'1@example.org>"));
    // The middle entry is null on purpose. The list has to come back with three entries, so the
    // gap must survive being joined into one column and split again.
    original.setInReplyTo({ QStringLiteral("<a@x>"), QString(), QStringLiteral("<b@x>") });
    original.setReferences({ QStringLiteral("<a@x>"), QStringLiteral("<b@x>") });
    QVERIFY(store.db.addEmail(&original));
    QVERIFY(original.id() > 0);
    // The test never sets the need-encrypted flag on the record, yet the read below expects it to
    // be true with this row in place. The insert needs the id that addEmail wrote into the record,
    // so it has to follow that call.
    QVERIFY(
        store.exec(QStringLiteral("INSERT INTO public_key(email_id, key_pem) VALUES (%1, 'pem')").arg(original.id())));

    bool ok = false;
    const Email read = store.db.email(original.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(read.id(), original.id());
    QCOMPARE(read.profileId(), kAccount);
    QCOMPARE(read.customFolderId(), kFolder);
    QCOMPARE(read.fromAddress(), original.fromAddress());
    QCOMPARE(read.subject(), original.subject());
    QCOMPARE(read.emailText(), original.emailText());
    QCOMPARE(read.emailHtml(), original.emailHtml());
    QCOMPARE(read.sendingDate(), original.sendingDate());
    // QDateTime compares moments, not their notation, so a local time would pass the line above.
    // The time spec needs a check of its own.
    QCOMPARE(read.sendingDate().timeSpec(), Qt::UTC);
    QCOMPARE(read.receivedDate(), original.receivedDate());
    QCOMPARE(read.type(), Sent);
    QCOMPARE(read.importance(), HighImportance);
    QVERIFY(read.isRemoteContentBlocked() && read.isRead() && read.isDeleted() && read.isMarked() && read.isSpam()
        && read.isLocked());
    QVERIFY(read.isNeedEncrypted());
    QVERIFY(!read.isCompletelyRemoved());
    QCOMPARE(read.messageId(), original.messageId());
    QCOMPARE(read.inReplyTo(), original.inReplyTo());
    QCOMPARE(read.references(), original.references());
    QVERIFY(read.key().isEmpty());
    // Equality goes by the moment here too, so this fixes that the visible date is the sending
    // date, but not that it is expressed in local time.
    QCOMPARE(read.visibleDate(), original.sendingDate().toLocalTime());

    // A new row never takes a key, even when the record carries one.
    Email withKey = message(Outbox, QStringLiteral("k"));
    withKey.setKey(QByteArray(64, 'a'));
    QVERIFY(store.db.addEmail(&withKey));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(withKey.id())).toBool());
}

void TestEmailStore::emptyValuesStoreNull()
{
    Store store;
    Email email = message(Inbox, QStringLiteral("plain"));
    QVERIFY(store.db.addEmail(&email));
    // In SQLite || joins texts and is not a logical "or". Each test gives 1 or 0, and the five
    // digits show which column failed: 11011 would mean that hdr_in_reply_to was stored as
    // something other than NULL.
    QCOMPARE(store
                 .scalar(QStringLiteral("SELECT (custom_folder_id IS NULL) || (hdr_message_id IS NULL) || "
                                        "(hdr_in_reply_to IS NULL) || (hdr_references IS NULL) || (key IS NULL) "
                                        "FROM email WHERE id = %1")
                             .arg(email.id()))
                 .toString(),
        QStringLiteral("11111"));
    bool ok = false;
    const Email read = store.db.email(email.id(), &ok);
    QCOMPARE(read.customFolderId(), 0);
    QVERIFY(read.messageId().isNull());
    QVERIFY(read.references().isEmpty() && read.referencedEmailIds().isEmpty() && read.inReplyTo().isEmpty());

    // An edit does write the key, unlike the insert, so the empty key needs its own check on this
    // path: it has to end up as NULL, not as an empty value.
    email.setKey(QByteArray());
    QVERIFY(store.db.editEmail(email));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(email.id())).toBool());
}

// The clock time in the file counts and an offset behind it is dropped: 12:00:00+02:00 is read as
// 12:00 UTC, not as 10:00 UTC.
void TestEmailStore::datesWithOffsetReadAsUtcClockTime()
{
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("offset")));
    // Plain SQL puts in two notations at once, one with a T and an offset, one with a space and no
    // offset. Both must be readable from the same row.
    QVERIFY(store.exec(QStringLiteral("UPDATE email SET sending_date = '2024-05-06T12:00:00+02:00', "
                                      "received_date = '2024-05-06 12:30:00' WHERE id = %1")
                           .arg(id)));
    bool ok = false;
    const Email read = store.db.email(id, &ok);
    QVERIFY(ok);
    QCOMPARE(read.sendingDate(), QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC));
    QCOMPARE(read.sendingDate().timeSpec(), Qt::UTC);
    QCOMPARE(read.receivedDate(), QDateTime(QDate(2024, 5, 6), QTime(12, 30), Qt::UTC));
    // The list read has to follow the same rule as the read by id, or a message would change its
    // date between list and view.
    QCOMPARE(store.db.emailsList(kAccount, &ok).first().sendingDate(), read.sendingDate());
    // The helper keeps the digits and replaces only the zone: 08:00 at an offset of 3600 seconds
    // becomes 08:00 UTC, where a true conversion would give 07:00.
    QCOMPARE(setUtcTimeSpec(QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::OffsetFromUTC, 3600)),
        QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC));
}

// An edit writes subject, type, folder and key, but leaves the Message-ID, the reply ids, the
// references and the completely removed mark alone. Code that wants to change the ids has to call
// editEmailHeaderIds.
void TestEmailStore::editKeepsHeaderColumns()
{
    Store store;
    Email email = message(Drafts, QStringLiteral("draft"));
    email.setMessageId(QStringLiteral("<m@x>"));
    email.setReferences({ QStringLiteral("<r@x>") });
    QVERIFY(store.db.addEmail(&email));
    // Marks the row only. The record in memory is then told the opposite, so the edit below shows
    // that saving an outdated record cannot bring a removed message back.
    QVERIFY(store.db.setCompletelyRemoveEmail(email.id()));

    email.setSubject(QStringLiteral("edited"));
    email.setType(Outbox);
    email.setCustomFolderId(kOtherFolder);
    email.setMessageId(QStringLiteral("<other@x>"));
    email.setReferences({});
    email.setInReplyTo({ QStringLiteral("<z@x>") });
    email.setKey(QByteArray("00ff"));
    email.setCompletelyRemoved(false);
    QVERIFY(store.db.editEmail(email));
    const Email read = store.db.email(email.id());
    QCOMPARE(read.subject(), QStringLiteral("edited"));
    QCOMPARE(read.type(), Outbox);
    QCOMPARE(read.customFolderId(), kOtherFolder);
    QCOMPARE(read.key(), QByteArray("00ff"));
    QCOMPARE(read.messageId(), QStringLiteral("<m@x>"));
    QCOMPARE(read.references(), QStringList { QStringLiteral("<r@x>") });
    // This column was empty when the message was stored, so any value here could come only from
    // the edit.
    QVERIFY(read.inReplyTo().isEmpty());
    QVERIFY(read.isCompletelyRemoved());

    // The ids have their own edit, which touches nothing else.
    email.setSubject(QStringLiteral("not written"));
    QVERIFY(store.db.editEmailHeaderIds(email));
    const Email withIds = store.db.email(email.id());
    QCOMPARE(withIds.messageId(), QStringLiteral("<other@x>"));
    QVERIFY(withIds.references().isEmpty());
    QCOMPARE(withIds.inReplyTo(), QStringList { QStringLiteral("<z@x>") });
    QCOMPARE(withIds.subject(), QStringLiteral("edited"));
    // Clearing the list has to write NULL and not an empty text, which the record could not tell
    // apart. The store holds a single message, so the select needs no condition.
    QCOMPARE(store.scalar(QStringLiteral("SELECT hdr_references IS NULL FROM email")).toInt(), 1);
}

// A missing row is no error: the call reports success and returns the default record. Callers
// therefore have to check the id or isValid() and not only ok.
void TestEmailStore::missingIdGivesDefaultRecord()
{
    Store store;
    const int id = store.add(message(Inbox, QStringLiteral("gone")));
    QVERIFY(store.db.removeEmailById(id));
    // Covers an id that was never given to a row as well as one whose row has just been deleted.
    for (int missing : { 0, id }) {
        bool ok = false;
        QCOMPARE(store.db.email(missing, &ok).id(), 0);
        QVERIFY(ok);
    }
}

void TestEmailStore::editEmailsMovesEveryListedMessage()
{
    Store store;
    Email first = message(Inbox, QStringLiteral("a"));
    first.setRead(true);
    first.setSpam(true);
    QVERIFY(store.db.addEmail(&first));
    const int second = store.add(message(Sent, QStringLiteral("b")));
    const int untouched = store.add(message(Inbox, QStringLiteral("c")));
    // This row watches how the move is done. A move by deleting and inserting again would take the
    // address with it, as deletionCascades shows, and the size check below would find 0.
    Address to(first.id(), QStringLiteral("to@example.org"), QString(), Address::To);
    QVERIFY(store.db.addAddress(&to));

    QVERIFY(store.db.editEmails({ first.id(), second }, kOtherAccount, 0, Drafts, false, false));
    bool ok = false;
    QCOMPARE(ids(store.db.emailsList(kOtherAccount, Drafts, &ok)), (QSet<int> { first.id(), second }));
    const Email moved = store.db.email(first.id());
    // The read state is not among the arguments, so it has to survive the move. The spam state is
    // one of them and is overwritten with false.
    QVERIFY(moved.isRead());
    QVERIFY(!moved.isSpam());
    QCOMPARE(store.db.addressesList(first.id()).size(), 1);
    QCOMPARE(store.db.email(untouched).profileId(), kAccount);

    // Moves only the second message back, now with the last flag set, which puts it in the Trash
    // of the first account. It keeps its folder there.
    QVERIFY(store.db.editEmails({ second }, kAccount, kFolder, Sent, false, true));
    QCOMPARE(ids(store.db.deletedEmailsList(kAccount, &ok)), QSet<int> { second });
    QCOMPARE(store.db.email(second).customFolderId(), kFolder);
}

// Marking a message completely removed hides it from views and counts, while its row stays until a
// later deletion. That later step finds its work through removedEmails.
void TestEmailStore::twoStageDeletion()
{
    Store store;
    const QList<int> all = addFolderSet(store);
    // Entry 14 of the fixture's set is already completely removed when the test starts, which is
    // why the marking below covers entries 0 to 13 and then 15.
    const int removedId = all.at(14);
    bool ok = false;
    for (View view : { View::Inbox, View::Outbox, View::Sent, View::Drafts, View::Custom, View::Trash, View::Spam,
             View::Favorite, View::Important }) {
        QVERIFY(!allPages(store.db, view, &ok).contains(removedId));
        QVERIFY(ok);
    }
    QVERIFY(!ids(store.db.emailsList(kAccount, &ok)).contains(removedId));

    // Every view loses a message once it is completely removed.
    for (int id : all.mid(0, 14)) {
        QVERIFY(store.db.setCompletelyRemoveEmail(id));
    }
    QVERIFY(store.db.setCompletelyRemoveEmail(all.at(15)));
    for (View view : { View::Inbox, View::Outbox, View::Sent, View::Drafts, View::Custom, View::Trash, View::Spam,
             View::Favorite, View::Important }) {
        QVERIFY(allPages(store.db, view, &ok).isEmpty());
    }
    QVERIFY(store.db.emailsList(kAccount, &ok).isEmpty());
    // ... and every count.
    const QList<int> counts { store.db.emailsCount(kAccount, Inbox), store.db.emailsCount(kAccount, Outbox),
        store.db.emailsCount(kAccount, Sent), store.db.emailsCount(kAccount, Drafts),
        store.db.emailsCount(kAccount, kFolder, nullptr, false), store.db.emailsCountGrouped(kAccount, Inbox),
        store.db.deletedEmailsCount(kAccount), store.db.deletedEmailsCountGrouped(kAccount),
        store.db.spamEmailsCount(kAccount), store.db.spamEmailsCountGrouped(kAccount),
        store.db.favoriteEmailsCount(kAccount), store.db.importantEmailsCount(kAccount),
        store.db.unreadEmailsCount(kAccount, Inbox), store.db.unreadEmailsCount(kAccount, kFolder),
        store.db.searchEmailsCount(kAccount, Inbox, QStringLiteral("e")) };
    // The counts are asked apart from the lists, so a condition missing in one of them would not
    // show in the views checked above.
    for (int count : counts) {
        QCOMPARE(count, 0);
    }

    // Gives the message two server ids. It must then be listed once for each, since each copy on
    // the server needs its own entry.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES (1, %1, 's1'), "
                                      "(1, %1, 's2')")
                           .arg(removedId)));
    // Without texts and references in the row, the emptiness checked below would prove nothing.
    QVERIFY(store.exec(
        QStringLiteral("UPDATE email SET email_text = 'body', email_html = '<p>body</p>', hdr_references = '<a@x>' "
                       "WHERE id = %1")
            .arg(removedId)));
    const QList<Email> removed = store.db.removedEmails(kAccount, &ok);
    QVERIFY(ok);
    // Entries 0 to 13 and 15 make fifteen, and the two uuid rows of entry 14 add two.
    QCOMPARE(removed.size(), 17); // fifteen without server id, one listed once per id
    QStringList uuids;
    for (const Email& email : removed) {
        QVERIFY(email.isCompletelyRemoved());
        // Read to be deleted: the bodies stay in the file, the conversation is not looked up.
        QVERIFY(email.emailText().isEmpty() && email.emailHtml().isEmpty() && email.references().isEmpty());
        if (email.id() == removedId) {
            uuids << email.uuid();
        } else {
            QVERIFY(email.uuid().isEmpty());
        }
    }
    uuids.sort();
    QCOMPARE(uuids, (QStringList { "s1", "s2" }));
    QVERIFY(store.db.removedEmails(kOtherAccount, &ok).isEmpty());
    // Listing a message for removal does not delete it, and reading by id still finds it.
    QVERIFY(store.db.email(removedId).isValid());
}

void TestEmailStore::deletionCascades()
{
    Store store;
    const int id = store.add(message(Outbox, QStringLiteral("with rows")));
    const int other = store.add(message(Outbox, QStringLiteral("stays")));
    Address to(id, QStringLiteral("to@example.org"), QString(), Address::To);
    QVERIFY(store.db.addAddress(&to));
    Attachment file(id, QStringLiteral("a/b/ab12cd"), QStringLiteral("f.txt"), Attachment::Regular, true);
    QVERIFY(store.db.addAttachment(&file));
    // Both messages get a key, so the count of 1 after the removal shows that the cascade took the
    // right row and stopped there.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO public_key(email_id, key_pem) VALUES (%1, 'pem'), (%2, 'pem')")
                           .arg(id)
                           .arg(other)));
    QVERIFY(store.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES (1, %1, 'srv')").arg(id)));

    QVERIFY(store.db.removeEmails({ store.db.email(id) }));
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM address")).toInt(), 0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM attachment")).toInt(), 0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM public_key")).toInt(), 1);
    // The uuid row outlives its message and merely loses the link, so the server id remains known
    // to the account.
    QCOMPARE(store.scalar(QStringLiteral("SELECT email_id IS NULL FROM uuid WHERE uuid = 'srv'")).toInt(), 1);
    bool ok = false;
    QCOMPARE(store.db.address(to.id(), &ok).id(), 0);
    QVERIFY(ok);
    QCOMPARE(store.db.attachment(file.id(), &ok).id(), 0);
    QVERIFY(store.db.email(other).isValid());
}

void TestEmailStore::removeByServerIdsIsBound()
{
    Store store;
    const int quoted = store.add(message(Inbox, QStringLiteral("quoted")));
    const int plain = store.add(message(Inbox, QStringLiteral("plain")));
    const int foreign = store.add(message(Inbox, QStringLiteral("foreign"), 0, kOtherAccount));
    // The doubled quote is SQL for the single one in a'b. The id c exists in both accounts, so
    // removing it in one has to leave the other account's message in place.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid) VALUES "
                                      "(1, %1, 'a''b'), (1, %2, 'c'), (2, %3, 'c')")
                           .arg(quoted)
                           .arg(plain)
                           .arg(foreign)));
    // A crafted id can neither break the statement nor widen it.
    QVERIFY(store.db.removeEmailsByUuids(kAccount, { QStringLiteral("x') OR 1=1 --"), QStringLiteral("%") }));
    // Ids that match nothing still count as success, and the percent sign is compared as a plain
    // character.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email")).toInt(), 3);
    QVERIFY(store.db.removeEmailsByUuids(kAccount, { QStringLiteral("a'b"), QStringLiteral("c") }));
    QVERIFY(!store.db.email(quoted).isValid());
    QVERIFY(!store.db.email(plain).isValid());
    QVERIFY(store.db.email(foreign).isValid());

    // More ids than one statement may bind.
    QStringList many;
    for (int i = 0; i < 1200; ++i) {
        many << QStringLiteral("id-%1").arg(i);
    }
    // The only id with a row comes last, as number 1201. A removal that stopped before the end of
    // the list would miss it.
    many << QStringLiteral("c");
    QVERIFY(store.db.removeEmailsByUuids(kOtherAccount, many));
    QVERIFY(!store.db.email(foreign).isValid());
}

void TestEmailStore::removeDecryptFailedKeepsPlaceholdersWithFile()
{
    Store store;
    const int kept = store.add(message(Inbox, QStringLiteral("kept")));
    const int blank = store.add(message(Inbox, QStringLiteral("blank")));
    const int none = store.add(message(Inbox, QStringLiteral("none")));
    const int decrypted = store.add(message(Inbox, QStringLiteral("decrypted")));
    // Four cases: failed with a file, failed with only blanks as the file name, failed with NULL,
    // and not failed at all. Only the second and third may go, so a blank name counts as no file.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid, decrypt_failed, mime_file) VALUES "
                                      "(1, %1, 'u1', 1, 'file.eml'), (1, %2, 'u2', 1, '   '), (1, %3, 'u3', 1, NULL), "
                                      "(1, %4, 'u4', 0, NULL)")
                           .arg(kept)
                           .arg(blank)
                           .arg(none)
                           .arg(decrypted)));
    QVERIFY(store.db.removeDecryptFailedNotReferencedEmails(kAccount));
    bool ok = false;
    QCOMPARE(ids(store.db.emailsList(kAccount, &ok)), (QSet<int> { kept, decrypted }));
}

void TestEmailStore::removeByAccount()
{
    Store store;
    // An account without messages is a success, not a failure.
    QVERIFY(store.db.removeEmailByProfileId(kAccount));
    const QList<int> all = addFolderSet(store);
    QVERIFY(!all.isEmpty());
    QVERIFY(store.db.removeEmailByProfileId(kAccount));
    // The completely removed one too: none is left for the account row, whose cascade would take
    // them all in one transaction.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 1")).toInt(), 0);
    // The fixture's set includes one message of the other account, which must survive.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 2")).toInt(), 1);
}

void TestEmailStore::emptyListsChangeNothing()
{
    Store store;
    addFolderSet(store);
    // Joins account, type and deleted flag of every message into one text, so an undeleted message
    // of account 1 with type 0 adds 100. A stray edit changes digits and a stray deletion shortens
    // the text.
    const QVariant before = store.scalar(QStringLiteral("SELECT group_concat(profile_id || type || is_deleted) "
                                                        "FROM email"));
    // The values passed differ from the stored ones, so an edit that took an empty list to mean
    // every message would show.
    QVERIFY(store.db.editEmails({}, kOtherAccount, 0, Drafts, true, true));
    QVERIFY(store.db.removeEmails({}));
    QVERIFY(store.db.removeEmailsByUuids(kAccount, {}));
    QCOMPARE(store.scalar(QStringLiteral("SELECT group_concat(profile_id || type || is_deleted) FROM email")), before);
}

// Supplies main(). The generated moc code is included after it because the Q_OBJECT class lives in
// this source file and its definition has to come first.
QTEST_MAIN(TestEmailStore)
#include "tst_emailstore.moc"
