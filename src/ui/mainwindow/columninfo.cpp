/*
 * Holds one column's uid, position, visibility and width and streams them in that fixed order,
 * which both operators must share.
 */
#include "ui/mainwindow/columninfo.h"

#include <QDataStream>

ColumnInfo::ColumnInfo()
    : ColumnInfo(QString(), -1, false, 0)
{ }

ColumnInfo::ColumnInfo(const QString& uid, int pos, bool visible, int width)
    : m_uid(uid)
    , m_pos(pos)
    , m_visible(visible)
    , m_width(width)
{ }

bool ColumnInfo::operator==(const ColumnInfo& other) const
{
    return m_uid == other.m_uid && m_pos == other.m_pos && m_visible == other.m_visible && m_width == other.m_width;
}

// The numbers travel as unsigned 32-bit values carrying the int's bits, as earlier
// versions wrote them.
QDataStream& operator<<(QDataStream& stream, const ColumnInfo& column)
{
    stream << column.uid() << quint32(column.pos()) << column.isVisible() << quint32(column.width());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, ColumnInfo& column)
{
    QString uid;
    quint32 pos = 0;
    bool visible = false;
    quint32 width = 0;
    stream >> uid >> pos >> visible >> width;
    // The cast back restores negatives: -1 is written as 4294967295 and read as -1. A stream that
    // ends early still replaces the column, with zero or empty values, and only its status tells.
    column = ColumnInfo(uid, int(pos), visible, int(width));
    return stream;
}
