#include "mimemessage.h"

#include "mime/headerwords.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
// An id in angle brackets; the capture is the id.
const QRegularExpression& angleBracketsData()
{
    static const QRegularExpression pattern(QStringLiteral("<([^>]+)>"));
    return pattern;
}

// Ids come from received headers and are written back into replies: no control
// character of a hostile header may ride along.
QStringList bracketedIds(const QString& headerValue)
{
    QStringList ids;
    QRegularExpressionMatchIterator it = angleBracketsData().globalMatch(headerValue);
    while (it.hasNext()) {
        ids.append(replaceControlCharacters(it.next().captured(1)));
    }
    return ids;
}

// Zone "+hhmm"/"-hhmm" in seconds east of UTC; false for an offset that is no clock time.
bool zoneOffset(const QString& sign, const QString& hours, const QString& minutes, int* seconds)
{
    const int h = hours.toInt();
    const int m = minutes.toInt();
    if (h > 23 || m > 59) {
        return false;
    }
    *seconds = (h * 3600 + m * 60) * (sign == QLatin1String("-") ? -1 : 1);
    return true;
}
} // namespace

QDateTime parseHeaderDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{1,2} [A-Za-z]{3} \\d{4}) (\\d{2}:\\d{2}:\\d{2})(?: ([+-])(\\d{2})(\\d{2})(?: .*)?)?$"));
    const QString trimmed = text.trimmed();
    const int comma = trimmed.indexOf(QLatin1String(", "));
    const QRegularExpressionMatch match = form.match(comma < 0 ? trimmed : trimmed.mid(comma + 2));
    if (!match.hasMatch()) {
        return QDateTime();
    }
    int offset = 0;
    if (!match.captured(3).isEmpty() && !zoneOffset(match.captured(3), match.captured(4), match.captured(5), &offset)) {
        return QDateTime();
    }
    // Date and time are read apart: a clock time that the local zone skips is still a UTC time.
    const QDate date = QLocale::c().toDate(match.captured(1), QStringLiteral("d MMM yyyy"));
    const QTime time = QLocale::c().toTime(match.captured(2), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid()) {
        return QDateTime();
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

void MimeMessage::setReceivedDateStr(const QString& text)
{
    m_receivedDate = parseHeaderDate(text);
}

void MimeMessage::setSentDateStr(const QString& text)
{
    m_sentDate = parseHeaderDate(text);
}

void MimeMessage::addAttachment(const MimeAttachment& attachment)
{
    if (attachment.type() == MimeAttachment::Inline) {
        m_inlineAttachments.append(attachment);
    } else {
        m_attachments.append(attachment);
    }
}

QList<MimeAttachment> MimeMessage::attachments() const
{
    return m_inlineAttachments + m_attachments;
}

void MimeMessage::setMessageId(const QString& text)
{
    if (!text.contains(QLatin1Char('<'))) {
        m_messageId = replaceControlCharacters(text);
        return;
    }
    const QRegularExpressionMatch match = angleBracketsData().match(text);
    m_messageId = match.hasMatch() ? replaceControlCharacters(match.captured(1)) : QString();
}

void MimeMessage::setInReplyTo(const QString& headerValue)
{
    m_inReplyTo = bracketedIds(headerValue);
}

void MimeMessage::setReferences(const QString& headerValue)
{
    m_references = bracketedIds(headerValue);
}
