/*
 * Drives a live main window through folder work and checks each result twice, in the tree's rows
 * and in what Manager has stored. Each case makes its own account with newAccount(), adds messages
 * directly to the database, sets the answers the dialogs will get, then triggers a menu entry or a
 * start page button. Two responders installed once in initTestCase() answer the dialogs and
 * message boxes from member fields and log what was asked, so a case sets those fields before it
 * triggers anything. Tree texts are mostly polled, because the rows may change only after events
 * have run.
 */
#include "emailfixture.h"
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "shownwords.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/accountstartpage.h"
#include "ui/settings/addnewfolderdialog.h"
#include "ui/settings/deletecustomfolderdialog.h"
#include "ui/settings/selectcustomfolderdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItem>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace DbTest;

namespace {
// The standard folders fill child rows 0 to 7 of an account, with Inbox at 0 and Trash at 5, so
// the first custom folder is row 8. folderMenus_data() and the row checks use these positions as
// plain numbers.
const int kStandardFolders = 8;
} // namespace

// An account's custom folders from the tree's menus and the account start page (create,
// rename, delete with and without their messages) and the folders an account import
// reports, against the real engine; every case works in an account of its own.
class TestMainWindowFolders : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the database manager goes first, then the window,
    // and the registry outlives both.
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    QScopedPointer<TestDbManager> m_db;
    // Never reset between cases: it numbers the e-mail addresses, so each account of the run gets
    // a different one.
    int m_accounts = 0;

    // How the folder dialogs are answered, and what was asked.
    QString m_typedName;
    // Decides the name dialog and the delete dialog; the folder picker is accepted whatever this
    // holds.
    bool m_accept = true;
    bool m_tick = false;
    QStringList m_dialogs;
    // Gets an entry for every message box, questions as well as warnings, as title and text joined
    // by a bar.
    QStringList m_warnings;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    // The folder the start page's picker is answered with, and what it offered.
    int m_pickedFolder = 0;
    // Refilled each time the picker opens and not cleared by init(). The picked folder is not
    // reset either, so a case that reaches the picker sets it first.
    QStringList m_pickerTexts;

    // Returns the new account's id, or 0 as soon as a store call fails. Ids are appended in the
    // order of the names, so with { "Work", "Home" } ids.at(0) is Work.
    int newAccount(const QStringList& folders, QList<int>* folderIds = nullptr)
    {
        const QString email = QStringLiteral("folders%1@example.org").arg(++m_accounts);
        Profile profile(email, QString(), QString(), email, false, true, 0, 0, AccountExternal);
        if (!Manager::instance()->addProfile(&profile)) {
            return 0;
        }
        for (const QString& name : folders) {
            CustomFolder folder(profile.id(), name);
            if (!Manager::instance()->addCustomFolder(&folder)) {
                return 0;
            }
            if (folderIds) {
                *folderIds << folder.id();
            }
        }
        // The window hears of the account only after its folders are stored, so they are there to
        // be read when it makes the account's rows.
        m_window->slotUpdateProfile(profile.id(), Manager::HbStateDisconnected);
        return profile.id();
    }

    // Stores a message without telling the window, so a case that needs the new count in the tree
    // has to ask for it afterwards. Returns the message's id, or 0 on failure, which lets callers
    // wrap the call in QVERIFY.
    int addMessage(int account, int folderId, bool deleted, const QString& subject)
    {
        // The message keeps Inbox as its standard folder even while it is filed in a custom one;
        // deleteFolder() relies on this when it expects messages back in Inbox.
        Email email = EmailFixture::message(Inbox, subject, 0, account);
        email.setCustomFolderId(folderId);
        // Being in Trash is a flag beside the custom folder id, so one message can be filed in a
        // folder and in Trash at once.
        email.setDeleted(deleted);
        // Built from account and subject, so two messages of one account need different subjects
        // to get different message ids.
        email.setMessageId(QStringLiteral("<%1.%2@example.org>").arg(account).arg(subject));
        return m_db->addEmail(&email) ? email.id() : 0;
    }

    QStandardItem* accountRow(int account) { return m_window->profileItem(account); }

    // The texts of the account's folder rows after the standard ones.
    QStringList customRows(int account)
    {
        // Texts come as displayed, count included, such as "Work (1)". The account must already
        // have its row, since the pointer is used unchecked.
        QStringList rows;
        for (int row = kStandardFolders; row < accountRow(account)->rowCount(); ++row) {
            rows << accountRow(account)->child(row)->text();
        }
        return rows;
    }

    // Reads through Manager and not the tree, so names come without counts and a case can tell a
    // stored change from a displayed one.
    QStringList storedFolders(int account)
    {
        QStringList names;
        for (const CustomFolder& folder : Manager::instance()->customFoldersList(account)) {
            names << folder.name();
        }
        return names;
    }

    // Finds the row by folder id, which still works when the text carries a count or the folder
    // has been renamed.
    QStandardItem* customRow(int account, int folderId) { return m_window->folderItem(accountRow(account), folderId, false); }

    // Runs the entry of a tree menu as the user's choice would.
    bool triggerMenuEntry(QMenu* menu, const QString& text)
    {
        // Takes ownership, so the menu is deleted on every way out, but only after trigger() has
        // returned and the dialogs it opened were answered. A disabled entry counts as not found
        // and gives false.
        QScopedPointer<QMenu> owned(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

    AccountStartPage* startPage() { return m_window->findChild<AccountStartPage*>(); }

    // The user's click on one of the start page's buttons for the account.
    void clickStartPage(int account, const char* button)
    {
        // The page is pointed at the account before the click, since one page serves all accounts
        // and could still hold that of an earlier case.
        startPage()->updatePage(account);
        startPage()->findChild<QToolButton*>(QLatin1String(button))->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startMainWindow(m_registry, m_window));
        // The import and Empty Trash cases read the row count of the table view's model, so the
        // window is put in table mode for the whole run.
        m_window->setCurrentViewMode(MainWindow::TableViewMode);
        m_db.reset(new TestDbManager);
        // Stands in for the user at each dialog: the type is found by cast, the opening logged,
        // and the dialog's result returned. A dialog of another type is rejected and leaves no log
        // entry.
        DialogSeam::setDialogResponder([this](QDialog* dialog) {
            if (auto* named = qobject_cast<AddNewFolderDialog*>(dialog)) {
                auto* edit = named->findChild<QLineEdit*>("lineEditFolderName");
                // Logged before anything is typed, so it shows what the dialog was prefilled with:
                // "name:" for a new folder, "name:Work" when Work is being renamed.
                m_dialogs << QStringLiteral("name:") + edit->text();
                if (!m_accept) {
                    return int(QDialog::Rejected);
                }
                // Selecting first makes the typed text replace the prefilled name; otherwise Jobs
                // would be inserted into Work instead of taking its place.
                edit->selectAll();
                QTest::keyClicks(edit, m_typedName);
                // Goes through the dialog's own button and returns the dialog's own result, so
                // whatever the button does with the name is part of the test.
                named->findChild<QPushButton*>("okBtn")->click();
                return named->result();
            }
            if (qobject_cast<SelectCustomFolderDialog*>(dialog)) {
                auto* box = dialog->findChild<QComboBox*>("foldersComboBox");
                m_dialogs << QStringLiteral("pick");
                m_pickerTexts.clear();
                for (int i = 0; i < box->count(); ++i) {
                    m_pickerTexts << box->itemText(i);
                }
                // Chooses by folder id, not by text. An id the picker doesn't offer gives -1,
                // which leaves nothing selected.
                box->setCurrentIndex(box->findData(m_pickedFolder));
                return int(QDialog::Accepted);
            }
            if (qobject_cast<DeleteCustomFolderDialog*>(dialog)) {
                m_dialogs << QStringLiteral("delete");
                dialog->findChild<QCheckBox*>("checkBox")->setChecked(m_tick);
                return int(m_accept ? QDialog::Accepted : QDialog::Rejected);
            }
            return int(QDialog::Rejected);
        });
        // Every message box gets the same answer, m_answer, so a case that expects a question sets
        // Yes or No beforehand.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_warnings << request.title + QLatin1Char('|') + request.text;
            return m_answer;
        });
    }

    void init()
    {
        // Runs before each data row, so a cancelled or ticked row can't influence the next one.
        // The defaults are accept, unticked and Ok.
        m_typedName.clear();
        m_accept = true;
        m_tick = false;
        m_dialogs.clear();
        m_warnings.clear();
        m_answer = QMessageBox::Ok;
    }

    void cleanupTestCase()
    {
        // Both responders captured this object, so they are removed before it is destroyed.
        DialogSeam::setDialogResponder({});
        DialogSeam::setMessageBoxResponder({});
    }

    // A new folder is appended after the account's other folders; the duplicate test is
    // case-sensitive; a name taken ends with a warning and nothing stored.
    void createFolder_data()
    {
        QTest::addColumn<bool>("fromStartPage");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        // The expected rows serve for the tree and the store alike, as no unread message adds a
        // count here. An empty warning means that no message box may appear.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("warning");
        QTest::newRow("new name") << false << "Projects" << true << QStringList { "Work", "Projects" } << "";
        QTest::newRow("other letter case") << false << "work" << true << QStringList { "Work", "work" } << "";
        QTest::newRow("start page") << true << "Later" << true << QStringList { "Work", "Later" } << "";
        QTest::newRow("name taken") << false << "Work" << true << QStringList { "Work" }
                                    << "Folder already exists|Folder with this name already exists. New folder not "
                                       "created.";
        QTest::newRow("cancelled") << false << "Other" << false << QStringList { "Work" } << "";
    }

    void createFolder()
    {
        QFETCH(bool, fromStartPage);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QStringList, rows);
        QFETCH(QString, warning);
        const int account = newAccount({ "Work" });
        m_typedName = typed;
        m_accept = accept;
        if (fromStartPage) {
            clickStartPage(account, "buttonCreateFolder");
        } else {
            QMenu* menu = m_window->createAccountItemMenu(accountRow(account));
            QVERIFY(menu);
            QVERIFY(triggerMenuEntry(menu, QStringLiteral("New Folder...")));
        }
        // Holds for cancelled and refused names too, because the dialog is logged before it is
        // answered. It also proves that a taken name doesn't open the dialog a second time.
        QCOMPARE(m_dialogs, QStringList { "name:" });
        QTRY_COMPARE(customRows(account), rows);
        QCOMPARE(storedFolders(account), rows);
        QCOMPARE(m_warnings, warning.isEmpty() ? QStringList() : QStringList { warning });
    }

    // A renamed row keeps its place and its count; its own name or another folder's is refused.
    void renameFolder_data()
    {
        QTest::addColumn<bool>("fromStartPage");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        // Expected names in stored order: renaming Work to Jobs must give Jobs, Home, with the
        // renamed folder still first.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("warning");
        const QString taken = "Folder already exist|Folder with this name already exists. Folder not renamed.";
        QTest::newRow("new name") << false << "Jobs" << true << QStringList { "Jobs", "Home" } << "";
        QTest::newRow("start page") << true << "Jobs" << true << QStringList { "Jobs", "Home" } << "";
        QTest::newRow("own name") << false << "Work" << true << QStringList { "Work", "Home" } << taken;
        QTest::newRow("other folder's name") << false << "Home" << true << QStringList { "Work", "Home" } << taken;
        QTest::newRow("cancelled") << false << "Jobs" << false << QStringList { "Work", "Home" } << "";
    }

    void renameFolder()
    {
        QFETCH(bool, fromStartPage);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QStringList, stored);
        QFETCH(QString, warning);
        QList<int> ids;
        const int account = newAccount({ "Work", "Home" }, &ids);
        // One unread message gives Work the count (1), which must survive the rename. The message
        // went straight to the database, hence the explicit count update that follows.
        QVERIFY(addMessage(account, ids.at(0), false, QStringLiteral("unread")));
        m_window->updateUnreadEmailsCountAllFolders(accountRow(account));
        QTRY_COMPARE(customRows(account), QStringList({ "Work (1)", "Home" }));
        m_typedName = typed;
        m_accept = accept;
        if (fromStartPage) {
            m_pickedFolder = ids.at(0);
            clickStartPage(account, "buttonRenameFolder");
            // The start page asks for the folder first. Removing that entry leaves the same log as
            // the menu route, so the check below serves both.
            QCOMPARE(m_dialogs.takeFirst(), QStringLiteral("pick"));
        } else {
            QVERIFY(triggerMenuEntry(
                m_window->createFolderItemMenu(customRow(account, ids.at(0))), QStringLiteral("Rename Folder")));
        }
        QCOMPARE(m_dialogs, QStringList { "name:Work" });
        QCOMPARE(storedFolders(account), stored);
        // The expected text is built from the stored name: "Jobs (1)" after a rename, "Work (1)"
        // when it was refused or cancelled.
        QTRY_COMPARE(customRows(account), QStringList({ stored.at(0) + " (1)", "Home" }));
        QCOMPARE(m_warnings, warning.isEmpty() ? QStringList() : QStringList { warning });
    }

    // An empty folder goes without a question. With messages: No keeps everything; Yes
    // returns them to their standard folders, those in Trash too, or, ticked, sends them all
    // to Trash; the account's counts follow.
    void deleteFolder_data()
    {
        QTest::addColumn<bool>("fromStartPage");
        QTest::addColumn<bool>("withMessages");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("removed");
        // Expected texts of the two standard rows, counts included. Of the two messages filed, one
        // is in Trash: No leaves "Trash (1)", Yes gives "Inbox (2)", and Yes with the tick gives
        // "Trash (2)".
        QTest::addColumn<QString>("inboxRow");
        QTest::addColumn<QString>("trashRow");
        QTest::newRow("empty") << false << false << true << false << true << "Inbox" << "Trash";
        QTest::newRow("empty, start page") << true << false << true << false << true << "Inbox" << "Trash";
        QTest::newRow("messages, No") << false << true << false << false << false << "Inbox" << "Trash (1)";
        QTest::newRow("messages, Yes") << false << true << true << false << true << "Inbox (2)" << "Trash";
        QTest::newRow("messages, ticked, Yes") << true << true << true << true << true << "Inbox" << "Trash (2)";
    }

    void deleteFolder()
    {
        QFETCH(bool, fromStartPage);
        QFETCH(bool, withMessages);
        QFETCH(bool, accept);
        QFETCH(bool, tick);
        QFETCH(bool, removed);
        QFETCH(QString, inboxRow);
        QFETCH(QString, trashRow);
        QList<int> ids;
        const int account = newAccount({ "Work", "Home" }, &ids);
        QList<int> messages;
        if (withMessages) {
            messages << addMessage(account, ids.at(0), false, QStringLiteral("filed"));
            messages << addMessage(account, ids.at(0), true, QStringLiteral("filed, in Trash"));
            // addMessage() reports failure as 0, so one check covers both messages.
            QVERIFY(!messages.contains(0));
            m_window->updateUnreadEmailsCountAllFolders(accountRow(account));
        }
        m_accept = accept;
        m_tick = tick;
        if (fromStartPage) {
            m_pickedFolder = ids.at(0);
            clickStartPage(account, "buttonDeleteFolder");
            QCOMPARE(m_dialogs.takeFirst(), QStringLiteral("pick"));
        } else {
            QVERIFY(triggerMenuEntry(
                m_window->createFolderItemMenu(customRow(account, ids.at(0))), QStringLiteral("Delete Folder")));
        }
        // The picker's entry is already taken off, so an empty list here means that the empty
        // folder was deleted without a question.
        QCOMPARE(m_dialogs, withMessages ? QStringList { "delete" } : QStringList());
        QCOMPARE(storedFolders(account), removed ? QStringList({ "Home" }) : QStringList({ "Work", "Home" }));
        QTRY_COMPARE(customRows(account).size(), removed ? 1 : 2);
        // Home is last whether one row or two remain, so together with the size this shows that
        // Work was the row removed.
        QTRY_COMPARE(customRows(account).last(), QStringLiteral("Home"));
        QTRY_COMPARE(accountRow(account)->child(0)->text(), inboxRow);
        QTRY_COMPARE(accountRow(account)->child(5)->text(), trashRow);
        for (int i = 0; i < messages.size(); ++i) {
            const Email email = Manager::instance()->email(messages.at(i));
            // A removed folder leaves no message pointing at it: the id goes back to 0. Otherwise
            // both still carry Work's id.
            QCOMPARE(email.customFolderId(), removed ? 0 : ids.at(0));
            // After removal both flags equal the tick, so an unticked Yes also takes the second
            // message out of Trash. If the folder stays, only the second, index 1, is still
            // deleted.
            QCOMPARE(email.isDeleted(), removed ? tick : i == 1);
        }
    }

    // The account import adds the rows of the folders it creates and refills the list when
    // the folder it has filled is the one shown.
    void importedFolders()
    {
        const int account = newAccount({});
        CustomFolder folder(account, QStringLiteral("Imported"));
        // Stored behind the window's back, as an import would do, so the tree has no row for it
        // until the next call reports it.
        QVERIFY(Manager::instance()->addCustomFolder(&folder));
        m_window->onCustomFolderCreatedImport(account, folder.id());
        // The same folder reported for a different account id must not give this account a second
        // row.
        m_window->onCustomFolderCreatedImport(account + 100, folder.id());
        QTRY_COMPARE(customRows(account), QStringList { "Imported" });

        auto* tree = m_window->findChild<QTreeView*>("accountsTreeView");
        // Makes the imported folder the one shown, the condition under which onFolderImported()
        // refills the list.
        tree->setCurrentIndex(customRow(account, folder.id())->index());
        auto* table = m_window->findChild<QTableView*>("messagesTableView");
        QCOMPARE(table->model()->rowCount(), 0);
        QVERIFY(addMessage(account, folder.id(), false, QStringLiteral("imported")));
        // Another folder of the same id, or of another kind, leaves the list as it is.
        m_window->onFolderImported(account, folder.id(), true);
        // The message is already stored, so 0 rows shows that the list was not refilled, while the
        // matching call below brings it to 1.
        QCOMPARE(table->model()->rowCount(), 0);
        m_window->onFolderImported(account, folder.id(), false);
        QCOMPARE(table->model()->rowCount(), 1);
        QTRY_COMPARE(customRows(account), QStringList { "Imported (1)" });
    }

    // A folder an import named after a mailbox, with a control of direction left open in its
    // name: its row, its count after the name included, and the start page's folder picker read
    // in the order written.
    void folderNameReadsInOrder_data() { addDirectionControlRows(); }
    // Each data row supplies one direction control, placed in the middle of the name, so the text
    // after it and the appended count are what could be displayed out of order.
    void folderNameReadsInOrder()
    {
        QFETCH(QChar, control);
        QList<int> folders;
        const int account = newAccount({ QStringLiteral("Invoices %1from ann").arg(control) }, &folders);
        QVERIFY(addMessage(account, folders.first(), false, QStringLiteral("unread")));
        m_window->onFolderImported(account, folders.first(), false);
        // Polled until the count has arrived, since the order check on the next line is meant for
        // the name and count together.
        QTRY_VERIFY(customRows(account).first().endsWith(QLatin1String("from ann (1)")));
        QVERIFY2(readsInOrder(customRows(account).first()), qPrintable(customRows(account).first()));
        m_pickedFolder = folders.first();
        // Cancels only the rename dialog that follows; the picker is accepted regardless, and its
        // texts are collected by then.
        m_accept = false;
        clickStartPage(account, "buttonRenameFolder");
        // value(0) yields an empty string when no dialog opened, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(m_dialogs.value(0), QStringLiteral("pick"));
        QCOMPARE(m_pickerTexts.size(), 1);
        QVERIFY2(readsInOrder(m_pickerTexts.first()) && m_pickerTexts.first().endsWith(QLatin1String("from ann")),
            qPrintable(m_pickerTexts.first()));
    }

    // Which bulk entries each folder's menu offers; Empty Trash only with something in Trash.
    void folderMenus_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("trashFilled");
        // The enabled entries in menu order; disabled ones are left out, and the order counts in
        // the comparison.
        QTest::addColumn<QStringList>("entries");
        const QStringList all { "Mark All Read", "Mark All Unread", "Move All to Trash" };
        QTest::newRow("Inbox") << 0 << false << all;
        QTest::newRow("Outbox") << 1 << false << QStringList();
        QTest::newRow("Drafts") << 2 << false << all;
        QTest::newRow("Sent") << 3 << false << all;
        QTest::newRow("Spam") << 4 << false << all;
        QTest::newRow("Trash, empty") << 5 << false << QStringList { "Mark All Read", "Mark All Unread" };
        QTest::newRow("Trash, filled") << 5 << true
                                       << QStringList { "Mark All Read", "Mark All Unread", "Empty Trash" };
        QTest::newRow("Favorite") << 6 << false << QStringList { "Move All to Trash" };
        QTest::newRow("Important") << 7 << false << QStringList { "Move All to Trash" };
        // Row 8 is the first after the standard folders, here Work. It has the full bulk set plus
        // the two entries for custom folders.
        QTest::newRow("custom") << 8 << false << all + QStringList { "Rename Folder", "Delete Folder" };
    }

    void folderMenus()
    {
        QFETCH(int, row);
        QFETCH(bool, trashFilled);
        QFETCH(QStringList, entries);
        const int account = newAccount({ "Work" });
        if (trashFilled) {
            // Stored before the menu is built, because the entries' enabled state is read right
            // after creation.
            QVERIFY(addMessage(account, 0, true, QStringLiteral("in Trash")));
        }
        QScopedPointer<QMenu> menu(m_window->createFolderItemMenu(accountRow(account)->child(row)));
        QStringList enabled;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled()) {
                enabled << action->text();
            }
        }
        QCOMPARE(enabled, entries);
        // With Trash empty, two entries are enabled but three exist: Empty Trash is shown greyed
        // out, not left out.
        if (row == 5 && !trashFilled) {
            QCOMPARE(menu->actions().size(), 3);
        }
    }

    // The bulk entries reach the folder's messages: a custom folder marked read loses its count.
    void markFolderRead()
    {
        QList<int> ids;
        const int account = newAccount({ "Work" }, &ids);
        QVERIFY(addMessage(account, ids.at(0), false, QStringLiteral("one")));
        QVERIFY(addMessage(account, ids.at(0), false, QStringLiteral("two")));
        m_window->updateUnreadEmailsCountAllFolders(accountRow(account));
        QTRY_COMPARE(customRows(account), QStringList { "Work (2)" });
        // wait() counts only signals that arrive while it runs, so the change has to finish
        // through the event loop after trigger() returns, not inside it.
        QSignalSpy finished(m_window.data(), &MainWindow::folderChangeFinished);
        QVERIFY(triggerMenuEntry(
            m_window->createFolderItemMenu(customRow(account, ids.at(0))), QStringLiteral("Mark All Read")));
        QVERIFY(finished.wait());
        QTRY_COMPARE(customRows(account), QStringList { "Work" });
    }

    // Empty Trash asks first; Yes removes every message of the account's Trash and nothing else,
    // and the Trash row loses its count.
    void emptyTrash_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void emptyTrash()
    {
        QFETCH(bool, yes);
        const int account = newAccount({});
        // A second account with its own trashed message shows that emptying is limited to one
        // account.
        const int other = newAccount({});
        QVERIFY(addMessage(account, 0, true, QStringLiteral("trashed 1")));
        QVERIFY(addMessage(account, 0, true, QStringLiteral("trashed 2")));
        QVERIFY(addMessage(account, 0, false, QStringLiteral("kept")));
        QVERIFY(addMessage(other, 0, true, QStringLiteral("other account's")));
        m_window->updateUnreadEmailsCountAllFolders(accountRow(account));
        QStandardItem* trash = accountRow(account)->child(5);
        QTRY_COMPARE(trash->text(), QStringLiteral("Trash (2)"));
        // Trash is made the folder shown, so the last check can see whether the message list was
        // emptied too.
        m_window->findChild<QTreeView*>("accountsTreeView")->setCurrentIndex(trash->index());
        m_answer = yes ? QMessageBox::Yes : QMessageBox::No;
        QSignalSpy finished(m_window.data(), &MainWindow::folderChangeFinished);
        QVERIFY(triggerMenuEntry(m_window->createFolderItemMenu(trash), QStringLiteral("Empty Trash")));
        QCOMPARE(m_warnings, QStringList { "Empty Trash|Do you really want to delete all messages from Trash?" });
        // For Yes the signal must come within five seconds. For No the result must be false, so
        // the wait is kept to 100 ms, time enough to notice a deletion started by mistake.
        QCOMPARE(finished.wait(yes ? 5000 : 100), yes);
        QCOMPARE(Manager::instance()->deletedEmailsList(account).size(), yes ? 0 : 2);
        QCOMPARE(Manager::instance()->deletedEmailsList(other).size(), 1);
        // The message outside Trash must survive either answer, so Inbox keeps 1.
        QCOMPARE(Manager::instance()->emailsCount(account, Inbox, QString()), 1);
        // The row item fetched before the deletion is used again here, so emptying has to update
        // that row and not replace it.
        QTRY_COMPARE(trash->text(), yes ? QStringLiteral("Trash") : QStringLiteral("Trash (2)"));
        QTRY_COMPARE(m_window->findChild<QTableView*>("messagesTableView")->model()->rowCount(), yes ? 0 : 2);
    }
};

// Supplies main() with an application object for the widgets and runs the private slots, each
// _data slot feeding the case of the same name.
QTEST_MAIN(TestMainWindowFolders)
#include "tst_mainwindow_folders.moc"
