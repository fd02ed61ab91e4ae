/*
 * Drives one real main window through its message actions and checks the result in the database,
 * in the open windows and in the files written. Each case adds its own accounts and messages,
 * selects a folder and rows, and then calls the window's handlers, emits a view's signal or sends
 * mouse events. Message boxes and file dialogs are replaced by responders that note the request in
 * m_boxes or m_fileRequests and give a ready answer. The window and the temporary folder last for
 * the whole run, so cases count windows and files relative to what was there before, while init()
 * empties the request lists. Moves are wrapped in written() before the stored messages are read
 * back.
 */
#include "mainwindowfixture.h"
#include "pdftext.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/fileutils.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/common/printseam.h"
#include "ui/compose/readmailform.h"
#include "ui/compose/sendmailform.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Flag = MainWindowFixture::Flag;

// What the main window does with messages: opening them, replies, printing and PDF files, the
// message menu, moves to folders of any account and drops on the tree; on the real engine.
class TestMainWindowActions : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture f;
    // Shared by all cases: files saved by earlier data rows are still there when a later one
    // looks.
    QTemporaryDir m_dir;
    QList<DialogSeam::MessageBoxRequest> m_boxes;
    QList<DialogSeam::FileDialogRequest> m_fileRequests;
    // What the file dialog returns. init() does not reset it, so a case that saves sets it itself.
    QString m_fileAnswer;

    QModelIndex rowOf(const QString& subject)
    {
        // A subject that is not shown gives row -1 and so an invalid index; of equal subjects the
        // first one shown is taken.
        return f.view()->model()->index(f.shownSubjects().indexOf(subject), 0);
    }

    // Only messages of interest are counted: the window's compose windows and read windows.
    int composeWindows() { return f.window->findChildren<SendMailForm*>().size(); }
    // Counts by Qt parentage, so a closed window is still counted until it is deleted.
    int readWindows() { return f.window->findChildren<ReadMailForm*>().size(); }

    QStringList entryTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            // Separators are left out, so the expected lists name only the entries.
            if (!action->isSeparator()) {
                texts << action->text();
            }
        }
        return texts;
    }

    QMenu* accountMenu(QMenu* menu, int account)
    {
        // Relies on "Move to" being the last entry of the message menu. Its entries carry the
        // account's id as data and the account's folders as submenu.
        QMenu* moveTo = menu->actions().last()->menu();
        for (QAction* action : moveTo->actions()) {
            if (action->data().toInt() == account) {
                return action->menu();
            }
        }
        return nullptr;
    }

    QAction* folderEntry(QMenu* menu, int account, int folderId, int folderType)
    {
        QMenu* folders = accountMenu(menu, account);
        for (QAction* action : folders ? folders->actions() : QList<QAction*>()) {
            // Both properties are needed: a custom folder's id comes from the database and may
            // equal a standard folder's number, such as 4 for Sent.
            if (action->property("folder_id").toInt() == folderId
                && action->property("folder_type").toInt() == folderType) {
                return action;
            }
        }
        return nullptr;
    }

    // Keeps the order of the menu, which the caller compares too. The account must be in the menu,
    // as a missing one is not checked for here.
    QList<int> folderIdsOf(QMenu* menu, int account)
    {
        QList<int> ids;
        for (QAction* action : accountMenu(menu, account)->actions()) {
            ids << action->property("folder_id").toInt();
        }
        return ids;
    }

    // Reads the message through the engine each time, so a check sees the state after a move and
    // not a copy taken before it.
    Email stored(int id) { return Manager::instance()->email(id); }

    bool dropOn(const QModelIndex& index, QPoint at = QPoint())
    {
        // The data is left empty: the window has to take the messages from its own selection, not
        // from what the drop carries.
        QMimeData data;
        // visualRect() gives viewport coordinates, as a drop event needs. An invalid index stands
        // for a drop on no row, and then the caller's point is used.
        const QPoint pos = index.isValid() ? f.tree()->visualRect(index).center() : at;
        QDropEvent drop(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        return f.window->handleMessageDropEvent(&drop);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(f.start());
        // Every box is answered with Ok and noted, so a case can also prove that none was shown.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_boxes << request;
            return QMessageBox::Ok;
        });
        DialogSeam::setFileDialogResponder([this](const DialogSeam::FileDialogRequest& request) {
            m_fileRequests << request;
            return m_fileAnswer;
        });
        PrintSeam::setPrintersResponder([] { return false; });
    }

    // The responders set in initTestCase() hold a pointer to this object, so they are taken away
    // before it goes.
    void cleanupTestCase()
    {
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setFileDialogResponder({});
        PrintSeam::setPrintersResponder({});
        PrintSeam::setPrintDialogResponder({});
    }

    void init()
    {
        m_boxes.clear();
        m_fileRequests.clear();
        // The cases click and double-click in the table, so it has to be the view in use.
        f.setMode(MainWindow::TableViewMode);
    }

    // The menu's entries for a row by folder, row state and selection; its "Move to" offers
    // every account's folders but Outbox and Important, and Spam only where it may be chosen.
    void menuEntries_data()
    {
        // "folder" is a standard folder's number, "flags" the state of both messages, and
        // "entries" the menu texts without separators, written as one string split at '|'.
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("spamTarget");
        const QString actions = QStringLiteral("Open|Save to PDF|Reply|Reply to All|Forward");
        QTest::newRow("Inbox") << 1 << int(Flag::Unread) << 1
                               << (actions + "|Spam|Move To Trash|Mark as Read|Favorite|Move to").split('|') << true;
        // With two rows selected, the two replies and Forward go, while the entries that can act
        // on several messages stay.
        QTest::newRow("Inbox, two rows")
            << 1 << int(Flag::Unread) << 2
            << QString("Open|Save to PDF|Spam|Move To Trash|Mark as Read|Favorite|Move to").split('|') << true;
        QTest::newRow("Spam, read favourite")
            << 5 << (Flag::Spam | Flag::Read | Flag::Favorite) << 1
            << (actions + "|Not Spam|Move To Trash|Mark as Unread|Not Favorite|Move to").split('|') << true;
        // In Trash the entry for moving there gives way to deleting for good and restoring.
        QTest::newRow("Trash")
            << 6 << (Flag::Deleted | Flag::Read) << 1
            << (actions + "|Spam|Delete Permanently|Restore|Mark as Unread|Favorite|Move to").split('|') << true;
        // Outgoing folders offer neither the Spam entry nor Spam as a target.
        QTest::newRow("Sent") << 4 << int(Flag::Read) << 1
                              << (actions + "|Move To Trash|Mark as Unread|Favorite|Move to").split('|') << false;
        QTest::newRow("Drafts") << 3 << int(Flag::Unread) << 1
                                << (actions + "|Move To Trash|Mark as Read|Favorite|Move to").split('|') << false;
    }

    void menuEntries()
    {
        QFETCH(int, folder);
        QFETCH(int, flags);
        QFETCH(int, selected);
        QFETCH(QStringList, entries);
        QFETCH(bool, spamTarget);
        QList<int> folders;
        const int account = f.addAccount({ QStringLiteral("Projects") }, &folders);
        // Only Sent and Drafts are message types of their own here. A message gets into Spam (5)
        // or Trash (6) through its flags and keeps the type Inbox.
        const EmailType type = folder == 4 ? Sent : folder == 3 ? Drafts : Inbox;
        QVERIFY(f.addMessage(account, type, QStringLiteral("one"), flags, 1));
        QVERIFY(f.addMessage(account, type, QStringLiteral("two"), flags, 2));
        f.selectFolder(account, folder);
        f.selectRows(selected == 1 ? QStringList { "one" } : QStringList { "one", "two" });
        QMenu menu;
        // A message selected alone is marked read once its preview shows it: the single-row menus
        // are those of the other row. Two rows show no preview and mark nothing.
        f.window->buildMenuForMessage(rowOf(selected == 1 ? QStringLiteral("two") : QStringLiteral("one")).row(), &menu);
        QCOMPARE(entryTexts(&menu), entries);
        // The numbers are standard folders in menu order, followed by the account's own folder.
        // Where Spam is not allowed, removeAt(3) takes out the 5 and leaves 1, 3, 4, 6, 7 and the
        // custom folder.
        QList<int> targets { 1, 3, 4, 5, 6, 7, folders.first() };
        if (!spamTarget) {
            targets.removeAt(3);
        }
        QCOMPARE(folderIdsOf(&menu, account), targets);
        // Custom folders must be marked with their own type, since the id alone does not tell them
        // from standard ones.
        QVERIFY(folderEntry(&menu, account, folders.first(), MainWindow::CustomFolderType));
        QCOMPARE(menu.actions().first()->data().toInt(), int(MainWindow::OpenEntry));
    }

    // The message buttons follow a selection; a message in Trash leaves the spam button as it was.
    void messageButtons()
    {
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("kept"), Flag::Read));
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("trashed"), Flag::Deleted));
        auto* spam = f.child<QWidget>("spamButton");
        auto* remove = f.child<QWidget>("deleteButton");
        auto* removeForGood = f.child<QWidget>("deletePermanentlyButton");
        // An empty selection disables all three buttons and gives the next step a known start.
        f.window->showHideMessageOptions({});
        QVERIFY(!spam->isEnabled() && !remove->isEnabled() && !removeForGood->isEnabled());
        f.selectFolder(account, MainWindow::StandartFolderTrash);
        // The spam button is still disabled from the step before, and a trashed message must not
        // change that; the two delete buttons come on.
        f.window->showHideMessageOptions({ rowOf(QStringLiteral("trashed")) });
        QVERIFY(!spam->isEnabled() && remove->isEnabled() && removeForGood->isEnabled());
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.window->showHideMessageOptions({ rowOf(QStringLiteral("kept")) });
        QVERIFY(spam->isEnabled());
    }

    // A conversation moved by the menu to another account's Inbox goes there whole: account,
    // type Inbox, spam and Trash cleared.
    void moveToAnotherAccountsInbox()
    {
        const int account = f.addAccount();
        const int other = f.addAccount();
        const int first = f.addMessage(account, Inbox, QStringLiteral("first"), Flag::Spam, 1, 0, "<first@x>");
        // Naming "<first@x>" as a reference joins the reply to the first message's conversation.
        // Its Spam flag puts it into the Spam folder although its type is Sent.
        const int reply = f.addMessage(
            account, Sent, QStringLiteral("reply"), Flag::Spam | Flag::Read, 2, 0, "<reply@x>", { "<first@x>" });
        f.selectFolder(account, MainWindow::StandartFolderSpam);
        // The conversation is selected through the one subject taken from the view, and the move
        // below still has to take both messages.
        f.selectRows({ f.shownSubjects().first() });
        QMenu menu;
        const int row = f.view()->currentIndex().row();
        f.window->buildMenuForMessage(row, &menu);
        QVERIFY(f.written([&] {
            f.window->processMenuActionOfMessage(
                row, folderEntry(&menu, other, MainWindow::StandartFolderInbox, MainWindow::StandartFolderType));
        }));
        QVERIFY(m_boxes.isEmpty());
        // The reply was of type Sent, so finding Inbox on both shows that the move to Inbox
        // rewrites the type of the whole conversation.
        for (int id : { first, reply }) {
            const Email email = stored(id);
            QCOMPARE(email.profileId(), other);
            QCOMPARE(email.type(), Inbox);
            QVERIFY(!email.isSpam());
            QVERIFY(!email.isDeleted());
        }
        // The window has to drop the moved row by itself; the folder is not selected again before
        // this check.
        QVERIFY(f.shownSubjects().isEmpty());
        f.selectFolder(other, MainWindow::StandartFolderInbox);
        // Two messages, one row: they are still one conversation in the new account.
        QCOMPARE(f.shownSubjects().size(), 1);
    }

    // A conversation of a received message and a sent reply keeps each message's type through
    // a custom folder and Trash: moved in groups that share what is written.
    void conversationKeepsItsTypes()
    {
        QList<int> folders;
        const int account = f.addAccount({ QStringLiteral("Kept") }, &folders);
        const int received = f.addMessage(account, Inbox, QStringLiteral("question"), Flag::Read, 1, 0, "<q@x>");
        const int sent
            = f.addMessage(account, Sent, QStringLiteral("answer"), Flag::Read, 2, 0, "<a@x>", { "<q@x>" });
        // Only the sent message is passed, and the received one has to follow as part of its
        // conversation. The last argument is false for a custom folder's id and true for a
        // standard folder.
        QVERIFY(f.written([&] { QVERIFY(f.window->moveEmailsTo({ sent }, account, folders.first(), false)); }));
        QCOMPARE(stored(received).customFolderId(), folders.first());
        QCOMPARE(stored(received).type(), Inbox);
        QCOMPARE(stored(sent).customFolderId(), folders.first());
        QCOMPARE(stored(sent).type(), Sent);

        QVERIFY(f.written(
            [&] { QVERIFY(f.window->moveEmailsTo({ sent }, account, MainWindow::StandartFolderTrash, true)); }));
        // Trash only sets the deleted mark. The custom folder's id stays on the message, so it is
        // known where to put it back.
        for (int id : { received, sent }) {
            QVERIFY(stored(id).isDeleted());
            QCOMPARE(stored(id).customFolderId(), folders.first());
        }
        QCOMPARE(stored(received).type(), Inbox);
        QCOMPARE(stored(sent).type(), Sent);
        // The pair is the folder's number and whether it is a standard one. A deleted message
        // counts as being in Trash, 6, even though it still has a custom folder.
        QCOMPARE(folderIdFor(stored(sent)), qMakePair(6, true));

        // Favorite marks them and takes them out of Trash; their folders stay.
        QVERIFY(f.written(
            [&] { QVERIFY(f.window->moveEmailsTo({ sent }, account, MainWindow::StandartFolderFavorite, true)); }));
        QVERIFY(stored(received).isMarked());
        QVERIFY(!stored(received).isDeleted());
        QCOMPARE(folderIdFor(stored(received)), qMakePair(folders.first(), false));

        // Sent takes the sent type for both and leaves the custom folder.
        QVERIFY(f.written([&] {
            QVERIFY(f.window->moveEmailsTo({ received, sent }, account, MainWindow::StandartFolderSent, true));
        }));
        // The received message now lies in standard folder 4, no longer in the custom one it was
        // in a moment ago.
        QCOMPARE(folderIdFor(stored(received)), qMakePair(4, true));
        // With no messages to move, the call reports false.
        QVERIFY(!f.window->moveEmailsTo({}, account, MainWindow::StandartFolderSent, true));
    }

    // The menu's Move To Trash takes a conversation to Trash; its Restore there brings each
    // message back to its own folder with its own type.
    void conversationToTrashAndBack()
    {
        QList<int> folders;
        const int account = f.addAccount({ QStringLiteral("Filed") }, &folders);
        // The two messages start in different places, this one in the custom folder and the answer
        // in Sent, so a restore that sent both to one folder would be noticed.
        const int received = f.addMessage(account, Inbox, QStringLiteral("question"), Flag::Read, 1, folders.first(), "<q2@x>");
        const int sent
            = f.addMessage(account, Sent, QStringLiteral("answer"), Flag::Read, 2, 0, "<a2@x>", { "<q2@x>" });
        QAction trash;
        // The handler tells entries apart by this number, so an action made by hand does as well
        // as one from a built menu.
        trash.setData(int(MainWindow::TrashEntry));
        f.selectFolder(account, MainWindow::StandartFolderSent);
        f.selectRows({ QStringLiteral("answer") });
        QVERIFY(
            f.written([&] { f.window->processMenuActionOfMessage(rowOf(QStringLiteral("answer")).row(), &trash); }));
        // The received message was in another folder than the one shown and still went to Trash
        // with the answer.
        QVERIFY(stored(received).isDeleted() && stored(sent).isDeleted());

        // The same action is used again: with Trash as the current folder it restores instead of
        // deleting.
        f.selectFolder(account, MainWindow::StandartFolderTrash);
        f.selectRows({ QStringLiteral("answer") });
        QVERIFY(
            f.written([&] { f.window->processMenuActionOfMessage(rowOf(QStringLiteral("answer")).row(), &trash); }));
        QVERIFY(!stored(received).isDeleted() && !stored(sent).isDeleted());
        QCOMPARE(folderIdFor(stored(received)), qMakePair(folders.first(), false));
        QCOMPARE(stored(received).type(), Inbox);
        QCOMPARE(folderIdFor(stored(sent)), qMakePair(4, true));
    }

    // Drops on the tree move the selected rows; Outbox, and Spam from an outgoing folder, are
    // refused with a warning; an account row or empty space moves nothing.
    void drops()
    {
        const int account = f.addAccount();
        const int draft = f.addMessage(account, Drafts, QStringLiteral("draft"), Flag::Read);
        f.selectFolder(account, MainWindow::StandartFolderDrafts);
        f.selectRows({ QStringLiteral("draft") });

        // A refusal is reported as false and also warns; the two boxes are compared below in the
        // order of these two drops.
        QVERIFY(!dropOn(f.folderRow(account, MainWindow::StandartFolderOutbox)->index()));
        QVERIFY(!dropOn(f.folderRow(account, MainWindow::StandartFolderSpam)->index()));
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("Move Operation"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("Messages can't be moved to Outbox folder"));
        QCOMPARE(m_boxes.at(1).text, QStringLiteral("Messages can't be moved from this folder to Spam folder"));
        QVERIFY(!dropOn(f.window->profileItem(account)->index()));
        // A point 10 pixels right of the viewport hits no row at all.
        QVERIFY(!dropOn(QModelIndex(), QPoint(f.tree()->viewport()->width() + 10, 5)));
        // Still 2: a drop on an account row or on nothing is turned down without a warning.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(stored(draft).type(), Drafts);

        // Important does not take the draft out of its folder. Its type stays Drafts and its row
        // stays selected, so the next drop can move it again.
        QVERIFY(
            f.written([&] { QVERIFY(dropOn(f.folderRow(account, MainWindow::StandartFolderImportant)->index())); }));
        QCOMPARE(stored(draft).type(), Drafts);
        QVERIFY(f.written([&] { QVERIFY(dropOn(f.folderRow(account, MainWindow::StandartFolderInbox)->index())); }));
        QCOMPARE(stored(draft).type(), Inbox);

        // Every drop on the tree is the window's: the tree's model never gets dropped data.
        QMimeData data;
        QDropEvent drop(QPoint(1, 1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // True from the filter stops the event there, so the tree view does not handle it a second
        // time.
        QVERIFY(f.window->eventFilter(f.tree()->viewport(), &drop));
    }

    // A right click outside the selection selects the clicked row, and the preview shows the
    // message the menu acts on. Inside the selection, the selection stays.
    void rightClickSelection()
    {
        const int account = f.addAccount();
        int last = 0;
        for (int i = 0; i < 4; ++i) {
            // The loop ends with m3, so "last" holds the id of the one message left out of the
            // selection below.
            last = f.addMessage(account, Inbox, QStringLiteral("m%1").arg(i), Flag::Read, i);
            QVERIFY(last);
        }
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        f.selectRows({ "m0", "m1", "m2" });
        auto* preview = f.window->findChild<QWidget*>(QStringLiteral("webViewMessage"));
        // 0 means that no message is previewed, which is the rule while several rows are selected.
        QCOMPARE(preview->property("emailId").toInt(), 0);
        QWidget* viewport = f.table()->viewport();
        // The click goes to the middle of the cell in column 3 of the row, in the viewport
        // coordinates that the simulated mouse needs.
        const QPoint outside = f.table()->visualRect(rowOf(QStringLiteral("m3")).sibling(rowOf("m3").row(), 3)).center();
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, outside);
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, outside);
        QCOMPARE(f.window->selectedMessageRowIndexes().size(), 1);
        // The preview must have followed the click to m3, or the menu would act on a message other
        // than the one shown.
        QCOMPARE(preview->property("emailId").toInt(), last);

        // The click outside left only m3 selected, so the three rows are selected again for the
        // second half.
        f.selectRows({ "m0", "m1", "m2" });
        const QPoint inside = f.table()->visualRect(rowOf(QStringLiteral("m1")).sibling(rowOf("m1").row(), 3)).center();
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, inside);
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, inside);
        QCOMPARE(f.window->selectedMessageRowIndexes().size(), 3);
        QCOMPARE(preview->property("emailId").toInt(), 0);
    }

    // Drafts and Outbox messages open for editing, once per message; in Trash they are read.
    // A received message opens one read window; closed, the next open makes a new one.
    void opening()
    {
        const int account = f.addAccount();
        const int draft = f.addMessage(account, Drafts, QStringLiteral("draft"), Flag::Read);
        const int trashed = f.addMessage(account, Drafts, QStringLiteral("trashed draft"), Flag::Deleted);
        const int received = f.addMessage(account, Inbox, QStringLiteral("received"));
        // Compose windows of earlier cases may still exist, so only the difference counts.
        const int composeBefore = composeWindows();
        f.selectFolder(account, MainWindow::StandartFolderDrafts);
        // Emitting the view's signal stands in for a double click. The second time must bring back
        // the window already open, hence one more window and not two.
        emit f.table()->doubleClicked(rowOf(QStringLiteral("draft")));
        emit f.table()->doubleClicked(rowOf(QStringLiteral("draft")));
        QCOMPARE(composeWindows(), composeBefore + 1);
        QCOMPARE(f.window->draftMailForms().size(), 1);
        // Closed, the draft's window goes; the next open makes a new one.
        QPointer<SendMailForm> closed = f.window->draftMailForms().first();
        closed->close();
        // A closed window is deleted later from the event loop, so the guarded pointer is watched
        // until it becomes null.
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kTryWaitMs);
        emit f.table()->doubleClicked(rowOf(QStringLiteral("draft")));
        QVERIFY(f.window->draftMailForms().first()->isVisible());
        QCOMPARE(composeWindows(), composeBefore + 1);

        f.selectFolder(account, MainWindow::StandartFolderTrash);
        QSignalSpy opened(f.window.data(), &MainWindow::messageOpened);
        // The message still has the type Drafts, but in Trash it opens in a read window, so the
        // number of compose windows stays the same.
        emit f.table()->doubleClicked(rowOf(QStringLiteral("trashed draft")));
        QCOMPARE(composeWindows(), composeBefore + 1);
        QCOMPARE(f.window->readMailForms().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kTryWaitMs);
        QCOMPARE(f.window->readMailForms().first()->getEmailId(), trashed);

        f.selectFolder(account, MainWindow::StandartFolderInbox);
        // A double click that hit no row arrives as an invalid index and must open nothing.
        emit f.list()->doubleClicked(QModelIndex());
        emit f.table()->doubleClicked(rowOf(QStringLiteral("received")));
        emit f.table()->doubleClicked(rowOf(QStringLiteral("received")));
        // One window for the trashed draft and one for the received message, which was
        // double-clicked twice.
        QCOMPARE(f.window->readMailForms().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(stored(received).isRead(), kTryWaitMs); // stored off the window's thread
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, kTryWaitMs);
        QPointer<ReadMailForm> form = f.window->readMailForms().last();
        QCOMPARE(form->getEmailId(), received);
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), kTryWaitMs);
        // Closing takes the window out of the records too; only the trashed draft's window is
        // left.
        QCOMPARE(f.window->readMailForms().size(), 1);
        f.window->openMessage(received);
        QCOMPARE(f.window->readMailForms().size(), 2);
        // A window gone some other way than its own close does not keep its message from opening.
        delete f.window->readMailForms().last();
        f.window->openMessage(received);
        // The deleted window's record is replaced and not kept beside the new one, so the count is
        // 2 and not 3.
        QCOMPARE(f.window->readMailForms().size(), 2);
        // The last record must point to a living window, not be the emptied pointer of the deleted
        // one.
        QVERIFY(f.window->readMailForms().last());
        QVERIFY(f.window->readMailForms().last()->isVisible());
        Q_UNUSED(draft);
    }

    // A mailto link opens a compose window to the address with the link's subject, or the subject
    // the compose window sets; a compose window that asks to close leaves the window's records.
    void mailtoAndClosing()
    {
        const int account = f.addAccount();
        const int draft = f.addMessage(account, Drafts, QStringLiteral("kept draft"), Flag::Read);
        f.window->showSendMailToDialog(QStringLiteral("ann@example.org"), QStringLiteral("Hello"));
        // A new window is added at the end of its parent's children, so the last one found is the
        // one just opened.
        SendMailForm* form = f.window->findChildren<SendMailForm*>().last();
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->text(), QStringLiteral("ann@example.org"));
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->text(), QStringLiteral("Hello"));
        f.window->showSendMailToDialog(QStringLiteral("bob@example.org"), QString());
        form = f.window->findChildren<SendMailForm*>().last();
        QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->text().isEmpty());

        f.window->showSendDraftDialog(draft);
        QPointer<SendMailForm> opened = f.window->draftMailForms().last();
        // Counted after the draft was opened, so the request to close must bring the number down
        // by exactly one.
        const int before = f.window->draftMailForms().size();
        // Only the request is sent. The window itself has to forget the form and delete it, as
        // close() is not called here.
        emit opened->closeRequested();
        QTRY_VERIFY_WITH_TIMEOUT(opened.isNull(), kTryWaitMs);
        QCOMPARE(f.window->draftMailForms().size(), before - 1);
    }

    // A read window's reply request opens a compose window; an unknown request opens nothing.
    void replyRequests_data()
    {
        // "messageType" is the number the read window sends; 3 and -1 lie just outside the known 0
        // to 2 on either side.
        QTest::addColumn<int>("messageType");
        QTest::addColumn<int>("windows");
        QTest::newRow("reply") << 0 << 1;
        QTest::newRow("reply to all") << 1 << 1;
        QTest::newRow("forward") << 2 << 1;
        QTest::newRow("unknown") << 3 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void replyRequests()
    {
        QFETCH(int, messageType);
        QFETCH(int, windows);
        const int account = f.addAccount();
        const int id = f.addMessage(account, Inbox, QStringLiteral("asked"));
        f.window->openMessage(id);
        ReadMailForm* form = f.window->readMailForms().last();
        // Taken after the read window is open, so only compose windows opened by the request make
        // the difference.
        const int before = composeWindows();
        emit form->sendRequested(id, messageType);
        QCOMPARE(composeWindows(), before + windows);
        form->close();
    }

    // The print button follows a single selection; the second print button prints every
    // selected message with one dialog.
    void printing()
    {
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("printed one")));
        QVERIFY(f.addMessage(account, Inbox, QStringLiteral("printed two"), Flag::Unread, 1));
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        auto* printButton = f.child<QPushButton>("printButton");
        // Both states are checked, first with two rows and then with one, so the button has to
        // change in between.
        f.selectRows({ "printed one", "printed two" });
        QVERIFY(!printButton->isEnabled());
        f.selectRows({ "printed one" });
        QVERIFY(printButton->isEnabled());

        const QString path = m_dir.filePath(QStringLiteral("selection.pdf"));
        int dialogs = 0;
        // Sends the print job to a file in place of a printer and returns 1, the value of an
        // accepted dialog. The counter shows how often the window asked.
        PrintSeam::setPrintDialogResponder([&](QPrinter* printer) {
            ++dialogs;
            PrintSeam::setPdfOutput(printer, path);
            return 1;
        });
        f.selectRows({ "printed one", "printed two" });
        f.child<QToolButton>("printButton2")->click();
        // The responder refers to local variables, so it is removed before the checks, any of
        // which may leave the method.
        PrintSeam::setPrintDialogResponder({});
        QCOMPARE(dialogs, 1);
        // The messages may lie on different pages, so the text of all pages is joined before the
        // search.
        const QString text = pdfPages(path).join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QLatin1String("printed one")) && text.contains(QLatin1String("printed two")),
            qPrintable(text));
    }

    // "Save to PDF" writes the row's message, header and body, into the chosen file, proposed
    // named after the subject; a cancelled dialog writes nothing and shows nothing; a file that
    // cannot be written is reported.
    void saveToPdf_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("answer");
        // "box" is the text of the message box expected; the row for a cancelled dialog expects
        // none.
        QTest::addColumn<QString>("box");
        QTest::newRow("saved") << "Quarterly report" << "saved.pdf" << "Message was successfully saved";
        QTest::newRow("empty subject") << "" << "untitled.pdf" << "Message was successfully saved";
        QTest::newRow("cancelled") << "Not wanted" << "" << "";
        // The folders in this path do not exist and are not created, so writing the file must
        // fail.
        QTest::newRow("refused folder") << "Nowhere" << "missing/folder/x.pdf" << "Message was not saved";
    }

    void saveToPdf()
    {
        QFETCH(QString, subject);
        QFETCH(QString, answer);
        QFETCH(QString, box);
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, subject));
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        // Earlier rows have left their files in the folder, so a row that writes nothing is
        // recognised by an unchanged list.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        m_fileAnswer = answer.isEmpty() ? QString() : m_dir.filePath(answer);
        QMenu menu;
        f.window->buildMenuForMessage(0, &menu);
        // Entry 1 is "Save to PDF", right after "Open" in each menu of menuEntries_data(). Row 0
        // is the new account's only message.
        f.window->processMenuActionOfMessage(0, menu.actions().at(1));

        QCOMPARE(m_fileRequests.size(), 1);
        QCOMPARE(m_fileRequests.first().caption, QStringLiteral("Save Message"));
        // Only the name is compared here; the folder it is proposed in is checked by
        // pdfNameFromSubject().
        QCOMPARE(QFileInfo(m_fileRequests.first().directory).fileName(),
            subject.isEmpty() ? QStringLiteral("message.pdf") : subject + QStringLiteral(".pdf"));
        QCOMPARE(m_fileRequests.first().filter, QStringLiteral("PDF Files (*.pdf)"));
        QCOMPARE(m_boxes.size(), box.isEmpty() ? 0 : 1);
        // Both the cancelled and the refused save end here: no new file, and a box only for the
        // refused one.
        if (box.isEmpty() || box != QLatin1String("Message was successfully saved")) {
            QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
            if (!box.isEmpty()) {
                QCOMPARE(m_boxes.first().text, box);
            }
            return;
        }
        QCOMPARE(m_boxes.first().text, box);
        QFile file(m_fileAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF file starts with these four characters, so a file that is empty or of another kind
        // is caught before its text is read.
        QVERIFY(file.read(4) == "%PDF");
        const QString text = pdfPages(m_fileAnswer).join(QLatin1Char('\n'));
        // trimmed() is for the empty subject: "Body of " becomes "Body of", as the space at the
        // end need not survive in the extracted text.
        QVERIFY2(text.contains((QStringLiteral("Body of ") + subject).trimmed()), qPrintable(text));
        QVERIFY2(subject.isEmpty() || text.contains(QStringLiteral("Subject: ") + subject), qPrintable(text));
    }

    // Accepted as proposed in the save dialog itself (Qt's own, the one this platform shows), the
    // proposed name is the name of the file written, a PDF with its extension and nothing unseen in
    // its name, and the box that says it was saved names it.
    void saveToPdfAsProposed_data()
    {
        QTest::addColumn<QString>("subject");
        // The dialog reads a quoted part as the name: "final", without extension.
        QTest::newRow("quotes, wildcards, angles and a colon") << "Report: Q3 / \"final\" <draft>?*";
        // These lie above U+FFFF and take two code units each, so a filter that looks at single
        // units would miss them.
        QTest::newRow("tag characters") << QStringLiteral("Invoice\U000E0001\U000E0049\U000E007F");
        QTest::newRow("musical format characters") << QStringLiteral("Invoice\U0001D173\U0001D17A");
        // Written as '?' in the file's name.
        QTest::newRow("half a pair") << QStringLiteral("Invoice") + QChar(0xd83d);
    }
    void saveToPdfAsProposed()
    {
        QFETCH(QString, subject);
        // A folder of its own, so that the file written is the only one in it.
        QTemporaryDir folder;
        // The folder of the path given here is the one the next save dialog proposes; the file
        // itself does not have to exist.
        rememberSaveFolder(folder.filePath(QStringLiteral("earlier.pdf")));
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, subject));
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        m_boxes.clear();
        QString proposed;
        bool refused = false;
        QTimer saver;
        saver.setInterval(10);
        // The save dialog runs its own event loop inside the menu call below, so it can only be
        // operated from a timer. Until the dialog is up, a tick does nothing.
        connect(&saver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                return;
            }
            // Stopped before the click: should the click open a further dialog, another tick would
            // otherwise run this code again inside itself.
            saver.stop();
            proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            QPushButton* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
            QTest::mouseClick(save, Qt::LeftButton);
            // A dialog still open after Save did not take the name. It is then rejected, because
            // the menu call would otherwise never return.
            refused = dialog->isVisible();
            if (refused) {
                dialog->reject();
            }
        });
        saver.start();
        // Without a responder the real dialog is shown, which is what this case is about.
        DialogSeam::setFileDialogResponder({});
        QMenu menu;
        f.window->buildMenuForMessage(0, &menu);
        f.window->processMenuActionOfMessage(0, menu.actions().at(1));
        // Put back before the first check, since a failing check leaves the method and later cases
        // need the responder.
        DialogSeam::setFileDialogResponder([this](const DialogSeam::FileDialogRequest& request) {
            m_fileRequests << request;
            return m_fileAnswer;
        });
        QVERIFY(!refused);
        QVERIFY2(proposed.endsWith(QLatin1String(".pdf")), qPrintable(proposed));
        // Whole code points are looked at, because the halves of a valid pair would each count as
        // a surrogate and fail the check.
        const QVector<uint> codePoints = proposed.toUcs4();
        for (const uint c : codePoints) {
            QVERIFY2(QChar::category(c) != QChar::Other_Format && QChar::category(c) != QChar::Other_Surrogate,
                qPrintable(QStringLiteral("U+%1 in %2").arg(c, 4, 16, QLatin1Char('0')).arg(proposed)));
        }
        // The name on disk must equal the proposed one exactly, with no second extension and
        // nothing replaced on the way.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { proposed });
        QFile file(folder.filePath(proposed));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(4) == "%PDF");
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("Message was successfully saved"));
        QCOMPARE(m_boxes.first().informativeText, QDir::toNativeSeparators(folder.filePath(proposed)));
    }

    // The file name a subject suggests lies in the folder files are saved to: separators and
    // what a file name cannot hold are replaced, never taken as a path into another folder.
    void pdfNameFromSubject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("name");
        // Each '/' becomes '_', the leading one included, while the dot inside the name stays.
        QTest::newRow("a path") << "/etc/cron.daily/z7 report" << "_etc_cron.daily_z7 report.pdf";
        QTest::newRow("a date") << "Invoice 12/2026" << "Invoice 12_2026.pdf";
        // The leading dots go and each backslash becomes '_': "..\..\x" turns into "_.._x".
        QTest::newRow("parent folders") << "..\\..\\x" << "_.._x.pdf";
        // Nothing is left once the leading dots are gone, so the name falls back to the one used
        // for an empty subject.
        QTest::newRow("only the parent folder") << ".." << "message.pdf";
        QTest::newRow("a hidden file") << ".profile" << "profile.pdf";
        // The colon, the line break and the direction control each become '_'. The ".exe" may stay
        // because ".pdf" follows it.
        QTest::newRow("a line break and a direction control") << "Re: a\nb\u202efdp.exe" << "Re_ a_b_fdp.exe.pdf";
        // The 300 letters are cut so that they and the four bytes of ".pdf" together come to
        // exactly kMaxNameBytes.
        QTest::newRow("longer than a file name") << QString(300, QLatin1Char('x'))
                                                 << QString(FileUtils::kMaxNameBytes - 4, QLatin1Char('x')) + ".pdf";
    }
    void pdfNameFromSubject()
    {
        QFETCH(QString, subject);
        QFETCH(QString, name);
        rememberSaveFolder(m_dir.filePath(QStringLiteral("earlier.pdf")));
        const int account = f.addAccount();
        QVERIFY(f.addMessage(account, Inbox, subject));
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        m_fileRequests.clear();
        m_fileAnswer.clear();
        QMenu menu;
        f.window->buildMenuForMessage(0, &menu);
        f.window->processMenuActionOfMessage(0, menu.actions().at(1));
        QCOMPARE(m_fileRequests.size(), 1);
        // The whole path is compared, so a name that led into another folder would fail even if
        // its last part were right.
        QCOMPARE(m_fileRequests.first().directory, m_dir.filePath(name));
    }
};

QTEST_MAIN(TestMainWindowActions)
#include "tst_mainwindow_actions.moc"
