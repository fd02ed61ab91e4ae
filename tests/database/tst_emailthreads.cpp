/*
 * Checks how messages are grouped into conversations by Message-ID and References, and how the
 * conversation_ tables keep those grouped lists up to date. Small threads with known results come
 * first, then a long random run and two cases in which the update of the lists cannot go through.
 * Changed messages wait in conversation_pending until the lists follow them, either with the
 * change itself or at the next grouped read. The random run rests on keptAsBuilt, which compares
 * the kept state with a complete rebuild, so it needs no expected values of its own.
 */
#include "emailfixture.h"

#include "share/tools/stringtool.h"

#include <QRandomGenerator>
#include <QSqlDriver>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

using namespace EmailFixture;

namespace {

// Reaches the lists built afresh from every message.
class Probe : public DbTest::TestDbManager
{
public:
    using DbManager::readGroupedIdList;
    using DbManager::rebuildConversations;
};

// The value -1 stands for the list of the whole account, which has no folder type and is read
// through a function of its own.
const QList<int> kListTypes { -1, int(Inbox), int(Outbox), int(Sent), int(Drafts) };

// Every table the kept lists are made of, row by row (a count that fell to 0 is no row).
QStringList keptTables(Probe& db)
{
    // Each row starts with the name of its table, so rows of different tables can share one list
    // and a difference names its source. The ordering makes two dumps comparable line by line, and
    // hex() turns the position into text that compares exactly.
    QStringList rows;
    for (const char* select : {
             "SELECT 'pending', email_id FROM conversation_pending",
             "SELECT 'message', email_id, profile_id, key, type, hex(position), lists FROM conversation_message "
             "ORDER BY email_id",
             "SELECT 'reference', email_id, key FROM conversation_reference ORDER BY 2, 3",
             "SELECT 'claim', profile_id, list_type, key, hex(position), claimant FROM conversation_claim "
             "ORDER BY 2, 3, 4, 5",
             "SELECT 'reset', profile_id, list_type, key, hex(position) FROM conversation_reset ORDER BY 2, 3, 4, 5",
             "SELECT 'owner', profile_id, list_type, key, owner FROM conversation_owner ORDER BY 2, 3, 4",
             "SELECT 'list', * FROM conversation_list ORDER BY id, list_type",
             "SELECT 'count', * FROM conversation_count WHERE n <> 0 ORDER BY 2, 3, 4, 5, 6, 7, 8",
         }) {
        rows += DbTest::rows(db.db(), QString::fromLatin1(select), QStringLiteral("NULL"));
    }
    return rows;
}

// The kept tables equal those of a fresh build, and every list (and its count) the one built
// from every message; the fresh build is taken back.
QString keptAsBuilt(Probe& db)
{
    // Returns an empty text if all agrees, otherwise the first difference. The grouped reads have
    // to come before the tables are dumped, because reading is what makes the lists follow waiting
    // changes. Dumped earlier, those changes would show up as differences.
    for (int account : { kAccount, kOtherAccount }) {
        for (int type : kListTypes) {
            bool ok = false;
            bool builtOk = false;
            const QString kept = type < 0 ? db.groupedEmailIdsString(account, &ok)
                                          : db.groupedEmailIdsStringByType(account, type, &ok);
            const QString built = StringTool::join(db.readGroupedIdList(account, type, &builtOk));
            if (!ok || !builtOk || kept != built) {
                return QStringLiteral("account %1, list %2:\n%3\n%4").arg(account).arg(type).arg(kept, built);
            }
        }
    }
    // Protects the comparison above from proving nothing: if the grouped view were not read from
    // conversation_list, both sides could come from the same fresh build.
    if (!db.groupedTerm(kAccount, Inbox).startsWith(QLatin1String("EXISTS (SELECT 1 FROM conversation_list"))) {
        return QStringLiteral("the kept lists are not read");
    }
    const QStringList kept = keptTables(db);
    // The rebuild runs inside a transaction so that it can be undone. If it stayed, later steps
    // would start from fresh tables, and errors that build up over many small updates would be
    // wiped out at each check.
    if (!db.db().transaction()) {
        return QStringLiteral("no transaction");
    }
    const bool rebuilt = db.rebuildConversations(kAccount) && db.rebuildConversations(kOtherAccount);
    // Has to be read before the rollback, and on this connection, since the rebuilt rows exist
    // nowhere else.
    const QStringList built = keptTables(db);
    db.db().rollback();
    if (!rebuilt) {
        return QStringLiteral("no fresh build");
    }
    // Runs to the end of the longer list. value() gives a null text past the end of the shorter
    // one, so a surplus row is reported like any other difference.
    for (int i = 0; i < qMax(kept.size(), built.size()); ++i) {
        if (kept.value(i) != built.value(i)) {
            return QStringLiteral("kept %1\nbuilt %2").arg(kept.value(i), built.value(i));
        }
    }
    return QString();
}

// First page of a folder's grouped view. The last argument says that the number is a folder type;
// the same call with false takes it as the id of a custom folder, as accountWideViews does.
QList<int> groupedPage(DbManager& db, EmailType type, bool* ok = nullptr)
{
    return idList(db.emailsListGrouped(kAccount, type, 0, Qt::AscendingOrder, 1, ok, true));
}

} // namespace

// A test creates its Store first, and managers opened afterwards, such as Probe or a second
// TestDbManager, work on the same database through connections of their own. A slot ending in
// _data supplies the rows for the slot of that name.
class TestEmailThreads : public QObject
{
    Q_OBJECT

private slots:
    void hashEntersConversations();
    void replyInSentGroupsWithInboxOriginal();
    void threadIsOneRow();
    void quotesInMessageIdsGroupNormally();
    void wildcardReferencesMatchOnlyThemselves_data();
    void wildcardReferencesMatchOnlyThemselves();
    void withoutMessageIdsGroupedEqualsPlain();
    void newestInTrashLeavesFolder();
    void sameMessageIdTakesNewest();
    void statementFormsAgree();
    void accountWideViews();
    void newConnectionBuildsNothing();
    void keptListsFollowEveryChange();
    void failedFollowLeavesLists();
    void listsWaitingWhileFileHeld_data();
    void listsWaitingWhileFileHeld();
};

// Works on the hash alone, without a database. A message with references is entered under each of
// them, one without under its own id.
void TestEmailThreads::hashEntersConversations()
{
    DbManager::ReferencesHash hash;
    // Traced: c goes under a and b. Then b goes under a, and the key b is dropped. Last, a has no
    // references and goes under its own key, which gives c, b, a in the order of arrival.
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("c"), { "a", "b" }, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("b"), { "a" }, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("a"), {}, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("x"), {}, hash);
    // The same id a second time must not add a second entry.
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("x"), {}, hash);
    QCOMPARE(hash.value(QStringLiteral("a")), (QStringList { "c", "b", "a" }));
    QVERIFY(!hash.contains(QStringLiteral("b"))); // b has references: its own key goes
    QCOMPARE(hash.value(QStringLiteral("x")), QStringList { "x" });
    // Two commas in a row give an empty reference, a key like any other.
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("y"), { "a", "", "b" }, hash);
    // value() returns an empty list for a missing key, so finding y here proves that the empty
    // reference became a key.
    QCOMPARE(hash.value(QString()), QStringList { "y" });
}

// A conversation belongs to a folder if one of its messages does, but its row is the newest
// message of all. The Inbox therefore shows the reply stored in Sent.
void TestEmailThreads::replyInSentGroupsWithInboxOriginal()
{
    Store store;
    const int original = store.add(threaded(Inbox, QStringLiteral("<a@x>"), {}, 1));
    const int reply = store.add(threaded(Sent, QStringLiteral("<b@x>"), { QStringLiteral("<a@x>") }, 2));
    const int lone = store.add(threaded(Sent, QStringLiteral("<s@x>"), {}, 3));
    bool ok = false;
    QCOMPARE(groupedPage(store.db, Inbox, &ok), QList<int> { reply });
    QVERIFY(ok);
    QCOMPARE(groupedPage(store.db, Sent), (QList<int> { reply, lone }));
    // The plain list is the contrast: it goes by the message's own type and shows the original.
    QCOMPARE(idList(store.db.emailsList(kAccount, Inbox, 0, Qt::AscendingOrder, 1, &ok)), QList<int> { original });
    QCOMPARE(idList(store.db.emailsListByTypeGrouped(kAccount, Inbox, &ok)), QList<int> { reply });
    QCOMPARE(store.db.email(reply).referencedEmailIds(), QList<int> { original });
    QVERIFY(store.db.email(original).referencedEmailIds().isEmpty()); // no References of its own
}

void TestEmailThreads::threadIsOneRow()
{
    Store store;
    const int first = store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    const int second = store.add(threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2));
    const int third
        = store.add(threaded(Inbox, QStringLiteral("<3@x>"), { QStringLiteral("<1@x>"), QStringLiteral("<2@x>") }, 3));
    // Without a Message-ID a message cannot join a thread, so it has to keep a row of its own.
    const int single = store.add(message(Inbox, QStringLiteral("no id"), 4));
    QCOMPARE(groupedPage(store.db, Inbox), (QList<int> { third, single }));
    QCOMPARE(store.db.email(third).referencedEmailIds(), (QList<int> { first, second }));
    // The second message does not name the third. They are related because both refer to <1@x>, so
    // relatives include messages that share a reference as well as those referred to.
    QCOMPARE(store.db.email(second).referencedEmailIds(), (QList<int> { first, third }));
}

void TestEmailThreads::quotesInMessageIdsGroupNormally()
{
    Store store;
    const int first = store.add(threaded(Inbox, QStringLiteral("<o'brien@x>"), {}, 1));
    const int second = store.add(threaded(Inbox, QStringLiteral("<re'@x>"), { QStringLiteral("<o'brien@x>") }, 2));
    bool ok = false;
    QCOMPARE(groupedPage(store.db, Inbox, &ok), QList<int> { second });
    QVERIFY(ok);
    // The id passed in is the message being asked about, and it is left out of the answer: the
    // second message also refers to <o'brien@x>, yet only the first is returned.
    QCOMPARE(
        store.db.referencedEmailIdList(kAccount, second, { QStringLiteral("<o'brien@x>") }, &ok), QList<int> { first });
    QVERIFY(ok);
    QVERIFY(store.db.hasTypeMatchIn(kAccount, Inbox, { QStringLiteral("<o'brien@x>") }, &ok));
}

void TestEmailThreads::wildcardReferencesMatchOnlyThemselves_data()
{
    QTest::addColumn<QString>("reference");
    // Percent and underscore are the wildcards of LIKE, and a backslash is a common escape
    // character for it. All three can occur in a Message-ID from outside.
    QTest::newRow("percent") << QStringLiteral("<%>");
    QTest::newRow("underscore") << QStringLiteral("<a_c@x>");
    QTest::newRow("backslash") << QStringLiteral("<a\\b@x>");
}

void TestEmailThreads::wildcardReferencesMatchOnlyThemselves()
{
    QFETCH(QString, reference);
    Store store;
    // Threads whose References a wildcard would match.
    store.add(threaded(Inbox, QStringLiteral("<abc@x>"), {}, 1));
    // Taken as a pattern, <a_c@x> would match the reference stored here, and <%> would match this
    // and more.
    store.add(threaded(Inbox, QStringLiteral("<r1@x>"), { QStringLiteral("<abc@x>") }, 2));
    // With the backslash read as an escape, <a\b@x> would become <ab@x> and wrongly match this
    // message.
    store.add(threaded(Inbox, QStringLiteral("<r2@x>"), { QStringLiteral("<ab@x>") }, 3));
    // This message and the next carry the same odd reference, so they are relatives of each other
    // and of nothing else in the store.
    const int probe = store.add(threaded(Inbox, QStringLiteral("<probe@x>"), { reference }, 4));
    const int twin = store.add(threaded(Inbox, QStringLiteral("<twin@x>"), { reference }, 5));
    bool ok = false;
    QCOMPARE(store.db.email(probe, &ok).referencedEmailIds(), QList<int> { twin });
    QVERIFY(ok);
    // The question is whether an Inbox message has this Message-ID. None has, although a pattern
    // match would find <abc@x> for two of the rows.
    QVERIFY(!store.db.hasTypeMatchIn(kAccount, Inbox, { reference }, &ok));
    QVERIFY(ok);
}

// If no message has a Message-ID there are no conversations, so a grouped view has to equal the
// plain one, including the order of its rows.
void TestEmailThreads::withoutMessageIdsGroupedEqualsPlain()
{
    Store store;
    const QList<int> all = addFolderSet(store);
    Q_UNUSED(all)
    bool ok = false;
    for (EmailType type : { Inbox, Outbox, Sent, Drafts }) {
        QCOMPARE(groupedPage(store.db, type, &ok),
            idList(store.db.emailsList(kAccount, type, 0, Qt::AscendingOrder, 1, &ok)));
    }
    QCOMPARE(idList(store.db.emailsListGrouped(kAccount, kFolder, 0, Qt::AscendingOrder, 1, &ok, false)),
        idList(store.db.emailsList(kAccount, kFolder, 0, Qt::AscendingOrder, 1, &ok, false)));
    QCOMPARE(idList(store.db.spamEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok)),
        idList(store.db.spamEmailsList(kAccount, 0, Qt::AscendingOrder, 1, &ok)));
    QCOMPARE(idList(store.db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok)),
        idList(store.db.deletedEmailsList(kAccount, 0, Qt::AscendingOrder, 1, &ok)));
    QVERIFY(ok);
    // The id list covers conversations only. Messages without a Message-ID reach the grouped views
    // by another way, and the list stays empty although the store is full.
    QCOMPARE(store.db.groupedEmailIdsString(kAccount, &ok), QString());
}

void TestEmailThreads::newestInTrashLeavesFolder()
{
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    Email newest = threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2);
    newest.setDeleted(true);
    const int trashed = store.add(newest);
    bool ok = false;
    // The older message is still in the Inbox but does not step in for the newest. The
    // conversation appears only where its newest message is, here in the Trash.
    QVERIFY(groupedPage(store.db, Inbox, &ok).isEmpty());
    QCOMPARE(
        idList(store.db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok)), QList<int> { trashed });
}

void TestEmailThreads::sameMessageIdTakesNewest()
{
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<dup@x>"), {}, 1));
    const int newer = store.add(threaded(Inbox, QStringLiteral("<dup@x>"), {}, 2));
    // Two messages with one Message-ID count as one conversation, shown by the newer one.
    QCOMPARE(groupedPage(store.db, Inbox), QList<int> { newer });
}

void TestEmailThreads::statementFormsAgree()
{
    // The id list is built from the filter rows; the single-question
    // operations run their own statements and must agree with it.
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    store.add(threaded(Sent, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2));
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), {}, 3));
    store.add(threaded(Sent, QStringLiteral("<4@x>"), {}, 4));
    // Repeats the Message-ID of the third message with an older date, so it becomes id 5 but has
    // to lose to id 3.
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), {}, 0));
    DbManager::ReferencesHash hash;
    QList<Email> newestFirst = store.db.emailsList(kAccount);
    // The hash keeps its entries in the order of arrival, so the messages go in newest first to
    // put the newest at the head of each conversation.
    std::sort(newestFirst.begin(), newestFirst.end(),
        [](const Email& a, const Email& b) { return a.sendingDate() > b.sendingDate(); });
    for (const Email& email : newestFirst) {
        const bool sameType = email.type() == Inbox;
        // A message of another folder enters only if one of its references belongs to an Inbox
        // message. Message 2 refers to <1@x> and enters; message 4 has no references and stays
        // out.
        if (sameType || store.db.hasTypeMatchIn(kAccount, Inbox, email.references())) {
            DbManager::checkAndAppendMessageIdToHash(email.messageId(), email.references(), hash);
        }
    }
    bool ok = false;
    QList<int> fromStatement = store.db.emailIdsByReferencesHash(kAccount, hash, &ok);
    QVERIFY(ok);
    std::sort(fromStatement.begin(), fromStatement.end());
    // The kept list comes as a text of ids joined by commas. Both sides are sorted as numbers
    // because only the set of ids has to agree.
    QStringList built = store.db.groupedEmailIdsStringByType(kAccount, Inbox, &ok).split(QLatin1Char(','));
    QVERIFY(ok);
    QList<int> fromFilter;
    for (const QString& id : built) {
        fromFilter << id.toInt();
    }
    std::sort(fromFilter.begin(), fromFilter.end());
    QCOMPARE(fromFilter, fromStatement);
    // Checks the shared result against fixed ids, so that both ways cannot be wrong alike: 2
    // stands for 1 and 2, 3 stands for 3 and 5, and 4 is not in the Inbox view.
    QCOMPARE(fromFilter, (QList<int> { 2, 3 }));
}

// Custom folders and Spam group across types: the original has type Inbox and the reply type Sent,
// yet both lie in kFolder and make one row.
void TestEmailThreads::accountWideViews()
{
    Store store;
    Email a = threaded(Inbox, QStringLiteral("<1@x>"), {}, 1);
    a.setCustomFolderId(kFolder);
    store.add(a);
    Email b = threaded(Sent, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2);
    b.setCustomFolderId(kFolder);
    const int reply = store.add(b);
    Email spam = threaded(Inbox, QStringLiteral("<s@x>"), {}, 3);
    spam.setSpam(true);
    const int spamId = store.add(spam);
    bool ok = false;
    QCOMPARE(idList(store.db.emailsListGrouped(kAccount, kFolder, 0, Qt::AscendingOrder, 1, &ok, false)),
        QList<int> { reply });
    QVERIFY(ok);
    QCOMPARE(idList(store.db.spamEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok)), QList<int> { spamId });
}

void TestEmailThreads::newConnectionBuildsNothing()
{
    // What a start reads of the grouped view (the Inbox's page, the tree's grouped counts) comes
    // from the lists kept in the file: a new connection writes no row, so it read no message to
    // build them.
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    store.add(threaded(Sent, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 2));
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), {}, 3));
    // This read on the first connection lets the lists catch up, so the new connection finds
    // nothing left to follow.
    QCOMPARE(store.db.emailsCountGrouped(kAccount, Inbox), 2);
    DbTest::TestDbManager started;
    // total_changes() counts the rows this connection has inserted, updated or deleted since it
    // was opened. Reads leave it alone, so an equal number before and after means that nothing was
    // written.
    auto changes
        = [&started] { return DbTest::scalar(started.db(), QStringLiteral("SELECT total_changes()")).toInt(); };
    // Taken after opening, so that whatever the connection writes while it is set up does not
    // count.
    const int before = changes();
    bool ok = false;
    QCOMPARE(groupedPage(started, Inbox, &ok).size(), 2);
    QVERIFY(ok);
    QCOMPARE(started.emailsCountGrouped(kAccount, Inbox), 2);
    QCOMPARE(started.unreadEmailsCountGrouped(kAccount, Inbox), 2);
    QCOMPARE(started.deletedEmailsCountGrouped(kAccount), 0);
    QCOMPARE(started.spamEmailsCountGrouped(kAccount), 0);
    QCOMPARE(changes(), before);
}

void TestEmailThreads::keptListsFollowEveryChange()
{
    // A random run of what the program and other writers do to messages: after each tenth step the
    // kept lists are what a fresh build from every message makes.
    Store store;
    Probe db;
    // The fixed seed makes the run repeatable: a failure reported for a step comes back at the
    // same step.
    QRandomGenerator random(71);
    QList<int> ids;
    // Message-IDs stay here after their messages are gone, so later references can also point to
    // deleted messages.
    QStringList messageIds;
    // Picks between one and "most" ids, and the same id can come up twice, so the operations also
    // see lists with duplicates. It returns an empty list if nothing is stored.
    auto pickIds = [&](int most) {
        QList<int> picked;
        for (int n = 1 + random.bounded(most); n > 0 && !ids.isEmpty(); --n) {
            picked << ids.at(random.bounded(ids.size()));
        }
        return picked;
    };
    auto chance = [&random](int percent) { return int(random.bounded(100)) < percent; };
    // Message-IDs new, repeated or missing; references to known, unknown, its own and empty parts.
    auto headerIds = [&](Email* email, int step) {
        QString messageId;
        // One message in ten gets no Message-ID. Of the others, about one in twelve repeats an
        // earlier one, which makes conversations with several messages of the same id.
        if (chance(90)) {
            messageId = !messageIds.isEmpty() && chance(8) ? messageIds.at(random.bounded(messageIds.size()))
                                                           : QStringLiteral("<m%1@x>").arg(step);
        }
        QStringList references;
        for (int r = chance(50) ? 1 + random.bounded(4) : 0; r > 0 && !messageIds.isEmpty(); --r) {
            references << messageIds.at(random.bounded(messageIds.size()));
        }
        if (!references.isEmpty() && chance(10)) {
            // One list of references in ten gets an extra entry: half of the time an unknown id, a
            // quarter of the time an empty text, and a quarter of the time the message's own id.
            references << (chance(50) ? QStringLiteral("<unknown@x>") : chance(50) ? QString() : messageId);
        }
        email->setMessageId(messageId);
        email->setReferences(references);
        if (!messageId.isEmpty()) {
            messageIds << messageId;
        }
    };
    static const EmailType types[] = { Inbox, Outbox, Sent, Drafts };
    for (int step = 0; step < 400; ++step) {
        // With fewer than 25 ids on hand the step only adds, so the other operations have
        // something to pick from. After that 30 percent of the steps add, and the numbers 1 to 12
        // share the rest evenly; 12 ends in the default branch.
        const int operation = ids.size() < 25 || chance(30) ? 0 : 1 + random.bounded(12);
        switch (operation) {
        case 0: {
            // Few dates, so that many tie; some none. Some are copies of a stored message (its
            // Message-ID and References) in another folder.
            Email email = message(types[random.bounded(4)], QStringLiteral("m%1").arg(step), random.bounded(40),
                chance(15) ? kOtherAccount : kAccount);
            if (chance(5)) {
                email.setSendingDate(QDateTime());
            }
            headerIds(&email, step);
            if (!ids.isEmpty() && chance(15)) {
                // Comes after headerIds and overwrites what it set. Those unused ids stay in the
                // pool and act as references to a message that does not exist.
                const Email copied = db.email(pickIds(1).value(0));
                email.setMessageId(copied.messageId());
                email.setReferences(copied.references());
            }
            email.setRead(chance(50));
            email.setCustomFolderId(chance(20) ? kFolder : 0);
            QVERIFY(db.addEmail(&email));
            ids << email.id();
            break;
        }
        case 1:
            QVERIFY(db.setEmailsReadState(pickIds(5), chance(50)));
            break;
        case 2:
            QVERIFY(chance(50) ? db.setEmailsSpamState(pickIds(3), chance(50))
                               : db.setEmailsDeletedState(pickIds(3), chance(50)));
            break;
        case 3:
            // Can move messages to the other account, so that the lists of both accounts have to
            // change for one operation.
            QVERIFY(db.editEmails(pickIds(3), chance(20) ? kOtherAccount : kAccount, chance(30) ? kFolder : 0,
                types[random.bounded(4)], false, false));
            break;
        case 4: {
            const int id = pickIds(1).value(0);
            QVERIFY(db.removeEmailById(id));
            ids.removeAll(id);
            break;
        }
        case 5:
            // The id stays in the pool, so later steps also edit, move and delete messages that no
            // list shows any more.
            QVERIFY(db.setCompletelyRemoveEmail(pickIds(1).value(0)));
            break;
        case 6: {
            // A sent draft: another type and date.
            Email email = db.email(pickIds(1).value(0));
            email.setType(types[random.bounded(4)]);
            // The message built here is thrown away; only its date is wanted, from the same small
            // range as in the first operation, so that ties stay frequent.
            email.setSendingDate(message(Inbox, QString(), random.bounded(40)).sendingDate());
            QVERIFY(db.editEmail(email));
            break;
        }
        case 7: {
            // A placeholder that became readable gets its message's ids.
            Email email = db.email(pickIds(1).value(0));
            headerIds(&email, step);
            QVERIFY(db.editEmailHeaderIds(email));
            break;
        }
        case 8: {
            // Changes taken back leave the lists as they were.
            QVERIFY(db.db().transaction());
            Email email = threaded(Inbox, QStringLiteral("<back%1@x>").arg(step), { messageIds.last() }, 50);
            QVERIFY(db.addEmail(&email));
            // Neither this id nor the new message's is changed in the pool, because the rollback
            // puts both back.
            QVERIFY(db.removeEmailById(pickIds(1).value(0)));
            // Reads the grouped list in the middle of the transaction, so that lists which have
            // already followed the two changes must be undone together with them.
            QVERIFY(!db.groupedEmailIdsString(kAccount).isEmpty());
            QVERIFY(db.db().rollback());
            break;
        }
        case 9: {
            QList<Email> removed;
            // The records are read before the deletion, because removeEmails takes whole messages
            // and not ids.
            for (int id : pickIds(3)) {
                removed << db.email(id);
                ids.removeAll(id);
            }
            QVERIFY(db.removeEmails(removed));
            break;
        }
        case 10:
            // Written by a statement of its own (another writer, the shell): followed by the next reader.
            QVERIFY(db.exec(QStringLiteral("UPDATE email SET type = %1, sending_date = NULL WHERE id = %2")
                                .arg(random.bounded(4))
                                .arg(pickIds(1).value(0))));
            break;
        case 11: {
            // A folder-wide change on a connection of its own, as the window runs it: the lists
            // follow in its statement, and the next reader has nothing left to follow.
            QVERIFY(db.followConversations());
            DbTest::TestDbManager other;
            const int type = types[random.bounded(4)];
            QList<int> removed;
            switch (random.bounded(4)) {
            case 0:
                QVERIFY(other.setEmailsReadStateOfFolderStandartGrouped(kAccount, type, chance(50)));
                break;
            case 1:
                QVERIFY(other.setEmailsDeletedStateOfFolderStandartGrouped(kAccount, type, chance(50)));
                break;
            case 2:
                QVERIFY(other.setEmailsDeletedStateOfFolderSpam(kAccount, chance(50)));
                break;
            default:
                QVERIFY(other.removeTrash(kAccount, &removed));
                break;
            }
            // The table was emptied just before the folder change, so a row found here could only
            // be one that the change left for somebody else to follow.
            QCOMPARE(DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt(), 0);
            break;
        }
        default: {
            // Another connection's store.
            DbTest::TestDbManager other;
            Email email = message(types[random.bounded(4)], QStringLiteral("o%1").arg(step), random.bounded(40));
            headerIds(&email, step);
            QVERIFY(other.addEmail(&email));
            ids << email.id();
            break;
        }
        }
        // Gives forty comparisons in 400 steps. Step 399 is one of them, so the final state is
        // checked too.
        if (step % 10 == 9) {
            const QString difference = keptAsBuilt(db);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(difference)));
        }
    }
    // More than 20 commas mean at least 22 conversations. Without this, a run that ended with
    // almost empty lists would pass as well.
    QVERIFY(db.groupedEmailIdsString(kAccount).count(QLatin1Char(',')) > 20);
}

void TestEmailThreads::failedFollowLeavesLists()
{
    // A follow refused at its last step, after the lists took the new message: the message is
    // stored, the lists stay as they were, and the next follow brings them up to date.
    Store store;
    Probe db;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    // Brings the lists up to date first, so that the dump taken next has no waiting rows.
    QCOMPARE(keptAsBuilt(db), QString());
    const QStringList before = keptTables(db);
    {
        // Makes the deletion from conversation_pending fail for as long as this block lasts.
        // Leaving the block lifts the refusal, which the follow after it depends on.
        DbTest::Refusal refusal(QStringLiteral("BEFORE DELETE ON conversation_pending"));
        QVERIFY(refusal.armed());
        QVERIFY(store.add(threaded(Inbox, QStringLiteral("<2@x>"), {}, 2)) > 0);
        // The one difference is the waiting entry for message 2. It stands in front because
        // keptTables reads that table first. Any further row would mean that half of the failed
        // follow had stayed.
        QCOMPARE(keptTables(db), QStringList { QStringLiteral("pending|2") } + before);
    }
    QCOMPARE(keptAsBuilt(db), QString());
    QCOMPARE(groupedPage(db, Inbox).size(), 2);
}

namespace {
// The statements a connection runs while the trace lives.
class Trace
{
public:
    // The driver hands out its connection as a QVariant around the raw SQLite pointer. The pointer
    // is good only while that connection is open, so a Trace must not outlive its manager.
    explicit Trace(DbTest::TestDbManager& db)
        : m_handle(static_cast<sqlite3*>(db.db().driver()->handle().value<void*>()))
    {
        // SQLite keeps the address of this object and calls back with it. That is why copying is
        // ruled out: a copy's destructor would end the trace of the original.
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &Trace::traced, this);
    }
    // Without this, SQLite would go on calling into a destroyed object at the next statement.
    ~Trace() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    QStringList statements;

private:
    // For this kind of event the last argument is the SQL text with its placeholders, not the
    // bound values, so the test below can search for fixed pieces of a statement.
    static int traced(unsigned, void* context, void*, void* text)
    {
        static_cast<Trace*>(context)->statements << QString::fromUtf8(static_cast<const char*>(text));
        return 0;
    }
    sqlite3* m_handle;
};

enum class Read { InboxPage, InboxCount, UnreadCount, TrashPage, Relatives };
} // namespace

void TestEmailThreads::listsWaitingWhileFileHeld_data()
{
    // The enum travels as an int because it is not registered as a type that a test column could
    // hold. The test casts it back.
    QTest::addColumn<int>("read");
    // What the read returns while the lists wait, and once they followed.
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("followed");
    // Message 4 answers message 1. While it waits, the conversation is still shown by 1;
    // afterwards 4 takes over that row.
    QTest::newRow("Inbox page") << int(Read::InboxPage) << "1 3" << "3 4";
    // The same in both states, since the new message joins an existing conversation and adds no
    // row.
    QTest::newRow("Inbox count") << int(Read::InboxCount) << "2" << "2";
    QTest::newRow("unread count") << int(Read::UnreadCount) << "2" << "2";
    QTest::newRow("Trash page") << int(Read::TrashPage) << "2" << "2";
    QTest::newRow("relatives of a message") << int(Read::Relatives) << "1" << "1 4";
}

void TestEmailThreads::listsWaitingWhileFileHeld()
{
    // Messages another tool stored wait for the lists to follow them, and another connection
    // holds the file (a folder-wide change runs for minutes at a large account): the window's
    // reads take the kept lists as they stand, never every message of the account (seconds a
    // read at a few hundred thousand messages), and the next read after the file is free
    // brings them up to date.
    QFETCH(int, read);
    QFETCH(QString, waiting);
    QFETCH(QString, followed);
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 1));
    Email trashed = threaded(Inbox, QStringLiteral("<2@x>"), {}, 2);
    trashed.setDeleted(true);
    store.add(trashed);
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), {}, 3));
    Probe reader;
    // Sets the starting point: the lists are current, and message 2 is missing because it lies in
    // the Trash.
    QCOMPARE(groupedPage(reader, Inbox), (QList<int> { 1, 3 }));
    // A plain statement stores the message, so none of the manager's own steps for keeping the
    // lists run with it.
    QVERIFY(store.exec(QStringLiteral(
        "INSERT INTO email(id, profile_id, type, subject, sending_date, received_date, is_read, hdr_message_id, "
        "hdr_references) VALUES (4, 1, 0, 'reply', '2024-03-01T09:04:00.000Z', '2024-03-01T09:04:30.000Z', 0, "
        "'<4@x>', '<1@x>')")));
    // Confirms that the insert alone left a waiting entry. If it were missing, the first read
    // below would have nothing to put off.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt(), 1);
    // Runs the chosen read and returns its numbers sorted as text. A failed read gives a word of
    // its own, so it cannot pass for an empty result.
    auto run = [&reader, read] {
        bool ok = false;
        QList<int> result;
        switch (Read(read)) {
        case Read::InboxPage:
            result = groupedPage(reader, Inbox, &ok);
            break;
        case Read::InboxCount:
            result << reader.emailsCountGrouped(kAccount, Inbox, &ok);
            break;
        case Read::UnreadCount:
            result << reader.unreadEmailsCountGrouped(kAccount, Inbox, &ok);
            break;
        case Read::TrashPage:
            result = idList(reader.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok));
            break;
        case Read::Relatives:
            // No message has the id 5, so no stored message is left out as the one being asked
            // about.
            result = reader.referencedEmailIdList(kAccount, 5, { QStringLiteral("<1@x>") }, &ok);
            break;
        }
        std::sort(result.begin(), result.end());
        QStringList shown;
        for (int value : result) {
            shown << QString::number(value);
        }
        return ok ? shown.join(QLatin1Char(' ')) : QStringLiteral("failed");
    };
    {
        DbTest::TestDbManager holder;
        // Takes SQLite's write lock at once, without waiting for a first change. The reader can
        // still read, but it cannot write the updated lists.
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // Starts after the setup, so that only the statements of the blocked read are recorded.
        Trace trace(reader);
        QCOMPARE(run(), waiting);
        for (const QString& statement : qAsConst(trace.statements)) {
            // Neither the read of every message's Message-ID and References, nor a search of
            // every References text.
            QVERIFY2(!statement.contains(QLatin1String("hdr_message_id is not NULL ORDER BY"))
                    && !statement.contains(QLatin1String("hdr_references LIKE")),
                qPrintable(statement));
        }
        // Frees the file before the second read, which has to be able to write.
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(run(), followed);
    // The second read must also have cleared the waiting entry. A correct answer alone could come
    // from working it out again at every read.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt(), 0);
}

// The generated moc code follows here for the same reason as in the other test: the Q_OBJECT class
// is defined in a source file and has to be known before it.
QTEST_MAIN(TestEmailThreads)
#include "tst_emailthreads.moc"
