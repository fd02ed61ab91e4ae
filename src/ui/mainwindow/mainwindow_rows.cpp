// Message rows: the table model's columns and the item data every other part of the window
// reads, the list mode's cards, and the in-place update of one row.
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

QStandardItem* textItem(const QString& text, const QFont& font)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setFont(font);
    item->setData(text, MainWindow::SortRole);
    return item;
}

// The date in the user's zone. The zone is read once for a page: the C library's local time
// reads the zone's file again for every date it converts, half of a row's cost.
QDateTime localTime(const QDateTime& date, const QTimeZone& zone)
{
    return zone.isValid() ? date.toTimeZone(zone) : date.toLocalTime();
}

QStandardItem* dateItem(const QDateTime& date, const QTimeZone& zone, const QFont& font)
{
    auto* item = new QStandardItem;
    item->setEditable(false);
    item->setFont(font);
    const QDateTime local = localTime(date, zone);
    item->setData(local, Qt::DisplayRole);
    item->setData(local, MainWindow::SortRole);
    return item;
}

void setText(QStandardItem* item, const QString& text, const QFont& font)
{
    item->setText(text);
    item->setFont(font);
    item->setData(text, MainWindow::SortRole);
}

void setDate(QStandardItem* item, const QDateTime& date, const QFont& font)
{
    const QDateTime local = localTime(date, QTimeZone::systemTimeZone());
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

// The row's items are made first and go in with one insertion: the views then lay out one row
// once, not each cell as it is set.
void MainWindow::addRowToTable(const Email& email, const QList<Address>& addresses, bool attached)
{
    QList<QStandardItem*> items;
    items.reserve(kColumnCount);
    for (int column = 0; column < kColumnCount; ++column) {
        items << nullptr;
    }

    auto* favorite = new QStandardItem(favoriteIcon(email.isMarked()), QString());
    favorite->setEditable(false);
    favorite->setData(email.isMarked(), SortRole);
    setItemRolesForMessageTable(favorite, email);
    items[FavoriteColumn] = favorite;

    auto* importance = new QStandardItem(importanceIcon(email.importance()), QString());
    importance->setEditable(false);
    importance->setData(int(email.importance()), ImportanceRole);
    importance->setData(int(email.importance()), SortRole);
    items[ImportanceColumn] = importance;

    auto* attachment = new QStandardItem;
    attachment->setEditable(false);
    attachment->setData(attached, SortRole);
    if (attached) {
        attachment->setIcon(QIcon(rowIcon(QStringLiteral("attachment.png"))));
    }
    items[AttachmentColumn] = attachment;

    QFont font = QStandardItem().font();
    font.setBold(!email.isRead());
    items[FromColumn] = textItem(email.fromAddress(), font);
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(addresses, &to, &cc, &bcc);
    items[ToColumn] = textItem(to, font);
    items[CcColumn] = textItem(cc, font);
    items[BccColumn] = textItem(bcc, font);

    const int inConversation = calculateEmailsCountInConversation(email);
    QStandardItem* subject = textItem(email.subject(), font);
    if (inConversation > 1) {
        subject->setText(QStringLiteral("(%1) ").arg(inConversation) + email.subject());
    }
    items[SubjectColumn] = subject;
    items[TextColumn] = textItem(email.emailText(), QStandardItem().font());
    items[DateColumn] = dateItem(email.receivedDate(), m_rowsZone, font);
    items[SentDateColumn] = dateItem(email.sendingDate(), m_rowsZone, font);
    m_messagesTableModel->appendRow(items);
}

void MainWindow::addRowToList(const Email& email, const QList<Address>& addresses, bool attached)
{
    auto* item = new MessageItem;
    setItemRolesForMessageList(item, email);
    item->setEmail(email);
    item->setAddressList(addresses);
    item->setEmailsCountInConversation(calculateEmailsCountInConversation(email));
    item->setAttachmentStatus(attached);
    m_messagesListModel->appendRow(item);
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
    item(TextColumn)->setText(email.emailText());
    item(TextColumn)->setData(email.emailText(), SortRole);
    setDate(item(DateColumn), email.receivedDate(), font);
    setDate(item(SentDateColumn), email.sendingDate(), font);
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
