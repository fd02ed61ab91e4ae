// Which message each folder remembers, selecting it again, and finding the message of a row,
// a point or the current selection in whichever view is shown.
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>

#include <utility>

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

// The message is marked read once its preview shows it (fillMessagePreview), not when its row
// is selected: a click that showed nothing marks nothing.
void MainWindow::slotMessageSelectionChanged()
{
    if (m_refilling) {
        return;
    }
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

// Selecting is not scrolling: the list stays where the user looks (at its top, the newest first).
void MainWindow::selectMessageRow(int row)
{
    const int selectable = newSelectableRowNumber(row);
    QAbstractItemView* view = messageView();
    const bool autoScroll = view->hasAutoScroll();
    view->setAutoScroll(false);
    if (currentViewMode() == ListViewMode) {
        m_ui->messagesListView->setCurrentIndex(m_messagesListModel->index(selectable, 0));
    } else {
        m_ui->messagesTableView->selectRow(selectable);
    }
    view->setAutoScroll(autoScroll);
}

QAbstractItemView* MainWindow::messageView() const
{
    return viewOfMode(m_ui, currentViewMode());
}

void MainWindow::showRows(const QList<PageRow>& rows, bool again)
{
    if (!again) {
        // Another list (a folder, page, order or search chosen) opens at its top.
        mergeRows(rows);
        messageView()->scrollToTop();
        return;
    }
    QAbstractItemView* view = messageView();
    QScrollBar* bar = view->verticalScrollBar();
    const bool atTop = bar->value() == bar->minimum();
    const QModelIndex top = view->indexAt(QPoint(0, 0));
    const int topEmailId = atTop ? 0 : emailIdFromItemIndex(top);
    const int topOffset = atTop ? 0 : view->visualRect(top).top();
    const int oldValue = bar->value();
    const int currentId = emailIdFromItemIndex(currentMessageItemIndex());
    const int previewed = m_ui->webViewMessage->property("emailId").toInt();
    QList<int> selected;
    for (const QModelIndex& index : selectedMessageRowIndexes()) {
        selected << emailIdFromItemIndex(index);
    }
    // The rows change under the user's selection: it is not asked afresh (which would empty the
    // preview and drop its body read meanwhile), and a current row moved or gone scrolls nothing.
    const bool autoScroll = view->hasAutoScroll();
    view->setAutoScroll(false);
    m_refilling = true;
    mergeRows(rows);
    QItemSelectionModel* selection = view->selectionModel();
    if (!indexOfEmail(currentId).isValid()) {
        // The current message left the page: no other row takes its place. The message the
        // preview shows is selected again when its row is back (arrivals pushed it down a page
        // and the user came after it, say).
        const QModelIndex shown = previewed > 0 ? indexOfEmail(previewed) : QModelIndex();
        if (shown.isValid() && !selection->hasSelection()) {
            selection->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    m_refilling = false;
    view->setAutoScroll(autoScroll);
    // Where the user looks: a list at its top shows the newest message first; a list the user
    // scrolled keeps the message at its top where it was.
    const QModelIndex topAgain = topEmailId > 0 ? indexOfEmail(topEmailId) : QModelIndex();
    if (atTop) {
        view->scrollToTop();
    } else if (!topAgain.isValid()) {
        bar->setValue(oldValue);
    } else {
        view->scrollTo(topAgain, QAbstractItemView::PositionAtTop);
        if (view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            bar->setValue(bar->value() - topOffset);
        }
    }
    // Arrivals push a selected message down and off the page: it stays shown. Any other refill
    // that takes it off the page (the user's own move, Trash, spam or removal, a folder-wide
    // change, a message sent) ends the selection, and the preview shows no message.
    for (int emailId : qAsConst(selected)) {
        Email shown;
        shown.setId(emailId);
        if (!indexOfEmail(emailId).isValid() && (!m_showingArrivals || !applyPending(&shown))) {
            m_refilling = true;
            selection->clear();
            m_refilling = false;
            fillMessagePreview();
            break;
        }
    }
}

// The user's click on a row of the message view. Clicking is not scrolling: the row clicked
// becomes current where it is, though only part of it shows. And the rows may change between
// the two presses of a double click (a refill for mail arrived above them): the double click
// opens the message its first press was on, and its second press selects nothing else.
bool MainWindow::filterMessageClick(QObject* watched, QEvent* event)
{
    QAbstractItemView* view = messageView();
    const QEvent::Type type = event->type();
    if (watched != view->viewport()
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseButtonRelease)) {
        return false;
    }
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const QModelIndex index = view->indexAt(mouse->pos());
    const int atPoint = index.isValid() ? emailIdFromItemIndex(index) : 0;
    if (type == QEvent::MouseButtonRelease) {
        return std::exchange(m_press.swallowRelease, false);
    }
    if (type == QEvent::MouseButtonDblClick) {
        // The double click ends its pair of presses: the next press starts a new click, though
        // it comes within the interval (the platform sends no double click for it either). The
        // release of the second press is still swallowed when that press was.
        const Press pair = std::exchange(m_press, Press());
        m_press.swallowRelease = pair.swallowRelease;
        if (mouse->button() != Qt::LeftButton || pair.emailId <= 0 || atPoint == pair.emailId) {
            return false;
        }
        const QModelIndex pressed = indexOfEmail(pair.emailId);
        if (pressed.isValid()) {
            openMessage(pressed);
        } else {
            openMessage(pair.emailId);
        }
        return true;
    }
    const bool second = m_press.emailId > 0 && mouse->button() == m_press.button
        && mouse->timestamp() > m_press.timestamp
        && mouse->timestamp() - m_press.timestamp < ulong(QApplication::doubleClickInterval())
        && (mouse->pos() - m_press.pos).manhattanLength() <= QApplication::startDragDistance();
    if (second && atPoint != m_press.emailId) {
        m_press.swallowRelease = true;
        return true;
    }
    m_press = { atPoint, mouse->pos(), mouse->button(), mouse->timestamp(), false };
    view->setAutoScroll(false);
    QMetaObject::invokeMethod(
        view, [view] { view->setAutoScroll(true); }, Qt::QueuedConnection);
    return false;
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
