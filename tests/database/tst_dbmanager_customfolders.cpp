/*
 * Checks the folders that users create themselves, and above all where their messages end up when
 * a folder is edited or removed. init() gives each test a new database with two accounts, the
 * second one showing that calls limited to an account leave others alone. insertEmail() puts
 * messages into the table, and view() turns a row into the place where the message shows. Some
 * tests install SQL triggers that make one step of a removal fail, to check that folder and
 * messages stay as they were.
 */
#include "accounttestutils.h"

#include <QtTest>

using namespace DbTest;

namespace {

// The values of the type column of the email table. view() returns them as numbers, so "standard
// 2" is a sent message.
enum { kIncoming = 0, kOutgoing = 1, kSent = 2, kDraft = 3 };

// Where a message shows: "trash", "custom <id>", or "standard <type>" (the
// standard folder view: no custom folder, not deleted, not spam).
QString view(TestDbManager& db, int emailId)
{
    const QStringList row = rows(
        db, QStringLiteral("SELECT custom_folder_id, is_deleted, is_spam, type FROM email WHERE id = %1").arg(emailId));
    // rows() gives one string per row with the columns joined by '|'. With no such message
    // value(0) is an empty string, which splits into one part instead of four and so ends as
    // "missing".
    const QStringList columns = row.value(0).split(QLatin1Char('|'));
    if (columns.size() != 4) {
        return QStringLiteral("missing");
    }
    // Comes before the folder check because a deleted message shows in Trash even while it still
    // has a folder: "5|1|0|0" gives "trash", not "custom 5".
    if (columns.at(1) == QLatin1String("1")) {
        return QStringLiteral("trash");
    }
    // rows() writes an SQL NULL as the text NULL, which here means that the message is in no
    // custom folder.
    if (columns.at(0) != QLatin1String("NULL")) {
        return QStringLiteral("custom ") + columns.at(0);
    }
    return QStringLiteral("standard ") + columns.at(3);
}

} // namespace

// Folders of the user's own and what becomes of their messages.
class TestDbManagerCustomFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void listAndLookups();
    void refusedFolders();
    void editAndMove();
    void removeWithMessages_data();
    void removeWithMessages();
    void removeEmptyFolder_data();
    void removeEmptyFolder();
    void failedMarkingKeepsTheFolder();
    void failedRemovalKeepsTheMessages_data();
    void failedRemovalKeepsTheMessages();
    void removeByAccount();

private:
    QScopedPointer<TestDbManager> m_db;
    int m_account = 0;
    // Owner of the folders and messages that calls for m_account must not touch.
    int m_other = 0;
};

void TestDbManagerCustomFolders::init()
{
    freshDatabase(m_db);
    m_account = addAccount(*m_db, QStringLiteral("a@example.org"));
    m_other = addAccount(*m_db, QStringLiteral("b@example.org"));
    // Both ids must be real. A failure here makes QTest skip the test function.
    QVERIFY(m_account && m_other);
}

void TestDbManagerCustomFolders::cleanupTestCase()
{
    // Destroys the manager before the database it works on is removed.
    m_db.reset();
    removeDatabase();
}

void TestDbManagerCustomFolders::listAndLookups()
{
    bool ok = false;
    QVERIFY(m_db->customFoldersList(m_account, &ok).isEmpty() && ok);
    ok = false;
    // An unknown id is not an error: the folder comes back with id 0 while ok is true.
    QCOMPARE(m_db->customFolder(1, &ok).id(), 0);
    QVERIFY(ok);

    CustomFolder first(m_account, QStringLiteral("R\u00e9sum\u00e9s"));
    // The same name twice in one account is allowed, and each folder gets its own id.
    CustomFolder second(m_account, QStringLiteral("R\u00e9sum\u00e9s"));
    CustomFolder foreign(m_other, QStringLiteral("Work"));
    CustomFolder work(m_account, QStringLiteral("Work"));
    // Stored first and with a name that m_account uses too, so a lookup that forgot the account
    // would be likely to find this one.
    QVERIFY(m_db->addCustomFolder(&foreign));
    QVERIFY(m_db->addCustomFolder(&first));
    QVERIFY(m_db->addCustomFolder(&second));
    QVERIFY(m_db->addCustomFolder(&work));
    QVERIFY(first.id() > 0 && second.id() > first.id());

    const QList<CustomFolder> list = m_db->customFoldersList(m_account, &ok);
    QVERIFY(ok);
    QStringList seen;
    for (const CustomFolder& folder : list) {
        QCOMPARE(folder.profileId(), m_account);
        seen << QStringLiteral("%1 %2").arg(folder.id()).arg(folder.name());
    }
    // The order of the list is not fixed, so both sides are sorted. The id in front keeps the two
    // folders of the same name apart.
    seen.sort();
    QStringList expected { QStringLiteral("%1 %2").arg(first.id()).arg(first.name()),
        QStringLiteral("%1 %2").arg(second.id()).arg(second.name()), QStringLiteral("%1 Work").arg(work.id()) };
    expected.sort();
    QCOMPARE(seen, expected);

    // A lookup by id takes no account, so it also finds the folder of the other one.
    const CustomFolder byId = m_db->customFolder(foreign.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(byId.id(), foreign.id());
    QCOMPARE(byId.profileId(), m_other);
    QCOMPARE(byId.name(), QStringLiteral("Work"));

    // Names repeat: the first row the database returns.
    CustomFolder byName = m_db->customFolderByName(m_account, QStringLiteral("R\u00e9sum\u00e9s"), &ok);
    QVERIFY(ok);
    QVERIFY(byName.id() == first.id() || byName.id() == second.id());
    QCOMPARE(byName.profileId(), m_account);
    QCOMPARE(m_db->customFolderByName(m_account, QStringLiteral("Work")).id(), work.id());
    QCOMPARE(m_db->customFolderByName(m_other, QStringLiteral("Work")).id(), foreign.id());
    ok = false;
    // Folder names are compared with their letter case, so "work" does not find "Work". Finding
    // nothing still sets ok.
    QCOMPARE(m_db->customFolderByName(m_account, QStringLiteral("work"), &ok).id(), 0);
    QVERIFY(ok);
}

void TestDbManagerCustomFolders::refusedFolders()
{
    CustomFolder unnamed(m_account, QString());
    // The made-up id has to be gone after the refusal, so a caller cannot take the folder for a
    // stored one.
    unnamed.setId(4);
    QVERIFY(!m_db->addCustomFolder(&unnamed));
    QCOMPARE(unnamed.id(), 0);
    // There is no account 99, so the folder would have no owner.
    CustomFolder orphan(99, QStringLiteral("x"));
    QVERIFY(!m_db->addCustomFolder(&orphan));
    QCOMPARE(orphan.id(), 0);
    // An empty name is accepted, while the null name above is refused.
    CustomFolder empty(m_account, QStringLiteral(""));
    QVERIFY(m_db->addCustomFolder(&empty));
    QCOMPARE(m_db->customFoldersList(m_account).size(), 1);
}

void TestDbManagerCustomFolders::editAndMove()
{
    CustomFolder folder(m_account, QStringLiteral("Old"));
    QVERIFY(m_db->addCustomFolder(&folder));
    folder.setName(QStringLiteral("New"));
    // Editing writes the account as well as the name, so the folder moves from one account to the
    // other.
    folder.setProfileId(m_other);
    QVERIFY(m_db->editCustomFolder(folder));
    QVERIFY(m_db->customFoldersList(m_account).isEmpty());
    QCOMPARE(m_db->customFoldersList(m_other).value(0).name(), QStringLiteral("New"));
    // No folder has id 99. Editing or removing it, with or without its messages, succeeds and
    // changes nothing.
    QVERIFY(m_db->editCustomFolder(CustomFolder(99, m_account, QStringLiteral("x"))));
    QVERIFY(m_db->removeCustomFolderById(99));
    QVERIFY(m_db->removeCustomFolderById(99, true));
    QCOMPARE(m_db->customFoldersList(m_other).size(), 1);
}

void TestDbManagerCustomFolders::removeWithMessages_data()
{
    QTest::addColumn<bool>("deleteMessages");
    QTest::newRow("into Trash") << true;
    QTest::newRow("back to their folders") << false;
}

// Removing a folder never removes its messages. With deleteMessages they go to Trash, without it
// they return to the standard view of their type, and in both cases they lose their folder id.
void TestDbManagerCustomFolders::removeWithMessages()
{
    QFETCH(bool, deleteMessages);
    TestDbManager& db = *m_db;
    CustomFolder folder(m_account, QStringLiteral("Projects"));
    CustomFolder kept(m_account, QStringLiteral("Kept"));
    QVERIFY(db.addCustomFolder(&folder) && db.addCustomFolder(&kept));
    // Four messages lie in the folder: received, sent, already deleted, and a locked draft. The
    // three after them lie elsewhere and must come through unchanged.
    const int received = insertEmail(db, m_account, kIncoming, folder.id());
    const int sent = insertEmail(db, m_account, kSent, folder.id());
    const int trashedEarlier = insertEmail(db, m_account, kIncoming, folder.id(), true);
    const int lockedDraft = insertEmail(db, m_account, kDraft, folder.id(), false, true);
    const int inKept = insertEmail(db, m_account, kIncoming, kept.id());
    // The null QVariant stands for no folder. It has to be passed here to reach the argument that
    // marks the message as deleted.
    const int inTrash = insertEmail(db, m_account, kOutgoing, QVariant(QVariant::Int), true);
    const int inInbox = insertEmail(db, m_account, kIncoming);
    QVERIFY(received && sent && trashedEarlier && lockedDraft && inKept && inTrash && inInbox);
    QCOMPARE(view(db, lockedDraft), QStringLiteral("custom %1").arg(folder.id()));

    ErrorLog log;
    QVERIFY(db.removeCustomFolderById(folder.id(), deleteMessages));
    QCOMPARE(log.lines().size(), 0);
    QCOMPARE(db.customFolder(folder.id()).id(), 0);
    // The link is cleared even for messages that go to Trash, so none of them refers to a folder
    // that is gone.
    for (const int email : { received, sent, trashedEarlier, lockedDraft }) {
        QCOMPARE(rows(db, QStringLiteral("SELECT custom_folder_id FROM email WHERE id = %1").arg(email)),
            QStringList { "NULL" });
    }
    if (deleteMessages) {
        for (const int email : { received, sent, trashedEarlier, lockedDraft }) {
            QCOMPARE(view(db, email), QStringLiteral("trash"));
        }
    } else {
        QCOMPARE(view(db, received), QStringLiteral("standard %1").arg(kIncoming));
        QCOMPARE(view(db, sent), QStringLiteral("standard %1").arg(kSent));
        // This message was deleted before the folder was removed. Returning the messages clears
        // that mark too, so it comes out of Trash and shows as received.
        QCOMPARE(view(db, trashedEarlier), QStringLiteral("standard %1").arg(kIncoming));
        QCOMPARE(view(db, lockedDraft), QStringLiteral("standard %1").arg(kDraft));
    }
    // The send lock is not the folder's business.
    QCOMPARE(
        rows(db, QStringLiteral("SELECT is_locked FROM email WHERE id = %1").arg(lockedDraft)), QStringList { "1" });
    QCOMPARE(view(db, inKept), QStringLiteral("custom %1").arg(kept.id()));
    QCOMPARE(view(db, inTrash), QStringLiteral("trash"));
    QCOMPARE(view(db, inInbox), QStringLiteral("standard %1").arg(kIncoming));
    // The row count is the same for both data rows: into Trash means marked as deleted, not
    // erased.
    QCOMPARE(rows(db, QStringLiteral("SELECT count(*) FROM email")), QStringList { "7" });
}

void TestDbManagerCustomFolders::removeEmptyFolder_data()
{
    // Uses the same two rows, so both ways of removing are also tried on a folder without
    // messages.
    removeWithMessages_data();
}

void TestDbManagerCustomFolders::removeEmptyFolder()
{
    QFETCH(bool, deleteMessages);
    CustomFolder empty(m_account, QStringLiteral("Empty"));
    CustomFolder other(m_account, QStringLiteral("Other"));
    QVERIFY(m_db->addCustomFolder(&empty) && m_db->addCustomFolder(&other));
    // The message in the other folder starts with the opposite of the mark that the removal would
    // set. With deleteMessages false it is stored as deleted and must stay "<id>|1", so an update
    // that reached too far would show.
    const int filed = insertEmail(*m_db, m_account, kIncoming, other.id(), !deleteMessages);
    QVERIFY(m_db->removeCustomFolderById(empty.id(), deleteMessages));
    QCOMPARE(m_db->customFoldersList(m_account).size(), 1);
    QCOMPARE(rows(*m_db, QStringLiteral("SELECT custom_folder_id, is_deleted FROM email WHERE id = %1").arg(filed)),
        QStringList { QStringLiteral("%1|%2").arg(other.id()).arg(int(!deleteMessages)) });
}

void TestDbManagerCustomFolders::failedMarkingKeepsTheFolder()
{
    CustomFolder folder(m_account, QStringLiteral("Projects"));
    QVERIFY(m_db->addCustomFolder(&folder));
    const int filed = insertEmail(*m_db, m_account, kIncoming, folder.id());
    // Fires just for updates that set is_deleted, so it is the marking step that fails. It needs
    // no DROP, as init() builds a new database for the next test.
    QVERIFY(m_db->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE OF is_deleted ON email BEGIN SELECT RAISE(ABORT, 'no'); END")));
    ErrorLog log;
    QVERIFY(!m_db->removeCustomFolderById(folder.id(), true));
    QCOMPARE(log.lines().size(), 1);
    // The logged signature tells which step failed: the marking of the messages, not the deletion
    // of the folder.
    QVERIFY(log.lines().first().contains(
        QStringLiteral("bool DbManager::setEmailsDeleteStateByCustomFolderId(int, bool)")));
    // With the marking refused, the removal must stop. If it went on, the folder would be gone and
    // its message no longer filed.
    QCOMPARE(m_db->customFolder(folder.id()).id(), folder.id());
    QCOMPARE(view(*m_db, filed), QStringLiteral("custom %1").arg(folder.id()));
}

void TestDbManagerCustomFolders::failedRemovalKeepsTheMessages_data()
{
    removeWithMessages_data();
}

// The folder cannot go: its messages stay in it as they were, not in Trash or Inbox.
void TestDbManagerCustomFolders::failedRemovalKeepsTheMessages()
{
    QFETCH(bool, deleteMessages);
    CustomFolder folder(m_account, QStringLiteral("Projects"));
    QVERIFY(m_db->addCustomFolder(&folder));
    const int filed = insertEmail(*m_db, m_account, kIncoming, folder.id());
    // Lets changes to the messages through and refuses the deletion of the folder itself. Whatever
    // was already done to the messages by then has to be undone.
    QVERIFY(m_db->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON custom_folder BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(!m_db->removeCustomFolderById(folder.id(), deleteMessages));
    // The text given to RAISE comes back as the last error, so the caller can learn the reason.
    QCOMPARE(DbManager::takeLastErrorText(), QStringLiteral("refused"));
    QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER refuse")));
    QCOMPARE(m_db->customFolder(folder.id()).id(), folder.id());
    // The expected "<folder id>|0" is the same for both data rows: still filed and not deleted,
    // whichever way of removing was tried.
    QCOMPARE(rows(*m_db, QStringLiteral("SELECT custom_folder_id, is_deleted FROM email WHERE id = %1").arg(filed)),
        QStringList { QStringLiteral("%1|0").arg(folder.id()) });
}

void TestDbManagerCustomFolders::removeByAccount()
{
    CustomFolder first(m_account, QStringLiteral("One"));
    CustomFolder second(m_account, QStringLiteral("Two"));
    // Shares its name with a folder of m_account, so a removal that went by name would hit it too.
    CustomFolder foreign(m_other, QStringLiteral("One"));
    QVERIFY(m_db->addCustomFolder(&first) && m_db->addCustomFolder(&second) && m_db->addCustomFolder(&foreign));
    const int filed = insertEmail(*m_db, m_account, kIncoming, first.id());
    const int foreignFiled = insertEmail(*m_db, m_other, kIncoming, foreign.id());
    QVERIFY(m_db->removeCustomFolderByProfileId(m_account));
    QVERIFY(m_db->customFoldersList(m_account).isEmpty());
    // Removing the folders of an account sends their messages back to the standard view, not to
    // Trash.
    QCOMPARE(view(*m_db, filed), QStringLiteral("standard %1").arg(kIncoming));
    QCOMPARE(view(*m_db, foreignFiled), QStringLiteral("custom %1").arg(foreign.id()));
    QCOMPARE(m_db->customFoldersList(m_other).size(), 1);
    // With no folders left the call still succeeds, so it can be repeated.
    QVERIFY(m_db->removeCustomFolderByProfileId(m_account));
}

QTEST_GUILESS_MAIN(TestDbManagerCustomFolders)
#include "tst_dbmanager_customfolders.moc"
