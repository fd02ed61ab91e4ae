/*
 * Keeps the layout of one table column as a value and moves it through a QDataStream. Writing and
 * reading use the same field order: uid, position, visibility, width. The uid is read with a
 * length check, so a damaged length cannot cause a huge allocation.
 */
#include "ui/common/columninfo.h"

#include <QDataStream>

// The empty uid makes isValid() false.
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

void readBoundedString(QDataStream& stream, QString* text)
{
    text->clear();
    quint32 bytes = 0;
    stream >> bytes;
    // 0xFFFFFFFF is how QDataStream marks a null string; the text stays null.
    if (stream.status() != QDataStream::Ok || bytes == 0xFFFFFFFF) {
        return;
    }
    // UTF-16 takes two bytes per character, so an odd length is corrupt.
    if (bytes & 1) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    if (qint64(bytes) > stream.device()->bytesAvailable()) {
        stream.device()->readAll();
        stream.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    const QByteArray data = stream.device()->read(bytes);
    text->resize(int(bytes / 2));
    // High byte first: 0x00 0x41 gives "A".
    for (int i = 0; i < text->size(); ++i) {
        (*text)[i] = QChar(ushort((uchar(data.at(2 * i)) << 8) | uchar(data.at(2 * i + 1))));
    }
    if (bytes == 0) {
        *text = QLatin1String("");
    }
}

QDataStream& operator>>(QDataStream& stream, ColumnInfo& column)
{
    QString uid;
    quint32 pos = 0;
    bool visible = false;
    quint32 width = 0;
    readBoundedString(stream, &uid);
    stream >> pos >> visible >> width;
    // Position -1 travels as 0xFFFFFFFF and returns as -1. The column is assigned even after a
    // failed read, so callers check the stream's status.
    column = ColumnInfo(uid, int(pos), visible, int(width));
    return stream;
}
