#pragma once

#include "database/emailenums.h"
#include "mime/headerdate.h"
#include "mime/mimeattachment.h"
#include "mime/qxtmailmessage.h"
#include "share/registry/accounttype.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One mail message in memory, as it moves between the engine, the MIME code,
// the SMTP jobs and the account export and import. A plain value: copies are
// cheap through Qt's implicit sharing of the members.
//
// Ids (Message-ID, In-Reply-To, References) are held without angle brackets.
// Dates read as UTC.
class MimeMessage
{
public:
    MimeMessage() = default;

    QString fromAddress() const { return m_fromAddress; }
    void setFromAddress(const QString& fromAddress) { m_fromAddress = fromAddress; }
    QString subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    QString emailText() const { return m_emailText; }
    void setEmailText(const QString& emailText) { m_emailText = emailText; }
    QString emailHtml() const { return m_emailHtml; }
    void setEmailHtml(const QString& emailHtml) { m_emailHtml = emailHtml; }

    QDateTime receivedDate() const { return m_receivedDate; }
    void setReceivedDate(const QDateTime& receivedDate) { m_receivedDate = receivedDate; }
    QDateTime sentDate() const { return m_sentDate; }
    void setSentDate(const QDateTime& sentDate) { m_sentDate = sentDate; }
    // Header date texts ("[Tue, ]3 Jun 2014 14:05:09 +0200"); see parseHeaderDate.
    void setReceivedDateStr(const QString& text);
    void setSentDateStr(const QString& text);

    QStringList toAddresses() const { return m_toAddresses; }
    void setToAddresses(const QStringList& addresses) { m_toAddresses = addresses; }
    QStringList ccAddresses() const { return m_ccAddresses; }
    void setCcAddresses(const QStringList& addresses) { m_ccAddresses = addresses; }
    QStringList bccAddresses() const { return m_bccAddresses; }
    void setBccAddresses(const QStringList& addresses) { m_bccAddresses = addresses; }

    // Inline images go to their own list; any other type counts as regular.
    void addAttachment(const MimeAttachment& attachment);
    // The inline attachments in order, then the regular ones in order.
    QList<MimeAttachment> attachments() const;
    QList<MimeAttachment> inlineAttachments() const { return m_inlineAttachments; }

    QString uuid() const { return m_uuid; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    bool isNeedEncrypted() const { return m_needEncrypted; }
    void setNeedEncrypted(bool needEncrypted) { m_needEncrypted = needEncrypted; }
    bool isDecryptFailed() const { return m_decryptFailed; }
    void setDecryptFailed(bool decryptFailed) { m_decryptFailed = decryptFailed; }
    QString mimeFileName() const { return m_mimeFileName; }
    void setMimeFileName(const QString& mimeFileName) { m_mimeFileName = mimeFileName; }
    // Recipients' PEM public keys; only the content builder reads them.
    void setPublicKeys(const QList<QByteArray>& publicKeys) { m_publicKeys = publicKeys; }
    bool isSpam() const { return m_spam; }
    void setSpam(bool spam) { m_spam = spam; }
    MessageImportance importance() const { return m_importance; }
    void setImportance(MessageImportance importance) { m_importance = importance; }

    QString messageId() const { return m_messageId; }
    // The first bracketed id when the text holds "<" (empty when none is complete), else the whole text.
    void setMessageId(const QString& text);
    QStringList inReplyTo() const { return m_inReplyTo; }
    // Every bracketed id of a header value, left to right.
    void setInReplyTo(const QString& headerValue);
    void setInReplyTo(const QStringList& ids) { m_inReplyTo = ids; }
    QStringList references() const { return m_references; }
    void setReferences(const QString& headerValue);
    void setReferences(const QStringList& ids) { m_references = ids; }

    EmailType type() const { return m_type; }
    void setType(EmailType type) { m_type = type; }
    bool isFavorite() const { return m_favorite; }
    void setFavorite(bool favorite) { m_favorite = favorite; }

    // The sending account's stored type: a HIPAA account encrypts every message it
    // sends, also when the registry cannot be asked.
    AccountType senderAccountType() const { return m_senderAccountType; }
    void setSenderAccountType(AccountType type) { m_senderAccountType = type; }

    // Content files start with this prefix; received files have another one.
    static const char* const kContentFilePrefix;

    // The content file of the message, exactly as the SMTP client sends it: built anew, or
    // reused while it still opens and the message is unchanged. Encrypted end to end for
    // recipients' public keys and for a HIPAA sender (whose message key is stored through
    // MessageKeyStore and set on the envelope). The envelope always names the file; *ok is
    // false, and no file is left, when it cannot be built or encrypted as it must be: such
    // a message is not to be sent; `failure` then tells why.
    enum ContentFailure { ContentNotWritten, ContentNotEncrypted, ContentNotBuilt };
    QxtMailMessage mailMessage(bool* ok = nullptr, ContentFailure* failure = nullptr) const;
    // Writes the plain export file `dir` + emailId (Bcc and the "X-Brevant-" fields included,
    // attachments decrypted and inlined), replacing an older one; false in *ok when it fails.
    QxtMailMessage mailMessageExport(const QString& dir, bool* ok = nullptr) const;

private:
    QxtMailMessage envelope() const;
    QString contentFileStem() const;
    QByteArray fingerprint(bool hipaa) const;

    QString m_fromAddress;
    QString m_subject;
    QString m_emailText;
    QString m_emailHtml;
    QDateTime m_receivedDate;
    QDateTime m_sentDate;
    QStringList m_toAddresses;
    QStringList m_ccAddresses;
    QStringList m_bccAddresses;
    QList<MimeAttachment> m_attachments;
    QList<MimeAttachment> m_inlineAttachments;
    QString m_uuid;
    int m_profileId = 0;
    int m_emailId = 0;
    bool m_needEncrypted = false;
    bool m_decryptFailed = false;
    QString m_mimeFileName;
    QList<QByteArray> m_publicKeys;
    bool m_spam = false;
    MessageImportance m_importance = NormalImportance;
    QString m_messageId;
    QStringList m_inReplyTo;
    QStringList m_references;
    EmailType m_type = Inbox;
    bool m_favorite = false;
    AccountType m_senderAccountType = AccountLookupFailed;
};

Q_DECLARE_METATYPE(MimeMessage)
