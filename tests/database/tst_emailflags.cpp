#include "emailfixture.h"
#include "watchedfilesystem.h"
#include "share/tools/stringtool.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

using namespace EmailFixture;

namespace {

enum class Action {
    InboxRead,
    TrashRead,
    SpamRead,
    CustomRead,
    InboxDeleted,
    CustomDeleted,
    SpamDeleted,
    FavoriteDeleted,
    ImportantDeleted,
    InboxReadGrouped,
    InboxDeletedGrouped,
    EmptyTrash,
};

// The folder set (1-17), a favourite in Spam (18), an important Inbox message
// in Spam (19) and an Inbox thread answered from Sent (20, 21, 22).
void fill(Store& store)
{
    addFolderSet(store);
    Email favouriteSpam = message(Inbox, QStringLiteral("favourite spam"), 18);
    favouriteSpam.setMarked(true);
    favouriteSpam.setSpam(true);
    store.add(favouriteSpam);
    Email importantSpam = message(Inbox, QStringLiteral("important spam"), 19);
    importantSpam.setImportance(HighImportance);
    importantSpam.setSpam(true);
    store.add(importantSpam);
    store.add(threaded(Inbox, QStringLiteral("<t1@x>"), {}, 20));
    store.add(threaded(Inbox, QStringLiteral("<t2@x>"), { QStringLiteral("<t1@x>") }, 21));
    store.add(threaded(Sent, QStringLiteral("<t3@x>"), { QStringLiteral("<t1@x>"), QStringLiteral("<t2@x>") }, 22));
}

// One message of each folder the actions change, stored after they were asked (23-29): the last
// one a reply in the Inbox thread.
void addLater(Store& store)
{
    store.add(message(Inbox, QStringLiteral("later inbox"), 23));
    Email spam = message(Inbox, QStringLiteral("later spam"), 24);
    spam.setSpam(true);
    store.add(spam);
    Email deleted = message(Inbox, QStringLiteral("later deleted"), 25);
    deleted.setDeleted(true);
    store.add(deleted);
    Email favourite = message(Sent, QStringLiteral("later favourite"), 26);
    favourite.setMarked(true);
    store.add(favourite);
    Email important = message(Inbox, QStringLiteral("later important"), 27);
    important.setImportance(HighImportance);
    store.add(important);
    Email filed = message(Sent, QStringLiteral("later filed"), 28);
    filed.setCustomFolderId(kFolder);
    store.add(filed);
    store.add(threaded(Inbox, QStringLiteral("<t4@x>"), { QStringLiteral("<t1@x>") }, 29));
}

// The action, on the messages up to `upToId` when it is above 0.
bool run(DbManager& db, Action action, int upToId = 0)
{
    switch (action) {
    case Action::InboxRead:
        return db.setEmailsReadStateOfFolderStandart(kAccount, Inbox, true, upToId);
    case Action::TrashRead:
        return db.setEmailsReadStateOfFolderDeleted(kAccount, true, upToId);
    case Action::SpamRead:
        return db.setEmailsReadStateOfFolderSpam(kAccount, true, upToId);
    case Action::CustomRead:
        return db.setEmailsReadStateOfFolderCustom(kAccount, kFolder, true, upToId);
    case Action::InboxDeleted:
        return db.setEmailsDeletedStateOfFolderStandart(kAccount, Inbox, true, upToId);
    case Action::CustomDeleted:
        return db.setEmailsDeletedStateOfFolderCustom(kAccount, kFolder, true, upToId);
    case Action::SpamDeleted:
        return db.setEmailsDeletedStateOfFolderSpam(kAccount, true, upToId);
    case Action::FavoriteDeleted:
        return db.setEmailsDeletedStateOfFolderFavorite(kAccount, true, upToId);
    case Action::ImportantDeleted:
        return db.setEmailsDeletedStateOfFolderImportant(kAccount, true, upToId);
    case Action::InboxReadGrouped:
        return db.setEmailsReadStateOfFolderStandartGrouped(kAccount, Inbox, true, upToId);
    case Action::InboxDeletedGrouped:
        return db.setEmailsDeletedStateOfFolderStandartGrouped(kAccount, Inbox, true, upToId);
    case Action::EmptyTrash: {
        QList<int> ids;
        return db.removeTrash(kAccount, &ids, upToId) && ids == QList<int> { 8, 10 };
    }
    }
    return false;
}

// SQLite's own file system, watched for the statement journals it opens.
int s_statementJournals = 0;
sqlite3_vfs* s_defaultVfs = nullptr;

int watchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if (flags & SQLITE_OPEN_SUBJOURNAL) {
        ++s_statementJournals;
    }
    return s_defaultVfs->xOpen(s_defaultVfs, name, file, flags, outFlags);
}

// Collects the text of every statement the connection starts.
int collect(unsigned, void* statements, void*, void* text)
{
    *static_cast<QStringList*>(statements) << QString::fromUtf8(static_cast<const char*>(text));
    return 0;
}

// Every row of the table as text, by id.
QMap<int, QString> rowsById(Store& store)
{
    QMap<int, QString> rows;
    QSqlQuery query(store.db.db());
    query.exec(QStringLiteral("SELECT * FROM email ORDER BY id"));
    while (query.next()) {
        QStringList values;
        for (int column = 0; column < query.record().count(); ++column) {
            values << query.value(column).toString();
        }
        rows.insert(query.value(0).toInt(), values.join(QLatin1Char('|')));
    }
    return rows;
}

// The ids whose rows differ between two states of the table.
QList<int> changedIds(const QMap<int, QString>& before, const QMap<int, QString>& after)
{
    QList<int> ids;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value()) {
            ids << it.key();
        }
    }
    return ids;
}

QList<int> flagged(Store& store, const QString& column)
{
    QList<int> result;
    QSqlQuery query(store.db.db());
    query.exec(QStringLiteral("SELECT id FROM email WHERE %1 = 1 ORDER BY id").arg(column));
    while (query.next()) {
        result << query.value(0).toInt();
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestEmailFlags : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderWideActions_data();
    void folderWideActions();
    void folderWideActionsWriteOnlyChanges_data();
    void folderWideActionsWriteOnlyChanges();
    void folderWideActionRefusedHalfWay_data();
    void folderWideActionRefusedHalfWay();
    void folderWideActionsKeepNoStatementJournal_data();
    void folderWideActionsKeepNoStatementJournal();
    void folderWideActionsLeaveLaterMail_data();
    void folderWideActionsLeaveLaterMail();
    void groupedTrashReadsIdsOnly();
    void groupedChangeStandsWhenListsCannotFollow();
    void chosenMessages();
    void moveIntoFavorite();
    void spamAndTrashFlags_data();
    void spamAndTrashFlags();
    void emptyIdListsChangeNothing();
};

void TestEmailFlags::initTestCase()
{
    s_defaultVfs = DbTest::watchFileSystem(watchedOpen);
    QVERIFY(s_defaultVfs);
}

void TestEmailFlags::folderWideActions_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QList<int>>("expected"); // every row with the flag afterwards

    // Before: read {2}; deleted {8, 10}; spam {9, 10, 18, 19}; 15 is completely removed.
    QTest::newRow("Inbox read: not its custom-folder, Spam or Trash messages")
        << Action::InboxRead << "is_read" << QList<int> { 1, 2, 11, 13, 15, 20, 21 };
    QTest::newRow("Trash read, spam in Trash too") << Action::TrashRead << "is_read" << QList<int> { 2, 8, 10 };
    QTest::newRow("Spam read, deleted spam too") << Action::SpamRead << "is_read" << QList<int> { 2, 9, 10, 18, 19 };
    QTest::newRow("custom folder read, any type") << Action::CustomRead << "is_read" << QList<int> { 2, 6, 7, 12, 14 };
    QTest::newRow("Inbox to Trash") << Action::InboxDeleted << "is_deleted"
                                    << QList<int> { 1, 2, 8, 10, 11, 13, 15, 20, 21 };
    QTest::newRow("custom folder to Trash")
        << Action::CustomDeleted << "is_deleted" << QList<int> { 6, 7, 8, 10, 12, 14 };
    QTest::newRow("Spam to Trash") << Action::SpamDeleted << "is_deleted" << QList<int> { 8, 9, 10, 18, 19 };
    QTest::newRow("Spam to Trash leaves Spam") << Action::SpamDeleted << "is_spam" << QList<int> {};
    QTest::newRow("Favorite to Trash, from Spam and folders too")
        << Action::FavoriteDeleted << "is_deleted" << QList<int> { 8, 10, 11, 12, 15, 18 };
    QTest::newRow("Important to Trash, in folders and Spam too")
        << Action::ImportantDeleted << "is_deleted" << QList<int> { 8, 10, 13, 14, 15, 19 };
    QTest::newRow("grouped Inbox read: the shown row only")
        << Action::InboxReadGrouped << "is_read" << QList<int> { 1, 2, 11, 13, 15, 22 };
    QTest::newRow("grouped Inbox to Trash: whole threads, the Sent reply too")
        << Action::InboxDeletedGrouped << "is_deleted" << QList<int> { 1, 2, 8, 10, 11, 13, 15, 20, 21, 22 };
    QTest::newRow("Empty Trash: every message in Trash, for good")
        << Action::EmptyTrash << "is_completely_removed" << QList<int> { 8, 10, 15 };
}

void TestEmailFlags::folderWideActionsWriteOnlyChanges_data()
{
    folderWideActions_data();
}

// A row already in the state is not written (each written row costs its whole record): the
// rows written are exactly those that changed, and the same action again writes none.
void TestEmailFlags::folderWideActionsWriteOnlyChanges()
{
    QFETCH(Action, action);
    Store store;
    fill(store);
    QVERIFY(store.exec(QStringLiteral("CREATE TEMP TABLE written(id INTEGER)")));
    QVERIFY(store.exec(QStringLiteral(
        "CREATE TEMP TRIGGER writes AFTER UPDATE ON main.email BEGIN INSERT INTO written VALUES (new.id); END")));
    const QMap<int, QString> before = rowsById(store);
    QVERIFY(run(store.db, action));
    const QList<int> changed = changedIds(before, rowsById(store));
    QVERIFY(!changed.isEmpty());
    QSqlQuery written(store.db.db());
    QVERIFY(written.exec(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM written ORDER BY id)")));
    QVERIFY(written.next());
    QCOMPARE(written.value(0).toString(), StringTool::join(changed));
    QVERIFY(store.exec(QStringLiteral("DELETE FROM written")));
    QVERIFY(action == Action::EmptyTrash || run(store.db, action));
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM written")).toInt(), 0);
}

void TestEmailFlags::folderWideActionRefusedHalfWay_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("how");
    const QList<QPair<const char*, Action>> actions { { "Inbox read", Action::InboxRead },
        { "Trash read", Action::TrashRead }, { "Spam read", Action::SpamRead },
        { "custom folder read", Action::CustomRead }, { "Inbox to Trash", Action::InboxDeleted },
        { "custom folder to Trash", Action::CustomDeleted }, { "Spam to Trash", Action::SpamDeleted },
        { "Favorite to Trash", Action::FavoriteDeleted }, { "Important to Trash", Action::ImportantDeleted },
        { "grouped Inbox read", Action::InboxReadGrouped }, { "grouped Inbox to Trash", Action::InboxDeletedGrouped },
        { "Empty Trash", Action::EmptyTrash } };
    for (const auto& action : actions) {
        for (const char* how : { "ABORT", "FAIL" }) {
            QTest::addRow("%s, %s", action.first, how) << action.second << QString::fromLatin1(how);
        }
    }
}

void TestEmailFlags::folderWideActionsKeepNoStatementJournal_data()
{
    folderWideActions_data();
}

// A whole folder's change runs in a transaction of its own, which a failure takes back whole: it
// keeps no statement journal, into which SQLite would copy (and encrypt) every page it changes
// before changing it (half the time of Mark All Read at 100,000 messages). The messages' texts
// are large and temporary files allowed, so that such a journal leaves memory for a file, which
// is counted.
void TestEmailFlags::folderWideActionsKeepNoStatementJournal()
{
    QFETCH(Action, action);
    Store store;
    fill(store);
    QVERIFY(store.exec(QStringLiteral("PRAGMA temp_store = FILE")));
    QVERIFY(store.exec(QStringLiteral("UPDATE email SET email_html = printf('%.40000c', 'x')")));
    const int before = s_statementJournals;
    QVERIFY(run(store.db, action));
    QCOMPARE(s_statementJournals - before, 0);
}

// A row refused after others were written leaves every row as it was: one statement, or one
// transaction. Refused so that SQLite keeps what the statement wrote before (FAIL) too: then the
// transaction alone takes it back.
void TestEmailFlags::folderWideActionRefusedHalfWay()
{
    QFETCH(Action, action);
    QFETCH(QString, how);
    // The last row the action changes is the one refused.
    QList<int> changed;
    {
        Store store;
        fill(store);
        const QMap<int, QString> before = rowsById(store);
        QVERIFY(run(store.db, action));
        changed = changedIds(before, rowsById(store));
    }
    QVERIFY(changed.size() >= 2);
    Store store;
    fill(store);
    const QMap<int, QString> before = rowsById(store);
    DbTest::Refusal refusal(QStringLiteral("BEFORE UPDATE ON email WHEN old.id = %1").arg(changed.last()), how);
    QVERIFY(refusal.armed());
    QVERIFY(!run(store.db, action));
    QCOMPARE(rowsById(store), before);
    QCOMPARE(DbManager::takeLastErrorText(), QStringLiteral("refused"));
}

void TestEmailFlags::folderWideActionsLeaveLaterMail_data()
{
    folderWideActions_data();
}

// Mail stored after the action was asked keeps its state, whatever the action; the messages the
// folder held change as they would have alone.
void TestEmailFlags::folderWideActionsLeaveLaterMail()
{
    QFETCH(Action, action);
    QFETCH(QString, column);
    QFETCH(QList<int>, expected);
    Store store;
    fill(store);
    bool ok = false;
    const int asked = store.db.lastEmailId(&ok);
    QVERIFY(ok);
    QCOMPARE(asked, 22);
    addLater(store);
    const QMap<int, QString> before = rowsById(store);
    QCOMPARE(before.lastKey(), 29);
    QVERIFY(run(store.db, action, asked));
    const QMap<int, QString> after = rowsById(store);
    for (int id = asked + 1; id <= before.lastKey(); ++id) {
        QCOMPARE(after.value(id), before.value(id));
    }
    QList<int> earlier = flagged(store, column);
    earlier.erase(
        std::remove_if(earlier.begin(), earlier.end(), [asked](int id) { return id > asked; }), earlier.end());
    QCOMPARE(earlier, expected);
}

// Moving a grouped folder's conversations to Trash collects them by id: no statement reads a
// message's texts (a folder of many messages would read them all).
void TestEmailFlags::groupedTrashReadsIdsOnly()
{
    Store store;
    fill(store);
    QStringList statements;
    auto* handle = static_cast<sqlite3*>(store.db.db().driver()->handle().value<void*>());
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, collect, &statements);
    const bool moved = run(store.db, Action::InboxDeletedGrouped);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    QVERIFY(moved);
    QVERIFY(!statements.isEmpty());
    for (const QString& statement : qAsConst(statements)) {
        QVERIFY2(!statement.contains(QLatin1String("email_text")) && !statement.contains(QLatin1String("email_html"))
                && !statement.contains(QLatin1String("subject")),
            qPrintable(statement));
    }
    QCOMPARE(flagged(store, QStringLiteral("is_deleted")), (QList<int> { 1, 2, 8, 10, 11, 13, 15, 20, 21, 22 }));
}

// A grouped folder's change reads the conversation lists, which follow in its transaction; when
// they cannot, the change is made with the lists as they stand, and the message they did not
// follow waits for them.
void TestEmailFlags::groupedChangeStandsWhenListsCannotFollow()
{
    Store store;
    fill(store);
    // Of the other account, by a statement of its own: no conversation of the Inbox changes.
    QVERIFY(store.exec(QStringLiteral("INSERT INTO email(profile_id, type, hdr_message_id) VALUES (2, 0, '<o@x>')")));
    DbTest::Refusal refusal(QStringLiteral("BEFORE DELETE ON conversation_pending"));
    QVERIFY(refusal.armed());
    QVERIFY(run(store.db, Action::InboxReadGrouped));
    QCOMPARE(flagged(store, QStringLiteral("is_read")), (QList<int> { 1, 2, 11, 13, 15, 22 }));
    QCOMPARE(store.scalar(QStringLiteral("SELECT group_concat(email_id) FROM conversation_pending")).toString(),
        QStringLiteral("23"));
}

// Run alone, and as the window asks it (up to the last message then) with no mail stored since:
// the same rows change, and no statement tests each row against the bound for nothing.
void TestEmailFlags::folderWideActions()
{
    QFETCH(Action, action);
    QFETCH(QString, column);
    QFETCH(QList<int>, expected);
    for (int upToId : { 0, 22 }) {
        Store store;
        fill(store);
        QCOMPARE(store.scalar(QStringLiteral("SELECT max(id) FROM email")).toInt(), 22);
        QStringList statements;
        auto* handle = static_cast<sqlite3*>(store.db.db().driver()->handle().value<void*>());
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, collect, &statements);
        const bool done = run(store.db, action, upToId);
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        QVERIFY(done);
        QCOMPARE(flagged(store, column), expected);
        QCOMPARE(statements.filter(QStringLiteral("+id <= ")), QStringList());
        // Whatever it got, a completely removed message stays out of every view.
        bool ok = false;
        for (View view : { View::Inbox, View::Trash, View::Spam, View::Favorite, View::Important }) {
            QVERIFY(!allPages(store.db, view, &ok).contains(15));
        }
    }
}

void TestEmailFlags::chosenMessages()
{
    Store store;
    addFolderSet(store);
    QVERIFY(store.db.setEmailsReadState({ 1, 3 }, true));
    QCOMPARE(flagged(store, QStringLiteral("is_read")), (QList<int> { 1, 2, 3 }));
    QVERIFY(store.db.setEmailsReadState({ 2 }, false));
    QCOMPARE(flagged(store, QStringLiteral("is_read")), (QList<int> { 1, 3 }));
    QVERIFY(store.db.setEmailsFavoriteState({ 4, 11 }, false));
    QCOMPARE(flagged(store, QStringLiteral("is_marked")), (QList<int> { 12, 15 }));
    QVERIFY(store.db.setEmailRemoteContentState(5, true));
    QVERIFY(store.db.email(5).isRemoteContentBlocked());
    QVERIFY(store.db.setEmailRemoteContentState(5, false));
    QVERIFY(!store.db.email(5).isRemoteContentBlocked());
}

void TestEmailFlags::moveIntoFavorite()
{
    Store store;
    addFolderSet(store);
    // 10 is spam in Trash, 14 an Inbox message of the custom folder.
    QVERIFY(store.db.editEmailsFavoriteState({ 10, 14 }, kAccount, true));
    for (int id : { 10, 14 }) {
        const Email email = store.db.email(id);
        QVERIFY(email.isMarked());
        QVERIFY(!email.isDeleted() && !email.isSpam());
        QCOMPARE(email.type(), Inbox);
    }
    QCOMPARE(store.db.email(14).customFolderId(), kFolder);
    bool ok = false;
    QCOMPARE(ids(store.db.favoriteEmailsList(kAccount, 0, Qt::AscendingOrder, 1, &ok)), (QSet<int> { 10, 11, 12, 14 }));
    QVERIFY(store.db.editEmailsFavoriteState({ 10 }, kOtherAccount, true));
    QCOMPARE(store.db.email(10).profileId(), kOtherAccount);
}

void TestEmailFlags::spamAndTrashFlags_data()
{
    QTest::addColumn<bool>("spam"); // which flag: spam, else deleted
    QTest::addColumn<bool>("value");
    QTest::addColumn<QList<int>>("spamAfter");
    QTest::addColumn<QList<int>>("deletedAfter");
    // Before: deleted {8, 10}, spam {9, 10}; the ids changed are 1, 9 and 10.
    QTest::newRow("into Spam leaves Trash") << true << true << QList<int> { 1, 9, 10 } << QList<int> { 8 };
    QTest::newRow("out of Spam keeps Trash") << true << false << QList<int> {} << QList<int> { 8, 10 };
    QTest::newRow("into Trash leaves Spam") << false << true << QList<int> {} << QList<int> { 1, 8, 9, 10 };
    QTest::newRow("out of Trash keeps Spam") << false << false << QList<int> { 9, 10 } << QList<int> { 8 };
}

// Only the two flags are written: a send lock or a read mark set meanwhile stays.
void TestEmailFlags::spamAndTrashFlags()
{
    QFETCH(bool, spam);
    QFETCH(bool, value);
    QFETCH(QList<int>, spamAfter);
    QFETCH(QList<int>, deletedAfter);
    Store store;
    addFolderSet(store);
    QVERIFY(store.db.setEmailsReadState({ 1, 9 }, true));
    QSqlQuery lock(store.db.db());
    QVERIFY(lock.exec(QStringLiteral("UPDATE email SET is_locked = 1 WHERE id IN (1, 10)")));
    const QList<int> ids { 1, 9, 10 };
    QVERIFY(spam ? store.db.setEmailsSpamState(ids, value) : store.db.setEmailsDeletedState(ids, value));
    QCOMPARE(flagged(store, QStringLiteral("is_spam")), spamAfter);
    QCOMPARE(flagged(store, QStringLiteral("is_deleted")), deletedAfter);
    QCOMPARE(flagged(store, QStringLiteral("is_locked")), (QList<int> { 1, 10 }));
    QVERIFY(store.db.email(1).isRead() && store.db.email(9).isRead());
}

void TestEmailFlags::emptyIdListsChangeNothing()
{
    Store store;
    addFolderSet(store);
    const QVariant before = store.scalar(
        QStringLiteral("SELECT group_concat(profile_id || is_read || is_marked || is_deleted) FROM email"));
    QVERIFY(store.db.setEmailsReadState({}, true));
    QVERIFY(store.db.setEmailsFavoriteState({}, true));
    QVERIFY(store.db.editEmailsFavoriteState({}, kOtherAccount, true));
    QVERIFY(store.db.setEmailsSpamState({}, true));
    QVERIFY(store.db.setEmailsDeletedState({}, true));
    QCOMPARE(store.scalar(
                 QStringLiteral("SELECT group_concat(profile_id || is_read || is_marked || is_deleted) FROM email")),
        before);
}

QTEST_MAIN(TestEmailFlags)
#include "tst_emailflags.moc"
