/*
 * Collects received bytes, parses each finished line into a reply and keeps the unfinished rest
 * for the next call.
 */
#include "protocols/smtpreplyreader.h"

int SmtpReplyLine::number() const
{
    // Checked by hand because toInt() alone would also take signs and blanks, such as "+25".
    if (code.size() != 3) {
        return -1;
    }
    for (char c : code) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    return code.toInt();
}

// "250-SIZE" gives code 250, continues true and text "SIZE"; a bare "250" gives continues false
// and empty text.
SmtpReplyLine SmtpReplyReader::parseLine(const QByteArray& line)
{
    SmtpReplyLine reply;
    reply.line = line;
    reply.code = line.left(3);
    reply.continues = line.size() > 3 && line.at(3) != ' ';
    reply.text = line.mid(4);
    return reply;
}

QList<SmtpReplyLine> SmtpReplyReader::feed(const QByteArray& bytes)
{
    QList<SmtpReplyLine> lines;
    if (m_failed) {
        return lines;
    }
    // Only the tail of the old buffer can hold the CR of a CR LF split between two reads.
    int from = qMax(0, m_buffer.size() - 1);
    m_buffer.append(bytes);
    int start = 0;
    for (;;) {
        const int end = m_buffer.indexOf("\r\n", qMax(from, start));
        if (end < 0) {
            break;
        }
        lines.append(parseLine(m_buffer.mid(start, end - start)));
        start = end + 2;
        from = start;
    }
    // What remains has no CR LF, so the limit measures one unfinished line only.
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineLength) {
        m_failed = true;
        m_buffer.clear();
    }
    return lines;
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_failed = false;
}
