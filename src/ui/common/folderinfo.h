#pragma once

#include "ui/common/columninfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <Qt>

class QByteArray;
class QDataStream;

// The layout of one table view: its sort column and order and one record per
// column. Columns are found by uid, never by their place in the list.
class FolderInfo
{
public:
    FolderInfo();
    FolderInfo(int sortColumn, Qt::SortOrder sortOrder, const QList<ColumnInfo>& columns);

    int sortColumn() const { return m_sortColumn; }
    void setSortColumn(int column) { m_sortColumn = column; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(Qt::SortOrder order) { m_sortOrder = order; }
    QList<ColumnInfo> columnInfoList() const { return m_columnInfoList; }
    void setColumnInfoList(const QList<ColumnInfo>& columns) { m_columnInfoList = columns; }

private:
    int m_sortColumn;
    Qt::SortOrder m_sortOrder;
    QList<ColumnInfo> m_columnInfoList;
};

// Saved layouts: account id, then folder key, then the layout.
using FolderInfoTable = QHash<QString, FolderInfo>;
using AccountsFolderInfoTable = QHash<int, FolderInfoTable>;

// Changing a layout by column uid. A uid without a record finds an invalid record and
// changes nothing; a change is made on a copy of the list that is stored back whole.
ColumnInfo columnInfoByUid(const QString& uid, const QList<ColumnInfo>& columns);
void setColumnVisible(const QString& uid, bool visible, FolderInfo& info);
void setColumnWidth(const QString& uid, int width, FolderInfo& info);
// Sets the position of every listed uid.
void setColumnPosition(const QHash<QString, int>& positions, FolderInfo& info);
// A stored width as a header can apply it: the default for none, at most what a screen shows.
int boundedColumnWidth(int width, int defaultWidth);

// The stream never trusts its counts: every reader stops as soon as the data has
// run out, so a damaged value costs no more than its own length.
QDataStream& operator<<(QDataStream& stream, const FolderInfo& info);
QDataStream& operator>>(QDataStream& stream, FolderInfo& info);
QDataStream& operator<<(QDataStream& stream, const FolderInfoTable& table);
QDataStream& operator>>(QDataStream& stream, FolderInfoTable& table);
QDataStream& operator<<(QDataStream& stream, const AccountsFolderInfoTable& table);
QDataStream& operator>>(QDataStream& stream, AccountsFolderInfoTable& table);

// The saved main-window value and back. A value the stream calls corrupt (a sort
// order that is neither ascending nor descending, a string of odd byte length)
// gives an empty table, so the layouts are built from their defaults; a value that
// is only cut short keeps what was read.
QByteArray writeTableLayouts(const AccountsFolderInfoTable& table);
AccountsFolderInfoTable readTableLayouts(const QByteArray& bytes);
