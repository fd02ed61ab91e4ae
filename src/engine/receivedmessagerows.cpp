#include "engine/receivedmessagerows.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/dbmanager.h"
#include "database/email.h"
#include "database/uuid.h"
#include "engine/addresscollector.h"
#include "mime/mimemessage.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <functional>

namespace {
Log::Logger l("ReceivedMessageRows");

bool addRecipients(DbManager* db, int emailId, const MimeMessage& message)
{
    const QList<QPair<QStringList, Address::AddressType>> groups { { message.toAddresses(), Address::To },
        { message.ccAddresses(), Address::Cc }, { message.bccAddresses(), Address::Bcc } };
    QList<Address> addresses;
    for (const auto& group : groups) {
        for (const QString& text : group.first) {
            addresses.append(Address(emailId, text, QString(), group.second));
        }
    }
    if (!db->addAddresses(addresses)) {
        l.error(nullptr) << "Failed to add address to DB";
        return false;
    }
    return true;
}

bool addAttachments(DbManager* db, int emailId, const MimeMessage& message)
{
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        Attachment attachment(emailId, QString(part.contentFileName()).remove(filesDir), part.fileName(),
            static_cast<Attachment::AttachmentType>(part.type()), true);
        if (!db->addAttachment(&attachment)) {
            l.error(nullptr) << "Failed to add attachment to DB";
            return false;
        }
    }
    return true;
}

// Recipients, attachments and collected addresses of the stored message `emailId`.
bool addParts(DbManager* db, int emailId, const MimeMessage& message, const QStringList& collect)
{
    if (!addRecipients(db, emailId, message) || !addAttachments(db, emailId, message)) {
        return false;
    }
    if (!AddressCollector::collectAddresses(db, collect)) {
        l.error(nullptr) << "Failed to collect addresses";
        return false;
    }
    return true;
}

// Runs `rows` in one transaction: committed when it succeeds, rolled back otherwise; on any
// failure the message's attachment files go too, as nothing refers to them.
bool inTransaction(DbManager* db, const MimeMessage& message, const std::function<bool()>& rows)
{
    bool ok = db->beginTransaction();
    if (ok) {
        if (rows()) {
            ok = db->commitTransaction();
        } else {
            db->rollbackTransaction();
            ok = false;
        }
    }
    if (!ok) {
        ReceivedMessageRows::removeAttachmentFiles(message);
    }
    return ok;
}

} // namespace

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

QStringList addressStrings(const MimeMessage& message)
{
    QStringList list { message.fromAddress() };
    list << message.toAddresses() << message.ccAddresses() << message.bccAddresses();
    list.removeDuplicates();
    return list;
}

Uuid serverIdRow(int profileId, const QString& serverId, bool decryptFailed, const QString& keptFile)
{
    Uuid row(profileId, 0, serverId, decryptFailed, keptFile);
    row.setDownloadDate(QDateTime::currentDateTimeUtc());
    row.setDeletedFromServer(false);
    return row;
}

bool store(DbManager* db, Email* email, const MimeMessage& message, Uuid serverId, const QStringList& collect)
{
    const bool ok = inTransaction(db, message, [&] {
        if (!db->addEmail(email)) {
            l.error(nullptr) << "Failed to add email to DB";
            return false;
        }
        if (!addParts(db, email->id(), message, collect)) {
            return false;
        }
        // Last: once it is there, the message is never fetched again.
        serverId.setEmailId(email->id());
        if (!serverId.uuid().isEmpty() && !db->addUuid(&serverId)) {
            l.error(nullptr) << "Failed to add uuid to DB.";
            return false;
        }
        return true;
    });
    if (!ok) {
        email->setId(0);
    }
    return ok;
}

bool update(DbManager* db, const Email& email, const MimeMessage& message, const Uuid& serverId)
{
    return inTransaction(db, message, [&] {
        if (!db->editEmail(email) || !db->editEmailHeaderIds(email)) {
            l.error(nullptr) << "Failed to update email in DB";
            return false;
        }
        if (!addParts(db, email.id(), message, addressStrings(message))) {
            return false;
        }
        if (!db->editUuid(serverId)) {
            l.error(nullptr) << "Failed to update uuid in DB.";
            return false;
        }
        return true;
    });
}

void removeAttachmentFiles(const MimeMessage& message)
{
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        const QString path = part.contentFileName();
        if (!path.isEmpty()) {
            QFile::remove(QDir::isAbsolutePath(path) ? path : filesDir + path);
        }
    }
}

} // namespace ReceivedMessageRows
