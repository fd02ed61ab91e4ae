// The read state of one message and its conversation, as selecting it sets it.
#include "database/dbmanager.h"
#include "engine/accountremovals.h"
#include "share/tools/log/logger.h"
#include "ui/common/storefailure.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
// The row's state: the table keeps it in the row's item data, the list in its items.
bool rowFlag(const MessagesListModel* list, bool listMode, const QModelIndex& index, int role,
    bool (MessageItem::*flag)() const)
{
    if (listMode) {
        const MessageItem* item = list->itemFromIndex(index);
        return item && (item->*flag)();
    }
    return index.data(role).toBool();
}
} // namespace

bool MainWindow::isReadFromMessageIndex(const QModelIndex& index) const
{
    return rowFlag(m_messagesListModel, currentViewMode() == ListViewMode, index, ReadRole, &MessageItem::isRead);
}

bool MainWindow::isDeletedFromMessageIndex(const QModelIndex& index) const
{
    return rowFlag(
        m_messagesListModel, currentViewMode() == ListViewMode, index, DeletedRole, &MessageItem::isDeleted);
}

bool MainWindow::isSpamFromMessageIndex(const QModelIndex& index) const
{
    return rowFlag(m_messagesListModel, currentViewMode() == ListViewMode, index, SpamRole, &MessageItem::isSpam);
}

bool MainWindow::isFavoriteFromMessageIndex(const QModelIndex& index) const
{
    return rowFlag(
        m_messagesListModel, currentViewMode() == ListViewMode, index, FavoriteRole, &MessageItem::isFavorite);
}

void MainWindow::setReadStatusForRow(int row, bool read)
{
    if (currentViewMode() == ListViewMode) {
        if (MessageItem* item = m_messagesListModel->item(row)) {
            item->setRead(read);
            const QModelIndex changed = m_messagesListModel->index(row, 0);
            emit m_messagesListModel->dataChanged(changed, changed);
        }
        return;
    }
    if (QStandardItem* item = m_messagesTableModel->item(row, 0)) {
        item->setData(read, ReadRole);
    }
}

// As the user's preview or opening asks. The row shows the new state at once; the store takes
// it off the window's thread, and a refusal is told and undone when the writer answers. A row
// shown read is marked again while a Mark All Unread still to be stored would undo it.
void MainWindow::setMessageStatusRead(const QModelIndex& index, bool isRead)
{
    // A message shown while its account is being removed goes with it: showing it marks nothing
    // (nor does it tell so, which the user did not ask).
    if (!index.isValid() || AccountRemovals::isRemoving(currentProfileId())) {
        return;
    }
    const int emailId = emailIdFromItemIndex(index);
    if (isReadFromMessageIndex(index) == isRead && !(isRead && unreadChangeWaits(emailId))) {
        return;
    }
    setTableRowFontWeight(index.row(), !isRead);
    setReadStatusForRow(index.row(), isRead);
    writeReadState({ emailId }, isRead,
        isRead ? tr("The message of %1 could not be marked as read.")
               : tr("The message of %1 could not be marked as unread."));
}

void MainWindow::writeReadState(const QList<int>& emailIds, bool isRead, const QString& failure)
{
    PendingChange shown;
    for (int emailId : emailIds) {
        shown.read.insert(emailId, isRead);
    }
    const int ticket = showPending(shown);
    const ReadStateWrite write { currentProfileId(), emailIds, isRead, failure };
    storeWriter()->write(
        [emailIds, isRead](DbManager& db) {
            QList<int> ids;
            for (int id : emailIds) {
                bool ok = false;
                const Email email = db.email(id, &ok);
                if (ok) {
                    ids << id << email.referencedEmailIds();
                }
            }
            StoreWriter::Outcome outcome;
            outcome.ok = !ids.isEmpty() && db.setEmailsReadState(ids, isRead);
            if (!outcome.ok) {
                l.error(nullptr) << "messages" << emailIds << "not marked" << (isRead ? "read" : "unread");
            }
            return outcome;
        },
        [this, ticket, write](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            endReadStateWrite(write, outcome.ok, outcome.reason);
        });
}

void MainWindow::endReadStateWrite(const ReadStateWrite& write, bool ok, const QString& reason)
{
    // A page read while the change was under way showed the state before it: the rows still
    // shown get the state the store now holds, or that of a later change still under way.
    const bool stored = ok ? write.isRead : !write.isRead;
    for (int emailId : write.emailIds) {
        const QModelIndex index = indexOfEmail(emailId);
        Email shown;
        shown.setId(emailId);
        shown.setRead(stored);
        applyPending(&shown);
        if (index.isValid() && isReadFromMessageIndex(index) != shown.isRead()) {
            setTableRowFontWeight(index.row(), !shown.isRead());
            setReadStatusForRow(index.row(), shown.isRead());
        }
    }
    if (ok) {
        // A message read in Favorite, Important or Spam counts in its Inbox or custom folder, and
        // its conversation may reach into others.
        updateReadStateCounts(profileItem(write.profileId));
    } else {
        showStoreFailure(this, write.failure.arg(accountAddress(write.profileId)), reason);
    }
    emit readStateWritten(ok);
}

// By its row, as it shows; a message whose row left the page meanwhile (arrivals pushed it off)
// as the store held it when its preview was read.
void MainWindow::markShownRead(int emailId, bool storedRead)
{
    if (AccountRemovals::isRemoving(currentProfileId())) {
        return;
    }
    const QModelIndex index = indexOfEmail(emailId);
    if (index.isValid()) {
        setMessageStatusRead(index, true);
    } else if (!storedRead || unreadChangeWaits(emailId)) {
        // As a read window marks the message it shows.
        onReadWindowShowed(emailId);
    }
}

bool MainWindow::unreadChangeWaits(int emailId) const
{
    const int profileId = currentProfileId();
    for (const FolderChange& change : m_folderChanges) {
        if (change.kind == FolderChange::Read && !change.value && change.profileId == profileId
            && emailId <= change.upToId) {
            return true;
        }
    }
    return false;
}

// A read window marks its message read as it shows it; the row shows it at once.
void MainWindow::onReadWindowShowed(int emailId)
{
    // As a selection: nothing for a message whose account is being removed (the window's
    // message may be of another account than the one shown).
    const ReadMailForm* form = m_readMailForms.value(emailId);
    if (form && AccountRemovals::isRemoving(form->getProfileId())) {
        return;
    }
    const QModelIndex index = indexOfEmail(emailId);
    if (index.isValid()) {
        setTableRowFontWeight(index.row(), false);
        setReadStatusForRow(index.row(), true);
    }
    writeReadState({ emailId }, true, tr("The message of %1 could not be marked as read."));
}
