#include "accounttestutils.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "mainwindowtestsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "utils.h"
#include "windowshot.h"

#include <QComboBox>
#include <QDir>
#include <QProgressDialog>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace DbTest;

namespace {
const int kStartTimeoutMs = 20000;

QList<QProgressDialog*> busyDialogs()
{
    QList<QProgressDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget)) {
            if (dialog->isVisible()) {
                dialogs << dialog;
            }
        }
    }
    return dialogs;
}
} // namespace

// The main window against the real engine in this test's own per-user folder.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    QStringList m_foldersAtEngineEnd;

    template <typename T>
    T* child(const char* name)
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    void startWindow()
    {
        markFirstStartDone();
        m_window.reset(new MainWindow);
        QVERIFY(!m_window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kStartTimeoutMs);
    }

    // Ends the window as the entry point does and notes which temporary folders
    // were still there when the engine went.
    void endWindow()
    {
        m_foldersAtEngineEnd.clear();
        connect(Manager::instance(), &QObject::destroyed, this, [this] {
            const QDir base(QDir::tempPath());
            m_foldersAtEngineEnd = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& folder : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                m_foldersAtEngineEnd += QDir(base.filePath(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            }
        });
        m_window.reset();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        QScopedPointer<TestDbManager> db;
        freshDatabase(db);
        QVERIFY(addAccount(*db, QStringLiteral("one@example.org")));
        db.reset();
        startWindow();
    }

    void cleanupTestCase()
    {
        DialogSeam::setMessageBoxResponder({});
    }

    // Shown only once the engine has started: the account's Inbox is current and the
    // message area (list and preview) replaces the start page.
    void startShowsTheAccount()
    {
        auto* tree = child<QTreeView>("accountsTreeView");
        QCOMPARE(tree->model()->rowCount(), 1);
        const QModelIndex account = tree->model()->index(0, 0);
        QCOMPARE(account.data().toString(), QStringLiteral("one@example.org"));
        QCOMPARE(tree->model()->rowCount(account), 8);
        QCOMPARE(tree->currentIndex(), tree->model()->index(0, 0, account));
        QVERIFY(child<QSplitter>("splitter_rightPanel")->isVisible());
        QVERIFY(!child<QWidget>("accountStartPageWrapper")->isVisible());
        QVERIFY(child<QWidget>("messagesListView")->isVisible());
        QVERIFY(child<QWidget>("layoutWidget1")->isVisible());
        QVERIFY(!child<QWidget>("blockedContentInfoWidget")->isVisible());
    }

    // What the user sees after the start with one account: the account's folders, the list
    // pane and the preview pane, in a picture that is not blank.
    void screenshotAfterStart()
    {
        QString problem;
        QVERIFY2(WindowShot::check(m_window.data(),
                     { QStringLiteral("one@example.org"), QStringLiteral("Inbox"), QStringLiteral("Important"),
                         QStringLiteral("Sort by Date"), QStringLiteral("Update Mailbox"), QStringLiteral("Compose") },
                     QStringLiteral("mainwindow-after-start"), &problem),
            qPrintable(problem));
    }

    // The engine may report the migration twice (data store, then files): one busy
    // dialog, relabelled, closed by the end.
    void migrationBusyDialog()
    {
        emit Manager::instance()->migrationStarted();
        emit Manager::instance()->migrationStarted();
        QCOMPARE(busyDialogs().size(), 1);
        QCOMPARE(busyDialogs().at(0)->labelText(),
            QStringLiteral("Please wait, program is upgraded now, this may take several minutes..."));
        emit Manager::instance()->migrationFinished();
        QTRY_VERIFY_WITH_TIMEOUT(busyDialogs().isEmpty(), kTryWaitMs);
    }

    // A new application password that could not be applied at this start: the user is told the
    // cause, that the data is safe under the previous password, and that the next start applies it.
    void rekeyPostponedIsTold()
    {
        QStringList told;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            told << request.text;
            return QMessageBox::Ok;
        });
        emit Manager::instance()->rekeyPostponed(QStringLiteral("the database is in use elsewhere"));
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(told.size(), 1);
        for (const QString& part : { QStringLiteral("(the database is in use elsewhere)"),
                 QStringLiteral("Nothing is lost"), QStringLiteral("previous password"),
                 QStringLiteral("applied at the next start") }) {
            QVERIFY2(told.first().contains(part), qPrintable(part));
        }
    }

    // Message buttons follow the shown folder.
    void folderButtons_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("spamShown");
        QTest::addColumn<QString>("spamTip");
        QTest::addColumn<QString>("deleteTip");
        QTest::addColumn<bool>("deletePermanentlyShown");
        QTest::newRow("Inbox") << 0 << true << "Move to Spam" << "Move to Trash" << false;
        QTest::newRow("Outbox") << 1 << false << "Move to Spam" << "Move to Trash" << false;
        QTest::newRow("Sent") << 3 << false << "Move to Spam" << "Move to Trash" << false;
        QTest::newRow("Spam") << 4 << true << "Not Spam" << "Move to Trash" << false;
        QTest::newRow("Trash") << 5 << true << "Move to Spam" << "Restore" << true;
        QTest::newRow("Important after Trash") << 7 << true << "Move to Spam" << "Move to Trash" << false;
    }

    void folderButtons()
    {
        QFETCH(int, row);
        QFETCH(bool, spamShown);
        QFETCH(QString, spamTip);
        QFETCH(QString, deleteTip);
        QFETCH(bool, deletePermanentlyShown);
        auto* tree = child<QTreeView>("accountsTreeView");
        tree->setCurrentIndex(tree->model()->index(row, 0, tree->model()->index(0, 0)));
        QCOMPARE(child<QWidget>("spamButton")->isVisible(), spamShown);
        QCOMPARE(child<QWidget>("spamButton")->toolTip(), spamTip);
        QCOMPARE(child<QWidget>("deleteButton")->toolTip(), deleteTip);
        QCOMPARE(child<QWidget>("deletePermanentlyButton")->isVisible(), deletePermanentlyShown);
    }

    // Help and Send Report act as buttons: the tab selected before stays selected, and each
    // opens its window: a new help window, or the problem report run modally.
    void buttonTabs_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("helpWindows");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("Help from Accounts") << 1 << 2 << 1 << QStringList();
        QTest::newRow("Help from Home") << 0 << 2 << 1 << QStringList();
        QTest::newRow("Send Report from Accounts") << 1 << 3 << 0 << QStringList { "SendReportDialog" };
    }

    void buttonTabs()
    {
        QFETCH(int, before);
        QFETCH(int, tab);
        QFETCH(int, helpWindows);
        QFETCH(QStringList, dialogs);
        QStringList ran;
        DialogSeam::setDialogResponder([&ran](QDialog* dialog) {
            ran << QString::fromLatin1(dialog->metaObject()->className());
            return int(QDialog::Rejected);
        });
        auto* tabs = child<QTabWidget>("tabWidgetToolBar");
        tabs->setCurrentIndex(before);
        tabs->setCurrentIndex(tab);
        DialogSeam::setDialogResponder({});
        QCOMPARE(tabs->currentIndex(), before);
        QCOMPARE(ran, dialogs);
        const QList<QWidget*> help = m_window->findChildren<QWidget*>(QStringLiteral("helpView"));
        QCOMPARE(help.size(), helpWindows);
        for (QWidget* view : help) {
            QVERIFY(view->isVisible());
            delete view;
        }
    }

    // Each mode keeps its own pane sizes: widths in list mode, heights in table mode. The
    // accounts pane toggles with its arrow.
    void modesKeepTheirSizes()
    {
        auto* combo = child<QComboBox>("viewModeComboBox");
        auto* right = child<QSplitter>("splitter_rightPanel");
        combo->setCurrentIndex(0);
        QCOMPARE(right->orientation(), Qt::Horizontal);
        right->setSizes({ 300, 0, 200 });
        const QList<int> listSizes = right->sizes();
        emit right->splitterMoved(listSizes.at(0), 1);
        combo->setCurrentIndex(1);
        QCOMPARE(right->orientation(), Qt::Vertical);
        combo->setCurrentIndex(0);
        QCOMPARE(right->sizes(), listSizes);

        auto* toggle = child<QToolButton>("toggleAccountsButton");
        toggle->click();
        QVERIFY(!child<QWidget>("accountsTreeView")->isVisible());
        QCOMPARE(toggle->arrowType(), Qt::RightArrow);
        toggle->click();
        QVERIFY(child<QWidget>("accountsTreeView")->isVisible());
        QCOMPARE(toggle->arrowType(), Qt::LeftArrow);
    }

    // The close button asks; No changes nothing, Yes writes the state that the next
    // start reads back (table mode, its own sizes), and the engine ends after the
    // temporary folders have gone.
    void stateKeptAcrossRuns()
    {
        QStringList questions;
        QMessageBox::StandardButton answer = QMessageBox::No;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            questions << request.title + QLatin1Char('|') + request.text;
            return answer;
        });
        const QString iniPath = QDir(configDirPath()).filePath(QStringLiteral("BrevantMailClient.ini"));
        child<QComboBox>("viewModeComboBox")->setCurrentIndex(1);
        auto* right = child<QSplitter>("splitter_rightPanel");
        QCOMPARE(right->orientation(), Qt::Vertical);
        QVERIFY(!right->widget(0)->isVisible());
        QVERIFY(right->widget(1)->isVisible());

        m_window->close();
        QCOMPARE(questions, QStringList() << "Quit|Are you sure you want to close BrevantMail Client?");
        QVERIFY(m_window->isVisible());
        QVERIFY(!QFile::exists(iniPath));

        answer = QMessageBox::Yes;
        m_window->close();
        QFile opened(getAttachmentTempDir() + QStringLiteral("opened.txt"));
        QVERIFY(opened.open(QIODevice::WriteOnly));
        opened.close();
        endWindow();
        QVERIFY2(m_foldersAtEngineEnd.filter(QStringLiteral("attachments")).isEmpty(),
            qPrintable(m_foldersAtEngineEnd.join(QLatin1Char(' '))));
        QVERIFY(m_foldersAtEngineEnd.filter(QStringLiteral("inline")).isEmpty());
        // Saved off the window's thread, in the file once the window has gone.
        QVERIFY(QFile::exists(iniPath));
        QSettings settings(iniPath, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("MainWindowViewMode")).toInt(), 1);
        QCOMPARE(settings.value(QStringLiteral("FirstCloseToTray")).toBool(), false);
        QVERIFY(settings.contains(QStringLiteral("RightSplitter/WidgetSize1")));

        startWindow();
        right = child<QSplitter>("splitter_rightPanel");
        QCOMPARE(child<QComboBox>("viewModeComboBox")->currentData().toInt(), 1);
        QCOMPARE(right->orientation(), Qt::Vertical);
        QVERIFY(!right->widget(0)->isVisible());
    }

    // A damaged state file (the bytes Qt's own reader crashed on, in a group and where the
    // window's keys are) starts the window with its defaults and stays as it was.
    void damagedStateFileGivesDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray value = QByteArray("=@Variant(") + QByteArray("\0\0\0\xB7", 4) + "fng)";
        QTest::newRow("in a group") << "[Main\r" + value;
        QTest::newRow("the window's keys") << "[General]\nMainWindowViewMode" + value + "\nMainWindowGeometry" + value
                + "\nMessagesTableColumnsState" + value + "\n[RightSplitter]\nWidgetSize1" + value + "\n";
    }
    void damagedStateFileGivesDefaults()
    {
        QFETCH(QByteArray, content);
        endWindow();
        const QString iniPath = QDir(configDirPath()).filePath(QStringLiteral("BrevantMailClient.ini"));
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        startWindow();
        QCOMPARE(child<QComboBox>("viewModeComboBox")->currentData().toInt(), 0);
        QCOMPARE(child<QSplitter>("splitter_rightPanel")->orientation(), Qt::Horizontal);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
