/*
 * Keeps a flat list of message item pointers behind Qt's model interface and deletes the items
 * when their rows go. insertRows, removeRows and setData check their arguments and send the
 * signals that views rely on; insertRow, appendRow, removeRow and clear are built on them. Reading
 * hands out the stored pointer itself, so a caller may use it only until its row is removed or
 * given another item.
 */
#include "ui/mainwindow/messageslistmodel.h"

#include <QDataStream>
#include <QMimeData>

namespace {
const char kItemListMimeType[] = "application/x-qabstractitemmodeldatalist";
} // namespace

MessagesListModel::MessagesListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

MessagesListModel::~MessagesListModel()
{
    qDeleteAll(m_items);
}

int MessagesListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant MessagesListModel::data(const QModelIndex& index, int role) const
{
    // A bad index or another role gives an invalid QVariant, which item() turns into a null
    // pointer.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size() || role != Qt::DisplayRole) {
        return QVariant();
    }
    return QVariant::fromValue(m_items.at(index.row()));
}

bool MessagesListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The default role is the edit role, while items are kept under the display role, so the two
    // count as one here.
    if (role == Qt::EditRole) {
        role = Qt::DisplayRole;
    }
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size() || role != Qt::DisplayRole) {
        return false;
    }
    MessageItem* item = value.value<MessageItem*>();
    MessageItem*& slot = m_items[index.row()];
    // Setting the pointer a row already holds must not delete it; that call only tells the views
    // to repaint the row.
    if (slot != item) {
        delete slot;
        slot = item;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags MessagesListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::ItemIsEnabled;
    }
    return QAbstractListModel::flags(index) | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

bool MessagesListModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // A row equal to the size is allowed and appends.
    if (parent.isValid() || row < 0 || row > m_items.size() || count < 1) {
        return false;
    }
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // Each new row gets an item of its own at once, which insertRow then replaces through
        // setData.
        m_items.insert(row, new MessageItem);
    }
    endInsertRows();
    return true;
}

bool MessagesListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // With 5 items, row 3 and count 2 pass, since 3 + 2 is 5; count 3 is refused whole and removes
    // nothing.
    if (parent.isValid() || row < 0 || count < 1 || row + count > m_items.size()) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // Later items move up after each removal, so the index stays at row.
        delete m_items.takeAt(row);
    }
    endRemoveRows();
    return true;
}

QStringList MessagesListModel::mimeTypes() const
{
    return { QLatin1String(kItemListMimeType) };
}

// An item pointer has no text form: each entry is a null string. The tree's drop
// handler reads the view's selection, not this payload.
QMimeData* MessagesListModel::mimeData(const QModelIndexList& indexes) const
{
    // Each valid index adds a null string, which QDataStream writes as a four-byte marker: three
    // dragged cards give twelve bytes.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) {
            stream << data(index, Qt::DisplayRole).toString();
        }
    }
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kItemListMimeType), bytes);
    return mime;
}

MessageItem* MessagesListModel::item(int row) const
{
    return data(index(row, 0), Qt::DisplayRole).value<MessageItem*>();
}

MessageItem* MessagesListModel::itemFromIndex(const QModelIndex& index) const
{
    return item(index.row());
}

QModelIndexList MessagesListModel::match(int emailId) const
{
    QModelIndexList hits;
    if (emailId <= 0) {
        return hits;
    }
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->emailId() == emailId) {
            hits << index(row, 0);
        }
    }
    return hits;
}

bool MessagesListModel::clear()
{
    // removeRows refuses a count of 0, so an empty list is answered here as a success.
    return m_items.isEmpty() ? true : removeRows(0, m_items.size());
}

void MessagesListModel::insertRow(int row, MessageItem* item)
{
    // Ownership passed to the model with the call, so an item refused for its row is freed here.
    if (!insertRows(row, 1)) {
        delete item;
        return;
    }
    // Frees the blank item that insertRows put in this row and stores the caller's in its place.
    setData(index(row, 0), QVariant::fromValue(item));
}

void MessagesListModel::appendRow(MessageItem* item)
{
    insertRow(rowCount(), item);
}

void MessagesListModel::removeRow(int row)
{
    removeRows(row, 1);
}
