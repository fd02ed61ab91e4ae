#include "bulkemails.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "secure/passwordkeeper.h"
#include "mainwindowtestsupport.h"
#include "statementtrace.h"
#include "trywait.h"
#include "ui/mainwindow/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QtTest>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVANT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BREVANT_ASAN 1
#endif

#ifdef BREVANT_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {
const int kMessages = 10000;
const int kRefills = 100;
const int kStartTimeoutMs = 30000;
const QByteArray kAppPassword = "big folder password";

// Bytes held by live allocations (freed memory waiting in the sanitizer's quarantine not counted).
qint64 liveHeapBytes()
{
#ifdef BREVANT_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}
} // namespace

// The main window over a real encrypted database of ten thousand messages, in the first of three
// accounts.
class TestMainWindowBigFolder : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    int m_inboxConversations = 0;
    QScopedPointer<StatementTrace> m_trace;
    int m_pageReads = 0;

    template <typename T>
    T* child(const char* name)
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        DbTest::removeDatabase();
        DbTest::setPasswords(QByteArray(), kAppPassword);
        QVERIFY(PasswordKeeper::createPasswordChecker(kAppPassword));
        {
            DbTest::TestDbManager db;
            QVERIFY(db.initDb());
            QVERIFY(db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email, type) VALUES "
                                           "(1, 'big', 'big@example.org', 2), (2, 'second', 'second@example.org', 2), "
                                           "(3, 'third', 'third@example.org', 2)")));
            QVERIFY(DbTest::fillEmailsBySql(db, kMessages, 1));
            m_inboxConversations = db.emailsCountGrouped(1, Inbox);
        }
        QVERIFY(m_inboxConversations > 50);
        QVERIFY(!DbTest::fileHead(DbTest::databasePath()).startsWith("SQLite format 3"));
        markFirstStartDone();
        // The pages the window reads from the engine's start on (this connection to the start
        // comes before the window's).
        connect(Manager::instance(), &Manager::started, this, [this] {
            m_trace.reset(new StatementTrace([this](const QString& statement) {
                m_pageReads += statement.startsWith(QLatin1String("SELECT id, profile_id, custom_folder_id, "))
                    && statement.contains(QLatin1String(" FROM email WHERE id IN (SELECT id FROM (SELECT id, "));
            }));
        });
        m_window.reset(new MainWindow);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible() && m_window->listsShown(), kStartTimeoutMs);
        m_trace.reset();
    }

    void cleanupTestCase()
    {
        m_window.reset();
    }

    // The start selects the first account's Inbox, alone, and reads its first page off the
    // window's thread (each account added to the tree selected its own Inbox in turn); the count
    // of its conversations.
    void inboxFirstPage()
    {
        auto* tree = child<QTreeView>("accountsTreeView");
        QCOMPARE(tree->model()->rowCount(), 3);
        QCOMPARE(tree->currentIndex().data(MainWindow::TreeItemIdRole).toInt(), int(MainWindow::StandartFolderInbox));
        QCOMPARE(tree->currentIndex().parent().data(MainWindow::TreeItemIdRole).toInt(), 1);
        QCOMPARE(tree->selectionModel()->selectedIndexes(), QModelIndexList({ tree->currentIndex() }));
        QCOMPARE(m_pageReads, 0);
        QCOMPARE(child<QListView>("messagesListView")->model()->rowCount(), 50);
        QCOMPARE(child<QLabel>("emailCountLabel")->text(),
            QStringLiteral("Showing messages 1-50 of %1").arg(m_inboxConversations));
    }

    // Refilling a page again and again holds no more memory than the first refills did: the
    // list's cards are freed at each refill. A favourite page of this folder costs less to read
    // than a grouped Inbox page, so a hundred refills stay quick.
    void memoryFlatOverRefills()
    {
        child<QComboBox>("viewModeComboBox")->setCurrentIndex(MainWindow::ListViewMode);
        auto* tree = child<QTreeView>("accountsTreeView");
        tree->setCurrentIndex(tree->currentIndex().sibling(MainWindow::StandartFolderFavorite - 1, 0));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown(), kTryWaitMs);
        QCOMPARE(child<QListView>("messagesListView")->model()->rowCount(), 50);
        // The engine fills the search index of the store's messages in the background after the
        // start; its connection's allocations would count as the window's. Under heavy load that
        // takes minutes (169 s once on eight overloaded cores); only a failing run waits it all.
        {
            DbTest::TestDbManager db;
            QTRY_VERIFY_WITH_TIMEOUT(DbTest::scalar(db.db(),
                                         QStringLiteral("SELECT (SELECT count(*) FROM email_search_scan WHERE NOT "
                                                        "too_large) + (SELECT count(*) FROM email_search_old) + "
                                                        "(SELECT count(*) FROM address_search_scan WHERE NOT "
                                                        "too_large) + (SELECT count(*) FROM address_search_old)"))
                                             .toInt()
                    == 0,
                240000);
        }
        for (int i = 0; i < 5; ++i) {
            m_window->fillMessagesViewForCurrentFolder();
        }
        const qint64 before = liveHeapBytes();
        for (int i = 0; i < kRefills; ++i) {
            m_window->fillMessagesViewForCurrentFolder();
        }
        const qint64 growth = liveHeapBytes() - before;
        // A page of cards with their messages is some hundred kilobytes: one kept per refill
        // would show as tens of megabytes.
        QVERIFY2(growth < 2 * 1024 * 1024, qPrintable(QString::number(growth)));
        QCOMPARE(child<QListView>("messagesListView")->model()->rowCount(), 50);
    }
};

QTEST_MAIN(TestMainWindowBigFolder)
#include "tst_mainwindow_bigfolder.moc"
