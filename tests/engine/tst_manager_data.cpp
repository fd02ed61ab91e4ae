/*
 * Runs the Manager on a database filled with a fixed set of messages and compares its answers with
 * those of the storage layer below it. init() fills the store before it starts the manager, and
 * cleanup() takes both down in reverse order, so a test never sees rows changed by the one before.
 * Expected values come from direct calls on the store's database object or from plain SQL, so a
 * check fails when the manager picks the wrong query for its arguments.
 */
#include "emailfixture.h"
#include "engine/manager.h"
#include "facadetestsupport.h"
#include "fakeregistrysetup.h"
#include "loopbackpair.h"

#include <QtTest>

#include <memory>

using namespace EmailFixture;

// The forwards that do more than pass one call on: the unread counts' folder switch and the
// search switch, where a search result is never grouped.
class TestManagerData : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Store> m_store;
    Manager* m_manager = nullptr;

private:
    // The maintenance thread's account-name lookups stay on 127.0.0.1.
    FakeRegistry m_registry;

private slots:
    void initTestCase() { QVERIFY(useFakeRegistry(m_registry)); }
    void init()
    {
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->ready());
        QCOMPARE(addFolderSet(*m_store).size(), 17);
        m_manager = startedManager();
        QVERIFY(m_manager);
    }
    void cleanup()
    {
        // The manager goes while the store it works on still exists. The pointer is cleared so
        // that a second cleanup without a new manager deletes null, which does nothing.
        delete m_manager;
        m_manager = nullptr;
        m_store.reset();
    }
    void cleanupTestCase() { DbTest::removeDatabase(); }

    void unreadCounts_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<bool>("trash");
        QTest::addColumn<bool>("spam");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<int>("expected"); // 0 Trash, 1 Spam, 2 Inbox, 3 the custom folder
        QTest::newRow("trash and spam: Trash counts") << int(Inbox) << true << true << true << 0;
        QTest::newRow("spam") << int(Inbox) << false << true << true << 1;
        QTest::newRow("inbox") << int(Inbox) << false << false << true << 2;
        QTest::newRow("custom folder, flags ignored") << kFolder << true << true << false << 3;
    }
    void unreadCounts()
    {
        QFETCH(int, folder);
        QFETCH(bool, trash);
        QFETCH(bool, spam);
        QFETCH(bool, standard);
        QFETCH(int, expected);
        Email deleted = message(Inbox, QStringLiteral("second in trash"), 20);
        deleted.setDeleted(true);
        QVERIFY(m_store->add(deleted));
        DbManager& db = m_store->db;
        // The expected column is an index into this list, so the order here must match it: 3 picks
        // the custom folder's count. The check below that the four counts differ keeps a wrong
        // choice from passing by chance.
        const QList<int> counts { db.unreadDeletedEmailsCount(kAccount), db.unreadSpamEmailsCount(kAccount),
            db.unreadEmailsCount(kAccount, Inbox), db.unreadEmailsCount(kAccount, kFolder) };
        QCOMPARE(QSet<int>(counts.begin(), counts.end()).size(), 4);
        bool ok = false;
        QCOMPARE(m_manager->unreadEmailsCount(kAccount, folder, &ok, trash, spam, standard), counts.at(expected));
        QVERIFY(ok);
    }

    void searchIsNeverGrouped()
    {
        bool ok = false;
        const QList<Email> grouped
            = m_manager->emailsListGrouped(kAccount, Inbox, QStringLiteral("inbox"), 0, Qt::AscendingOrder, 1, &ok);
        QVERIFY(ok);
        const QList<Email> plain
            = m_manager->emailsList(kAccount, Inbox, QStringLiteral("inbox"), 0, Qt::AscendingOrder, 1, &ok);
        // Two empty lists would compare equal and prove nothing.
        QVERIFY(!plain.isEmpty());
        QCOMPARE(idList(grouped), idList(plain));
        QCOMPARE(m_manager->emailsCountGrouped(kAccount, Inbox, QStringLiteral("inbox")),
            m_store->db.searchEmailsCount(kAccount, Inbox, QStringLiteral("inbox")));
        // Without a search text the same call must take the grouped query, the other side of the
        // switch.
        QCOMPARE(idList(m_manager->emailsListGrouped(kAccount, Inbox, QString(), 0, Qt::AscendingOrder, 1)),
            idList(m_store->db.emailsListGrouped(kAccount, Inbox, 0, Qt::AscendingOrder, 1)));
    }

    void spamBySender()
    {
        // One sender covers the whole set: of the 17 messages from init() 16 are left to mark, and
        // the way back must leave 0.
        const QStringList senders { QStringLiteral("sender@example.org") };
        const QString spamRows = QStringLiteral("SELECT COUNT(*) FROM email WHERE is_spam = 1");
        QVERIFY(m_manager->moveAllMessagesToSpam(senders));
        // Every message of the set but the one removed for good, which the start cleaned away.
        QCOMPARE(m_store->scalar(spamRows).toInt(), 16);
        QVERIFY(m_manager->removeAllMessagesFromSpam(senders));
        QCOMPARE(m_store->scalar(spamRows).toInt(), 0);
    }
};

QTEST_MAIN(TestManagerData)
#include "tst_manager_data.moc"
