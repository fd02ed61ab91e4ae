// The read state of one message and its conversation, as selecting it sets it.
#include "ui/common/storefailure.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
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

// As the user's selection or opening asks: a failure is told.
void MainWindow::setMessageStatusRead(const QModelIndex& index, bool isRead)
{
    if (!writeMessageReadState(index, isRead)) {
        const QString address = currentAccountAddress();
        showStoreFailure(this,
            isRead ? tr("The message of %1 could not be marked as read.").arg(address)
                   : tr("The message of %1 could not be marked as unread.").arg(address));
    }
}

// False only when the store did not take the change; the row then keeps its state.
bool MainWindow::writeMessageReadState(const QModelIndex& index, bool isRead)
{
    if (!index.isValid() || isReadFromMessageIndex(index) == isRead) {
        return true;
    }
    bool ok = false;
    const Email email = Manager::instance()->email(emailIdFromItemIndex(index), &ok);
    if (!ok) {
        return false;
    }
    const QList<int> ids = QList<int>() << email.id() << email.referencedEmailIds();
    if (!Manager::instance()->setEmailsReadState(ids, isRead)) {
        return false;
    }
    const QModelIndexList folders = m_ui->accountsTreeView->selectionModel()->selectedRows(0);
    if (!folders.isEmpty()) {
        QStandardItem* folder = m_accountsTreeModel->itemFromIndex(folders.first());
        if (folder) {
            updateUnreadEmailsCount(folder->parent(), folder);
        }
    }
    setTableRowFontWeight(index.row(), !isRead);
    setReadStatusForRow(index.row(), isRead);
    return true;
}
