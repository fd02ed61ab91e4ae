// Message rows: the table model's columns and the item data every other part of the window
// reads, the list mode's cards, and the in-place update of one row.
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageitem.h"
#include "ui/mainwindow/messageitemdelegate.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QHeaderView>
#include <QPixmapCache>
#include <QStandardItemModel>
#include <QTimeZone>

namespace {
const int kColumnCount = 11;
enum Column : int {
    FavoriteColumn = 0,
    ImportanceColumn,
    AttachmentColumn,
    SubjectColumn,
    FromColumn,
    ToColumn,
    CcColumn,
    BccColumn,
    TextColumn,
    DateColumn,
    SentDateColumn
};
const int kIconColumnWidth = 25;
const int kMessageItemType = 2;

// Scaled once and kept: a page shows fifty rows of them.
QPixmap rowIcon(const QString& file)
{
    const QString key = QStringLiteral("brevant-row-icon:") + file;
    QPixmap icon;
    if (!QPixmapCache::find(key, &icon)) {
        icon = QPixmap(QStringLiteral(":/res/images/") + file)
                   .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QPixmapCache::insert(key, icon);
    }
    return icon;
}

QIcon favoriteIcon(bool favorite)
{
    return QIcon(rowIcon(favorite ? QStringLiteral("favorite.png") : QStringLiteral("favorite-off.png")));
}

QIcon importanceIcon(MessageImportance importance)
{
    if (importance == HighImportance) {
        return QIcon(rowIcon(QStringLiteral("importance-high.png")));
    }
    if (importance == LowImportance) {
        return QIcon(rowIcon(QStringLiteral("importance-low.png")));
    }
    return QIcon();
}

// The date in the user's zone. The zone is read once for a page: the C library's local time
// reads the zone's file again for every date it converts, half of a row's cost.
QDateTime localTime(const QDateTime& date, const QTimeZone& zone)
{
    return zone.isValid() ? date.toTimeZone(zone) : date.toLocalTime();
}

// `text` shown as outside words are (OutsideText): a cell is painted on every scroll, and eliding
// a megabyte of subject to its width costs a quarter of a second. `sortKey`: what the column
// sorts by, whole.
void setText(QStandardItem* item, const QString& text, const QFont& font, const QString& sortKey)
{
    item->setText(OutsideText::shown(text));
    item->setFont(font);
    item->setData(sortKey, MainWindow::SortRole);
}

void setText(QStandardItem* item, const QString& text, const QFont& font)
{
    setText(item, text, font, text);
}

void setDate(QStandardItem* item, const QDateTime& date, const QTimeZone& zone, const QFont& font)
{
    const QDateTime local = localTime(date, zone);
    item->setFont(font);
    item->setData(local, Qt::DisplayRole);
    item->setData(local, MainWindow::SortRole);
}
} // namespace

void MainWindow::initMessagesList()
{
    m_messagesListModel = new MessagesListModel(this);
    m_messagesListDelegate = new MessageItemDelegate(this);
    m_ui->messagesListView->setModel(m_messagesListModel);
    m_ui->messagesListView->setItemDelegate(m_messagesListDelegate);
    m_ui->messagesListView->setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::initMessagesTableModel()
{
    m_messagesTableModel = new QStandardItemModel(0, kColumnCount, this);
    m_messagesTableModel->setSortRole(SortRole);
    const QStringList uids = messageColumnUids();
    const QStringList names = messageColumnNames();
    const QStringList icons { QStringLiteral("favorite.png"), QStringLiteral("importance-head.png"),
        QStringLiteral("attachment.png") };
    for (int column = 0; column < kColumnCount; ++column) {
        auto* header = new QStandardItem(tr(names.at(column).toLatin1().constData()));
        header->setData(uids.at(column), Qt::UserRole);
        if (column < icons.size()) {
            header->setIcon(QIcon(QStringLiteral(":/res/images/") + icons.at(column)));
        }
        m_messagesTableModel->setHorizontalHeaderItem(column, header);
    }
}

void MainWindow::initMessagesTableView()
{
    QTableView* view = m_ui->messagesTableView;
    view->setModel(m_messagesTableModel);
    QHeaderView* header = view->horizontalHeader();
    for (int column = FavoriteColumn; column <= AttachmentColumn; ++column) {
        view->setColumnWidth(column, kIconColumnWidth);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setSortingEnabled(true);
    header->setSectionsMovable(true);
}

void MainWindow::addMessageRow(const Email& email, const QList<Address>& addresses, bool attached)
{
    if (currentViewMode() != ListViewMode) {
        addRowToTable(email, addresses, attached);
    } else {
        addRowToList(email, addresses, attached);
    }
}

int MainWindow::fileAttachmentsCount(int emailId)
{
    return Manager::instance()->attachmentsList(emailId, Attachment::Regular).size();
}

void MainWindow::addRowToTable(const Email& email, const QList<Address>& addresses, bool attached)
{
    insertTableRow(m_messagesTableModel->rowCount(), { email, addresses, attached });
}

void MainWindow::addRowToList(const Email& email, const QList<Address>& addresses, bool attached)
{
    insertListRow(m_messagesListModel->rowCount(), { email, addresses, attached });
}

void MainWindow::insertPageRow(int row, const PageRow& pageRow)
{
    if (currentViewMode() != ListViewMode) {
        insertTableRow(row, pageRow);
    } else {
        insertListRow(row, pageRow);
    }
}

// The row's items are made first and go in with one insertion: the views then lay out one row
// once, not each cell as it is set.
void MainWindow::insertTableRow(int row, const PageRow& pageRow)
{
    QList<QStandardItem*> items;
    items.reserve(kColumnCount);
    for (int column = 0; column < kColumnCount; ++column) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        items << item;
    }
    fillTableRow(items, pageRow);
    m_messagesTableModel->insertRow(row, items);
}

void MainWindow::insertListRow(int row, const PageRow& pageRow)
{
    auto* item = new MessageItem;
    fillListItem(item, pageRow);
    m_messagesListModel->insertRow(row, item);
}

// The row shows the message as the page read it, in place: a value that did not change is not
// set again, so the views redraw only what changed.
void MainWindow::updatePageRow(int row, const PageRow& pageRow)
{
    if (currentViewMode() == ListViewMode) {
        if (MessageItem* item = m_messagesListModel->item(row)) {
            fillListItem(item, pageRow);
            const QModelIndex changed = m_messagesListModel->index(row, 0);
            emit m_messagesListModel->dataChanged(changed, changed);
        }
        return;
    }
    QList<QStandardItem*> items;
    for (int column = 0; column < kColumnCount; ++column) {
        QStandardItem* item = m_messagesTableModel->item(row, column);
        if (!item) {
            return;
        }
        items << item;
    }
    fillTableRow(items, pageRow);
}

void MainWindow::fillTableRow(const QList<QStandardItem*>& items, const PageRow& pageRow)
{
    const Email& email = pageRow.email;
    // Icons never compare equal: each is set when what it shows changed.
    QStandardItem* favorite = items.at(FavoriteColumn);
    if (favorite->data(FavoriteRole) != QVariant(email.isMarked())) {
        favorite->setIcon(favoriteIcon(email.isMarked()));
    }
    favorite->setData(email.isMarked(), SortRole);
    setItemRolesForMessageTable(favorite, email);

    QStandardItem* importance = items.at(ImportanceColumn);
    if (importance->data(ImportanceRole) != QVariant(int(email.importance()))) {
        importance->setIcon(importanceIcon(email.importance()));
    }
    importance->setData(int(email.importance()), ImportanceRole);
    importance->setData(int(email.importance()), SortRole);

    QStandardItem* attachment = items.at(AttachmentColumn);
    if (attachment->data(SortRole) != QVariant(pageRow.attached)) {
        attachment->setIcon(pageRow.attached ? QIcon(rowIcon(QStringLiteral("attachment.png"))) : QIcon());
    }
    attachment->setData(pageRow.attached, SortRole);

    QFont font = QStandardItem().font();
    font.setBold(!email.isRead());
    setText(items.at(FromColumn), email.fromAddress(), font);
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(pageRow.addresses, &to, &cc, &bcc);
    setText(items.at(ToColumn), to, font);
    setText(items.at(CcColumn), cc, font);
    setText(items.at(BccColumn), bcc, font);

    const int inConversation = calculateEmailsCountInConversation(email);
    setText(items.at(SubjectColumn),
        inConversation > 1 ? QStringLiteral("(%1) ").arg(inConversation) + email.subject() : email.subject(), font,
        email.subject());
    setText(items.at(TextColumn), email.emailText(), QStandardItem().font());
    setDate(items.at(DateColumn), email.receivedDate(), m_rowsZone, font);
    setDate(items.at(SentDateColumn), email.sendingDate(), m_rowsZone, font);
}

void MainWindow::fillListItem(MessageItem* item, const PageRow& pageRow)
{
    setItemRolesForMessageList(item, pageRow.email);
    item->setEmail(pageRow.email);
    item->setAddressList(pageRow.addresses);
    item->setEmailsCountInConversation(calculateEmailsCountInConversation(pageRow.email));
    item->setAttachmentStatus(pageRow.attached);
}

// The rows of the current view become the page's. A row whose message the page still lists stays
// where it is and is brought up to date there, so the selection, the current row and a mouse
// press on it stay with their message; only rows of messages that left go, and only new ones
// come in.
void MainWindow::mergeRows(const QList<PageRow>& rows)
{
    const bool list = currentViewMode() == ListViewMode;
    const auto rowCount = [this, list] {
        return list ? m_messagesListModel->rowCount() : m_messagesTableModel->rowCount();
    };
    const auto removeRows = [this, list](int row, int count) {
        if (list) {
            m_messagesListModel->removeRows(row, count);
        } else {
            m_messagesTableModel->removeRows(row, count);
        }
    };
    QSet<int> listed;
    for (const PageRow& row : rows) {
        listed.insert(row.email.id());
    }
    // The rows of messages no longer listed, a run at a time from the bottom.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (listed.contains(emailIdByRow(row))) {
            continue;
        }
        int first = row;
        while (first > 0 && !listed.contains(emailIdByRow(first - 1))) {
            --first;
        }
        removeRows(first, row - first + 1);
        row = first;
    }
    const auto shownAt = [this, &rowCount](int emailId, int from) {
        for (int row = from; row < rowCount(); ++row) {
            if (emailIdByRow(row) == emailId) {
                return row;
            }
        }
        return -1;
    };
    for (int i = 0; i < rows.size(); ++i) {
        const int emailId = rows.at(i).email.id();
        // A row whose message the page now lists further down (the order changed) goes, and
        // comes back in its place.
        while (i < rowCount() && emailIdByRow(i) != emailId && shownAt(emailId, i + 1) > i) {
            removeRows(i, 1);
        }
        if (i < rowCount() && emailIdByRow(i) == emailId) {
            updatePageRow(i, rows.at(i));
        } else {
            insertPageRow(i, rows.at(i));
        }
    }
    if (rowCount() > rows.size()) {
        removeRows(rows.size(), rowCount() - rows.size());
    }
}

void MainWindow::setItemRolesForMessageTable(QStandardItem* item, const Email& email)
{
    FolderTypes folderType = StandartFolderType;
    int folderId = 0;
    getItemRolesFromEmail(email, &folderType, &folderId);
    item->setData(email.id(), EmailIdRole);
    item->setData(email.profileId(), ProfileIdRole);
    item->setData(int(folderType), FolderTypeRole);
    item->setData(folderId, FolderIdRole);
    item->setData(email.isRead(), ReadRole);
    item->setData(email.isDeleted(), DeletedRole);
    item->setData(email.isSpam(), SpamRole);
    item->setData(email.isMarked(), FavoriteRole);
    item->setData(int(email.type()), TypeRole);
}

void MainWindow::setItemRolesForMessageList(MessageItem* item, const Email& email)
{
    FolderTypes folderType = StandartFolderType;
    int folderId = 0;
    getItemRolesFromEmail(email, &folderType, &folderId);
    item->setItemType(kMessageItemType);
    item->setFolderType(folderType);
    item->setFolderId(folderId);
}

void MainWindow::getItemRolesFromEmail(const Email& email, FolderTypes* folderType, int* folderId)
{
    if (email.customFolderId() >= 1) {
        *folderType = CustomFolderType;
        *folderId = email.customFolderId();
        return;
    }
    *folderType = StandartFolderType;
    *folderId = getStandardFolderIdOfEmail(email);
}

int MainWindow::getStandardFolderIdOfEmail(const Email& email)
{
    if (email.isDeleted()) {
        return StandartFolderTrash;
    }
    if (email.isSpam()) {
        return StandartFolderSpam;
    }
    switch (email.type()) {
    case Inbox:
        return StandartFolderInbox;
    case Outbox:
        return StandartFolderOutbox;
    case Drafts:
        return StandartFolderDrafts;
    case Sent:
        return StandartFolderSent;
    default:
        return 0;
    }
}

// Messages of a thread that share one Message-ID count once. The Message-IDs come with the
// row as the store read it; a message built elsewhere has its related messages read.
int MainWindow::calculateEmailsCountInConversation(const Email& email)
{
    const QList<int> ids = email.referencedEmailIds();
    QStringList messageIds = email.referencedMessageIds();
    if (messageIds.size() != ids.size()) {
        messageIds.clear();
        for (int id : ids) {
            messageIds << Manager::instance()->email(id).messageId();
        }
    }
    QStringList seen;
    for (const QString& messageId : qAsConst(messageIds)) {
        if (messageId != email.messageId() && !seen.contains(messageId)) {
            seen << messageId;
        }
    }
    return seen.size() + 1;
}

void MainWindow::updateMessageInTable(int emailId, const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    const Email email = Manager::instance()->email(emailId);
    const int row = index.row();
    auto item = [this, row](int column) { return m_messagesTableModel->item(row, column); };
    if (!item(FavoriteColumn) || !item(SentDateColumn)) {
        return;
    }
    item(FavoriteColumn)->setData(email.isMarked(), SortRole);
    item(FavoriteColumn)->setIcon(favoriteIcon(email.isMarked()));
    setItemRolesForMessageTable(item(FavoriteColumn), email);
    item(ImportanceColumn)->setData(int(email.importance()), ImportanceRole);
    item(ImportanceColumn)->setData(int(email.importance()), SortRole);
    item(ImportanceColumn)->setIcon(importanceIcon(email.importance()));
    const bool attached = fileAttachmentsCount(emailId) > 0;
    item(AttachmentColumn)->setData(attached, SortRole);
    if (attached) {
        item(AttachmentColumn)->setIcon(QIcon(rowIcon(QStringLiteral("attachment.png"))));
    }
    QFont font = item(FromColumn)->font();
    font.setBold(!email.isRead());
    setText(item(FromColumn), email.fromAddress(), font);
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(Manager::instance()->addressesList(emailId), &to, &cc, &bcc);
    setText(item(ToColumn), to, font);
    setText(item(CcColumn), cc, font);
    setText(item(BccColumn), bcc, font);
    setText(item(SubjectColumn), email.subject(), font);
    item(TextColumn)->setText(OutsideText::shown(email.emailText()));
    item(TextColumn)->setData(email.emailText(), SortRole);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    setDate(item(DateColumn), email.receivedDate(), zone, font);
    setDate(item(SentDateColumn), email.sendingDate(), zone, font);
}

void MainWindow::updateMessageInList(int emailId, const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    MessageItem* item = m_messagesListModel->item(index.row());
    if (!item) {
        return;
    }
    const Email email = Manager::instance()->email(emailId);
    item->setFavorite(email.isMarked());
    item->setAttachmentStatus(fileAttachmentsCount(emailId) > 0);
    item->setEmail(email);
    const QModelIndex changed = m_messagesListModel->index(index.row(), 0);
    emit m_messagesListModel->dataChanged(changed, changed);
}

void MainWindow::setTableRowFontWeight(int row, bool bold)
{
    if (currentViewMode() == ListViewMode) {
        return;
    }
    QFont font;
    font.setBold(bold);
    for (int column = 0; column < kColumnCount; ++column) {
        if (QStandardItem* item = m_messagesTableModel->item(row, column)) {
            item->setFont(font);
        }
    }
}

void MainWindow::setFavoriteIcon(int row, bool favorite)
{
    if (currentViewMode() == ListViewMode) {
        return;
    }
    if (QStandardItem* item = m_messagesTableModel->item(row, FavoriteColumn)) {
        item->setIcon(favoriteIcon(favorite));
    }
}
