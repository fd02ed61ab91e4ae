/*
 * Sends single key releases to a running main window and compares what each one caused with an
 * expected list of names. The dialog responder installed in initTestCase() collects dialog class
 * names in m_dialogs; reactions() drains that list after a key and adds opened windows and the
 * update message. The cases share one window and one account, so each has to leave no opened
 * window behind. Qt Test runs the slots in the order declared, and composeWithoutAccount() comes
 * last because it removes the accounts that keys() needs.
 */
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/mainwindow/mainwindow.h"

#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QWebView>
#include <QtTest>

// The main window's hot keys against the real engine: each key opens its own window or dialog
// or starts the update, and nothing else.
class TestMainWindowHotKeys : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    QStringList m_dialogs;

    // What the last key did: the windows it opened (closed again), its modal dialogs, the update.
    QStringList reactions(const QSignalSpy& statusMessages)
    {
        // Taken and cleared in one go, so a dialog counts for one key only. The result's order is
        // fixed (dialogs, windows, update), and QCOMPARE on the lists depends on it.
        QStringList found = m_dialogs;
        m_dialogs.clear();
        for (QWidget* widget : m_window->findChildren<QWidget*>()) {
            // isWindow() leaves out web views embedded in the main window, such as the message
            // preview.
            if (widget->isWindow() && widget->isVisible()
                && (qobject_cast<QWebView*>(widget) || qobject_cast<SendMailForm*>(widget))) {
                found << QString::fromLatin1(widget->metaObject()->className());
                // close() hides the window at once while its deletion waits for the event loop;
                // the visibility test above keeps it out of the next key's result.
                widget->setAttribute(Qt::WA_DeleteOnClose);
                widget->close();
            }
        }
        for (const QList<QVariant>& message : statusMessages) {
            if (message.first().toString() == QLatin1String("Updating all accounts' Mailboxes")) {
                found << QStringLiteral("update");
            }
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startMainWindow(m_registry, m_window));
        // The lambda captures this, so cleanupTestCase() has to replace it before the test object
        // goes.
        DialogSeam::setDialogResponder([this](QDialog* dialog) {
            m_dialogs << QString::fromLatin1(dialog->metaObject()->className());
            return int(QDialog::Rejected);
        });
        const QString email = QStringLiteral("keys@example.org");
        Profile profile(email, QString(), QString(), email, false, true, 0, 0, AccountExternal);
        QVERIFY(Manager::instance()->addProfile(&profile));
        // addProfile() only stores the account; this call builds its row in the tree.
        m_window->slotUpdateProfile(profile.id(), Manager::HbStateDisconnected);
        QVERIFY(m_window->findChild<QTreeView*>("accountsTreeView")->model()->rowCount() > 0);
        // Dialogs met during start-up must not be counted for the first key.
        m_dialogs.clear();
    }

    void cleanupTestCase()
    {
        DialogSeam::setDialogResponder({});
        m_window.reset();
    }

    // The tool tips name the keys as this platform writes them.
    void toolTips_data()
    {
        QTest::addColumn<QString>("widget");
        // -1 reads the widget's own tool tip; 0 and up is a tab index, so 2 means the third tab.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("expected");
        QTest::newRow("compose") << "composeButton" << -1 << "Compose new message (Ctrl+N)";
        QTest::newRow("update") << "updateToolButton" << -1 << "Update all (Ctrl+U)";
        QTest::newRow("help tab") << "tabWidgetToolBar" << 2 << "Help (F1)";
        QTest::newRow("report tab") << "tabWidgetToolBar" << 3 << "Send Report (Ctrl+R)";
        QTest::newRow("new service account")
            << "buttonAddBrevantAccount" << -1 << "Create Brevant Account (Ctrl+Shift+N)";
        QTest::newRow("new external account")
            << "buttonAddExternalAccount" << -1 << "Create External Account (Ctrl+Shift+E)";
    }

    void toolTips()
    {
        QFETCH(QString, widget);
        QFETCH(int, tab);
        QFETCH(QString, expected);
        QWidget* found = m_window->findChild<QWidget*>(widget);
        QVERIFY(found);
        QCOMPARE(tab < 0 ? found->toolTip() : qobject_cast<QTabWidget*>(found)->tabToolTip(tab), expected);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("expected");
        // Plain ints, because the column is declared int and a streamed value has to match that
        // type exactly.
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << QStringList { "QWebView" };
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << QStringList { "SendMailForm" };
        QTest::newRow("Meta+N") << int(Qt::Key_N) << int(Qt::MetaModifier) << QStringList { "SendMailForm" };
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << ctrl << QStringList { "update" };
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << QStringList { "SendReportDialog" };
        QTest::newRow("Ctrl+Shift+N") << int(Qt::Key_N) << (ctrl | shift) << QStringList { "BrevantAccountDialog" };
        QTest::newRow("Ctrl+Shift+E") << int(Qt::Key_E) << (ctrl | shift) << QStringList { "AddNewAccountDialog" };
        // From here on the rows are near misses that must do nothing: one modifier too many, too
        // few or different.
        QTest::newRow("Ctrl+F1") << int(Qt::Key_F1) << ctrl << QStringList();
        QTest::newRow("Shift+N") << int(Qt::Key_N) << shift << QStringList();
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << ctrl << QStringList();
        QTest::newRow("Ctrl+Shift+U") << int(Qt::Key_U) << (ctrl | shift) << QStringList();
        QTest::newRow("Ctrl+Alt+N") << int(Qt::Key_N) << (ctrl | int(Qt::AltModifier)) << QStringList();
        QTest::newRow("N") << int(Qt::Key_N) << 0 << QStringList();
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, expected);
        // Created before the key is sent, and anew for each row, so it holds this key's messages
        // alone.
        QSignalSpy statusMessages(m_window->statusBar(), &QStatusBar::messageChanged);
        // No press is sent, and nothing waits afterwards: the reaction has to happen within the
        // release itself.
        QTest::keyRelease(m_window.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(reactions(statusMessages), expected);
    }

    // Compose needs an account to send from.
    void composeWithoutAccount()
    {
        auto* model = m_window->findChild<QTreeView*>("accountsTreeView")->model();
        // Runs from the last row up, since removing a row shifts those below it: three rows go as
        // 2, 1, 0.
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            m_window->deleteAccountFromTree(model->index(row, 0).data(MainWindow::TreeItemIdRole).toInt());
        }
        QCOMPARE(model->rowCount(), 0);
        QSignalSpy statusMessages(m_window->statusBar(), &QStatusBar::messageChanged);
        // The same key opens a SendMailForm in keys(); here even a dialog would fail the empty
        // list.
        QTest::keyRelease(m_window.data(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(reactions(statusMessages), QStringList());
    }
};

QTEST_MAIN(TestMainWindowHotKeys)
#include "tst_mainwindow_hotkeys.moc"
