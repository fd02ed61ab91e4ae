#pragma once

#include <QByteArray>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class QxtMailMessagePrivate;

// The SMTP envelope of one outgoing message: sender, recipients, subject, the
// content file that holds the finished MIME text, and the message key that the
// service's SMTP extension passes on for recipients outside the service.
// Implicitly shared: the SMTP client's queued copy is unaffected by later changes
// to the caller's envelope, and the reverse.
class QxtMailMessage
{
public:
    enum RecipientType : int { To = 0, Cc = 1, Bcc = 2 };

    QxtMailMessage();
    QxtMailMessage(const QxtMailMessage& other);
    QxtMailMessage& operator=(const QxtMailMessage& other);
    ~QxtMailMessage();

    QString sender() const;
    void setSender(const QString& sender);
    // Nothing on the send path reads the subject; the content file carries it.
    void setSubject(const QString& subject);

    // Appended as given, repeats included; a type other than Cc or Bcc counts as To.
    void addRecipient(const QString& address, RecipientType type = To);
    QStringList recipients(RecipientType type = To) const;

    QString contentFilePath() const;
    void setContentFilePath(const QString& path);
    // Empty, or the message's AES key as 64 lower-case hexadecimal characters.
    QByteArray key() const;
    void setKey(const QByteArray& key);

private:
    QSharedDataPointer<QxtMailMessagePrivate> m_d;
};
