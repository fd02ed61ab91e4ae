/*
 * Checks DbManager's message counts in three ways: against the rows its lists return over all
 * pages, against fresh SQL counts over the email table, and by comparing the email_count table
 * with the same grouping read from the messages. Tests fill a Store and then call DbManager
 * directly or through the helpers here; countsAndRecounts writes each pair as a text line, which
 * allEqual parses again. Some tests open a second TestDbManager beside the Store, and both work on
 * the same database. Further tests cover send locks and message keys.
 */
#include "emailfixture.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace EmailFixture;

// Lets QTest::addColumn and QFETCH carry a View. It has to stand at global scope with the full
// name, before the first use of View as test data.
Q_DECLARE_METATYPE(EmailFixture::View)

namespace {

// Maps a view to its ungrouped count and hands ok through untouched. The standard folders pass an
// EmailType, while the custom folder passes its id with a final false, which marks the number as a
// folder id rather than a type.
int count(DbManager& db, View view, bool* ok)
{
    switch (view) {
    case View::Inbox:
        return db.emailsCount(kAccount, Inbox, ok);
    case View::Outbox:
        return db.emailsCount(kAccount, Outbox, ok);
    case View::Sent:
        return db.emailsCount(kAccount, Sent, ok);
    case View::Drafts:
        return db.emailsCount(kAccount, Drafts, ok);
    case View::Custom:
        return db.emailsCount(kAccount, kFolder, ok, false);
    case View::Trash:
        return db.deletedEmailsCount(kAccount, ok);
    case View::Spam:
        return db.spamEmailsCount(kAccount, ok);
    case View::Favorite:
        return db.favoriteEmailsCount(kAccount, ok);
    case View::Important:
        return db.importantEmailsCount(kAccount, ok);
    }
    // Reached just for a View without a case. No row set has size -1, so a test over a newly added
    // view fails here instead of passing by chance.
    return -1;
}

// Every row of a grouped view over all its pages.
QSet<int> allGroupedPages(DbManager& db, View view)
{
    QSet<int> result;
    // Pages are numbered from 1, and the loop ends at the first empty page, so it relies on a page
    // past the end coming back empty.
    for (int p = 1;; ++p) {
        QList<Email> rows;
        if (view == View::Inbox) {
            rows = db.emailsListGrouped(kAccount, Inbox, 0, Qt::AscendingOrder, p);
        } else if (view == View::Trash) {
            rows = db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, p);
        } else {
            // Any view other than Inbox and Trash lands here, so a new grouped view needs its own
            // branch or it is silently read as Spam.
            rows = db.spamEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, p);
        }
        if (rows.isEmpty()) {
            return result;
        }
        // Ids go into a set, so a row returned on two pages counts once and cannot make up for a
        // row missing elsewhere.
        result += ids(rows);
    }
}

// The folder set, sixty more Inbox messages (two pages) and a three-message Inbox thread.
void fill(Store& store)
{
    addFolderSet(store);
    // One transaction around the sixty inserts saves SQLite a commit for each message.
    store.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 60; ++i) {
        store.add(message(Inbox, QStringLiteral("bulk %1").arg(i), 100 + i));
    }
    store.exec(QStringLiteral("COMMIT"));
    // The References lists tie these together: the second message names the first, the third names
    // both. Grouped views should show them as one row, ungrouped ones as three.
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 200));
    store.add(threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 201));
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), { QStringLiteral("<1@x>"), QStringLiteral("<2@x>") }, 202));
    // Spam and in Trash at once. With the one such message of the folder set it makes the 2 rows
    // that the Spam tests expect to be listed but not counted.
    Email deletedSpam = threaded(Inbox, QStringLiteral("<s@x>"), {}, 203);
    deletedSpam.setSpam(true);
    deletedSpam.setDeleted(true);
    store.add(deletedSpam);
}

// Every count of the account, each beside the same count taken by reading the messages (the
// grouped ones with the id list written in, as the views' statements were first written).
QStringList countsAndRecounts(DbTest::TestDbManager& db)
{
    const QString inbox = db.groupedEmailIdsStringByType(kAccount, Inbox);
    const QString sent = db.groupedEmailIdsStringByType(kAccount, Sent);
    // Trash, Spam and custom folders hold messages of several types, so their grouped recounts use
    // the id list of the whole account, not that of one type. All three lists are read before the
    // counts, so nothing may change the messages in between.
    const QString all = db.groupedEmailIdsString(kAccount);
    // Runs the condition directly after WHERE, so it must carry the account test itself through
    // :profile_id, which is bound here. The caller's map is copied first, so the shared bind maps
    // below stay as they are.
    auto recount = [&](const QString& condition, const QVariantMap& binds) {
        QVariantMap withAccount = binds;
        withAccount.insert(QStringLiteral(":profile_id"), kAccount);
        return DbTest::scalar(db.db(), QStringLiteral("SELECT count(id) FROM email WHERE ") + condition, withAccount)
            .toInt();
    };
    // Writes the id list into a statement that has %1 where its id condition goes: with ids "3,7",
    // %1 becomes "id IN (3,7)". The statement is copied first because replace changes a string in
    // place.
    auto listed = [&](const QString& statement, const QVariantMap& binds, const QString& ids) {
        QVariantMap withAccount = binds;
        withAccount.insert(QStringLiteral(":profile_id"), kAccount);
        return DbTest::scalar(db.db(),
            QString(statement).replace(QStringLiteral("%1"), QStringLiteral("id IN (%1)").arg(ids)), withAccount)
            .toInt();
    };
    const QVariantMap inboxType { { QStringLiteral(":type"), int(Inbox) } };
    const QVariantMap sentType { { QStringLiteral(":type"), int(Sent) } };
    const QVariantMap folder { { QStringLiteral(":custom_folder_id"), kFolder } };
    const QString unread = QStringLiteral(" AND is_read = 0");
    QStringList lines;
    // Gives lines such as "Inbox: 3 / 3", the kept count first and the recount second. allEqual
    // splits at the first colon and at each slash, so a name must contain neither.
    auto add = [&lines](const char* name, int kept, int read) {
        lines << QStringLiteral("%1: %2 / %3").arg(QLatin1String(name)).arg(kept).arg(read);
    };
    add("Inbox", db.emailsCount(kAccount, Inbox), recount(EmailFilter::kStandard, inboxType));
    add("Sent", db.emailsCount(kAccount, Sent), recount(EmailFilter::kStandard, sentType));
    add("Outbox", db.emailsCount(kAccount, Outbox),
        recount(EmailFilter::kStandard, { { QStringLiteral(":type"), int(Outbox) } }));
    add("folder", db.emailsCount(kAccount, kFolder, nullptr, false), recount(EmailFilter::kCustom, folder));
    add("Trash", db.deletedEmailsCount(kAccount), recount(EmailFilter::kTrash, {}));
    // Uses the condition of the count, not of the list, since the list also shows spam that is in
    // Trash.
    add("Spam", db.spamEmailsCount(kAccount), recount(EmailFilter::kSpamCount, {}));
    add("Favorite", db.favoriteEmailsCount(kAccount), recount(EmailFilter::kFavorite, {}));
    add("Important", db.importantEmailsCount(kAccount), recount(EmailFilter::kImportant, {}));
    // The unread test is appended as text. That holds while the filter is a plain chain of ANDs;
    // with an OR at its top level, the addition would bind to the last part alone.
    add("unread Inbox", db.unreadEmailsCount(kAccount, Inbox), recount(EmailFilter::kStandard + unread, inboxType));
    add("unread folder", db.unreadEmailsCount(kAccount, kFolder), recount(EmailFilter::kCustom + unread, folder));
    // The condition is spelled out because the unread Trash count leaves out spam, unlike the full
    // Trash count, so kTrash with the unread test added would give a higher number.
    add("unread Trash", db.unreadDeletedEmailsCount(kAccount),
        recount(QStringLiteral("profile_id = :profile_id AND is_deleted = 1 AND is_completely_removed = 0 AND "
                               "is_spam = 0 AND is_read = 0"),
            {}));
    add("grouped Inbox", db.emailsCountGrouped(kAccount, Inbox),
        listed(Email::m_selectCountByProfileAndTypeGroupedQuery, inboxType, inbox));
    add("grouped Sent", db.emailsCountGrouped(kAccount, Sent),
        listed(Email::m_selectCountByProfileAndTypeGroupedQuery, sentType, sent));
    add("grouped Trash", db.deletedEmailsCountGrouped(kAccount),
        listed(Email::m_selectCountDeletedByProfileGroupedQuery, {}, all));
    add("grouped Spam", db.spamEmailsCountGrouped(kAccount),
        listed(Email::m_selectCountSpamByProfileGroupedQuery, {}, all));
    add("grouped unread Inbox", db.unreadEmailsCountGrouped(kAccount, Inbox),
        listed(Email::m_selectCountUnreadGroupedQuery, inboxType, inbox));
    // A custom folder takes messages of any type, hence the account-wide list together with the
    // folder bind.
    add("grouped unread folder", db.unreadEmailsCountGrouped(kAccount, kFolder),
        listed(Email::m_selectCountUnreadByFolderGroupedQuery, folder, all));
    return lines;
}

// Compares the two numbers of each line as trimmed text. An empty list passes, so the result means
// something only for lines that countsAndRecounts built.
bool allEqual(const QStringList& lines)
{
    for (const QString& line : lines) {
        // From "Inbox: 3 / 3", section keeps " 3 / 3", and the split gives " 3 " and " 3", equal
        // once trimmed. A line without exactly two sides counts as unequal.
        const QStringList sides = line.section(QLatin1Char(':'), 1).split(QLatin1Char('/'));
        if (sides.size() != 2 || sides.at(0).trimmed() != sides.at(1).trimmed()) {
            return false;
        }
    }
    return true;
}

// The kept counts beside the same table read from the messages.
const QString kBucket = QStringLiteral("profile_id || ',' || type || ',' || ifnull(custom_folder_id, '-') || ',' || "
                                       "is_deleted || is_spam || is_completely_removed || is_read || is_marked || "
                                       "',' || ifnull(importance, '-') || ',' || ");

QStringList keptRows(DbTest::TestDbManager& db)
{
    // A bucket whose messages have all left may stay in the table with n = 0, while a GROUP BY
    // yields no row for it, so zeros are left out. Three read messages with no folder could give
    // "1,0,-,00010,0,0=3": account, type, folder, five flags, importance, missing Message-ID,
    // count. Without ifnull a NULL folder or importance would turn the whole text into NULL.
    return DbTest::rows(db.db(),
        QStringLiteral("SELECT %1no_message_id || '=' || n AS v FROM email_count WHERE n <> 0 ORDER BY v")
            .arg(kBucket));
}

QStringList readRows(DbTest::TestDbManager& db)
{
    // The GROUP BY must name the same columns as kBucket plus the Message-ID test; a column
    // missing from one side would merge or split buckets. Both queries sort by the finished text,
    // so the two lists can be compared item by item.
    return DbTest::rows(db.db(),
        QStringLiteral("SELECT %1(hdr_message_id IS NULL) || '=' || count(*) AS v FROM email GROUP BY profile_id, "
                       "type, custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read, is_marked, "
                       "importance, hdr_message_id IS NULL ORDER BY v")
            .arg(kBucket));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own Store, so none depends on what another left
// behind.
class TestEmailCounts : public QObject
{
    Q_OBJECT

private slots:
    void countEqualsRowsOverAllPages_data();
    void countEqualsRowsOverAllPages();
    void groupedCountEqualsGroupedRows_data();
    void groupedCountEqualsGroupedRows();
    void threadCountsOnce();
    void groupedCustomFolderHasNoCount();
    void emptyAccount();
    void unreadCounts();
    void unreadGroupedCounts();
    void unlockClearsOutgoingOnly();
    void staleLockClearedAtStart();
    void messageKeys();
    void keptCountsFollowEveryChange();
    void keptCountsTakenOnOpen();
};

void TestEmailCounts::countEqualsRowsOverAllPages_data()
{
    QTest::addColumn<View>("view");
    // The number of rows the list shows but the count leaves out on purpose; the test subtracts it
    // from the listed rows.
    QTest::addColumn<int>("rowsNotCounted");
    QTest::newRow("Inbox, two pages") << View::Inbox << 0;
    QTest::newRow("Outbox") << View::Outbox << 0;
    QTest::newRow("Sent") << View::Sent << 0;
    QTest::newRow("Drafts") << View::Drafts << 0;
    QTest::newRow("custom folder") << View::Custom << 0;
    QTest::newRow("Trash") << View::Trash << 0;
    // The one documented difference: the Spam list shows spam that is also in
    // Trash, the Spam count leaves it out (the Trash count has it).
    QTest::newRow("Spam: deleted spam listed, not counted") << View::Spam << 2;
    QTest::newRow("Favorite") << View::Favorite << 0;
    QTest::newRow("Important") << View::Important << 0;
}

void TestEmailCounts::countEqualsRowsOverAllPages()
{
    QFETCH(View, view);
    QFETCH(int, rowsNotCounted);
    Store store;
    fill(store);
    bool listOk = false;
    // List and count report success separately. Without both checks, a list and a count that each
    // failed with nothing would agree at 0 and pass.
    const QSet<int> rows = allPages(store.db, view, &listOk);
    QVERIFY(listOk);
    bool ok = false;
    QCOMPARE(count(store.db, view, &ok), rows.size() - rowsNotCounted);
    QVERIFY(ok);
    // Guards the test itself: with 50 rows or fewer the Inbox might fit on one page, and reading
    // over several pages would go untested.
    if (view == View::Inbox) {
        QVERIFY(rows.size() > 50);
    }
}

void TestEmailCounts::groupedCountEqualsGroupedRows_data()
{
    // Just the three views that allGroupedPages can read are listed here.
    QTest::addColumn<View>("view");
    QTest::addColumn<int>("rowsNotCounted");
    QTest::newRow("Inbox") << View::Inbox << 0;
    QTest::newRow("Trash") << View::Trash << 0;
    QTest::newRow("Spam: deleted spam listed, not counted") << View::Spam << 2;
}

void TestEmailCounts::groupedCountEqualsGroupedRows()
{
    QFETCH(View, view);
    QFETCH(int, rowsNotCounted);
    Store store;
    fill(store);
    bool ok = false;
    int counted = 0;
    if (view == View::Inbox) {
        counted = store.db.emailsCountGrouped(kAccount, Inbox, &ok);
    } else if (view == View::Trash) {
        counted = store.db.deletedEmailsCountGrouped(kAccount, &ok);
    } else {
        counted = store.db.spamEmailsCountGrouped(kAccount, &ok);
    }
    QVERIFY(ok);
    QCOMPARE(counted, allGroupedPages(store.db, view).size() - rowsNotCounted);
}

// Three linked messages form one conversation: the grouped count gives 1 and the plain count 3 for
// the same rows.
void TestEmailCounts::threadCountsOnce()
{
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    store.add(threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2));
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), { QStringLiteral("<1@x>"), QStringLiteral("<2@x>") }, 3));
    bool ok = false;
    QCOMPARE(store.db.emailsCountGrouped(kAccount, Inbox, &ok), 1);
    QVERIFY(ok);
    QCOMPARE(store.db.emailsCount(kAccount, Inbox, &ok), 3);
}

void TestEmailCounts::groupedCustomFolderHasNoCount()
{
    Store store;
    addFolderSet(store);
    DbTest::ErrorLog log;
    // Starts as true so that the check below proves the call cleared it. The returned 0 looks like
    // an empty folder, so ok is what tells the refusal apart.
    bool ok = true;
    QCOMPARE(store.db.emailsCountGrouped(kAccount, kFolder, &ok, false), 0);
    QVERIFY(!ok);
    QCOMPARE(log.lines().size(), 1);
    // The log line carries the full signature, so a change to the parameters of emailsCountGrouped
    // has to be repeated in this text.
    QVERIFY(log.lines().first().contains(QStringLiteral("int DbManager::emailsCountGrouped(int, int, bool *, bool)")));
}

void TestEmailCounts::emptyAccount()
{
    Store store;
    // One closure for each count, all with the same shape, so a single loop can check them. They
    // hold the local store by reference and must not outlive it.
    const QList<std::function<int(bool*)>> counts {
        [&](bool* ok) { return store.db.emailsCount(kAccount, Inbox, ok); },
        [&](bool* ok) { return store.db.emailsCount(kAccount, kFolder, ok, false); },
        [&](bool* ok) { return store.db.emailsCountGrouped(kAccount, Inbox, ok); },
        [&](bool* ok) { return store.db.deletedEmailsCount(kAccount, ok); },
        [&](bool* ok) { return store.db.deletedEmailsCountGrouped(kAccount, ok); },
        [&](bool* ok) { return store.db.spamEmailsCount(kAccount, ok); },
        [&](bool* ok) { return store.db.spamEmailsCountGrouped(kAccount, ok); },
        [&](bool* ok) { return store.db.favoriteEmailsCount(kAccount, ok); },
        [&](bool* ok) { return store.db.importantEmailsCount(kAccount, ok); },
        [&](bool* ok) { return store.db.unreadEmailsCount(kAccount, Inbox, ok); },
        [&](bool* ok) { return store.db.unreadEmailsCountGrouped(kAccount, Inbox, ok); },
        [&](bool* ok) { return store.db.unreadEmailsCount(kAccount, kFolder, ok); },
        [&](bool* ok) { return store.db.unreadEmailsCountGrouped(kAccount, kFolder, ok); },
        [&](bool* ok) { return store.db.unreadDeletedEmailsCount(kAccount, ok); },
        [&](bool* ok) { return store.db.unreadSpamEmailsCount(kAccount, ok); },
    };
    // Zero messages is a success, not an error: ok starts false for each call and must come back
    // true along with the 0.
    for (const auto& countOf : counts) {
        bool ok = false;
        QCOMPARE(countOf(&ok), 0);
        QVERIFY(ok);
    }
}

void TestEmailCounts::unreadCounts()
{
    Store store;
    addFolderSet(store); // unread: all but the second; 15 completely removed
    bool ok = false;
    // Inbox: 1, 11, 13 (2 is read; 6 and 14 are in the folder; 8 in Trash, 9 in Spam).
    QCOMPARE(store.db.unreadEmailsCount(kAccount, Inbox, &ok), 3);
    QVERIFY(ok);
    // The four are 6, 7, 12 and 14: a custom folder counts its messages whatever their type.
    QCOMPARE(store.db.unreadEmailsCount(kAccount, kFolder, &ok), 4);
    QCOMPARE(store.db.unreadEmailsCount(kAccount, kOtherFolder, &ok), 0);
    // Trash without spam, Spam without Trash.
    QCOMPARE(store.db.unreadDeletedEmailsCount(kAccount, &ok), 1);
    QCOMPARE(store.db.unreadSpamEmailsCount(kAccount, &ok), 1);
    // Message 10 is both spam and in Trash, so neither count above had it: Trash counted 8 and
    // Spam counted 9. Marking those two read brings both counts to 0 although 10 is still unread.
    QVERIFY(store.db.setEmailsReadState({ 8, 9 }, true));
    QCOMPARE(store.db.unreadDeletedEmailsCount(kAccount, &ok), 0);
    QCOMPARE(store.db.unreadSpamEmailsCount(kAccount, &ok), 0);
}

void TestEmailCounts::unreadGroupedCounts()
{
    Store store;
    Email older = threaded(Inbox, QStringLiteral("<1@x>"), {}, 1);
    store.add(older);
    Email newest = threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2);
    // The newest message stands for its thread in the grouped view. Being read, it hides the
    // unread older one from the grouped count, while the plain count still sees it.
    newest.setRead(true);
    store.add(newest);
    store.add(message(Inbox, QStringLiteral("no id, unread"), 3));
    Email inFolder = threaded(Inbox, QStringLiteral("<f@x>"), {}, 4);
    inFolder.setCustomFolderId(kFolder);
    store.add(inFolder);
    bool ok = false;
    // The two are the older thread message and the one without a Message-ID; the message filed in
    // the custom folder is not part of the Inbox.
    QCOMPARE(store.db.unreadEmailsCount(kAccount, Inbox, &ok), 2);
    // The thread's shown row is read: only the row without Message-ID counts.
    QCOMPARE(store.db.unreadEmailsCountGrouped(kAccount, Inbox, &ok), 1);
    QVERIFY(ok);
    QCOMPARE(store.db.unreadEmailsCountGrouped(kAccount, kFolder, &ok), 1);
}

void TestEmailCounts::unlockClearsOutgoingOnly()
{
    Store store;
    // Stores a locked message and returns its id, so each case below differs only in type and
    // account.
    auto locked = [&store](EmailType type, int profileId) {
        Email email = message(type, QStringLiteral("locked"), 0, profileId);
        email.setLocked(true);
        return store.add(email);
    };
    const int outbox = locked(Outbox, kAccount);
    const int draft = locked(Drafts, kAccount);
    const int sent = locked(Sent, kAccount);
    const int otherOutbox = locked(Outbox, kOtherAccount);
    // Given an account, the call frees that account's Outbox alone. Drafts, Sent and the other
    // account's Outbox must keep their locks.
    QVERIFY(store.db.unlockMessages(kAccount));
    QVERIFY(!store.db.email(outbox).isLocked());
    QVERIFY(store.db.email(draft).isLocked());
    QVERIFY(store.db.email(sent).isLocked());
    QVERIFY(store.db.email(otherOutbox).isLocked());
}

void TestEmailCounts::staleLockClearedAtStart()
{
    Store store;
    int outbox = 0;
    int otherOutbox = 0;
    int draft = 0;
    {
        // A previous run took these for sending and ended before unlocking them.
        DbTest::TestDbManager previousRun;
        for (int profileId : { kAccount, kOtherAccount }) {
            Email email = message(Outbox, QStringLiteral("being sent"), 0, profileId);
            email.setLocked(true);
            // addEmail writes the new id into the message, which is read back from it below. The
            // inner block closes this connection before the next one opens, as a program that
            // ended would.
            QVERIFY(previousRun.addEmail(&email));
            (profileId == kAccount ? outbox : otherOutbox) = email.id();
        }
        Email lockedDraft = message(Drafts, QStringLiteral("draft"));
        lockedDraft.setLocked(true);
        QVERIFY(previousRun.addEmail(&lockedDraft));
        draft = lockedDraft.id();
    }
    DbTest::TestDbManager start;
    // Without an account the call covers the Outbox of every account, yet still leaves the locked
    // draft alone.
    QVERIFY(start.unlockMessages());
    QVERIFY(!start.email(outbox).isLocked());
    QVERIFY(!start.email(otherOutbox).isLocked());
    QVERIFY(start.email(draft).isLocked());
}

void TestEmailCounts::messageKeys()
{
    Store store;
    const int id = store.add(message(Outbox, QStringLiteral("encrypted")));
    const QByteArray key
        = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff").toHex();
    // The key is kept as hex text, two characters a byte: 32 bytes give 64.
    QCOMPARE(key.size(), 64);
    QVERIFY(store.db.emailKey(id).isEmpty());
    QVERIFY(store.db.setEmailKey(id, key));
    QCOMPARE(store.db.emailKey(id), key);
    QCOMPARE(store.db.email(id).key(), key);
    // Qt's SQLite driver stores a bound QByteArray as a blob, and SQLite does not treat a blob as
    // equal to the same text. Reading the key back would not show the difference, so the stored
    // type is checked as well.
    QCOMPARE(store.scalar(QStringLiteral("SELECT typeof(key) FROM email WHERE id = %1").arg(id)).toString(),
        QStringLiteral("text"));
    // Clearing a key has to leave NULL in the column, so that an IS NULL test finds the messages
    // without one.
    QVERIFY(store.db.setEmailKey(id, QByteArray()));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(id)).toBool());
    QVERIFY(store.db.emailKey(id).isEmpty());
    QVERIFY(store.db.setEmailKey(id, QByteArray("")));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(id)).toBool());
    // An id that does not exist gives an empty key, just like a message that has none.
    QVERIFY(store.db.emailKey(id + 100).isEmpty());
}

void TestEmailCounts::keptCountsFollowEveryChange()
{
    // A random run of what the program does to messages: every count stays the recount.
    Store store;
    DbTest::TestDbManager& db = store.db;
    // The fixed seed repeats the same run, so a step number in a failure can be reached again.
    // Adding, removing or reordering a draw changes everything that follows it.
    QRandomGenerator random(53);
    QList<int> ids;
    QStringList messageIds;
    // Picks from 1 to `most` ids: bounded(5) gives 0 to 4, plus one. The same id may come up
    // twice, so the calls also meet duplicates. The result is empty only when no message is left.
    auto pickIds = [&](int most) {
        QList<int> picked;
        for (int n = 1 + random.bounded(most); n > 0 && !ids.isEmpty(); --n) {
            picked << ids.at(random.bounded(ids.size()));
        }
        return picked;
    };
    for (int step = 0; step < 400; ++step) {
        // Below twenty messages each step adds one, so the other operations find something to pick
        // and pickIds(1).value(0) is a real id, not the default 0.
        const int operation = ids.size() < 20 ? 0 : random.bounded(11);
        switch (operation) {
        case 0: {
            static const EmailType types[] = { Inbox, Outbox, Sent, Drafts };
            Email email = message(types[random.bounded(4)], QStringLiteral("m%1").arg(step), random.bounded(5000),
                random.bounded(6) == 0 ? kOtherAccount : kAccount);
            // About a quarter of the messages get no Message-ID and so fall into buckets of their
            // own. Half of the rest refer to an earlier id, which may belong to the other account
            // or to a message since removed.
            if (random.bounded(4) != 0) {
                const QString messageId = QStringLiteral("<m%1@x>").arg(step);
                QStringList references;
                if (!messageIds.isEmpty() && random.bounded(2) == 0) {
                    references << messageIds.at(random.bounded(messageIds.size()));
                }
                email.setMessageId(messageId);
                email.setReferences(references);
                messageIds << messageId;
            }
            email.setRead(random.bounded(2) == 0);
            email.setMarked(random.bounded(5) == 0);
            email.setImportance(static_cast<MessageImportance>(random.bounded(3)));
            email.setCustomFolderId(random.bounded(5) == 0 ? kFolder : 0);
            QVERIFY(db.addEmail(&email));
            ids << email.id();
            break;
        }
        case 1:
            QVERIFY(db.setEmailsReadState(pickIds(5), random.bounded(2) == 0));
            break;
        case 2:
            QVERIFY(db.setEmailsFavoriteState(pickIds(3), random.bounded(2) == 0));
            break;
        case 3:
            QVERIFY(db.setEmailsSpamState(pickIds(3), random.bounded(2) == 0));
            break;
        case 4:
            QVERIFY(db.setEmailsDeletedState(pickIds(3), random.bounded(2) == 0));
            break;
        case 5:
            QVERIFY(db.editEmails(
                pickIds(3), kAccount, random.bounded(2) ? kFolder : 0, random.bounded(2) ? Inbox : Sent, false, false));
            break;
        case 6: {
            const int id = pickIds(1).value(0);
            QVERIFY(db.removeEmailById(id));
            // The row is gone, so its id must leave the list or later steps would pick a message
            // that no longer exists.
            ids.removeAll(id);
            break;
        }
        case 7:
            // The id stays in the list here, so later steps may change this message again.
            QVERIFY(db.setCompletelyRemoveEmail(pickIds(1).value(0)));
            break;
        case 8: {
            Email email = db.email(pickIds(1).value(0));
            email.setImportance(static_cast<MessageImportance>(random.bounded(3)));
            // Flipping the read state makes sure that this whole-message write moves the message
            // to another bucket, even when the drawn importance is the one it had.
            email.setRead(!email.isRead());
            QVERIFY(db.editEmail(email));
            break;
        }
        case 9: {
            // Changes taken back leave the counts as they were, the kept conversation table too.
            QVERIFY(db.db().transaction());
            QVERIFY(db.setEmailsReadState(pickIds(5), random.bounded(2) == 0));
            QVERIFY(db.setEmailsDeletedStateOfFolderStandart(kAccount, Inbox, true));
            // The result is not needed. Asking makes the grouped count work on the uncommitted
            // changes, so the rollback has to undo whatever that updated too.
            db.emailsCountGrouped(kAccount, Inbox);
            QVERIFY(db.db().rollback());
            break;
        }
        // Stands for 10, the last value bounded(11) can give.
        default:
            QVERIFY(db.setEmailsReadStateOfFolderStandartGrouped(kAccount, Inbox, random.bounded(2) == 0));
            break;
        }
        // Checks after steps 9, 19 and so on up to 399, so the last step is covered. A recount
        // after each step would cost far more time.
        if (step % 10 == 9) {
            const QStringList lines = countsAndRecounts(db);
            QVERIFY2(allEqual(lines), qPrintable(QStringLiteral("step %1\n").arg(step) + lines.join('\n')));
        }
    }
    // Compares all buckets, including the other account and flag combinations that the counts
    // above do not read.
    QCOMPARE(keptRows(db), readRows(db));
    // Another connection's changes are seen too.
    {
        DbTest::TestDbManager other;
        QVERIFY(other.setEmailsReadState(ids.mid(0, 30), false));
        Email email = threaded(Inbox, QStringLiteral("<other@x>"), {}, 9000);
        QVERIFY(other.addEmail(&email));
    }
    // Asked through the first connection, so a count it had held in memory from before the other
    // one wrote would show up as a difference.
    const QStringList lines = countsAndRecounts(db);
    QVERIFY2(allEqual(lines), qPrintable(lines.join('\n')));
}

void TestEmailCounts::keptCountsTakenOnOpen()
{
    // A file from before the kept counts, or one whose count table or triggers are gone, has
    // the counts taken from its messages when it is opened.
    Store store;
    addFolderSet(store);
    // Without this trigger the next UPDATE no longer reaches email_count. That update turns each 0
    // into 1 and each 1 into 0, which leaves the kept counts out of date.
    QVERIFY(store.exec(QStringLiteral("DROP TRIGGER email_count_update")));
    QVERIFY(store.exec(QStringLiteral("UPDATE email SET is_read = 1 - is_read")));
    // Proves that the table really is wrong before reopening; otherwise the test would pass even
    // if initDb took no counts.
    QVERIFY(keptRows(store.db) != readRows(store.db));
    DbTest::TestDbManager reopened;
    QVERIFY(reopened.initDb());
    QCOMPARE(keptRows(reopened), readRows(reopened));
    // The second case: the table itself is missing, so initDb has to create it as well as fill it.
    QVERIFY(store.exec(QStringLiteral("DROP TABLE email_count")));
    DbTest::TestDbManager again;
    QVERIFY(again.initDb());
    QCOMPARE(keptRows(again), readRows(again));
    // Also goes through the count methods, so the rebuilt table is checked as DbManager reads it
    // and not just row by row.
    QVERIFY(allEqual(countsAndRecounts(again)));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestEmailCounts)
#include "tst_emailcounts.moc"
