#pragma once

#include <QString>

class QDataStream;

// One column of a table view: which column (uid), where it sits in the header,
// whether it is shown and how wide it is.
class ColumnInfo
{
public:
    ColumnInfo();
    ColumnInfo(const QString& uid, int pos, bool visible, int width);

    bool isValid() const { return !m_uid.isEmpty(); }
    bool operator==(const ColumnInfo& other) const;
    bool operator!=(const ColumnInfo& other) const { return !(*this == other); }

    QString uid() const { return m_uid; }
    void setUid(const QString& uid) { m_uid = uid; }
    int pos() const { return m_pos; }
    void setPos(int pos) { m_pos = pos; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    int width() const { return m_width; }
    void setWidth(int width) { m_width = width; }

private:
    QString m_uid;
    int m_pos;
    bool m_visible;
    int m_width;
};

// Reads a QString as QDataStream writes it, but never allocates more than the data that is
// left: a longer length marks the stream as run past its end.
void readBoundedString(QDataStream& stream, QString* text);

QDataStream& operator<<(QDataStream& stream, const ColumnInfo& column);
QDataStream& operator>>(QDataStream& stream, ColumnInfo& column);
