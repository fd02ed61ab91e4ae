// Moving messages, with their conversations, to a folder of any account: from the message
// menu and by dropping rows on the accounts tree.
#include "database/dbmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/storefailure.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QDropEvent>
#include <QMap>
#include <QMenu>
#include <QStandardItemModel>
#include <tuple>

// A menu action or a drop is resolved to an account, a folder id and a folder kind, and both ways
// meet in moveEmailsTo with the ids of the selected rows. That method registers a pending change,
// then hands the store writer two functions: the first reads and writes through the DbManager it
// is given, the second takes the outcome back to the window. The ticket from showPending ties the
// two ends together and goes back through endPending. addMoveToMenu and moveSelectedMessages must
// agree on where the target is kept in the action and its submenu.
static Log::Logger l("MainWindow");

namespace {
// addMoveToMenu sets these properties and moveSelectedMessages reads them; a name that differed
// would read as 0.
const char kFolderTypeProperty[] = "folder_type";
const char kFolderIdProperty[] = "folder_id";

// What one message gets from a move: custom folder, type, spam and deleted flags.
using MoveValues = std::tuple<int, int, bool, bool>;

// Spam and Trash set a flag but keep the custom folder and type, so the message's earlier place
// stays recorded. A Sent message in custom folder 7 moved to Trash gets (7, Sent, false, true).
// Moved to Inbox it gets (0, Inbox, false, false).
MoveValues valuesForMove(const Email& email, int folderId, bool isStandart)
{
    if (!isStandart) {
        return MoveValues(folderId, email.type(), false, false);
    }
    switch (folderId) {
    case MainWindow::StandartFolderInbox:
        return MoveValues(0, Inbox, false, false);
    case MainWindow::StandartFolderOutbox:
        return MoveValues(0, Outbox, false, false);
    case MainWindow::StandartFolderDrafts:
        return MoveValues(0, Drafts, false, false);
    case MainWindow::StandartFolderSent:
        return MoveValues(0, Sent, false, false);
    case MainWindow::StandartFolderSpam:
        return MoveValues(email.customFolderId(), email.type(), true, false);
    case MainWindow::StandartFolderTrash:
        return MoveValues(email.customFolderId(), email.type(), false, true);
    default:
        return MoveValues(0, email.type(), false, false);
    }
}
} // namespace

// Reverses mailFolderType for the four mail types. Any other type gives 0.
int emailTypeToStandartFolderId(int emailType)
{
    switch (emailType) {
    case Inbox:
        return MainWindow::StandartFolderInbox;
    case Outbox:
        return MainWindow::StandartFolderOutbox;
    case Sent:
        return MainWindow::StandartFolderSent;
    case Drafts:
        return MainWindow::StandartFolderDrafts;
    default:
        return 0;
    }
}

// The order of the checks is the rule: spam wins over deleted, deleted over a custom folder, and
// that over the type. A deleted message with custom folder 7 gives Trash and true; once the flag
// is cleared it gives 7 and false. The second value tells whether the id is a standard folder's.
QPair<int, bool> folderIdFor(const Email& email)
{
    if (email.isSpam()) {
        return qMakePair(int(MainWindow::StandartFolderSpam), true);
    }
    if (email.isDeleted()) {
        return qMakePair(int(MainWindow::StandartFolderTrash), true);
    }
    if (email.customFolderId() >= 1) {
        return qMakePair(email.customFolderId(), false);
    }
    return qMakePair(emailTypeToStandartFolderId(email.type()), true);
}

// The store writer moves them: it writes one custom folder and one type for all the ids of a
// call, so the messages go in groups that share what is written. The rows that leave the shown
// folder go at once; a message that cannot be read or written is told to the user, and the views
// show what was stored. True once the move is asked.
bool MainWindow::moveEmailsTo(QList<int> emailIds, int profileId, int folderId, bool isStandart)
{
    if (emailIds.isEmpty()) {
        return false;
    }
    // What is told when the move is refused: all of it, or some of the messages.
    const auto failure = [this, profileId, folderId, isStandart](bool some) {
        const QString folder = folderName(profileId, isStandart ? StandartFolderType : CustomFolderType, folderId);
        return (some ? tr("Some of the selected messages could not be moved to %1 of %2.")
                     : tr("The selected messages could not be moved to %1 of %2."))
            .arg(folder, accountAddress(profileId));
    };
    // Both the account shown and the target account are checked, and this comes before
    // showPending, so a refused move leaves no pending change behind.
    if (refusedForRemoval({ currentProfileId(), profileId }, [&failure] { return failure(false); })) {
        return false;
    }
    PendingChange shown;
    // Only the selected ids are marked as leaving; the other members of their conversations become
    // known when the write function reads the messages.
    if (leavesShownFolder(profileId, folderId, isStandart)) {
        for (int id : emailIds) {
            shown.leaving.insert(id);
        }
    }
    // A ticket is taken even when no row leaves, so the completion function has one to end in
    // every case.
    const int ticket = showPending(shown);
    if (!shown.leaving.isEmpty()) {
        showAskedChange();
    }
    // This function captures copies and no window pointer, so it must reach the data through db
    // alone.
    storeWriter()->write(
        [emailIds, profileId, folderId, isStandart](DbManager& db) {
            StoreWriter::Outcome outcome;
            QList<int> moved;
            QList<Email> emails;
            bool readAll = true;
            for (int id : emailIds) {
                bool ok = false;
                const Email email = db.email(id, &ok);
                if (!ok || email.id() <= 0) {
                    l.error(nullptr) << "Can't read email to move, id =" << id;
                    // An unreadable message is skipped and the rest still move, but the outcome
                    // can no longer be a full success.
                    readAll = false;
                    continue;
                }
                // The account the messages came from, for its counts.
                if (outcome.ids.isEmpty()) {
                    outcome.ids << email.profileId();
                }
                const QList<int> conversation = QList<int>() << id << email.referencedEmailIds();
                for (int member : conversation) {
                    // Messages of one conversation may be selected together. If 4 and 5 are
                    // selected and 4 references 5, the list becomes 4, 5 and not 4, 5, 5.
                    if (!moved.contains(member)) {
                        moved << member;
                    }
                }
            }
            // Each member is read for itself because its own type and custom folder go into the
            // values written for it.
            for (int id : moved) {
                bool ok = false;
                const Email email = db.email(id, &ok);
                if (ok && email.id() > 0) {
                    emails << email;
                } else {
                    readAll = false;
                }
            }
            bool ok = !emails.isEmpty();
            // Favorite is a state and not a place, so one call covers all the ids and no folder or
            // type is passed.
            if (isStandart && folderId == StandartFolderFavorite) {
                outcome.done = ok && db.editEmailsFavoriteState(moved, profileId, true) ? 1 : 0;
                ok = outcome.done > 0;
            } else {
                QMap<MoveValues, QList<int>> groups;
                for (const Email& email : emails) {
                    // Moving two Inbox messages and one Sent message to custom folder 7 makes two
                    // groups, (7, Inbox, false, false) and (7, Sent, false, false), and so two
                    // editEmails calls.
                    groups[valuesForMove(email, folderId, isStandart)] << email.id();
                }
                for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
                    const MoveValues& values = it.key();
                    const bool wrote = db.editEmails(it.value(), profileId, std::get<0>(values),
                        EmailType(std::get<1>(values)), std::get<2>(values), std::get<3>(values));
                    // This counts groups, not messages, and is later only compared with zero. The
                    // loop goes on after a failed group, so done can be above zero while ok is
                    // false.
                    outcome.done += wrote ? 1 : 0;
                    ok = wrote && ok;
                }
            }
            outcome.ok = ok && readAll;
            return outcome;
        },
        [this, ticket, profileId, failure](const StoreWriter::Outcome& outcome) {
            // The pending change ends on success and on failure alike, before the user is told or
            // the views are refreshed.
            endPending(ticket, outcome.ok && outcome.failed == 0);
            if (!outcome.ok) {
                // With two groups of which one fails, done is 1 and the text says that some
                // messages could not be moved; with done at 0 it speaks of all of them.
                tellStoreFailure(failure(outcome.done > 0), outcome.reason, profileId);
                emit messagesWritten(false);
                return;
            }
            // The source account is that of the first message that could be read. A move within
            // account 3 passes 3 twice.
            refreshAfterWrite(
                outcome.ids.isEmpty() ? QList<int> { profileId } : QList<int> { outcome.ids.first(), profileId }, true);
        });
    return true;
}

// Every account's folders but Outbox and Important; Spam only where messages may become spam.
void MainWindow::addMoveToMenu(QMenu* menu)
{
    QMenu* moveTo = menu->addMenu(tr("Move to"));
    for (int row = 0; row < m_accountsTreeModel->rowCount(); ++row) {
        const QStandardItem* account = m_accountsTreeModel->item(row);
        QMenu* accountMenu = moveTo->addMenu(account->icon(), account->text());
        // The account id sits on the submenu's own action, where moveSelectedMessages finds it
        // through the chosen action's parent.
        accountMenu->menuAction()->setData(account->data(TreeItemIdRole));
        for (int child = 0; child < account->rowCount(); ++child) {
            const QStandardItem* folder = account->child(child);
            const int folderId = folder->data(TreeItemIdRole).toInt();
            const int folderType = folder->data(TreeFolderTypeRole).toInt();
            // The type is tested along with the id, so a custom folder whose id equals one of
            // these numbers is still offered.
            if (folderType == StandartFolderType
                && (folderId == StandartFolderOutbox || folderId == StandartFolderImportant
                    || (folderId == StandartFolderSpam && !isCurrentFolderSpamAvailable()))) {
                continue;
            }
            QAction* action = accountMenu->addAction(folder->text());
            // All folder actions share this code; the two properties tell them apart.
            action->setData(MoveToFolderEntry);
            action->setProperty(kFolderTypeProperty, folderType);
            action->setProperty(kFolderIdProperty, folderId);
        }
    }
}

// The account is found by going from the action to its parent menu, which works because
// addMoveToMenu creates each folder action through the account's submenu. Without such a parent
// the account id is 0.
void MainWindow::moveSelectedMessages(const QAction* action)
{
    const QMenu* accountMenu = qobject_cast<const QMenu*>(action->parent());
    const int profileId = accountMenu ? accountMenu->menuAction()->data().toInt() : 0;
    const int folderId = action->property(kFolderIdProperty).toInt();
    const bool isStandart = action->property(kFolderTypeProperty).toInt() == StandartFolderType;
    QList<int> ids;
    for (const QModelIndex& index : selectedMessageRowIndexes()) {
        ids << emailIdFromItemIndex(index);
    }
    moveEmailsTo(ids, profileId, folderId, isStandart);
}

// The messages dropped are the selected rows: the drag's payload is not read.
bool MainWindow::handleMessageDropEvent(QDropEvent* event)
{
    // The event was caught on the tree's viewport, so its position is already in the coordinates
    // indexAt expects.
    const QModelIndex index = m_ui->accountsTreeView->indexAt(event->pos());
    const QStandardItem* folder = m_accountsTreeModel->itemFromIndex(index);
    // The parent is required because the account id is read from it below.
    if (!index.isValid() || !folder || folder->data(TreeItemKindRole).toInt() != FolderTreeItem || !folder->parent()) {
        return false;
    }
    const int profileId = folder->parent()->data(TreeItemIdRole).toInt();
    const int folderId = folder->data(TreeItemIdRole).toInt();
    const bool isStandart = folder->data(TreeFolderTypeRole).toInt() == StandartFolderType;
    // The menu leaves these targets out beforehand, but a drop can land on any folder in the tree,
    // so here they are refused with a message.
    if (isStandart && folderId == StandartFolderOutbox) {
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Move Operation"),
            tr("Messages can't be moved to Outbox folder"), QMessageBox::Ok);
        return false;
    }
    if (isStandart && folderId == StandartFolderSpam && !isCurrentFolderSpamAvailable()) {
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Move Operation"),
            tr("Messages can't be moved from this folder to Spam folder"), QMessageBox::Ok);
        return false;
    }
    QList<int> ids;
    for (const QModelIndex& row : selectedMessageRowIndexes()) {
        const int emailId = emailIdFromItemIndex(row);
        // Rows without a positive id are left out. If none remain, moveEmailsTo returns false for
        // the empty list.
        if (emailId > 0) {
            ids << emailId;
        }
    }
    return moveEmailsTo(ids, profileId, folderId, isStandart);
}

// True means that the pointer is over an item, even one that refuses the drop, such as an account.
bool MainWindow::handleMessageMoveEvent(QDragMoveEvent* event)
{
    const QModelIndex index = m_ui->accountsTreeView->indexAt(event->pos());
    if (!index.isValid()) {
        return false;
    }
    const bool folder = index.data(TreeItemKindRole).toInt() == FolderTreeItem;
    // Qt's item views remove the dragged rows themselves after a drag that ends as MoveAction.
    // CopyAction leaves the rows to moveEmailsTo, which takes them out through the pending change.
    event->setDropAction(folder ? Qt::CopyAction : Qt::IgnoreAction);
    return true;
}
