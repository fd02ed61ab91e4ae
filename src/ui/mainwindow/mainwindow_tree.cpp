// The accounts tree as far as the frame needs it: one row per active account with its
// standard and custom folders, and the right panel that follows the current row.
#include "database/customfolder.h"
#include "ui/settings/accountstartpage.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QStandardItemModel>

namespace {
const char* const kStandartFolderNames[] = { "Inbox", "Outbox", "Drafts", "Sent", "Spam", "Trash", "Favorite",
    "Important" };

QStandardItem* treeItem(const QString& text, int kind, int id, int folderType)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(kind, MainWindow::TreeItemKindRole);
    item->setData(id, MainWindow::TreeItemIdRole);
    if (folderType) {
        item->setData(folderType, MainWindow::TreeFolderTypeRole);
    }
    return item;
}
} // namespace

void MainWindow::fillAccountsTree()
{
    m_accountsTreeModel->setRowCount(0);
    const QList<Profile> accounts = Manager::instance()->activeProfilesList();
    for (const Profile& account : accounts) {
        QStandardItem* row = treeItem(account.email(), AccountTreeItem, account.id(), 0);
        for (int i = 0; i < 8; ++i) {
            row->appendRow(treeItem(QCoreApplication::translate("MainWindow", kStandartFolderNames[i]),
                FolderTreeItem, i + 1, StandartFolderType));
        }
        const QList<CustomFolder> folders = Manager::instance()->customFoldersList(account.id());
        for (const CustomFolder& folder : folders) {
            row->appendRow(treeItem(folder.name(), FolderTreeItem, folder.id(), CustomFolderType));
        }
        m_accountsTreeModel->appendRow(row);
    }
    const bool any = m_accountsTreeModel->rowCount() > 0;
    m_ui->composeButton->setEnabled(any);
    m_ui->updateToolButton->setEnabled(any);
    if (!any) {
        m_ui->toolbarWidget->hide();
        m_ui->widget->hide();
        setRightPanel();
        return;
    }
    m_ui->accountsTreeView->expandAll();
    const QModelIndex inbox = m_accountsTreeModel->index(0, 0, m_accountsTreeModel->index(0, 0));
    m_ui->accountsTreeView->selectionModel()->setCurrentIndex(inbox, QItemSelectionModel::SelectCurrent);
}

void MainWindow::setRightPanel()
{
    const QStandardItem* item = m_accountsTreeModel->itemFromIndex(m_ui->accountsTreeView->currentIndex());
    const bool folder = item && item->data(TreeItemKindRole).toInt() == FolderTreeItem;
    if (folder) {
        m_ui->accountStartPageWrapper->hide();
        m_ui->splitter_rightPanel->show();
        m_ui->toolbarWidget->show();
        return;
    }
    m_accountStartPage->updatePage(item ? item->data(TreeItemIdRole).toInt() : 0);
    m_ui->accountStartPageWrapper->show();
    m_ui->splitter_rightPanel->hide();
    m_ui->toolbarWidget->hide();
}

void MainWindow::selectMailbox()
{
    setupUi();
}
