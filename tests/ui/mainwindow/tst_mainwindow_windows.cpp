/*
 * Starts one main window, shared by all the tests, and drives it by clicking its buttons,
 * triggering actions and calling its methods, then looks up the resulting windows among the
 * application's top-level widgets or the window's children. The tests depend on their order: the
 * address book test adds the account whose id the draft and block-list tests then use. Dialogs
 * that would wait for a user are answered by a responder set through DialogSeam, while a separate
 * database object adds mail and checks counts behind the window's back.
 */
#include "emailfixture.h"
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/report/sendreportdialog.h"
#include "trywait.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/addressbook/blacklistdialog.h"
#include "ui/compose/sendmailform.h"
#include "ui/importexport/selectactiondialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAction>
#include <QLineEdit>
#include <QStandardItem>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

using namespace DbTest;

namespace {

// Collects the top-level widgets that qobject_cast accepts as T. Hidden windows count too, so a
// closed window leaves the result only once it is deleted.
template <typename T>
QList<T*> topLevels()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget)) {
            found << window;
        }
    }
    return found;
}
} // namespace

// The windows the main window opens from its buttons, against the real engine.
class TestMainWindowWindows : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so that it is destroyed after it.
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    QScopedPointer<TestDbManager> m_db;
    // Stays 0 until addressBook() has added the profile; the tests that need an account check for
    // that first.
    int m_account = 0;

    template <typename T>
    T* child(const char* name)
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    bool composeEnabled(AddressBookWindow* book) { return book->findChild<QWidget*>("writeBtn")->isEnabled(); }

private slots:
    void initTestCase()
    {
        // No fill step is passed, so addressBook() can begin with composing disabled and add the
        // account itself.
        QVERIFY(startMainWindow(m_registry, m_window));
        m_window->setCurrentViewMode(MainWindow::TableViewMode);
        m_db.reset(new TestDbManager);
    }

    void cleanupTestCase()
    {
        DialogSeam::setDialogResponder({});
        m_window.reset();
    }

    // One address book at a time, raised again by a second request; while it is open it follows
    // whether there is an account to compose from; once closed, the next request builds a new one.
    void addressBook()
    {
        child<QToolButton>("addressBookButton")->click();
        QCOMPARE(topLevels<AddressBookWindow>().size(), 1);
        // A QPointer becomes null when its window is deleted, which lets the waits below tell
        // deletion from mere hiding.
        QPointer<AddressBookWindow> book = topLevels<AddressBookWindow>().first();
        QVERIFY(book->isVisible());
        QCOMPARE(book->parentWidget(), m_window.data());

        child<QAction>("addressBookAction")->trigger();
        // Comparing whole lists proves two things at once: there is no second book, and the one
        // there is the same object as before.
        QCOMPARE(topLevels<AddressBookWindow>(), QList<AddressBookWindow*>() << book.data());
        QVERIFY(!composeEnabled(book));

        const QString email = QStringLiteral("windows@example.org");
        Profile profile(email, QString(), QString(), email, false, true, 0, 0, AccountExternal);
        QVERIFY(Manager::instance()->addProfile(&profile));
        m_account = profile.id();
        // The window is told of the new profile by a direct call, and the open book must follow at
        // once, as the next check does not wait.
        m_window->slotUpdateProfile(m_account, Manager::HbStateDisconnected);
        QVERIFY(composeEnabled(book));
        m_window->deleteAccountFromTree(m_account);
        QVERIFY(!composeEnabled(book));
        // The same id returns without another addProfile(), and the account is left in the tree
        // for the later tests.
        m_window->slotUpdateProfile(m_account, Manager::HbStateDisconnected);
        QVERIFY(composeEnabled(book));

        book->close();
        QTRY_VERIFY_WITH_TIMEOUT(!book, kTryWaitMs);
        child<QToolButton>("addressBookButton")->click();
        QCOMPARE(topLevels<AddressBookWindow>().size(), 1);
        book = topLevels<AddressBookWindow>().first();
        QVERIFY(book->isVisible());
        // Closing from the main window deletes it, and the next request builds a new one.
        m_window->closeAddressBookWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!book, kTryWaitMs);
        QVERIFY(topLevels<AddressBookWindow>().isEmpty());
    }

    // A letter begun from the address book is the main window's too: its draft shows in the
    // account's Drafts count once it is kept.
    void letterFromTheBookCounted()
    {
        QVERIFY(m_account > 0);
        Manager* manager = Manager::instance();
        Contact contact;
        // Picks a book that is not the collected one; if there are several, the last one in the
        // list wins.
        for (const AddressBook& book : manager->addressBookList()) {
            if (!book.isCollected()) {
                contact.setAddressBookId(book.id());
            }
        }
        contact.setEmailHome(QStringLiteral("ann@example.org"));
        QVERIFY(manager->addContact(&contact));
        // Looks the account up afresh on each call and matches by prefix, so both "Drafts" and
        // "Drafts (1)" are found. A missing account or folder gives an empty string, which fails
        // the comparisons instead of crashing.
        const auto drafts = [this] {
            QStandardItem* account = m_window->profileItem(m_account);
            for (int row = 0; account && row < account->rowCount(); ++row) {
                if (account->child(row)->text().startsWith(QLatin1String("Drafts"))) {
                    return account->child(row)->text();
                }
            }
            return QString();
        };
        QCOMPARE(drafts(), QStringLiteral("Drafts"));

        child<QToolButton>("addressBookButton")->click();
        QPointer<AddressBookWindow> book = topLevels<AddressBookWindow>().value(0);
        QVERIFY(book);
        book->findChild<QTableView*>(QStringLiteral("contactsTableView"))->selectAll();
        QTest::mouseClick(book->findChild<QToolButton*>(QStringLiteral("writeBtn")), Qt::LeftButton);
        // The letter is searched for below the book, not the main window, so this also checks that
        // the book owns the form.
        const QList<SendMailForm*> forms = book->findChildren<SendMailForm*>();
        QCOMPARE(forms.size(), 1);
        QTest::keyClicks(forms.first()->findChild<QLineEdit*>(QStringLiteral("lineEditSubject")),
            QStringLiteral("From the book"));
        QTest::mouseClick(forms.first()->findChild<QToolButton*>(QStringLiteral("saveToDraftButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(drafts(), QStringLiteral("Drafts (1)"), kTryWaitMs);
        // The label could be right by accident, so the stored drafts are counted as well.
        QCOMPARE(m_db->emailsCount(m_account, Drafts), 1);
        book->close();
        QTRY_VERIFY_WITH_TIMEOUT(!book, kTryWaitMs);
    }

    // A block-list change recounts each account's Spam and Inbox and refills the shown folder.
    void blockList()
    {
        QVERIFY(m_account > 0);
        QStandardItem* account = m_window->profileItem(m_account);
        auto* tree = child<QTreeView>("accountsTreeView");
        // The Inbox has to be the current folder, because the refill below and the one after the
        // block-list change both work on the folder shown.
        tree->setCurrentIndex(account->child(0)->index());
        Email email = EmailFixture::message(Inbox, QStringLiteral("blocked sender"), 0, m_account);
        email.setMessageId(QStringLiteral("<blocked@example.org>"));
        QVERIFY(m_db->addEmail(&email));
        // The message went straight into the store, so the count and the list are refreshed by
        // hand to get a known start: "Inbox (1)" and one row.
        m_window->updateUnreadEmailsCountAllFolders(account);
        QTRY_COMPARE_WITH_TIMEOUT(account->child(0)->text(), QStringLiteral("Inbox (1)"), kTryWaitMs);
        m_window->fillMessagesViewForCurrentFolder();
        auto* table = child<QTableView>("messagesTableView");
        QCOMPARE(table->model()->rowCount(), 1);

        int runs = 0;
        DialogSeam::setDialogResponder([&](QDialog* dialog) {
            // Counted before the type check, so an unexpected extra dialog makes the final count
            // differ from 1.
            ++runs;
            auto* blockList = qobject_cast<BlackListDialog*>(dialog);
            if (!blockList) {
                return int(QDialog::Rejected);
            }
            // What the dialog does when a blocked sender's mail moves to Spam.
            email.setSpam(true);
            // The change is saved before the signal goes out, since the recount must find the
            // message already marked as spam.
            Manager::instance()->editEmail(email);
            emit blockList->spamUpdated();
            return int(QDialog::Accepted);
        });
        child<QToolButton>("blacklistBtn")->click();
        // Cleared before the checks: a failing one returns from the test at once, and the
        // responder refers to local variables that end with it.
        DialogSeam::setDialogResponder({});
        QCOMPARE(runs, 1);
        // The single message has moved: Inbox goes from 1 to no number, Spam shows 1, and the open
        // Inbox list drops from one row to none.
        QTRY_COMPARE_WITH_TIMEOUT(account->child(0)->text(), QStringLiteral("Inbox"), kTryWaitMs);
        QCOMPARE(account->child(4)->text(), QStringLiteral("Spam (1)"));
        QCOMPARE(table->model()->rowCount(), 0);
    }

    // The Help tab opens a small tool window with the help text, and brings that one back while
    // it is open; its links come to the main window: "sendreport" runs the problem report.
    void helpWindow()
    {
        auto* tabs = child<QTabWidget>("tabWidgetToolBar");
        tabs->setCurrentIndex(2);
        // Asking for the same tab again must not add a second view, hence the count of one below.
        tabs->setCurrentIndex(2);
        const QList<QWebView*> views = m_window->findChildren<QWebView*>(QStringLiteral("helpView"));
        QCOMPARE(views.size(), 1);
        QWebView* view = views.first();
        QVERIFY(view->isVisible());
        QVERIFY(view->isWindow());
        QCOMPARE(view->windowType(), Qt::Tool);
        QCOMPARE(view->size(), QSize(400, 300));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(view->minimumSize(), view->maximumSize());
        QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
        // With this policy the page does not follow links itself but emits linkClicked, the signal
        // the test sends by hand below.
        QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
        QTRY_VERIFY_WITH_TIMEOUT(view->page()->mainFrame()->toPlainText().startsWith(QStringLiteral(
            "If you are experiencing problems with your BrevantMail account, please follow the steps below:")), kTryWaitMs);

        QStringList ran;
        DialogSeam::setDialogResponder([&ran](QDialog* dialog) {
            // Records the class name of each dialog run, so the comparison shows that the report
            // dialog came up, and nothing else.
            ran << QString::fromLatin1(dialog->metaObject()->className());
            return int(QDialog::Rejected);
        });
        emit view->linkClicked(QUrl(QStringLiteral("sendreport")));
        DialogSeam::setDialogResponder({});
        QCOMPARE(ran, QStringList { "SendReportDialog" });

        QPointer<QWebView> closed = view;
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!closed, kTryWaitMs);
        // With the first view deleted, choosing the tab must build another one, again exactly one.
        tabs->setCurrentIndex(2);
        QCOMPARE(m_window->findChildren<QWebView*>(QStringLiteral("helpView")).size(), 1);
        m_window->findChild<QWebView*>(QStringLiteral("helpView"))->close();
    }

    // Each click opens another import and export chooser, without waiting.
    void importExport()
    {
        child<QToolButton>("importExportButton")->click();
        // The second click is reached only because the first returns with its chooser still open;
        // a dialog run in its own event loop would block here.
        child<QToolButton>("importExportButton")->click();
        const QList<SelectActionDialog*> dialogs = topLevels<SelectActionDialog>();
        QCOMPARE(dialogs.size(), 2);
        // The loop runs over a list taken beforehand, so closing the dialogs does not disturb it.
        for (SelectActionDialog* dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->parentWidget(), m_window.data());
            dialog->close();
        }
    }
};

QTEST_MAIN(TestMainWindowWindows)
#include "tst_mainwindow_windows.moc"
