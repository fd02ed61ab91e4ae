#include "database/uuid.h"

namespace {
const char kColumns[] = "id, profile_id, email_id, uuid, decrypt_failed, mime_file, download_date, deleted_from_server";
}

const QString Uuid::m_selectByProfileAndEmailQuery
    = QStringLiteral("SELECT id, uuid, decrypt_failed, mime_file, download_date, deleted_from_server FROM uuid WHERE "
                     "(profile_id = :profile_id) AND (email_id = :email_id)");
const QString Uuid::m_selectByIdQuery
    = QStringLiteral("SELECT profile_id, email_id, uuid, decrypt_failed, mime_file, download_date, "
                     "deleted_from_server FROM uuid WHERE id = :id");
const QString Uuid::m_selectByUuidStrQuery
    = QStringLiteral("SELECT %1 FROM uuid WHERE uuid = :uuid").arg(QLatin1String(kColumns));
const QString Uuid::m_selectByProfileIdAndUuidStrQuery
    = QStringLiteral("SELECT %1 FROM uuid WHERE profile_id = :profile_id AND uuid = :uuid")
          .arg(QLatin1String(kColumns));
const QString Uuid::m_selectUuidByProfileQuery = QStringLiteral("SELECT uuid FROM uuid WHERE profile_id = :profile_id");
// %1: the messages' ids. Found by the messages (the account's term takes no index: the account's
// own would walk every server id of it for each part of a long list).
// An id listed for several messages is left out.
const QString Uuid::m_selectByProfileAndEmailsQuery
    = QStringLiteral("SELECT email_id, uuid FROM uuid WHERE email_id IN (%1) AND +profile_id = :profile_id AND "
                     "deleted_from_server <> 2 ORDER BY email_id, id");
const QString Uuid::m_selectUuidByDateAndProfileQuery
    = QStringLiteral("SELECT uuid FROM uuid WHERE profile_id = :profile_id and download_date < :download_date and "
                     "deleted_from_server = 0");
const QString Uuid::m_selectDecryptFailedQuery = QStringLiteral(
    "SELECT id, email_id, uuid, decrypt_failed, mime_file, download_date, deleted_from_server FROM uuid WHERE "
    "profile_id = :profile_id AND decrypt_failed = 1 AND (mime_file IS NOT NULL AND TRIM(mime_file) != '')");
const QString Uuid::m_insertQuery
    = QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid, decrypt_failed, mime_file, download_date, "
                     "deleted_from_server) VALUES (:profile_id, :email_id, :uuid, :decrypt_failed, :mime_file, "
                     ":download_date, :deleted_from_server)");
// A row read before its id was found listed for several messages keeps that mark when written back.
const QString Uuid::m_updateQuery = QStringLiteral(
    "UPDATE uuid SET profile_id = :profile_id, email_id = :email_id, uuid = :uuid, decrypt_failed = :decrypt_failed, "
    "mime_file = :mime_file, download_date = :download_date, deleted_from_server = CASE deleted_from_server WHEN 2 "
    "THEN 2 ELSE :deleted_from_server END WHERE id = :id");
const QString Uuid::m_updateNullDateQuery
    = QStringLiteral("UPDATE uuid SET download_date = :download_date WHERE download_date IS NULL");
const QString Uuid::m_deleteQuery = QStringLiteral("DELETE FROM uuid WHERE id = :id");
const QString Uuid::m_deleteByProfileQuery = QStringLiteral("DELETE FROM uuid WHERE profile_id = :profile_id");
const QString Uuid::m_deleteDecryptFailedAndNotReferencedQuery
    = QStringLiteral("DELETE FROM uuid WHERE profile_id = :profile_id AND decrypt_failed = 1 AND (mime_file IS NULL "
                     "OR TRIM(mime_file) = '')");
// Run once per server id of a list, inside one transaction.
const QString Uuid::m_deleteByProfileAndUuidQuery
    = QStringLiteral("DELETE FROM uuid WHERE uuid = :uuid AND profile_id = :profile_id");
// Run once per server id of a list, inside one transaction. A row whose message is gone stays as it is.
const QString Uuid::m_updateDeletedFromServerQuery
    = QStringLiteral("UPDATE uuid SET deleted_from_server = 1 WHERE uuid = :uuid AND profile_id = :profile_id AND "
                     "email_id IS NOT NULL AND deleted_from_server <> 2");
// Run once per server id of a list, inside one transaction: every row of the id, those whose
// message is gone too (the deletion by age lists them).
const QString Uuid::m_updateListedForSeveralQuery
    = QStringLiteral("UPDATE uuid SET deleted_from_server = 2 WHERE uuid = :uuid AND profile_id = :profile_id");
// The Trash's messages up to :up_to_id as the account's settings ask: their own server's copies
// not deleted yet (an imported message's id holds a blank and names another server). From the
// messages to their ids: the other way round walks every server id of the account.
const QString Uuid::m_insertPendingDeletionsOfTrashQuery = QStringLiteral(
    "INSERT OR IGNORE INTO server_deletion_pending(uuid_id) SELECT u.id FROM email e CROSS JOIN uuid u ON u.email_id = "
    "e.id WHERE e.profile_id = :profile_id AND e.id <= :up_to_id AND e.is_deleted = 1 AND e.is_completely_removed = "
    "0 AND u.profile_id = :profile_id AND u.deleted_from_server = 0 AND instr(u.uuid, ' ') = 0 AND EXISTS (SELECT 1 "
    "FROM other_settings WHERE profile_id = :profile_id AND delete_trashed = 1)");
// From the records to their ids, in the ids' order: the other way round walks every server id
// of the account. An id found listed for several messages after it was recorded is left out; its
// record goes with its row.
const QString Uuid::m_selectPendingDeletionsQuery
    = QStringLiteral("SELECT u.uuid FROM server_deletion_pending p CROSS JOIN uuid u ON u.id = p.uuid_id WHERE "
                     "u.profile_id = :profile_id AND u.deleted_from_server <> 2 ORDER BY p.uuid_id");
// Run once per server id of a list, inside one transaction.
const QString Uuid::m_deletePendingDeletionQuery = QStringLiteral(
    "DELETE FROM server_deletion_pending WHERE uuid_id IN (SELECT id FROM uuid WHERE profile_id = :profile_id AND "
    "uuid = :uuid)");

Uuid::Uuid()
    : Uuid(0, 0, 0, QString(), false, QString())
{ }

Uuid::Uuid(int profileId, int emailId, const QString& uuid, bool decryptFailed, const QString& mimeFile)
    : Uuid(0, profileId, emailId, uuid, decryptFailed, mimeFile)
{ }

Uuid::Uuid(int id, int profileId, int emailId, const QString& uuid, bool decryptFailed, const QString& mimeFile)
    : Record(id)
    , m_profileId(profileId)
    , m_emailId(emailId)
    , m_uuid(uuid)
    , m_decryptFailed(decryptFailed)
    , m_mimeFile(mimeFile)
{ }

QString Uuid::importedPrefix(const QString& mailbox)
{
    return QStringLiteral("import %1 ").arg(QString(mailbox).remove(QLatin1Char(' ')));
}

QString Uuid::importedId(const QString& mailbox, const QString& serverId)
{
    return importedPrefix(mailbox) + serverId;
}

QStringList Uuid::importedIds(const QString& mailbox, const QStringList& storedIds)
{
    const QString prefix = importedPrefix(mailbox);
    QStringList ids;
    for (const QString& id : storedIds) {
        if (id.startsWith(prefix)) {
            ids << id.mid(prefix.size());
        }
    }
    return ids;
}
