/*
 * Writes an imported message and its dependent rows to the database inside one transaction, and
 * cleans up after a failure. store() owns the transaction and the cleanup, while storeRows() just
 * inserts and stops at the first error. Attachment files are written before store() is called, so
 * a rollback cannot undo them and they are deleted separately.
 */
#include "importexport/importedmessagestore.h"

#include "database/dbmanager.h"
#include "mime/mimemessage.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {
Log::Logger l("ImportedMessageStore");

// Must run inside the caller's transaction, as an early return leaves the rows added so far for
// the caller to roll back. The message row goes first because the other rows carry its id.
bool storeRows(DbManager* db, Email* email, const MimeMessage& message)
{
    if (!db->addEmail(email)) {
        l.error(nullptr) << "Failed to add email to DB";
        return false;
    }
    const QList<QPair<QStringList, Address::AddressType>> groups { { message.toAddresses(), Address::To },
        { message.ccAddresses(), Address::Cc }, { message.bccAddresses(), Address::Bcc } };
    for (const auto& group : groups) {
        for (const QString& text : group.first) {
            Address address(email->id(), text, QString(), group.second);
            if (!db->addAddress(&address)) {
                l.error(nullptr) << "Failed to add address to DB";
                return false;
            }
        }
    }
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        // The database keeps the path relative to the stored-file tree: the tree's path followed
        // by "12/a.png" is stored as "12/a.png". The copy is needed because remove() changes the
        // string it is called on.
        Attachment attachment(email->id(), QString(part.contentFileName()).remove(filesDir), part.fileName(),
            static_cast<Attachment::AttachmentType>(part.type()), true);
        if (!db->addAttachment(&attachment)) {
            l.error(nullptr) << "Failed to add attachment to DB";
            return false;
        }
    }
    if (!message.uuid().isEmpty()) {
        Uuid row(email->profileId(), email->id(), message.uuid(), false, QString());
        row.setDownloadDate(QDateTime::currentDateTimeUtc());
        row.setDeletedFromServer(false);
        if (!db->addUuid(&row)) {
            l.error(nullptr) << "Failed to add uuid to DB.";
            return false;
        }
    }
    return true;
}
} // namespace

namespace ImportedMessageStore {

bool store(DbManager* db, Email* email, const MimeMessage& message)
{
    // A transaction that does not begin skips the rows but still reaches the cleanup below.
    bool ok = db->beginTransaction();
    if (ok) {
        ok = storeRows(db, email, message);
        if (ok) {
            ok = db->commitTransaction();
        } else {
            db->rollbackTransaction();
        }
    }
    if (!ok) {
        // The insert may have set an id whose row has just been rolled back; 0 keeps the caller
        // from using it.
        email->setId(0);
        removeAttachmentFiles(message);
    }
    return ok;
}

void removeAttachmentFiles(const MimeMessage& message)
{
    const QString filesDir = filesDirPath();
    for (const MimeAttachment& part : message.attachments()) {
        const QString path = part.contentFileName();
        if (!path.isEmpty()) {
            // Accepts both forms of path. An empty one is skipped above, since joined to the tree
            // it would name the tree itself.
            QFile::remove(QDir::isAbsolutePath(path) ? path : filesDir + path);
        }
    }
}

} // namespace ImportedMessageStore
