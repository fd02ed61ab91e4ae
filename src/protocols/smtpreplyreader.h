#pragma once

#include <QByteArray>
#include <QList>

// One line of an SMTP reply.
struct SmtpReplyLine
{
    QByteArray line; // without its CR LF
    QByteArray code; // the first three characters
    bool continues = false; // a fourth character that is not a blank: more lines follow
    QByteArray text; // after the fourth character

    // The code as a number; -1 unless it is three digits.
    int number() const;
};

// Cuts received bytes into reply lines. Only CR LF ends a line. Fed any bytes
// in any pieces; a server that sends more than kMaxLineLength without a line
// end makes the reader fail for good.
class SmtpReplyReader
{
public:
    static constexpr int kMaxLineLength = 64 * 1024;

    // Appends the bytes and returns the lines they complete, in order.
    QList<SmtpReplyLine> feed(const QByteArray& bytes);
    bool failed() const { return m_failed; }
    void clear();

    static SmtpReplyLine parseLine(const QByteArray& line);

private:
    QByteArray m_buffer;
    bool m_failed = false;
};
