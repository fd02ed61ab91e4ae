#include "accounttestutils.h"
#include "bulkemails.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "windowshot.h"

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeView>
#include <QtTest>

using namespace DbTest;

// The first start over a store the previous release wrote: the window shows while the store is
// brought up to date, with the update's progress, and the account, lists and counts come when it
// ends. The update is held by this test's own connection keeping the file's write lock.
class TestMainWindowUpdate : public QObject
{
    Q_OBJECT

private slots:
    void windowShownWhileTheStoreIsUpdated();
};

void TestMainWindowUpdate::windowShownWhileTheStoreIsUpdated()
{
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    FakeRegistry registry;
    QVERIFY(useFakeRegistry(registry));
    {
        std::unique_ptr<TestDbManager> db = freshDatabase();
        QCOMPARE(addAccount(*db, QStringLiteral("one@example.org")), 1);
        QVERIFY(fillEmailsBySql(*db, 40));
    }
    Connection store(databasePath(), QString());
    QCOMPARE(makePreviousRelease(store), QString());
    // Readers go on beside the held write lock; the update's first write waits for it.
    QCOMPARE(store.exec({ QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("BEGIN IMMEDIATE") }), QString());
    markFirstStartDone();

    QScopedPointer<MainWindow> window(new MainWindow);
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QCOMPARE(status->text(), QStringLiteral("Updating your mail data for this version (step 1 of 2)..."));
    QVERIFY(window->statusBar()->findChild<QProgressBar*>()->isVisible());
    // Nothing that needs the engine before it has started.
    QCOMPARE(tree->model()->rowCount(), 0);
    QVERIFY(!window->centralWidget()->isEnabled());
    QVERIFY(!window->menuBar()->isEnabled());
    QString problem;
    QVERIFY2(WindowShot::check(window.data(), { QStringLiteral("Updating your mail data") },
                 QStringLiteral("mainwindow-while-updating"), &problem),
        qPrintable(problem));
    QVERIFY(store.db().rollback());

    QTRY_COMPARE_WITH_TIMEOUT(tree->model()->rowCount(), 1, 60000);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("one@example.org"));
    QVERIFY(!status->text().startsWith(QStringLiteral("Updating your mail data")));
    QVERIFY(window->centralWidget()->isEnabled());
    QVERIFY(window->menuBar()->isEnabled());
    QCOMPARE(store.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM conversation_pending")).toInt(), 0);
}

QTEST_MAIN(TestMainWindowUpdate)
#include "tst_mainwindow_update.moc"
