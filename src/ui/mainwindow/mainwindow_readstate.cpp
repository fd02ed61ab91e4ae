// The read state of one message and its conversation, as selecting it sets it.
#include "ui/common/storefailure.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui/mainwindow/readstatewriter.h"
#include "ui_mainwindow.h"

#include <QStandardItemModel>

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

// As the user's selection or opening asks. The row shows the new state at once; the store takes
// it off the window's thread, and a refusal is told and undone when the writer answers.
void MainWindow::setMessageStatusRead(const QModelIndex& index, bool isRead)
{
    if (!index.isValid() || isReadFromMessageIndex(index) == isRead) {
        return;
    }
    const int emailId = emailIdFromItemIndex(index);
    setTableRowFontWeight(index.row(), !isRead);
    setReadStatusForRow(index.row(), isRead);
    writeReadState({ emailId }, isRead,
        isRead ? tr("The message of %1 could not be marked as read.")
               : tr("The message of %1 could not be marked as unread."));
}

void MainWindow::writeReadState(const QList<int>& emailIds, bool isRead, const QString& failure)
{
    if (!m_readStateWriter) {
        m_readStateWriter = new ReadStateWriter(this);
        connect(m_readStateWriter, &ReadStateWriter::written, this, &MainWindow::endReadStateWrite);
    }
    const int ticket = ++m_readStateTicket;
    m_readStateWrites.insert(ticket, { currentProfileId(), emailIds, isRead, failure });
    m_readStateWriter->write(ticket, emailIds, isRead);
}

void MainWindow::endReadStateWrite(int ticket, bool ok, const QString& reason)
{
    const ReadStateWrite write = m_readStateWrites.take(ticket);
    // A page read while the change was under way showed the state before it: the rows still
    // shown get the state the store now holds.
    const bool stored = ok ? write.isRead : !write.isRead;
    for (int emailId : write.emailIds) {
        const QModelIndex index = indexOfEmail(emailId);
        if (index.isValid() && isReadFromMessageIndex(index) != stored) {
            setTableRowFontWeight(index.row(), !stored);
            setReadStatusForRow(index.row(), stored);
        }
    }
    if (ok) {
        QStandardItem* folder = currentFolderRow();
        if (folder && currentProfileId() == write.profileId) {
            updateUnreadEmailsCount(folder->parent(), folder);
        }
    } else {
        showStoreFailure(this, write.failure.arg(accountAddress(write.profileId)), reason);
    }
    emit readStateWritten(ok);
    if (m_folderChangeWaiting && m_readStateWrites.isEmpty()) {
        startFolderChange();
    }
}
