/*
 * Drives the real main window against a local database in which an SQL trigger or a renamed table
 * makes one change fail. Each data row stores a fresh account, brings the window to a folder and
 * selection, breaks the store, performs one user action and then checks the warning, the stored
 * rows and, for refused changes, the screen. The window and database in the fixture are shared by
 * all rows, so whatever a row breaks must be mended before its checks can end it early. Message
 * boxes and dialogs are answered by responders installed once for the whole run, and the warnings
 * they catch are what the checks read.
 */
#include "mainwindowopsfixture.h"
#include "openandwait.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/compose/readmailform.h"
#include "ui/settings/addnewfolderdialog.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>

namespace {
// Selects the branch of perform() and with it the meaning of the "which" column: an entry number
// for MessageMenu, a message name for SelectRow, a row and text pair for FolderMenu, a button's
// object name for ReadWindow. The other operations ignore it.
enum class Operation {
    MessageMenu, // the entry of the message menu
    MoveToWork, // the message menu's Move to, the account's folder Work
    SelectRow, // selecting the row, which marks it read
    StarClick, // a click on the row's favourite cell
    FolderMenu, // the entry of the folder row's menu
    NewFolder, // the account row's New Folder, typing "Later"
    ShowRemote, // the preview's button that lets the message load remote content
    ReadWindow // the row's message opened in a read window, and the button named there
};
} // namespace

// Lets the enum travel in a QVariant, which the test's data column needs. The macro specializes a
// Qt template, so it has to stand at global scope, after the anonymous namespace is closed.
Q_DECLARE_METATYPE(Operation)

// Every change the user asks of the main window that the local database refuses: one warning
// says what did not happen, nothing stored changes, and the window shows what is stored.
class TestMainWindowStoreFailure : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    int m_account = 0;
    int m_work = 0;
    int m_empty = 0;
    // Message name to stored id for the current account. Its size also numbers the messages while
    // fill() adds them.
    QMap<QString, int> m_ids;
    // Filled by the message box responder with warnings only. Tests clear it right before the
    // action, so that its size counts what the action itself caused.
    QList<DialogSeam::MessageBoxRequest> m_warnings;

    // A fresh account: in Inbox the unread "a" and the read "b" and "c", in Trash "t", in the
    // custom folder Work "w", and the empty custom folder Empty.
    void fill()
    {
        // A new account for each row keeps changes left by earlier rows out of the comparison,
        // since messages and folders are later read back by this account id.
        m_account = f.storeAccount();
        m_ids.clear();
        CustomFolder work(m_account, QStringLiteral("Work"));
        CustomFolder empty(m_account, QStringLiteral("Empty"));
        QVERIFY(Manager::instance()->addCustomFolder(&work));
        QVERIFY(Manager::instance()->addCustomFolder(&empty));
        // The ids are read only after the folders are added, and m_work has to be set before "w"
        // is stored into it below.
        m_work = work.id();
        m_empty = empty.id();
        const auto add = [this](const QString& name, int flags, int folder) {
            // The size is taken before the insert, so "a" gets 0, "b" gets 1 and "w" gets 4. Every
            // message starts as an Inbox one; the Deleted flag or a custom folder id then puts it
            // elsewhere.
            Email email = MainWindowOpsFixture::message(m_account, Inbox, name, flags, m_ids.size());
            email.setFromAddress(name + QStringLiteral("@x.org"));
            email.setCustomFolderId(folder);
            // Gives the remote content operations something to allow.
            email.setRemoteContentBlocked(true);
            m_ids.insert(name, f.add(email));
        };
        add(QStringLiteral("a"), MainWindowOpsFixture::Unread, 0);
        add(QStringLiteral("b"), MainWindowOpsFixture::Read, 0);
        add(QStringLiteral("c"), MainWindowOpsFixture::Read, 0);
        add(QStringLiteral("t"), MainWindowOpsFixture::Read | MainWindowOpsFixture::Deleted, 0);
        add(QStringLiteral("w"), MainWindowOpsFixture::Read, m_work);
        f.showAccount(m_account);
    }

    // Built from the fixture's running count of accounts, so it fits the account stored last,
    // which is the one under test.
    QString address() const { return QStringLiteral("user%1@example.org").arg(f.accounts); }

    // The statement with each "{name}" replaced by the message's id.
    QString withIds(QString sql) const
    {
        // With "c" stored as id 12, "WHEN OLD.id = {c}" becomes "WHEN OLD.id = 12". Text without
        // placeholders passes through unchanged.
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
            sql.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), QString::number(it.value()));
        }
        return sql;
    }

    // Turns each result row into one text, its column values joined by "|", so that whole tables
    // compare as string lists. A failed query yields an entry naming the statement, which keeps it
    // apart from an empty table.
    QStringList rows(const QString& sql)
    {
        QStringList texts;
        QSqlQuery query(f.db->db());
        if (!query.exec(sql)) {
            return { QStringLiteral("failed: ") + sql };
        }
        while (query.next()) {
            QStringList values;
            for (int column = 0; column < query.record().count(); ++column) {
                values << query.value(column).toString();
            }
            texts << values.join(QLatin1Char('|'));
        }
        return texts;
    }

    // What the account has stored: its messages, its folders, and the block list.
    QStringList stored()
    {
        // All columns are selected, so a change to any of them shows, and the order by id keeps
        // two snapshots comparable. The block list is read whole, not by account.
        return rows(QStringLiteral("SELECT * FROM email WHERE profile_id = %1 ORDER BY id").arg(m_account))
            + rows(QStringLiteral("SELECT * FROM custom_folder WHERE profile_id = %1 ORDER BY id").arg(m_account))
            + rows(QStringLiteral("SELECT * FROM spam_address ORDER BY id"));
    }

    // What the window shows of the account: its folder rows with their counts, and the shown
    // folder's messages with their read and favourite marks.
    QStringList shown()
    {
        QStringList texts;
        QStandardItem* account = f.window->profileItem(m_account);
        // Without an account item no folder rows are listed, and only the table's messages remain.
        for (int row = 0; account && row < account->rowCount(); ++row) {
            texts << account->child(row)->text();
        }
        QStandardItemModel* table = f.table();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QStandardItem* item = table->item(row, 0);
            // The id is turned back into the message's name; an id that fill() did not store gives
            // an empty name. The texts follow the table's order, so a changed order counts as a
            // difference too.
            texts << QStringLiteral("%1 read=%2 favorite=%3")
                         .arg(m_ids.key(item->data(MainWindow::EmailIdRole).toInt()))
                         .arg(item->data(MainWindow::ReadRole).toBool())
                         .arg(item->data(MainWindow::FavoriteRole).toBool());
        }
        return texts;
    }

    // The folder row by standard id, or the custom folder Work (0) or Empty (-1).
    QStandardItem* folderRow(int folder)
    {
        if (folder > 0) {
            return f.folderRow(m_account, folder);
        }
        return f.window->folderItem(f.window->profileItem(m_account), folder == 0 ? m_work : m_empty, false);
    }

    // Returns the first matching action, or null when none matches or the menu itself is null.
    // Callers can therefore pass on a submenu unchecked and test only the result.
    static QAction* entry(QMenu* menu, const std::function<bool(const QAction*)>& match)
    {
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (match(action)) {
                return action;
            }
        }
        return nullptr;
    }

    void click(int row, int column)
    {
        auto* view = f.child<QTableView>("messagesTableView");
        // visualRect() gives viewport coordinates, so the click has to go to the viewport and not
        // to the view.
        const QRect cell = view->visualRect(f.table()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // Performs one operation as the user would and returns once its end has been signalled, where
    // it has a signal. Expects the folder and selection to be set already. A failed QVERIFY leaves
    // only this method, so the caller still gets to drop its trigger.
    void perform(Operation operation, const QVariant& which, int row)
    {
        QMenu menu;
        // A change of messages is stored off the window's thread: its end is awaited.
        QSignalSpy readStateWritten(f.window.data(), &MainWindow::readStateWritten);
        // Both spies exist before the action starts, but wait() succeeds only on a signal arriving
        // while it runs. The end of the change must therefore come through the event loop, after
        // the triggering call has returned.
        QSignalSpy messagesWritten(f.window.data(), &MainWindow::messagesWritten);
        switch (operation) {
        case Operation::MessageMenu: {
            f.window->buildMenuForMessage(row, &menu);
            QAction* action = entry(&menu, [&](const QAction* a) { return a->data().toInt() == which.toInt(); });
            QVERIFY(action);
            // The action is handed straight to the window, without the menu being popped up, which
            // would block until a user chose something.
            f.window->processMenuActionOfMessage(row, action);
            // The read mark has its own end signal; the other entries report through
            // messagesWritten. The signal is awaited even though the store refuses the change.
            QVERIFY(which.toInt() == MainWindow::ReadEntry ? readStateWritten.wait(kTryWaitMs) : messagesWritten.wait(kTryWaitMs));
            break;
        }
        case Operation::MoveToWork: {
            f.window->buildMenuForMessage(row, &menu);
            // Relies on Move to being the last entry of the message menu. Below it comes one
            // submenu per account, found by the account id in the action's data, and then the
            // folders.
            QMenu* accounts = menu.actions().last()->menu();
            QAction* account = entry(accounts, [&](const QAction* a) { return a->data().toInt() == m_account; });
            QVERIFY(account);
            // The type is compared along with the id, because an id alone could also belong to an
            // entry of another folder type.
            QAction* work = entry(account->menu(), [&](const QAction* a) {
                return a->property("folder_id").toInt() == m_work
                    && a->property("folder_type").toInt() == MainWindow::CustomFolderType;
            });
            QVERIFY(work);
            f.window->processMenuActionOfMessage(row, work);
            QVERIFY(messagesWritten.wait(kTryWaitMs));
            break;
        }
        case Operation::SelectRow:
            // The row comes from the message's name, since nothing is selected beforehand and the
            // row argument is just 0 here. Column 3 is used because a click in column 0 would hit
            // the favourite cell.
            click(f.tableRowOf(m_ids.value(which.toString())), 3);
            QVERIFY(readStateWritten.wait(kTryWaitMs));
            break;
        case Operation::StarClick:
            click(row, 0);
            QVERIFY(messagesWritten.wait(kTryWaitMs));
            break;
        case Operation::FolderMenu: {
            // The pair holds the folder row first and the entry's text second, such as 6 and
            // "Empty Trash".
            QScopedPointer<QMenu> folderMenu(f.window->createFolderItemMenu(folderRow(which.toList().at(0).toInt())));
            QAction* action = entry(
                folderMenu.data(), [&](const QAction* a) { return a->text() == which.toList().at(1).toString(); });
            QVERIFY(action);
            // A change of the whole folder runs off the window's thread: its end is awaited.
            QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
            action->trigger();
            const QStringList wholeFolder { "Mark All Read", "Mark All Unread", "Move All to Trash", "Empty Trash" };
            // Only these four entries are awaited. Renaming or deleting a folder has to be
            // finished, warning included, when trigger() returns.
            QVERIFY(!wholeFolder.contains(action->text()) || finished.wait(kTryWaitMs));
            break;
        }
        case Operation::ShowRemote:
            f.child<QPushButton>("unblockContentButton")->click();
            QVERIFY(messagesWritten.wait(kTryWaitMs));
            break;
        case Operation::ReadWindow: {
            // A guarded pointer, because the window may close and delete itself while the write is
            // awaited; it then reads null and the close below is skipped.
            QPointer<ReadMailForm> form
                = openAndWait(f.window.data(), f.table()->item(row, 0)->data(MainWindow::EmailIdRole).toInt());
            QVERIFY(form);
            // Searched as QAbstractButton so that the name may belong to a push button or a tool
            // button.
            form->findChild<QAbstractButton*>(which.toString())->click();
            QVERIFY(messagesWritten.wait(kTryWaitMs));
            if (form) {
                form->close();
            }
            break;
        }
        // The name is typed by the dialog responder while trigger() runs, and nothing is awaited,
        // so the warning must be there when it returns.
        case Operation::NewFolder: {
            QScopedPointer<QMenu> accountMenu(f.window->createAccountItemMenu(f.window->profileItem(m_account)));
            QAction* action
                = entry(accountMenu.data(), [](const QAction* a) { return a->text().startsWith("New Folder"); });
            QVERIFY(action);
            action->trigger();
            break;
        }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
        // The operations address messages by table row and column, so the window has to be in
        // table mode.
        f.setMode(MainWindow::TableViewMode);
        // Questions are answered yes; the folder dialog gets a new name typed.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            // Questions are answered but not recorded; otherwise a confirmation would count as a
            // second warning.
            if (request.icon == QMessageBox::Warning) {
                m_warnings << request;
            }
            return QMessageBox::Yes;
        });
        DialogSeam::setDialogResponder([](QDialog* dialog) {
            auto* named = qobject_cast<AddNewFolderDialog*>(dialog);
            // Any other dialog is rejected, so an unexpected one cannot hold up the run.
            if (!named) {
                return int(QDialog::Rejected);
            }
            auto* edit = named->findChild<QLineEdit*>("lineEditFolderName");
            edit->selectAll();
            // The dialog that opens with "Work" is the rename and gets "Jobs"; a new folder gets
            // "Later". The selectAll() before it makes the typing replace the old name.
            QTest::keyClicks(edit, named->getName() == QLatin1String("Work") ? "Jobs" : "Later");
            named->findChild<QPushButton*>("okBtn")->click();
            return named->result();
        });
    }

    void cleanupTestCase()
    {
        // The message box responder captures this object, so it has to be gone before the object
        // is.
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setDialogResponder({});
    }

    void refusedChange_data()
    {
        QTest::addColumn<int>("folder"); // shown: a standard folder's id, 0 for Work
        QTest::addColumn<QStringList>("selected"); // the first is the current row
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QVariant>("which"); // the menu entry, or [folder row, entry text]
        // In SQLite "UPDATE OF is_read" fires only for statements that set that column, so each
        // row refuses just the change it is about and lets other updates through.
        QTest::addColumn<QString>("refuse"); // the trigger's "BEFORE ... ON ..." part
        QTest::addColumn<QString>("warning"); // %1 the account's address
        QTest::addColumn<QString>("accepted"); // what the store took all the same

        const auto folderEntry = [](int folder, const char* text) {
            return QVariant(QVariantList { folder, QString::fromLatin1(text) });
        };
        const QStringList none;
        const QStringList b { "b" };
        const QStringList t { "t" };
        const QString read = QStringLiteral("UPDATE OF is_read ON email");
        const QString favorite = QStringLiteral("UPDATE OF is_marked ON email");
        const QString deleted = QStringLiteral("UPDATE OF is_deleted ON email");
        const QString removed = QStringLiteral("UPDATE OF is_completely_removed ON email");
        const auto menuEntry = [](MainWindow::MessageMenuEntry value) { return QVariant(int(value)); };
        // "b" is stored as read, so the read entry turns it to unread, which is the wording the
        // warning must use.
        QTest::newRow("menu: unread") << 1 << b << Operation::MessageMenu << menuEntry(MainWindow::ReadEntry) << read
                                      << "The selected messages of %1 could not be marked as unread."
                                      << "";
        // No selection is made beforehand, as selecting "a" would already mark it read before the
        // trigger exists.
        QTest::newRow("selecting an unread message") << 1 << none << Operation::SelectRow << QVariant("a") << read
                                                     << "The message of %1 could not be marked as read."
                                                     << "";
        QTest::newRow("menu: favourite") << 1 << b << Operation::MessageMenu << menuEntry(MainWindow::FavoriteEntry)
                                         << favorite << "The selected messages of %1 could not be marked as favorite."
                                         << "";
        QTest::newRow("star") << 1 << b << Operation::StarClick << QVariant() << favorite
                              << "The message of %1 could not be marked as favorite."
                              << "";
        QTest::newRow("menu: spam") << 1 << b << Operation::MessageMenu << menuEntry(MainWindow::SpamEntry)
                                    << "UPDATE OF is_spam ON email"
                                    << "The selected messages of %1 could not be marked as spam."
                                    << "";
        QTest::newRow("menu: to Trash") << 1 << b << Operation::MessageMenu << menuEntry(MainWindow::TrashEntry)
                                        << deleted << "The selected messages of %1 could not be moved to Trash."
                                        << "";
        // The WHEN clause refuses "c" alone, so "b" must still reach Trash and the warning says
        // "Some of". ABORT undoes the whole failing statement, so "b" can only stay moved if it is
        // not updated by the same statement as "c".
        QTest::newRow("menu: to Trash, one of two refused")
            << 1 << QStringList { "b", "c" } << Operation::MessageMenu << menuEntry(MainWindow::TrashEntry)
            << deleted + QStringLiteral(" WHEN OLD.id = {c}")
            << "Some of the selected messages of %1 could not be moved to Trash."
            << "UPDATE email SET is_deleted = 1 WHERE id = {b}";
        // Folder 6 is Trash and "t" is already there, so the same entry that moves "b" to Trash
        // restores here.
        QTest::newRow("menu: restore from Trash")
            << 6 << t << Operation::MessageMenu << menuEntry(MainWindow::TrashEntry) << deleted
            << "The selected messages of %1 could not be restored from Trash."
            << "";
        QTest::newRow("menu: delete permanently")
            << 6 << t << Operation::MessageMenu << menuEntry(MainWindow::DeletePermanentlyEntry) << removed
            << "The selected messages of %1 could not be deleted permanently."
            << "";
        // Names no column, so any update of a message is refused, whichever columns the move
        // writes.
        QTest::newRow("menu: move to a folder") << 1 << b << Operation::MoveToWork << QVariant() << "UPDATE ON email"
                                                << "The selected messages could not be moved to Work of %1."
                                                << "";
        QTest::newRow("preview: show remote content")
            << 1 << b << Operation::ShowRemote << QVariant() << "UPDATE OF is_remote_content_blocked ON email"
            << "Remote content could not be allowed for the message of %1."
            << "";
        QTest::newRow("read window: delete permanently")
            << 6 << t << Operation::ReadWindow << QVariant("buttonDeletePermanently") << removed
            << "The message of %1 could not be deleted permanently."
            << "";
        QTest::newRow("read window: show remote content")
            << 1 << b << Operation::ReadWindow << QVariant("unblockContentButton")
            << "UPDATE OF is_remote_content_blocked ON email"
            << "Remote content could not be allowed for the message of %1."
            << "";
        // The menu belongs to Trash while Inbox is the folder shown, so the change also concerns
        // messages that are not on screen.
        QTest::newRow("folder: empty Trash") << 1 << none << Operation::FolderMenu << folderEntry(6, "Empty Trash")
                                             << removed << "Trash of %1 could not be emptied."
                                             << "";
        QTest::newRow("folder: all read") << 1 << none << Operation::FolderMenu << folderEntry(1, "Mark All Read")
                                          << read << "The messages in Inbox of %1 could not be marked as read."
                                          << "";
        QTest::newRow("folder: custom, all to Trash")
            << 0 << none << Operation::FolderMenu << folderEntry(0, "Move All to Trash") << deleted
            << "The messages in Work of %1 could not be moved to Trash."
            << "";
        QTest::newRow("folder: new") << 1 << none << Operation::NewFolder << QVariant() << "INSERT ON custom_folder"
                                     << "The folder Later could not be created in %1."
                                     << "";
        // The warning has to name the folder as it is still stored, "Work", and not the typed
        // "Jobs".
        QTest::newRow("folder: rename") << 1 << none << Operation::FolderMenu << folderEntry(0, "Rename Folder")
                                        << "UPDATE ON custom_folder"
                                        << "The folder Work of %1 could not be renamed."
                                        << "";
        // Uses the folder without messages, so the refused removal of the folder row is the only
        // thing at stake.
        QTest::newRow("folder: delete") << 1 << none << Operation::FolderMenu << folderEntry(-1, "Delete Folder")
                                        << "DELETE ON custom_folder"
                                        << "The folder Empty of %1 could not be deleted."
                                        << "";
    }

    void refusedChange()
    {
        QFETCH(int, folder);
        QFETCH(QStringList, selected);
        QFETCH(Operation, operation);
        QFETCH(QVariant, which);
        QFETCH(QString, refuse);
        QFETCH(QString, warning);
        QFETCH(QString, accepted);
        fill();
        // A custom folder is given by its place among the account's rows counted from 1: a row()
        // of 6 is passed as 7.
        f.selectFolder(m_account, folder > 0 ? folder : folderRow(folder)->row() + 1);
        QList<int> ids;
        for (const QString& name : selected) {
            ids << m_ids.value(name);
        }
        if (!ids.isEmpty()) {
            QVERIFY(f.selectTableRows(ids, ids.first()));
        }
        // Operations without a selection do not use the row, so 0 is only a filler.
        const int row = ids.isEmpty() ? 0 : f.tableRowOf(ids.first());
        // What should be stored afterwards: as now, with what the store takes all the same.
        QVERIFY(f.db->db().transaction());
        // The accepted change is made just long enough to take the snapshot. For the row with two
        // messages this sets is_deleted on "b", reads the tables and rolls back, so the window
        // still starts from the untouched store.
        QVERIFY(accepted.isEmpty() || f.db->exec(withIds(accepted)));
        const QStringList expected = stored();
        QVERIFY(f.db->db().rollback());
        // Created after the rollback, so it is committed and also holds for the window's writes
        // from another thread. Placeholders are filled in after the trigger text is assembled,
        // which lets the WHEN clause name a message.
        QVERIFY(f.db->exec(withIds(
            QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(refuse))));
        m_warnings.clear();

        perform(operation, which, row);
        // Dropped before any check, because a failed check ends the row at once, and a trigger
        // left behind would make the next row's CREATE TRIGGER fail.
        QVERIFY(f.db->exec(QStringLiteral("DROP TRIGGER refuse")));

        // Exactly one, also when several messages were selected.
        QCOMPARE(m_warnings.size(), 1);
        QCOMPARE(m_warnings.first().text, warning.arg(address()));
        QVERIFY(m_warnings.first().informativeText.contains(QLatin1String("Please try again")));
        QCOMPARE(stored(), expected);
        // The counts and pages asked meanwhile are read off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        // Keeps what the window showed after the refusal, then has it reload counts and messages
        // from the store. Both must agree, so a mark or count changed on screen but not stored is
        // caught by the comparison below.
        const QStringList onScreen = shown();
        f.window->updateUnreadEmailsCountAllFolders(f.window->profileItem(m_account));
        f.window->fillMessagesViewForCurrentFolder();
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCOMPARE(onScreen, shown());
    }

    // The read window's Trash button on a message that cannot be read first (its row gone, or the
    // read refused) moves nothing and says so, for the account and the way the window showed.
    void readWindowTrashOfUnreadableMessage_data()
    {
        QTest::addColumn<QString>("message");
        // Statements run after the read window is open; those in mendIt undo them right after the
        // click. An empty mendIt means the break stays and the store itself can be compared.
        QTest::addColumn<QStringList>("breakIt");
        QTest::addColumn<QStringList>("mendIt");
        QTest::addColumn<QString>("warning");
        // With the table under another name every read of it fails, while its rows are kept for
        // the check after it is renamed back.
        const QStringList rename { QStringLiteral("ALTER TABLE email RENAME TO email_away") };
        const QStringList back { QStringLiteral("ALTER TABLE email_away RENAME TO email") };
        QTest::newRow("row gone, to Trash") << "b" << QStringList { "DELETE FROM email WHERE id = {b}" }
                                            << QStringList() << "The message of %1 could not be moved to Trash.";
        QTest::newRow("read refused, to Trash")
            << "b" << rename << back << "The message of %1 could not be moved to Trash.";
        QTest::newRow("read refused, restore")
            << "t" << rename << back << "The message of %1 could not be restored from Trash.";
    }
    void readWindowTrashOfUnreadableMessage()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, breakIt);
        QFETCH(QStringList, mendIt);
        QFETCH(QString, warning);
        fill();
        // Opened while the message can still be read; the break comes only afterwards, so it is
        // the Trash button that meets it.
        QPointer<ReadMailForm> form = openAndWait(f.window.data(), m_ids.value(message));
        QVERIFY(form);
        for (const QString& sql : breakIt) {
            QVERIFY2(f.db->exec(withIds(sql)), qPrintable(sql));
        }
        // While the table is renamed there is nothing useful to snapshot, so the list stays empty
        // and later selects the other check. With only "b" deleted the snapshot still holds the
        // remaining messages and is not empty.
        const QStringList expected = mendIt.isEmpty() ? stored() : QStringList();
        m_warnings.clear();
        // Nothing is awaited here, so the warning must have been raised by the time click()
        // returns.
        form->findChild<QToolButton*>(QStringLiteral("buttonTrash"))->click();
        // Mended before the checks, since a failing one would otherwise leave the next row without
        // its table.
        for (const QString& sql : mendIt) {
            QVERIFY2(f.db->exec(sql), qPrintable(sql));
        }
        QCOMPARE(m_warnings.size(), 1);
        QCOMPARE(m_warnings.first().text, warning.arg(address()));
        if (expected.isEmpty()) {
            // The database's own error text has to reach the user. The message must also be where
            // it was: "b" not deleted, "t" still in Trash.
            QVERIFY(m_warnings.first().informativeText.contains(QLatin1String("no such table")));
            QCOMPARE(Manager::instance()->email(m_ids.value(message)).isDeleted(), message == QLatin1String("t"));
        } else {
            QCOMPARE(stored(), expected);
        }
    }
};

QTEST_MAIN(TestMainWindowStoreFailure)
#include "tst_mainwindow_storefailure.moc"
