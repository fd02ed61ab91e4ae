/*
 * Edits table layouts in memory and turns the nested hash of them into bytes and back. Edits look
 * a column up by uid and hand the changed list to the layout. The stream operators nest: accounts
 * write their folder tables, these their layouts, and these their columns, with a count before the
 * items at each level. The readers share the stream's status, so an error deep inside ends the
 * loops of the outer levels too. Write and read must keep the same field order, as the bytes carry
 * no field names.
 */
#include "ui/common/folderinfo.h"

#include <QByteArray>
#include <QDataStream>

namespace {
const int kMaxColumnWidth = 10000;

bool canRead(const QDataStream& stream)
{
    return stream.status() == QDataStream::Ok && !stream.atEnd();
}

// Changes the first record with the uid only, the one columnInfoByUid would return; without a
// match the layout isn't stored again.
template <typename Change>
void changeColumn(const QString& uid, FolderInfo& info, Change change)
{
    QList<ColumnInfo> columns = info.columnInfoList();
    for (ColumnInfo& column : columns) {
        if (column.uid() == uid) {
            change(column);
            info.setColumnInfoList(columns);
            return;
        }
    }
}
} // namespace

ColumnInfo columnInfoByUid(const QString& uid, const QList<ColumnInfo>& columns)
{
    for (const ColumnInfo& column : columns) {
        if (column.uid() == uid) {
            return column;
        }
    }
    return ColumnInfo();
}

void setColumnVisible(const QString& uid, bool visible, FolderInfo& info)
{
    changeColumn(uid, info, [visible](ColumnInfo& column) { column.setVisible(visible); });
}

void setColumnWidth(const QString& uid, int width, FolderInfo& info)
{
    changeColumn(uid, info, [width](ColumnInfo& column) { column.setWidth(width); });
}

// Unlike the setters above, this reaches every record with a listed uid; columns missing from the
// hash keep their position.
void setColumnPosition(const QHash<QString, int>& positions, FolderInfo& info)
{
    QList<ColumnInfo> columns = info.columnInfoList();
    for (ColumnInfo& column : columns) {
        const auto found = positions.constFind(column.uid());
        if (found != positions.constEnd()) {
            column.setPos(found.value());
        }
    }
    info.setColumnInfoList(columns);
}

// With a default of 120, a width of 0 or -5 gives 120 and 25000 gives 10000. The default itself
// isn't capped.
int boundedColumnWidth(int width, int defaultWidth)
{
    return width < 1 ? defaultWidth : qMin(width, kMaxColumnWidth);
}

FolderInfo::FolderInfo()
    : FolderInfo(-1, Qt::AscendingOrder, QList<ColumnInfo>())
{ }

FolderInfo::FolderInfo(int sortColumn, Qt::SortOrder sortOrder, const QList<ColumnInfo>& columns)
    : m_sortColumn(sortColumn)
    , m_sortOrder(sortOrder)
    , m_columnInfoList(columns)
{ }

QDataStream& operator<<(QDataStream& stream, const FolderInfo& info)
{
    const QList<ColumnInfo> columns = info.columnInfoList();
    // A sort column of -1 goes out as 4294967295, and the reader's cast to int makes it -1 again.
    stream << quint32(info.sortColumn()) << quint32(info.sortOrder()) << quint32(columns.size());
    for (const ColumnInfo& column : columns) {
        stream << column;
    }
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FolderInfo& info)
{
    quint32 sortColumn = 0;
    quint32 sortOrder = 0;
    quint32 count = 0;
    stream >> sortColumn >> sortOrder >> count;
    // Checked before the cast to the enum: 2 or more marks the stream corrupt, which also keeps
    // the column loop below from starting.
    if (sortOrder > quint32(Qt::DescendingOrder)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        sortOrder = quint32(Qt::AscendingOrder);
    }
    QList<ColumnInfo> columns;
    // No reservation from the count: each record takes at least 13 bytes, so the
    // loop ends with the data whatever the count says.
    for (quint32 i = 0; i < count && canRead(stream); ++i) {
        ColumnInfo column;
        stream >> column;
        columns.append(column);
    }
    info = FolderInfo(int(sortColumn), Qt::SortOrder(sortOrder), columns);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const FolderInfoTable& table)
{
    const QList<QString> keys = table.keys();
    stream << qint32(keys.size());
    for (const QString& key : keys) {
        stream << key << table.value(key);
    }
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FolderInfoTable& table)
{
    qint32 count = 0;
    stream >> count;
    // A negative count reads nothing, and a key that occurs twice keeps its later layout.
    for (qint32 i = 0; i < count && canRead(stream); ++i) {
        QString key;
        readBoundedString(stream, &key);
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        FolderInfo info;
        stream >> info;
        table.insert(key, info);
    }
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const AccountsFolderInfoTable& table)
{
    const QList<int> keys = table.keys();
    stream << qint32(keys.size());
    for (int key : keys) {
        stream << qint32(key) << table.value(key);
    }
    return stream;
}

QDataStream& operator>>(QDataStream& stream, AccountsFolderInfoTable& table)
{
    qint32 count = 0;
    stream >> count;
    for (qint32 i = 0; i < count && canRead(stream); ++i) {
        qint32 accountId = 0;
        stream >> accountId;
        // An id cut short must not be inserted, or its folders would land under a wrong account.
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        FolderInfoTable folders;
        stream >> folders;
        table.insert(accountId, folders);
    }
    return stream;
}

QByteArray writeTableLayouts(const AccountsFolderInfoTable& table)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << table;
    return bytes;
}

AccountsFolderInfoTable readTableLayouts(const QByteArray& bytes)
{
    AccountsFolderInfoTable table;
    if (bytes.isEmpty()) {
        return table;
    }
    QDataStream stream(bytes);
    stream >> table;
    // Running past the end is another status, so a shortened value passes with the entries read so
    // far.
    if (stream.status() == QDataStream::ReadCorruptData) {
        return AccountsFolderInfoTable();
    }
    return table;
}
