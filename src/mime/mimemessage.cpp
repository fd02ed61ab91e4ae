/*
 * Fills a message's dates, attachment lists and ids from header texts and attachments. The id
 * setters share one bracket pattern and clean each id before it is stored; they replace the
 * earlier value, while addAttachment() appends.
 */
#include "mimemessage.h"

#include "mime/headerwords.h"

#include <QRegularExpression>

namespace {
// An id in angle brackets; the capture is the id.
const QRegularExpression& angleBracketsData()
{
    // At least one character must stand between the brackets: "<a@x> junk <b@x>" gives a@x and
    // b@x, "<>" gives nothing.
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
} // namespace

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
    // fingerprint() hashes the attachments in this order, so changing it would give an unchanged
    // message another content file name.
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
    // Unlike in setMessageId(), text without brackets gives no ids here, and the earlier list is
    // still replaced.
    m_inReplyTo = bracketedIds(headerValue);
}

void MimeMessage::setReferences(const QString& headerValue)
{
    m_references = bracketedIds(headerValue);
}
