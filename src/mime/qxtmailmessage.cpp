/*
 * Keeps the envelope fields in one reference-counted block: getters read it in place, while
 * setters go through the non-const pointer, which first gives this object its own copy if another
 * envelope shares the block.
 */
#include "qxtmailmessage.h"

#include <QSharedData>

class QxtMailMessagePrivate : public QSharedData
{
public:
    QStringList rcptTo;
    QStringList rcptCc;
    QStringList rcptBcc;
    QString subject;
    QString sender;
    QString contentFilePath;
    QByteArray key;

    const QStringList& list(QxtMailMessage::RecipientType type) const
    {
        return type == QxtMailMessage::Bcc ? rcptBcc : type == QxtMailMessage::Cc ? rcptCc : rcptTo;
    }
    // Reuses the const overload, so the mapping from type to list exists once; casting const away
    // is sound because this object is not const here.
    QStringList& list(QxtMailMessage::RecipientType type)
    {
        return const_cast<QStringList&>(static_cast<const QxtMailMessagePrivate*>(this)->list(type));
    }
};

QxtMailMessage::QxtMailMessage()
    : m_d(new QxtMailMessagePrivate)
{ }

// Copying only takes another reference to the block. These members are defaulted here, not in the
// header, because QSharedDataPointer needs the complete private class to copy or delete it.
QxtMailMessage::QxtMailMessage(const QxtMailMessage& other) = default;
QxtMailMessage& QxtMailMessage::operator=(const QxtMailMessage& other) = default;
QxtMailMessage::~QxtMailMessage() = default;

QString QxtMailMessage::sender() const
{
    return m_d->sender;
}

void QxtMailMessage::setSender(const QString& sender)
{
    m_d->sender = sender;
}

void QxtMailMessage::setSubject(const QString& subject)
{
    m_d->subject = subject;
}

void QxtMailMessage::addRecipient(const QString& address, RecipientType type)
{
    m_d->list(type).append(address);
}

QStringList QxtMailMessage::recipients(RecipientType type) const
{
    return m_d->list(type);
}

QString QxtMailMessage::contentFilePath() const
{
    return m_d->contentFilePath;
}

void QxtMailMessage::setContentFilePath(const QString& path)
{
    m_d->contentFilePath = path;
}

QByteArray QxtMailMessage::key() const
{
    return m_d->key;
}

void QxtMailMessage::setKey(const QByteArray& key)
{
    m_d->key = key;
}
