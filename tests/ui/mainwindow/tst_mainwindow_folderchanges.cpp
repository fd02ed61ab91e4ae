#include "bulkemails.h"
#include "mainwindowopsfixture.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/threadpriority.h"
#include "statementtrace.h"
#include "trywait.h"
#include "ui/common/lineedit.h"
#include "ui/compose/readmailform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QTableView>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

// Where the file's trigger "gate" is run from: the threads that ran it, and the first run off the
// window's thread waits there until the test opens it, the statement holding the file's write lock.
struct Gate
{
    QMutex mutex;
    QList<QThread*> threads;
    // The nice value of each thread as it ran the trigger.
    QList<int> nices;
    QSemaphore entered;
    QSemaphore open;
    std::atomic<bool> holding { true };
    QThread* window = nullptr;
};
Gate gate;

void gateFunction(sqlite3_context* context, int, sqlite3_value**)
{
    {
        QMutexLocker locker(&gate.mutex);
        gate.threads << QThread::currentThread();
        gate.nices << ThreadPriority::currentNice();
    }
    if (QThread::currentThread() != gate.window && gate.holding.exchange(false)) {
        gate.entered.release();
        gate.open.acquire();
    }
    sqlite3_result_null(context);
}

// Every connection opened from now on knows the gate.
int addGate(sqlite3* db, char**, const void*)
{
    return sqlite3_create_function(db, "folder_change_gate", 0, SQLITE_UTF8, nullptr, gateFunction, nullptr, nullptr);
}

// A search count's read of the search index, off the window's thread: once armed, the first one
// of the statement `marker` names (in its text with the values bound) waits as it starts, before
// it reads anything, until the test lets it go on.
struct IndexRead
{
    std::atomic<bool> armed { false };
    QByteArray marker;
    QSemaphore reached;
    QSemaphore go;
};
IndexRead indexRead;

int traceIndexRead(unsigned, void*, void* statement, void* text)
{
    if (!indexRead.armed || QThread::currentThread() == gate.window
        || !std::strstr(static_cast<const char*>(text), "email_search MATCH")) {
        return 0;
    }
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    const bool marked = expanded && std::strstr(expanded, indexRead.marker.constData());
    sqlite3_free(expanded);
    if (marked && indexRead.armed.exchange(false)) {
        indexRead.reached.release();
        indexRead.go.acquire();
    }
    return 0;
}

int addIndexRead(sqlite3* db, char**, const void*)
{
    return sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceIndexRead, nullptr);
}

// A removal's start: the search index set aside, as an account's removal or a large Empty Trash
// does on its thread.
class Remover : public DbTest::TestDbManager
{
public:
    using DbManager::endRemoval;
    using DbManager::setSearchIndexAsideFor;
};

} // namespace

// The folder menu's changes of a whole folder run off the window's thread, one at a time, while
// the window goes on; their end tells the result and shows what is stored.
class TestMainWindowFolderChanges : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    QStringList m_warnings;

    bool trigger(int account, int folder, const QString& text)
    {
        return triggerFolderEntry(f.window.data(), f.folderRow(account, folder), text);
    }

    QString statusText() { return f.child<QLabel>("statusLabel")->text(); }

    // The file's write lock, held by the test's own connection as a long change of another one
    // holds it; what the test stores meanwhile is committed with its release.
    bool holdFile() { return f.db->exec(QStringLiteral("BEGIN IMMEDIATE")); }
    bool releaseFile() { return f.db->exec(QStringLiteral("COMMIT")); }

    Email stored(int id) { return DbTest::TestDbManager().email(id); }

    // The shown rows' messages with their read (R) and favourite (F) marks.
    QStringList shownRows(const QMap<int, QString>& names)
    {
        QStringList rows;
        for (int row = 0; row < f.table()->rowCount(); ++row) {
            const QStandardItem* item = f.table()->item(row, 0);
            rows << names.value(item->data(MainWindow::EmailIdRole).toInt())
                    + (item->data(MainWindow::ReadRole).toBool() ? QStringLiteral(" R") : QString())
                    + (item->data(MainWindow::FavoriteRole).toBool() ? QStringLiteral(" F") : QString());
        }
        rows.sort();
        return rows;
    }
    bool busy() { return f.window->findChild<QProgressBar*>()->isVisibleTo(f.window.data()); }

private slots:
    void initTestCase()
    {
        gate.window = QThread::currentThread();
        QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(addGate)), SQLITE_OK);
        QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(addIndexRead)), SQLITE_OK);
        QVERIFY(f.start());
        f.setMode(MainWindow::TableViewMode);
        // Questions are answered yes; no warning is expected.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            if (request.icon == QMessageBox::Warning) {
                m_warnings << request.text;
            }
            return QMessageBox::Yes;
        });
    }

    // A test that failed while it held the file lets it go.
    void cleanup() { releaseFile(); }

    void cleanupTestCase()
    {
        sqlite3_reset_auto_extension();
        DialogSeam::setMessageBoxResponder({});
    }

    // Mark All Read holds the file's write lock on another thread while the window shows other
    // folders and takes a second command; the same command again is not queued twice, and a
    // message arriving meanwhile waits without holding up the window's reads. At the end the
    // counts and the page show what is stored, read through the window's own kept conversation
    // lists.
    void runsOffTheWindowThread()
    {
        const int account = f.storeAccount();
        QList<int> inbox;
        for (int i = 0; i < 4; ++i) {
            inbox << f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("in%1").arg(i), 0, i));
        }
        const int sent = f.add(
            MainWindowOpsFixture::message(account, Sent, QStringLiteral("sent"), MainWindowOpsFixture::Read, 9));
        QVERIFY(sent > 0 && !inbox.contains(0));
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderSent);
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox (4)"), kTryWaitMs);
        QVERIFY(f.db->exec(QStringLiteral(
            "CREATE TRIGGER gate AFTER UPDATE OF is_read ON email BEGIN SELECT folder_change_gate(); END")));
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);

        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Read")));
        QVERIFY(TryWait::until([] { return gate.entered.tryAcquire(); }, kTryWaitMs));
        // The statement holds the write lock: the window reads on, and shows the change running.
        QVERIFY(busy());
        const QString address = QStringLiteral("user%1@example.org").arg(f.accounts);
        QCOMPARE(statusText(), QStringLiteral("Marking the messages in Inbox of %1 as read...").arg(address));
        QSemaphore beginning;
        std::atomic<bool> stored { false };
        QScopedPointer<QThread> receiver(QThread::create([&] {
            DbTest::TestDbManager db;
            Email email = MainWindowOpsFixture::message(account, Sent, QStringLiteral("arrived"), 0, 20);
            beginning.release();
            stored = db.beginTransaction() && db.addEmail(&email) && db.commitTransaction();
        }));
        receiver->start();
        beginning.acquire();
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QCOMPARE(f.table()->rowCount(), 4);
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Read")));
        QCOMPARE(f.window->statusBar()->currentMessage(),
            QStringLiteral("Already under way: Marking the messages in Inbox of %1 as read...").arg(address));
        QVERIFY(trigger(account, MainWindow::StandartFolderSent, QStringLiteral("Mark All Unread")));
        QCOMPARE(finished.count(), 0);
        const auto allRead = [&] {
            for (int row = 0; row < f.table()->rowCount(); ++row) {
                if (!f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool()) {
                    return false;
                }
            }
            return f.table()->rowCount() == 4;
        };
        // The end reads the counts and the page off the window's thread too: the first reads
        // after a change of a large folder go through its log.
        QStringList windowReads;
        {
            // (The status text names the account.)
            StatementTrace trace(
                [&windowReads](const QString& text) {
                    if (!text.contains(QLatin1String("FROM profile")) && text != QLatin1String("BEGIN")
                        && text != QLatin1String("COMMIT")) {
                        windowReads << text;
                    }
                },
                f.db->db().connectionName());
            gate.open.release();
            QVERIFY(TryWait::until([&] { return finished.count() == 2; }, kTryWaitMs));
            QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox"), kTryWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(allRead(), kTryWaitMs);
        }
        QVERIFY(f.db->exec(QStringLiteral("DROP TRIGGER gate")));
        QVERIFY2(windowReads.isEmpty(), qPrintable(windowReads.join(QLatin1Char(10))));
        QVERIFY(receiver->wait());
        QVERIFY(stored);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QVERIFY(!busy());
        QCOMPARE(statusText(), QString());
        {
            QMutexLocker locker(&gate.mutex);
            // Four Inbox rows, then the Sent one; none on the window's thread, and none below it: the
            // user waits for the change, which a busy machine would otherwise put last.
            QCOMPARE(gate.threads.size(), 5);
            QVERIFY(!gate.threads.contains(gate.window));
            const int windowNice = ThreadPriority::currentNice();
            for (const int nice : qAsConst(gate.nices)) {
                QCOMPARE(nice, windowNice);
            }
        }
        // What the window shows is what a fresh connection reads.
        DbTest::TestDbManager fresh;
        QCOMPARE(fresh.unreadEmailsCountGrouped(account, Inbox), 0);
        QCOMPARE(Manager::instance()->unreadEmailsCountGrouped(account, Inbox, nullptr, true), 0);
        QCOMPARE(fresh.email(sent).isRead(), false);
    }

    // Selecting a message marks it read off the window's thread too: while the first change
    // holds the file's write lock, the window selects the next message and shows both read at
    // once; the store then takes both in order, and the count follows.
    void readStateOffTheWindowThread()
    {
        const int account = f.storeAccount();
        QList<int> inbox;
        for (int i = 0; i < 3; ++i) {
            inbox << f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("r%1").arg(i), 0, i));
        }
        QVERIFY(!inbox.contains(0));
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox (3)"), kTryWaitMs);
        {
            QMutexLocker locker(&gate.mutex);
            gate.threads.clear();
            gate.nices.clear();
        }
        gate.holding = true;
        QVERIFY(f.db->exec(QStringLiteral(
            "CREATE TRIGGER gate AFTER UPDATE OF is_read ON email BEGIN SELECT folder_change_gate(); END")));
        QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
        const auto shownRead
            = [&](int id) { return f.table()->item(f.tableRowOf(id), 0)->data(MainWindow::ReadRole).toBool(); };

        QVERIFY(f.selectShown(inbox.at(0)));
        QVERIFY(TryWait::until([] { return gate.entered.tryAcquire(); }, kTryWaitMs));
        QVERIFY(f.selectShown(inbox.at(1)));
        QVERIFY(shownRead(inbox.at(0)));
        QVERIFY(shownRead(inbox.at(1)));
        QVERIFY(!shownRead(inbox.at(2)));
        QCOMPARE(written.count(), 0);
        gate.open.release();

        QVERIFY(TryWait::until([&] { return written.count() == 2; }, kTryWaitMs));
        QVERIFY(written.at(0).at(0).toBool() && written.at(1).at(0).toBool());
        {
            QMutexLocker locker(&gate.mutex);
            QCOMPARE(gate.threads.size(), 2);
            QVERIFY(!gate.threads.contains(gate.window));
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox (1)"), kTryWaitMs);
        DbTest::TestDbManager fresh;
        QVERIFY(fresh.email(inbox.at(0)).isRead() && fresh.email(inbox.at(1)).isRead());
        QVERIFY(!fresh.email(inbox.at(2)).isRead());
        QVERIFY(f.db->exec(QStringLiteral("DROP TRIGGER gate")));
    }

    // A folder's change asked while read state changes still wait is stored after them: the
    // message selected before Mark All Unread ends unread too.
    void folderChangeAfterReadStates()
    {
        const int account = f.storeAccount();
        QList<int> inbox;
        for (int i = 0; i < 2; ++i) {
            inbox << f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("o%1").arg(i), 0, i));
        }
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        gate.holding = true;
        QVERIFY(f.db->exec(QStringLiteral(
            "CREATE TRIGGER gate AFTER UPDATE OF is_read ON email BEGIN SELECT folder_change_gate(); END")));
        QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);

        // The first change holds the write lock; the second waits behind it on the writer's thread.
        QVERIFY(f.selectShown(inbox.at(0)));
        QVERIFY(TryWait::until([] { return gate.entered.tryAcquire(); }, kTryWaitMs));
        QVERIFY(f.selectShown(inbox.at(1)));
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Unread")));
        gate.open.release();

        QVERIFY(TryWait::until([&] { return finished.count() == 1; }, kTryWaitMs));
        QCOMPARE(written.count(), 2);
        DbTest::TestDbManager fresh;
        QVERIFY(!fresh.email(inbox.at(0)).isRead());
        QVERIFY(!fresh.email(inbox.at(1)).isRead());
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox (2)"), kTryWaitMs);
        QVERIFY(f.db->exec(QStringLiteral("DROP TRIGGER gate")));
    }

    void askedAgain_data()
    {
        // Entries of the folder menus (Empty Trash of Trash, the others of Inbox), or Move To
        // Trash of the selected Inbox message "first".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("runs"); // folder-wide changes run
        QTest::addColumn<int>("unread"); // Inbox messages left unread
        QTest::addColumn<int>("inTrash"); // messages left in Trash
        QTest::newRow("Mark All Read twice") << QStringList { "Mark All Read", "Mark All Read" } << 1 << 0 << 1;
        QTest::newRow("Mark All Read, Unread, Read")
            << QStringList { "Mark All Read", "Mark All Unread", "Mark All Read" } << 3 << 0 << 1;
        QTest::newRow("Empty Trash twice") << QStringList { "Empty Trash", "Empty Trash" } << 1 << 2 << 0;
        QTest::newRow("Empty Trash, Move To Trash, Empty Trash")
            << QStringList { "Empty Trash", "Move To Trash", "Empty Trash" } << 2 << 1 << 0;
    }

    // While the store writer waits for the file, a folder-wide change asked again right after
    // the same one is dropped as under way; asked after any other change, it runs again in its
    // turn and changes what the folder held then.
    void askedAgain()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, runs);
        QFETCH(int, unread);
        QFETCH(int, inTrash);
        const int account = f.storeAccount();
        const int first = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("first"), 0, 1));
        QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("second"), 0, 2)) > 0);
        QVERIFY(f.add(MainWindowOpsFixture::message(
                    account, Inbox, QStringLiteral("trashed"), MainWindowOpsFixture::Deleted, 3))
            > 0);
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);

        QVERIFY(holdFile());
        for (const QString& step : steps) {
            if (step == QLatin1String("Move To Trash")) {
                QVERIFY(f.selectTableRows({ first }, first));
                f.window->setSelectedMessagesStatusDelete();
            } else {
                const bool trash = step == QLatin1String("Empty Trash");
                QVERIFY(
                    trigger(account, trash ? MainWindow::StandartFolderTrash : MainWindow::StandartFolderInbox, step));
            }
        }
        QVERIFY(releaseFile());
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), kTryWaitMs);
        const QString count
            = QStringLiteral("SELECT count(*) FROM email WHERE profile_id = %1 AND is_completely_removed = 0 AND %2");
        QCOMPARE(
            DbTest::scalar(f.db->db(), count.arg(account).arg("type = 0 AND is_deleted = 0 AND is_read = 0")).toInt(),
            unread);
        QCOMPARE(DbTest::scalar(f.db->db(), count.arg(account).arg("is_deleted = 1")).toInt(), inTrash);
        QCOMPARE(finished.count(), runs);
        for (const QList<QVariant>& end : finished) {
            QVERIFY(end.first().toBool());
        }
    }

    // While a folder-wide change waits for the file (another connection holds its write lock, as a
    // received message's store or a long change would), the window takes every other command:
    // each shows at once, no statement of the window's thread writes, and once the file is free
    // the store has them all in the order asked, after the change.
    void windowNeverWaitsForTheFile()
    {
        const int account = f.storeAccount();
        CustomFolder work(account, QStringLiteral("Work"));
        QVERIFY(Manager::instance()->addCustomFolder(&work));
        QMap<int, QString> names;
        for (const QString& name : QStringList { "a", "b", "c", "d", "e", "g", "h" }) {
            const int flags = name == QLatin1String("b") ? MainWindowOpsFixture::Read : MainWindowOpsFixture::Unread;
            names.insert(f.add(MainWindowOpsFixture::message(account, Inbox, name, flags, names.size())), name);
        }
        const auto id = [&names](const char* name) { return names.key(QLatin1String(name)); };
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        m_warnings.clear();
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QSignalSpy readWritten(f.window.data(), &MainWindow::readStateWritten);
        QSignalSpy written(f.window.data(), &MainWindow::messagesWritten);

        QVERIFY(holdFile());
        QStringList writes;
        {
            StatementTrace trace(
                [&writes](const QString& statement) {
                    if (!statement.startsWith(QLatin1String("SELECT")) && !statement.startsWith(QLatin1String("BEGIN;"))
                        && statement != QLatin1String("BEGIN") && statement != QLatin1String("COMMIT")) {
                        writes << statement;
                    }
                },
                f.db->db().connectionName());
            QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Read")));
            // (A message selected is read once its preview shows it.)
            QVERIFY(f.selectShown(id("a")));
            QVERIFY(f.selectShown(QList<int> { id("c") }));
            f.window->setMessagesStatusFavorite();
            QVERIFY(f.selectShown(QList<int> { id("d") }));
            f.window->setSelectedMessagesStatusDelete();
            QVERIFY(f.window->moveEmailsTo({ id("e") }, account, work.id(), false));
            QVERIFY(f.selectShown(QList<int> { id("g") }));
            f.window->deletePermanently();
            QVERIFY(f.selectShown(QList<int> { id("h") }));
            f.window->setSelectedMessagesStatusSpam();
            // Each shows at once, also after the folder is read again (a row selected is read).
            const QStringList shown { "a R", "b R", "c R F" };
            QCOMPARE(shownRows(names), shown);
            f.selectFolder(account, MainWindow::StandartFolderSent);
            f.selectFolder(account, MainWindow::StandartFolderInbox);
            QCOMPARE(shownRows(names), shown);
            f.child<LineEdit>("searchEdit")->setText(QStringLiteral("c"));
            f.child<QAbstractButton>("searchButton")->click();
            QTRY_COMPARE_WITH_TIMEOUT(shownRows(names), QStringList { "c R F" }, kTryWaitMs);
            f.child<LineEdit>("searchEdit")->clear();
            f.child<QAbstractButton>("searchButton")->click();
            QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
            QVERIFY(f.selectTableRows({ id("b") }, id("b")));
            f.window->setMessagesStatusRead();
            QCOMPARE(shownRows(names), (QStringList { "a R", "b", "c R F" }));
        }
        QCOMPARE(writes, QStringList());
        QCOMPARE(m_warnings, QStringList());
        QCOMPARE(finished.count() + readWritten.count() + written.count(), 0);
        for (int emailId : names.keys()) {
            const Email email = Manager::instance()->email(emailId);
            QCOMPARE(email.isRead(), emailId == id("b"));
            QVERIFY(!email.isMarked() && !email.isDeleted() && !email.isSpam() && email.customFolderId() == 0);
        }
        QVERIFY(releaseFile());

        // (Refilled at the end, the folder may select a row again, which marks it read.)
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1 && readWritten.count() >= 2 && written.count() == 5, kTryWaitMs);
        QCOMPARE(m_warnings, QStringList());
        QVERIFY(stored(id("a")).isRead());
        QVERIFY(stored(id("c")).isRead() && stored(id("c")).isMarked());
        QVERIFY(stored(id("d")).isRead() && stored(id("d")).isDeleted());
        QCOMPARE(stored(id("e")).customFolderId(), work.id());
        // Removed for good, or already gone with the cleaner.
        QVERIFY(stored(id("g")).id() == 0 || stored(id("g")).isCompletelyRemoved());
        QVERIFY(stored(id("h")).isRead() && stored(id("h")).isSpam());
    }

    void laterMailKeepsItsState_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("flag"); // set on the messages the folder held
        QTest::newRow("Mark All Read") << "Mark All Read"
                                       << "is_read";
        QTest::newRow("Move All to Trash") << "Move All to Trash"
                                           << "is_deleted";
    }

    // A message stored after the folder-wide change was asked, before it runs, keeps its state.
    void laterMailKeepsItsState()
    {
        QFETCH(QString, entry);
        QFETCH(QString, flag);
        const int account = f.storeAccount();
        const int held = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("held"), 0, 1));
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QVERIFY(holdFile());
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, entry));
        const int later = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("later"), 0, 2));
        QVERIFY(later > held);
        QVERIFY(releaseFile());
        QVERIFY(finished.wait(kTryWaitMs));
        QVERIFY(finished.first().first().toBool());
        const QString value = QStringLiteral("SELECT %1 FROM email WHERE id = %2").arg(flag);
        QCOMPARE(DbTest::scalar(f.db->db(), value.arg(held)).toInt(), 1);
        QCOMPARE(DbTest::scalar(f.db->db(), value.arg(later)).toInt(), 0);
    }

    void sideFolderCountsFollow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("shown"); // texts of the tree the action must leave
        QTest::newRow("Mark All Read of Inbox")
            << "Mark All Read" << QStringList { "Inbox", "Trash (1)", "Favorite (2)", "Important (1)" };
        QTest::newRow("Mark All Unread of Inbox")
            << "Mark All Unread" << QStringList { "Inbox (3)", "Favorite (2)", "Important (1)", "Work (1)" };
        QTest::newRow("Move All to Trash of Inbox")
            << "Move All to Trash" << QStringList { "Inbox", "Trash (4)", "Favorite (1)", "Work (1)" };
        QTest::newRow("a favourite of Inbox read in Favorite") << "read fav" << QStringList { "Inbox (1)", "Work (1)" };
        QTest::newRow("a favourite of Work read in Favorite") << "read reply" << QStringList { "Inbox (2)", "Work" };
        QTest::newRow("a message moved to Work") << "move high" << QStringList { "Inbox (1)", "Work (2)" };
    }

    // Every folder of the tree counts what is stored once a change of messages ends, those not
    // shown included: the Inbox and Work after a message of theirs is read in Favorite, Favorite,
    // Important, Trash and Work after a change of the whole Inbox. The account holds an unread
    // favourite, a message in Trash, an important one, and a conversation over Inbox and Work
    // whose newest message, in Work, is a favourite.
    void sideFolderCountsFollow()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, shown);
        const int account = f.storeAccount();
        CustomFolder work(account, QStringLiteral("Work"));
        QVERIFY(Manager::instance()->addCustomFolder(&work));
        QMap<QString, int> ids;
        ids.insert(
            "fav", f.add(MainWindowOpsFixture::message(account, Inbox, "fav", MainWindowOpsFixture::Favorite, 1)));
        ids.insert("trashed",
            f.add(MainWindowOpsFixture::message(account, Inbox, "trashed", MainWindowOpsFixture::Deleted, 2)));
        ids.insert("high", f.add(MainWindowOpsFixture::message(account, Inbox, "high", MainWindowOpsFixture::High, 3)));
        ids.insert(
            "plain", f.add(MainWindowOpsFixture::message(account, Inbox, "plain", MainWindowOpsFixture::Read, 4)));
        Email start = MainWindowOpsFixture::message(account, Inbox, "start", MainWindowOpsFixture::Unread, 5);
        ids.insert("start", f.add(start));
        Email reply = MainWindowOpsFixture::message(account, Inbox, "reply", MainWindowOpsFixture::Favorite, 6);
        reply.setCustomFolderId(work.id());
        reply.setInReplyTo({ start.messageId() });
        reply.setReferences({ start.messageId() });
        ids.insert("reply", f.add(reply));
        QVERIFY(!ids.values().contains(0));
        f.showAccount(account);
        QTRY_COMPARE_WITH_TIMEOUT(f.folderTexts(account), MainWindowOpsFixture::storedFolderTexts(account), kTryWaitMs);

        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QSignalSpy read(f.window.data(), &MainWindow::readStateWritten);
        QSignalSpy written(f.window.data(), &MainWindow::messagesWritten);
        auto* view = f.child<QTableView>("messagesTableView");
        if (action.startsWith(QLatin1String("Mark")) || action.startsWith(QLatin1String("Move"))) {
            QVERIFY(trigger(account, MainWindow::StandartFolderInbox, action));
            QVERIFY(finished.wait(kTryWaitMs));
        } else if (action.startsWith(QLatin1String("read"))) {
            f.selectFolder(account, MainWindow::StandartFolderFavorite);
            view->selectRow(f.tableRowOf(ids.value(action.mid(5))));
            QVERIFY(read.wait(kTryWaitMs));
        } else {
            QVERIFY(f.window->moveEmailsTo({ ids.value("high") }, account, work.id(), false));
            QVERIFY(written.wait(kTryWaitMs));
        }
        // What the store holds now, as the test's own connection counts it.
        const QStringList stored = MainWindowOpsFixture::storedFolderTexts(account);
        for (const QString& text : shown) {
            QVERIFY2(stored.contains(text), qPrintable(stored.join(QLatin1String(", "))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.folderTexts(account), stored, kTryWaitMs);
    }

    void readStatesAroundAChange_data()
    {
        QTest::addColumn<bool>("readWindow"); // opened in a read window, else selected
        QTest::newRow("selected") << false;
        QTest::newRow("read window") << true;
    }

    // A message opened before Mark All Unread was asked ends unread, one opened after it read,
    // although all three wait for the file together.
    void readStatesAroundAChange()
    {
        QFETCH(bool, readWindow);
        const int account = f.storeAccount();
        const int before = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("before"), 0, 1));
        const int after = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("after"), 0, 2));
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
        const auto open = [&](int emailId) {
            if (readWindow) {
                f.window->openMessage(emailId);
            } else {
                QVERIFY(f.selectShown(emailId));
            }
        };
        QVERIFY(holdFile());
        open(before);
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Unread")));
        open(after);
        QVERIFY(releaseFile());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1 && written.count() == 2, kTryWaitMs);
        QVERIFY(!stored(before).isRead());
        QVERIFY(stored(after).isRead());
        for (ReadMailForm* form : f.window->readMailForms()) {
            form->close();
        }
    }

    void changeEndKeepsWhatTheUserDid_data()
    {
        QTest::addColumn<bool>("wasRead"); // stored read when clicked
        QTest::addColumn<bool>("beforeTheChange"); // clicked before Mark All Unread was asked
        QTest::addColumn<bool>("shownFirst"); // its preview shown before the change was asked
        QTest::newRow("shown read when clicked during the change") << true << false << false;
        QTest::newRow("shown unread when clicked during the change") << false << false << false;
        QTest::newRow("clicked before the change was asked") << false << true << true;
        QTest::newRow("clicked before the change was asked, shown after") << false << true << false;
    }

    // A message clicked while Mark All Unread waits for the file is shown and stays read, selected
    // and shown when the change ends; one clicked before the change was asked ends unread, as the
    // user asked after reading it, and stays selected and shown without being marked again, also
    // when its preview shows only after the change was asked.
    void changeEndKeepsWhatTheUserDid()
    {
        QFETCH(bool, wasRead);
        QFETCH(bool, beforeTheChange);
        QFETCH(bool, shownFirst);
        const int account = f.storeAccount();
        const int clicked = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("clicked"),
            wasRead ? MainWindowOpsFixture::Read : MainWindowOpsFixture::Unread, 1));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("other %1").arg(i), 0, 2 + i)));
        }
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        auto* view = f.child<QTableView>("messagesTableView");
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
        QSignalSpy previews(f.window.data(), &MainWindow::previewShown);
        const auto click = [&](bool shown) {
            const QRect cell = view->visualRect(f.table()->index(f.tableRowOf(clicked), 3));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            QVERIFY(!shown || previews.wait(kTryWaitMs));
        };
        QVERIFY(holdFile());
        if (beforeTheChange) {
            // Without a turn of the event loop, the preview's answer comes after the change.
            click(shownFirst);
        }
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Unread")));
        if (!beforeTheChange) {
            click(true);
        } else if (!shownFirst) {
            QVERIFY(previews.wait(kTryWaitMs));
        }
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(previews.count(), 1);
        QVERIFY(releaseFile());
        // The click's read state is written once, in its turn; a preview shown after the change
        // was asked writes none.
        const int writes = beforeTheChange && !shownFirst ? 0 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1 && written.count() == writes, kTryWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCOMPARE(stored(clicked).isRead(), !beforeTheChange);
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(),
            beforeTheChange ? QStringLiteral("Inbox (3)") : QStringLiteral("Inbox (2)"), kTryWaitMs);
        const int row = f.tableRowOf(clicked);
        QCOMPARE(f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool(), !beforeTheChange);
        QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList { f.table()->index(row, 0) });
        QCOMPARE(view->currentIndex().row(), row);
        QCOMPARE(f.child<QWidget>("webViewMessage")->property("emailId").toInt(), clicked);
        QCOMPARE(previews.count(), 1);
        QCOMPARE(written.count(), writes);
    }

    // A folder's count read while another thread sets the search index aside (an account's
    // removal or a large Empty Trash starting) during a typed search is the count of one moment:
    // its check of the index's backlog and its read of the index see the same store. Set aside
    // between the two, the index would read empty, and the row show no count.
    void countWhileTheIndexIsSetAside()
    {
        const int account = f.storeAccount();
        const int removed = f.storeAccount();
        QVERIFY(DbTest::fillEmailsBySql(*f.db, 300, account));
        QVERIFY(DbTest::fillEmailsBySql(*f.db, DbManager::kRebuildMinimum, removed));
        QVERIFY(DbTest::completeSearchIndex(*f.db, 1000));
        QList<int> removing;
        for (const QString& id : DbTest::rows(
                 f.db->db(), QStringLiteral("SELECT id FROM email WHERE profile_id = %1").arg(removed))) {
            removing << id.toInt();
        }
        f.showAccount(account);
        QStandardItem* drafts = f.folderRow(account, MainWindow::StandartFolderDrafts);
        QTRY_COMPARE_WITH_TIMEOUT(drafts->text(), QStringLiteral("Drafts (%1)").arg(f.db->emailsCount(account, Drafts)), kTryWaitMs);
        const QString typed = QStringLiteral("sender1");
        const int found = f.db->searchEmailsCount(account, Drafts, escape(typed));
        QVERIFY(found > 0 && found < f.db->emailsCount(account, Drafts));
        QStringList shown;
        QObject watching;
        QObject::connect(drafts->model(), &QStandardItemModel::itemChanged, &watching,
            [&shown, drafts](QStandardItem* item) {
                if (item == drafts) {
                    shown << item->text();
                }
            });

        // Typed, not submitted: the list shows the folder, the counts follow the text.
        f.child<QLineEdit>("searchEdit")->setText(typed);
        indexRead.marker = QStringLiteral("+profile_id = %1 AND type = %2").arg(account).arg(Drafts).toLatin1();
        indexRead.armed = true;
        f.window->updateUnreadEmailsCount(f.window->profileItem(account), drafts);
        const bool reached = indexRead.reached.tryAcquire(1, 20000);
        indexRead.armed = false;
        QVERIFY(reached);
        Remover remover;
        bool aside = false;
        const bool setAside = remover.setSearchIndexAsideFor(removing, &aside);
        indexRead.go.release();
        QVERIFY(setAside && aside);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        f.child<QLineEdit>("searchEdit")->clear();
        QVERIFY(remover.endRemoval(false));
        QCOMPARE(shown, QStringList { QStringLiteral("Drafts (%1)").arg(found) });
    }
};

QTEST_MAIN(TestMainWindowFolderChanges)
#include "tst_mainwindow_folderchanges.moc"
