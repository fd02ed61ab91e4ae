#include "engine/receivedmessagerows.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/dbmanager.h"
#include "database/email.h"
#include "database/uuid.h"
#include "engine/addresscollector.h"
#include "mime/mimemessage.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

// The stored-file folder of the attachments. Finding it costs file system calls, in vain for most
// messages, which have none.
QString filesDirOf(const QList<MimeAttachment>& parts)
{
    return parts.isEmpty() ? QString() : filesDirPath();
}

bool addAttachments(DbManager* db, int emailId, const MimeMessage& message)
{
    const QList<MimeAttachment> parts = message.attachments();
    const QString filesDir = filesDirOf(parts);
    for (const MimeAttachment& part : parts) {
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

QString attachmentFilePath(const MimeAttachment& part, const QString& filesDir)
{
    const QString path = part.contentFileName();
    return path.isEmpty() || QDir::isAbsolutePath(path) ? path : filesDir + path;
}

// The files the rows will name, and their folders (each once), are written to the disk before
// the commit: after a power cut a message marked fetched, whose server copy may then be deleted,
// has its files. Done before the transaction, which holds every thread's database work.
bool syncFiles(const MimeMessage& message, const QString& keptFile)
{
    const QList<MimeAttachment> parts = message.attachments();
    const QString filesDir = filesDirOf(parts);
    QStringList files;
    for (const MimeAttachment& part : parts) {
        files << attachmentFilePath(part, filesDir);
    }
    files << keptFile;
    QSet<QString> folders;
    for (const QString& file : qAsConst(files)) {
        if (file.isEmpty()) {
            continue;
        }
        if (!FileUtils::syncToDisk(file)) {
            l.error(nullptr) << "Cannot write a file of the message to the disk:" << file;
            return false;
        }
        folders.insert(QFileInfo(file).absolutePath());
    }
    for (const QString& folder : qAsConst(folders)) {
        if (!FileUtils::syncToDisk(folder)) {
            l.error(nullptr) << "Cannot write a folder of the message's files to the disk:" << folder;
            return false;
        }
    }
    return true;
}

// Runs `rows` in one transaction, once the message's files are on the disk: committed when it
// succeeds, rolled back otherwise; on any failure the message's attachment files go too, as
// nothing refers to them. The conversation lists follow in the same transaction; when they
// cannot, the message is stored again with the lists left to follow later, as a message must not
// wait for them.
bool inTransaction(
    DbManager* db, const MimeMessage& message, const QString& keptFile, const std::function<bool()>& rows)
{
    bool ok = syncFiles(message, keptFile);
    for (DbManager::Follow follow : { DbManager::Follow::Inline, DbManager::Follow::Later }) {
        if (!ok || !db->beginTransaction(follow)) {
            ok = false;
            break;
        }
        bool stored = rows();
        if (stored) {
            stored = db->commitTransaction();
        } else {
            db->rollbackTransaction();
        }
        if (stored || !db->followFailed()) {
            ok = stored;
            break;
        }
        l.warn(nullptr) << "the conversation lists cannot follow a stored message; it is stored without them";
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
    // The address in the angle brackets: a display name may look like any address.
    const QString sender = RecipientReader::readStored(message.fromAddress()).address;
    return !sender.isEmpty() && db->containsSpamAddress(sender);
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
    const bool ok = inTransaction(db, message, serverId.mimeFile(), [&] {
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

bool update(DbManager* db, const MimeMessage& message, const Uuid& serverId, Email* email)
{
    return inTransaction(db, message, QString(), [&] {
        // Read inside the transaction: a flag the user sets meanwhile is not written over.
        bool ok = false;
        *email = db->email(serverId.emailId(), &ok);
        if (!ok || !email->isValid()) {
            l.error(nullptr) << "Cannot retrieve email from db with id: " << serverId.emailId();
            return false;
        }
        const bool spam = email->isSpam() || isBlockedSender(db, message);
        email->setProfileId(message.profileId());
        fillEmail(email, message);
        email->setSpam(spam);
        if (!db->editEmail(*email) || !db->editEmailHeaderIds(*email)) {
            l.error(nullptr) << "Failed to update email in DB";
            return false;
        }
        // The placeholder's own recipient row goes: the message's take its place.
        if (!db->removeAddressByEmailId(email->id())) {
            l.error(nullptr) << "Failed to remove the placeholder's addresses";
            return false;
        }
        if (!addParts(db, email->id(), message, addressStrings(message))) {
            return false;
        }
        if (!db->editUuid(serverId)) {
            l.error(nullptr) << "Failed to update uuid in DB.";
            return false;
        }
        return true;
    });
}

QString keptFilePath(int profileId, const QString& keptFile)
{
    if (keptFile.trimmed().isEmpty()) {
        return QString();
    }
    if (QFileInfo::exists(keptFile)) {
        return keptFile;
    }
    const QString inDataFolder
        = QStringLiteral("%1%2/%3").arg(brevantDataDirPath(), QString::number(profileId), keptFile);
    return QFileInfo::exists(inDataFolder) ? inDataFolder : QString();
}

void removeAttachmentFiles(const MimeMessage& message)
{
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        const QString path = attachmentFilePath(part, filesDir);
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
}

} // namespace ReceivedMessageRows
