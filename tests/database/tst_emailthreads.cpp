#include "emailfixture.h"

#include "share/tools/stringtool.h"

#include <QtTest>

using namespace EmailFixture;

namespace {

QList<int> groupedPage(DbManager& db, EmailType type, bool* ok = nullptr)
{
    return idList(db.emailsListGrouped(kAccount, type, 0, Qt::AscendingOrder, 1, ok, true));
}

} // namespace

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
};

void TestEmailThreads::hashEntersConversations()
{
    DbManager::ReferencesHash hash;
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("c"), { "a", "b" }, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("b"), { "a" }, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("a"), {}, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("x"), {}, hash);
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("x"), {}, hash);
    QCOMPARE(hash.value(QStringLiteral("a")), (QStringList { "c", "b", "a" }));
    QVERIFY(!hash.contains(QStringLiteral("b"))); // b has references: its own key goes
    QCOMPARE(hash.value(QStringLiteral("x")), QStringList { "x" });
    // Two commas in a row give an empty reference, a key like any other.
    DbManager::checkAndAppendMessageIdToHash(QStringLiteral("y"), { "a", "", "b" }, hash);
    QCOMPARE(hash.value(QString()), QStringList { "y" });
}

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
    const int single = store.add(message(Inbox, QStringLiteral("no id"), 4));
    QCOMPARE(groupedPage(store.db, Inbox), (QList<int> { third, single }));
    QCOMPARE(store.db.email(third).referencedEmailIds(), (QList<int> { first, second }));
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
    QCOMPARE(
        store.db.referencedEmailIdList(kAccount, second, { QStringLiteral("<o'brien@x>") }, &ok), QList<int> { first });
    QVERIFY(ok);
    QVERIFY(store.db.hasTypeMatchIn(kAccount, Inbox, { QStringLiteral("<o'brien@x>") }, &ok));
}

void TestEmailThreads::wildcardReferencesMatchOnlyThemselves_data()
{
    QTest::addColumn<QString>("reference");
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
    store.add(threaded(Inbox, QStringLiteral("<r1@x>"), { QStringLiteral("<abc@x>") }, 2));
    store.add(threaded(Inbox, QStringLiteral("<r2@x>"), { QStringLiteral("<ab@x>") }, 3));
    const int probe = store.add(threaded(Inbox, QStringLiteral("<probe@x>"), { reference }, 4));
    const int twin = store.add(threaded(Inbox, QStringLiteral("<twin@x>"), { reference }, 5));
    bool ok = false;
    QCOMPARE(store.db.email(probe, &ok).referencedEmailIds(), QList<int> { twin });
    QVERIFY(ok);
    QVERIFY(!store.db.hasTypeMatchIn(kAccount, Inbox, { reference }, &ok));
    QVERIFY(ok);
}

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
    QVERIFY(groupedPage(store.db, Inbox, &ok).isEmpty());
    QCOMPARE(
        idList(store.db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, &ok)), QList<int> { trashed });
}

void TestEmailThreads::sameMessageIdTakesNewest()
{
    Store store;
    store.add(threaded(Inbox, QStringLiteral("<dup@x>"), {}, 1));
    const int newer = store.add(threaded(Inbox, QStringLiteral("<dup@x>"), {}, 2));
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
    store.add(threaded(Inbox, QStringLiteral("<3@x>"), {}, 0));
    DbManager::ReferencesHash hash;
    QList<Email> newestFirst = store.db.emailsList(kAccount);
    std::sort(newestFirst.begin(), newestFirst.end(),
        [](const Email& a, const Email& b) { return a.sendingDate() > b.sendingDate(); });
    for (const Email& email : newestFirst) {
        const bool sameType = email.type() == Inbox;
        if (sameType || store.db.hasTypeMatchIn(kAccount, Inbox, email.references())) {
            DbManager::checkAndAppendMessageIdToHash(email.messageId(), email.references(), hash);
        }
    }
    bool ok = false;
    QList<int> fromStatement = store.db.emailIdsByReferencesHash(kAccount, hash, &ok);
    QVERIFY(ok);
    std::sort(fromStatement.begin(), fromStatement.end());
    QStringList built = store.db.groupedEmailIdsStringByType(kAccount, Inbox, &ok).split(QLatin1Char(','));
    QVERIFY(ok);
    QList<int> fromFilter;
    for (const QString& id : built) {
        fromFilter << id.toInt();
    }
    std::sort(fromFilter.begin(), fromFilter.end());
    QCOMPARE(fromFilter, fromStatement);
    QCOMPARE(fromFilter, (QList<int> { 2, 3 }));
}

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

QTEST_MAIN(TestEmailThreads)
#include "tst_emailthreads.moc"
