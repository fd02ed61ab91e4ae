#include "emailfixture.h"

#include <QtTest>

using namespace EmailFixture;

Q_DECLARE_METATYPE(EmailFixture::View)

namespace {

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
    return -1;
}

// Every row of a grouped view over all its pages.
QSet<int> allGroupedPages(DbManager& db, View view)
{
    QSet<int> result;
    for (int p = 1;; ++p) {
        QList<Email> rows;
        if (view == View::Inbox) {
            rows = db.emailsListGrouped(kAccount, Inbox, 0, Qt::AscendingOrder, p);
        } else if (view == View::Trash) {
            rows = db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, p);
        } else {
            rows = db.spamEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, p);
        }
        if (rows.isEmpty()) {
            return result;
        }
        result += ids(rows);
    }
}

// The folder set, sixty more Inbox messages (two pages) and a three-message Inbox thread.
void fill(Store& store)
{
    addFolderSet(store);
    store.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 60; ++i) {
        store.add(message(Inbox, QStringLiteral("bulk %1").arg(i), 100 + i));
    }
    store.exec(QStringLiteral("COMMIT"));
    store.add(threaded(Inbox, QStringLiteral("<1@x>"), {}, 200));
    store.add(threaded(Inbox, QStringLiteral("<2@x>"), { QStringLiteral("<1@x>") }, 201));
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), { QStringLiteral("<1@x>"), QStringLiteral("<2@x>") }, 202));
    Email deletedSpam = threaded(Inbox, QStringLiteral("<s@x>"), {}, 203);
    deletedSpam.setSpam(true);
    deletedSpam.setDeleted(true);
    store.add(deletedSpam);
}

} // namespace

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
};

void TestEmailCounts::countEqualsRowsOverAllPages_data()
{
    QTest::addColumn<View>("view");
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
    const QSet<int> rows = allPages(store.db, view, &listOk);
    QVERIFY(listOk);
    bool ok = false;
    QCOMPARE(count(store.db, view, &ok), rows.size() - rowsNotCounted);
    QVERIFY(ok);
    if (view == View::Inbox) {
        QVERIFY(rows.size() > 50);
    }
}

void TestEmailCounts::groupedCountEqualsGroupedRows_data()
{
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
    bool ok = true;
    QCOMPARE(store.db.emailsCountGrouped(kAccount, kFolder, &ok, false), 0);
    QVERIFY(!ok);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().contains(QStringLiteral("int DbManager::emailsCountGrouped(int, int, bool *, bool)")));
}

void TestEmailCounts::emptyAccount()
{
    Store store;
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
    QCOMPARE(store.db.unreadEmailsCount(kAccount, kFolder, &ok), 4);
    QCOMPARE(store.db.unreadEmailsCount(kAccount, kOtherFolder, &ok), 0);
    // Trash without spam, Spam without Trash.
    QCOMPARE(store.db.unreadDeletedEmailsCount(kAccount, &ok), 1);
    QCOMPARE(store.db.unreadSpamEmailsCount(kAccount, &ok), 1);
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
    newest.setRead(true);
    store.add(newest);
    store.add(message(Inbox, QStringLiteral("no id, unread"), 3));
    Email inFolder = threaded(Inbox, QStringLiteral("<f@x>"), {}, 4);
    inFolder.setCustomFolderId(kFolder);
    store.add(inFolder);
    bool ok = false;
    QCOMPARE(store.db.unreadEmailsCount(kAccount, Inbox, &ok), 2);
    // The thread's shown row is read: only the row without Message-ID counts.
    QCOMPARE(store.db.unreadEmailsCountGrouped(kAccount, Inbox, &ok), 1);
    QVERIFY(ok);
    QCOMPARE(store.db.unreadEmailsCountGrouped(kAccount, kFolder, &ok), 1);
}

void TestEmailCounts::unlockClearsOutgoingOnly()
{
    Store store;
    auto locked = [&store](EmailType type, int profileId) {
        Email email = message(type, QStringLiteral("locked"), 0, profileId);
        email.setLocked(true);
        return store.add(email);
    };
    const int outbox = locked(Outbox, kAccount);
    const int draft = locked(Drafts, kAccount);
    const int sent = locked(Sent, kAccount);
    const int otherOutbox = locked(Outbox, kOtherAccount);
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
            QVERIFY(previousRun.addEmail(&email));
            (profileId == kAccount ? outbox : otherOutbox) = email.id();
        }
        Email lockedDraft = message(Drafts, QStringLiteral("draft"));
        lockedDraft.setLocked(true);
        QVERIFY(previousRun.addEmail(&lockedDraft));
        draft = lockedDraft.id();
    }
    DbTest::TestDbManager start;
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
    QCOMPARE(key.size(), 64);
    QVERIFY(store.db.emailKey(id).isEmpty());
    QVERIFY(store.db.setEmailKey(id, key));
    QCOMPARE(store.db.emailKey(id), key);
    QCOMPARE(store.db.email(id).key(), key);
    QCOMPARE(store.scalar(QStringLiteral("SELECT typeof(key) FROM email WHERE id = %1").arg(id)).toString(),
        QStringLiteral("text"));
    QVERIFY(store.db.setEmailKey(id, QByteArray()));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(id)).toBool());
    QVERIFY(store.db.emailKey(id).isEmpty());
    QVERIFY(store.db.setEmailKey(id, QByteArray("")));
    QVERIFY(store.scalar(QStringLiteral("SELECT key IS NULL FROM email WHERE id = %1").arg(id)).toBool());
    QVERIFY(store.db.emailKey(id + 100).isEmpty());
}

QTEST_MAIN(TestEmailCounts)
#include "tst_emailcounts.moc"
