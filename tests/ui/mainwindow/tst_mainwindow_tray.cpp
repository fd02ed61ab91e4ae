#include "emailfixture.h"
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/common/trayseam.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace DbTest;

// The tray icon and its menu, hiding to the tray and coming back, and quitting from the
// tray, against the real engine in the test's own per-user folder.
class TestMainWindowTray : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    int m_account = 0;
    bool m_hiddenBeforeStart = false;

    TraySeam* tray() { return m_window->findChild<TraySeam*>(); }

    QAction* trayAction(const QString& text)
    {
        for (QAction* action : tray()->contextMenu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // The visible entries of the tray menu, "-" for a separator.
    QStringList trayEntries()
    {
        QStringList entries;
        for (QAction* action : tray()->contextMenu()->actions()) {
            if (action->isVisible()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
        }
        return entries;
    }

    QString iniPath() const { return QDir(configDirPath()).filePath(QStringLiteral("BrevantMailClient.ini")); }

    int shownRows() { return m_window->findChild<QTableView*>("messagesTableView")->model()->rowCount(); }

private slots:
    void initTestCase()
    {
        // Before the engine has started: the tray is there with Hide and Quit, and a double
        // click on it shows nothing.
        auto fill = [this](TestDbManager& db) { m_account = addAccount(db, QStringLiteral("tray@example.org")); };
        auto beforeStart = [this] {
            m_hiddenBeforeStart = tray()->isVisible() && trayEntries() == QStringList({ "Hide", "-", "Quit" });
            tray()->activate(QSystemTrayIcon::DoubleClick);
            trayAction(QStringLiteral("Show"))->trigger();
            m_hiddenBeforeStart = m_hiddenBeforeStart && !m_window->isVisible();
        };
        QVERIFY(startMainWindow(m_registry, m_window, fill, beforeStart));
        QVERIFY(m_account > 0);
        QVERIFY(m_hiddenBeforeStart);
        QCOMPARE(tray()->icon().pixmap(32, 32).toImage(),
            QIcon(QStringLiteral(":/res/images/mainwindow.png")).pixmap(32, 32).toImage());
        m_window->setCurrentViewMode(MainWindow::TableViewMode);
    }

    void cleanupTestCase()
    {
        DialogSeam::setMessageBoxResponder({});
        m_window.reset();
    }

    // Hide (from the menu or by minimising) takes the client's other windows along and closes
    // Qt's own ones; Show or a double click brings back the window in its state, a minimised
    // one as a normal window, and the windows the hide took.
    void hideAndShow_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("minimise");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<Qt::WindowStates>("stateAfter");
        QTest::newRow("Hide, Show") << false << false << false << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("maximised, Hide, Show") << true << false << false << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("minimised, double click") << false << true << true << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("maximised, minimised, Show") << true << true << false << Qt::WindowStates(Qt::WindowNoState);
    }

    void hideAndShow()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, minimise);
        QFETCH(bool, doubleClick);
        QFETCH(Qt::WindowStates, stateAfter);
        m_window->setWindowState(maximised ? Qt::WindowMaximized : Qt::WindowNoState);
        QVERIFY(m_window->isVisible());
        QWidget compose;
        compose.setObjectName(QStringLiteral("SendMailForm"));
        compose.show();
        QWidget neverShown;
        neverShown.setObjectName(QStringLiteral("ReadMailForm"));
        auto* popup = new QWidget;
        popup->setObjectName(QStringLiteral("QMenuLike"));
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->show();
        QPointer<QWidget> popupAlive(popup);

        if (minimise) {
            m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
        } else {
            trayAction(QStringLiteral("Hide"))->trigger();
        }
        QVERIFY(!m_window->isVisible());
        QVERIFY(!compose.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!popupAlive, kTryWaitMs);
        QCOMPARE(trayEntries(), QStringList({ "Show", "-", "Quit" }));

        if (doubleClick) {
            tray()->activate(QSystemTrayIcon::DoubleClick);
        } else {
            tray()->activate(QSystemTrayIcon::Trigger);
            QVERIFY(!m_window->isVisible());
            trayAction(QStringLiteral("Show"))->trigger();
        }
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_window->windowState(), stateAfter);
        QVERIFY(compose.isVisible());
        QVERIFY(!neverShown.isVisible());
        QCOMPARE(trayEntries(), QStringList({ "Hide", "-", "Quit" }));
        m_window->setWindowState(Qt::WindowNoState);
    }

    // A click on a notification opens its message in a read window and shows the current folder
    // afresh, unless a modal dialog is open; a notification without a message only brings the
    // window forward.
    void notificationClick_data()
    {
        // 1: the notification's message; 2: the same, already open in a read window.
        QTest::addColumn<int>("emailIdSet");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("refilled");
        QTest::newRow("message") << 1 << false << true;
        QTest::newRow("message, read window open") << 2 << false << true;
        QTest::newRow("message, modal dialog open") << 1 << true << false;
        QTest::newRow("no message") << 0 << false << false;
    }

    void notificationClick()
    {
        QFETCH(int, emailIdSet);
        QFETCH(bool, modal);
        QFETCH(bool, refilled);
        QScopedPointer<TestDbManager> db(new TestDbManager);
        m_window->fillMessagesViewForCurrentFolder();
        const int before = shownRows();
        Email email = EmailFixture::message(Inbox, QStringLiteral("new %1").arg(before), before, m_account);
        email.setMessageId(QStringLiteral("<tray%1@example.org>").arg(before));
        QVERIFY(db->addEmail(&email));
        tray()->setProperty("email_id", emailIdSet ? email.id() : 0);
        QSignalSpy opened(m_window.data(), &MainWindow::messageOpened);
        if (emailIdSet == 2) {
            m_window->openMessage(email.id());
        }
        QDialog dialog;
        if (modal) {
            dialog.setModal(true);
            dialog.show();
            QVERIFY(QApplication::activeModalWidget());
        }
        tray()->clickMessage();
        QCOMPARE(shownRows(), refilled ? before + 1 : before);
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), refilled ? 1 : 0, kTryWaitMs);
        // One read window, for this message, also when it was open before the click.
        QList<int> readWindows;
        for (ReadMailForm* form : m_window->findChildren<ReadMailForm*>()) {
            readWindows << form->getEmailId();
            form->close();
        }
        QCOMPARE(readWindows, refilled ? QList<int> { email.id() } : QList<int>());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->findChildren<ReadMailForm*>().isEmpty(), kTryWaitMs);
    }

    // Quit from the tray while the window is hidden: No leaves everything; Yes writes the
    // window state, closes the other windows and ends the event loop.
    void quitFromTray()
    {
        QStringList questions;
        QMessageBox::StandardButton answer = QMessageBox::No;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            questions << request.title + QLatin1Char('|') + request.text;
            return answer;
        });
        QWidget other;
        other.show();
        trayAction(QStringLiteral("Hide"))->trigger();
        QVERIFY(!other.isVisible());
        other.show();
        trayAction(QStringLiteral("Quit"))->trigger();
        QCOMPARE(questions, QStringList() << "Quit|Are you sure you want to close BrevantMail Client?");
        QVERIFY(!m_window->isVisible());
        QVERIFY(other.isVisible());
        QVERIFY(!QFile::exists(iniPath()));

        answer = QMessageBox::Yes;
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, trayAction(QStringLiteral("Quit")), &QAction::trigger);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        guard.stop();
        QCOMPARE(aboutToQuit.count(), 1);
        QCOMPARE(questions.size(), 2);
        QVERIFY(!other.isVisible());
        QVERIFY(QFile::exists(iniPath()));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("MainWindowViewMode")).toInt(),
            int(MainWindow::TableViewMode));
    }
};

QTEST_MAIN(TestMainWindowTray)
#include "tst_mainwindow_tray.moc"
