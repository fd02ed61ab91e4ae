// Which message each folder remembers, selecting it again, and finding the message of a row,
// a point or the current selection in whichever view is shown.
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
QAbstractItemView* viewOfMode(Ui_MainWindow* ui, int mode)
{
    if (mode == MainWindow::ListViewMode) {
        return ui->messagesListView;
    }
    return ui->messagesTableView;
}
} // namespace

void MainWindow::slotMessageSelectionChanged()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    const QModelIndex index = currentMessageItemIndex();
    if (!index.isValid()) {
        return;
    }
    setSelectedEmailIdForFolder(profileId, folderType, folderId, emailIdFromItemIndex(index));
    setMessageStatusRead(index, true);
}

void MainWindow::setSelectedEmailIdForFolder(int profileId, int folderType, int folderId, int emailId)
{
    l.trace(this) << "void MainWindow::setSelectedEmailIdForFolder(int, int, int, int)"
                  << "profileId =" << profileId << "FolderType =" << folderType << "folderId =" << folderId
                  << "emailId:" << emailId;
    m_selectedEmailIds[profileId][folderType][folderId] = emailId;
}

int MainWindow::selectedEmaiIdForFolder(int profileId, int folderType, int folderId) const
{
    const int emailId = m_selectedEmailIds.value(profileId).value(folderType).value(folderId, 0);
    l.trace(this) << "int MainWindow::selectedEmaiIdForFolder(int, int, int)"
                  << "profileId =" << profileId << "FolderType =" << folderType << "folderId =" << folderId
                  << "emailId:" << emailId;
    return emailId;
}

void MainWindow::selectMessageInView()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    const int emailId = selectedEmaiIdForFolder(profileId, folderType, folderId);
    if (emailId > 0) {
        l.trace(this) << "selecting email with id:" << emailId;
        selectRowByMessageId(emailId);
    }
}

QModelIndex MainWindow::indexOfEmail(int emailId) const
{
    const QModelIndexList hits = currentViewMode() == ListViewMode
        ? m_messagesListModel->match(emailId)
        : m_messagesTableModel->match(m_messagesTableModel->index(0, 0), EmailIdRole, emailId, 1, Qt::MatchExactly);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

void MainWindow::selectRowByMessageId(int emailId)
{
    const QModelIndex hit = indexOfEmail(emailId);
    if (!hit.isValid()) {
        int profileId = 0;
        int folderId = 0;
        int folderType = 0;
        int itemKind = 0;
        if (currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
            setSelectedEmailIdForFolder(profileId, folderType, folderId, 0);
        }
        return;
    }
    l.trace(this) << "Select Message with id =" << emailId;
    selectMessageRow(hit.row());
}

void MainWindow::selectMessageRow(int row)
{
    const int selectable = newSelectableRowNumber(row);
    if (currentViewMode() == ListViewMode) {
        m_ui->messagesListView->setCurrentIndex(m_messagesListModel->index(selectable, 0));
    } else {
        m_ui->messagesTableView->selectRow(selectable);
    }
}

int MainWindow::newSelectableRowNumber(int row) const
{
    const int count = currentViewMode() == ListViewMode ? m_messagesListModel->rowCount()
                                                        : m_messagesTableModel->rowCount();
    if (count == 0) {
        return -1;
    }
    return row < count ? row : count - 1;
}

void MainWindow::selectFirstMessageInList()
{
    if (m_accountsTreeModel->rowCount() > 0 && m_messagesListModel->rowCount() > 0) {
        m_ui->messagesListView->setCurrentIndex(m_messagesListModel->index(0, 0));
    }
}

QModelIndex MainWindow::currentMessageItemIndex() const
{
    if (currentViewMode() == ListViewMode) {
        return m_ui->messagesListView->currentIndex();
    }
    const QModelIndex current = m_ui->messagesTableView->currentIndex();
    return current.isValid() ? m_messagesTableModel->index(current.row(), 0) : QModelIndex();
}

QModelIndex MainWindow::indexByRow(int row) const
{
    if (currentViewMode() == ListViewMode) {
        return m_messagesListModel->index(row, 0);
    }
    return m_messagesTableModel->index(row, 0);
}

int MainWindow::emailIdFromItemIndex(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return -1;
    }
    if (currentViewMode() == ListViewMode) {
        const MessageItem* item = m_messagesListModel->itemFromIndex(index);
        return item ? item->emailId() : -1;
    }
    const QStandardItem* item = m_messagesTableModel->item(index.row(), 0);
    return item ? item->data(EmailIdRole).toInt() : -1;
}

int MainWindow::emailIdByRow(int row) const
{
    return emailIdFromItemIndex(indexByRow(row));
}

QModelIndex MainWindow::indexOfMessageAtPoint(const QPoint& point) const
{
    return viewOfMode(m_ui, currentViewMode())->indexAt(point);
}

QPoint MainWindow::mapToGlobalByViewMode(const QPoint& point) const
{
    return viewOfMode(m_ui, currentViewMode())->mapToGlobal(point);
}
