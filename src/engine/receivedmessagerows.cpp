#include "engine/receivedmessagerows.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/dbmanager.h"
#include "database/email.h"
#include "mime/mimemessage.h"
#include "share/tools/log/logger.h"
#include "utils.h"

namespace {
Log::Logger l("ReceivedMessageRows");
}

namespace ReceivedMessageRows {

void fillEmail(Email* email, const MimeMessage& message)
{
    email->setFromAddress(message.fromAddress());
    email->setSubject(message.subject());
    email->setEmailText(message.emailText());
    email->setEmailHtml(message.emailHtml());
    email->setSendingDate(message.sentDate());
    email->setReceivedDate(message.receivedDate());
    email->setImportance(message.importance());
    email->setRemoteContentBlocked(true);
    email->setMessageId(message.messageId().isEmpty() ? generateMessageId() : message.messageId());
    email->setInReplyTo(message.inReplyTo());
    email->setReferences(message.references());
}

bool isBlockedSender(DbManager* db, const MimeMessage& message)
{
    return db->containsSpamAddress(getEmailFromAddressString(message.fromAddress()));
}

void addRecipients(DbManager* db, int emailId, const MimeMessage& message)
{
    const QList<QPair<QStringList, Address::AddressType>> groups { { message.toAddresses(), Address::To },
        { message.ccAddresses(), Address::Cc }, { message.bccAddresses(), Address::Bcc } };
    for (const auto& group : groups) {
        for (const QString& text : group.first) {
            Address address(emailId, text, QString(), group.second);
            if (!db->addAddress(&address)) {
                l.error(nullptr) << "Failed to add address to DB";
            }
        }
    }
}

void addAttachments(DbManager* db, int emailId, const MimeMessage& message)
{
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        Attachment attachment(emailId, QString(part.contentFileName()).remove(filesDir), part.fileName(),
            static_cast<Attachment::AttachmentType>(part.type()), true);
        if (!db->addAttachment(&attachment)) {
            l.error(nullptr) << "Failed to add attachment to DB";
        }
    }
}

QStringList addressStrings(const MimeMessage& message)
{
    QStringList list { message.fromAddress() };
    list << message.toAddresses() << message.ccAddresses() << message.bccAddresses();
    list.removeDuplicates();
    return list;
}

} // namespace ReceivedMessageRows
