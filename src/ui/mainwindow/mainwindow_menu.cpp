// The message rows' context menu and what its entries run, the message buttons' enabling for a
// selection, and the window's event filter on the message views and the accounts tree.
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace {
// Right-click handling runs from contextMenuOfMessagesTable to buildMenuForMessage, which stores
// an entry code in each action, and then to processMenuActionOfMessage, which switches on that
// code. Keys, favourite clicks and drops come in through eventFilter instead and end in the same
// kind of window operations. connectMenu installs that filter and connects the menu signal for
// both message views. Which of the two views counts is decided by the current view mode.
const char kImages[] = ":/res/images/";

QIcon menuIcon(const char* file)
{
    return QIcon(QLatin1String(kImages) + QLatin1String(file));
}

// The code kept in the action's data is what processMenuActionOfMessage later switches on. The
// menu owns the returned action.
QAction* addEntry(QMenu* menu, const QString& text, const char* icon, int code)
{
    QAction* action = menu->addAction(menuIcon(icon), text);
    action->setData(code);
    return action;
}
} // namespace

// selectedRows(0) gives one index per fully selected row, in column 0, so the size of the list is
// the number of messages and not of cells.
QList<QModelIndex> MainWindow::selectedMessageRowIndexes() const
{
    const QAbstractItemView* view = currentViewMode() == ListViewMode
        ? static_cast<QAbstractItemView*>(m_ui->messagesListView)
        : static_cast<QAbstractItemView*>(m_ui->messagesTableView);
    return view->selectionModel()->selectedRows(0);
}

void MainWindow::showHideMessageOptions(const QList<QModelIndex>& indexes)
{
    // Returning here also keeps first() from being called on an empty list.
    if (indexes.isEmpty()) {
        m_ui->spamButton->setEnabled(false);
        m_ui->deleteButton->setEnabled(false);
        m_ui->deletePermanentlyButton->setEnabled(false);
        return;
    }
    const QModelIndex first = indexes.first();
    int folderType = 0;
    int folderId = 0;
    if (currentViewMode() == ListViewMode) {
        if (const MessageItem* item = m_messagesListModel->itemFromIndex(first)) {
            folderType = item->folderType();
            folderId = item->folderId();
        }
    } else {
        // The roles are read from column 0 of the row, whichever column the given index points at.
        folderType = m_messagesTableModel->index(first.row(), 0).data(FolderTypeRole).toInt();
        folderId = m_messagesTableModel->index(first.row(), 0).data(FolderIdRole).toInt();
    }
    // The id counts only together with the type: a row of another folder type gets the button even
    // if its id equals StandartFolderTrash.
    if (folderType != StandartFolderType || folderId != StandartFolderTrash) {
        m_ui->spamButton->setEnabled(true);
    }
    m_ui->deleteButton->setEnabled(true);
    m_ui->deletePermanentlyButton->setEnabled(true);
}

// True is the answer whenever no standard folder is current, so an account row or a custom folder
// allows spam. The message menu uses this for its Spam entry, and the move code uses it for Spam
// as a target.
bool MainWindow::isCurrentFolderSpamAvailable() const
{
    const QStandardItem* item = m_accountsTreeModel->itemFromIndex(m_ui->accountsTreeView->currentIndex());
    if (!item || item->data(TreeItemKindRole).toInt() != FolderTreeItem
        || item->data(TreeFolderTypeRole).toInt() != StandartFolderType) {
        return true;
    }
    const int folderId = item->data(TreeItemIdRole).toInt();
    return folderId != StandartFolderOutbox && folderId != StandartFolderDrafts && folderId != StandartFolderSent;
}

void MainWindow::contextMenuOfMessagesTable(const QPoint& pos)
{
    const QModelIndex index = indexOfMessageAtPoint(pos);
    if (!index.isValid()) {
        return;
    }
    QMenu menu;
    buildMenuForMessage(index.row(), &menu);
    // exec returns null when the menu is dismissed, which processMenuActionOfMessage accepts. The
    // chosen action belongs to the local menu, so it must be used up before this method returns.
    const QAction* chosen = menu.exec(mapToGlobalByViewMode(pos));
    processMenuActionOfMessage(index.row(), chosen);
}

// The clicked row's state picks the labels and the delete entries, while the size of the selection
// only decides whether the reply and forward entries appear.
void MainWindow::buildMenuForMessage(int row, QMenu* menu)
{
    const QModelIndex index = indexByRow(row);
    const bool multi = selectedMessageRowIndexes().size() > 1;
    addEntry(menu, tr("Open"), "envelope-open.png", OpenEntry);
    addEntry(menu, tr("Save to PDF"), "save.png", SaveToPdfEntry);
    menu->addSeparator();
    if (!multi) {
        addEntry(menu, tr("Reply"), "reply.png", ReplyEntry);
        addEntry(menu, tr("Reply to All"), "reply-all.png", ReplyAllEntry);
        addEntry(menu, tr("Forward"), "forward.png", ForwardEntry);
        menu->addSeparator();
    }
    if (isCurrentFolderSpamAvailable()) {
        // Both labels carry the same code, so the operation run later is not told which wording
        // the user saw. The read and favourite entries below work the same way.
        addEntry(menu, isSpamFromMessageIndex(index) ? tr("Not Spam") : tr("Spam"), "spam.png", SpamEntry);
    }
    if (isDeletedFromMessageIndex(index)) {
        addEntry(menu, tr("Delete Permanently"), "delete-permanently.png", DeletePermanentlyEntry);
        // Restore shares TrashEntry with Move To Trash, so both run
        // setSelectedMessagesStatusDelete.
        addEntry(menu, tr("Restore"), "undelete.png", TrashEntry);
    } else {
        addEntry(menu, tr("Move To Trash"), "delete.png", TrashEntry);
    }
    menu->addSeparator();
    if (isReadFromMessageIndex(index)) {
        addEntry(menu, tr("Mark as Unread"), "envelope-closed.png", ReadEntry);
    } else {
        addEntry(menu, tr("Mark as Read"), "envelope-open.png", ReadEntry);
    }
    if (isFavoriteFromMessageIndex(index)) {
        addEntry(menu, tr("Not Favorite"), "favorite-off.png", FavoriteEntry);
    } else {
        addEntry(menu, tr("Favorite"), "favorite.png", FavoriteEntry);
    }
    menu->addSeparator();
    addMoveToMenu(menu);
}

// Open, PDF, Reply, Reply to All and Forward act on the clicked row, the rest on the selection.
void MainWindow::processMenuActionOfMessage(int row, const QAction* action)
{
    const QModelIndex index = indexByRow(row);
    if (!action || !index.isValid()) {
        return;
    }
    switch (action->data().toInt()) {
    case OpenEntry:
        if (!isReadFromMessageIndex(index)) {
            setMessageStatusRead(index, true);
        }
        openMessage(index);
        break;
    case SaveToPdfEntry:
        saveMessageToPdf(index);
        break;
    case ReplyEntry:
        replyEmail(index);
        break;
    case ReplyAllEntry:
        replyAllEmail(index);
        break;
    case ForwardEntry:
        forwardEmail(index);
        break;
    case ReadEntry:
        setMessagesStatusRead();
        break;
    case SpamEntry:
        setSelectedMessagesStatusSpam();
        break;
    case TrashEntry:
        setSelectedMessagesStatusDelete();
        break;
    case DeletePermanentlyEntry:
        deletePermanently();
        // selectMailbox clears the preview and attachments, leaves search mode and fills the
        // folder's list again.
        selectMailbox();
        break;
    case FavoriteEntry:
        setMessagesStatusFavorite();
        break;
    case MoveToFolderEntry:
        // The action itself is passed because the target folder is in its properties and the
        // target account is on its parent submenu.
        moveSelectedMessages(action);
        break;
    default:
        break;
    }
}

// Returning true keeps the event from the watched object. filterMessageClick is asked first and
// can end the handling before any case below is tried.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (filterMessageClick(watched, event)) {
        return true;
    }
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
    if (mouse && watched == m_ui->messagesTableView->viewport()
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A click on the favourite cell toggles the favourite and never changes the selection.
        const QModelIndex index = m_ui->messagesTableView->indexAt(static_cast<QMouseEvent*>(event)->pos());
        if (index.isValid() && index.column() == 0) {
            // The press is swallowed too, since it is the press that would select the row.
            // Toggling only on the release makes one press and release flip the favourite once.
            if (type == QEvent::MouseButtonRelease) {
                setMessageStatusFavorite(index.row(), !index.data(FavoriteRole).toBool());
            }
            return true;
        }
    } else if (type == QEvent::KeyPress
        && (watched == m_ui->messagesTableView || watched == m_ui->messagesListView)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Delete with a modifier, such as Shift+Delete, is not taken here and goes on to the view.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            // The visible button decides what the key means, so the key follows what the window
            // currently offers.
            if (m_ui->deletePermanentlyButton->isVisible()) {
                deletePermanently();
            } else {
                setSelectedMessagesStatusDelete();
            }
            return true;
        }
    } else if (watched == m_ui->accountsTreeView->viewport()) {
        if (type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop from any other source is ignored but still consumed, so the tree's own drop
            // handling does not run.
            if (drop->source() == m_ui->messagesTableView || drop->source() == m_ui->messagesListView) {
                handleMessageDropEvent(drop);
            }
            return true;
        }
        if (type == QEvent::DragMove) {
            auto* move = static_cast<QDragMoveEvent*>(event);
            // Unlike a drop, a drag move is not consumed: it goes on to the base class after the
            // drop action is set.
            if (move->source() == m_ui->messagesListView) {
                handleMessageMoveEvent(move);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::connectMenu()
{
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(m_ui->messagesTableView), static_cast<QAbstractItemView*>(m_ui->messagesListView) }) {
        // Both objects need the filter: key events arrive at the view, mouse events at its
        // viewport. Qt emits customContextMenuRequested only under the CustomContextMenu policy,
        // which is not set here.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this, &MainWindow::contextMenuOfMessagesTable);
    }
    m_ui->accountsTreeView->viewport()->installEventFilter(this);
}
