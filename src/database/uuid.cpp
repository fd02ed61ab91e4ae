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
const QString Uuid::m_updateQuery = QStringLiteral(
    "UPDATE uuid SET profile_id = :profile_id, email_id = :email_id, uuid = :uuid, decrypt_failed = :decrypt_failed, "
    "mime_file = :mime_file, download_date = :download_date, deleted_from_server = :deleted_from_server WHERE id = "
    ":id");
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
// The Trash's messages up to :up_to_id as the account's settings ask: their own server's copies
// not deleted yet (an imported message's id holds a blank and names another server).
const QString Uuid::m_insertPendingDeletionsOfTrashQuery = QStringLiteral(
    "INSERT OR IGNORE INTO server_deletion_pending(uuid_id) SELECT u.id FROM email e JOIN uuid u ON u.email_id = "
    "e.id WHERE e.profile_id = :profile_id AND e.id <= :up_to_id AND e.is_deleted = 1 AND e.is_completely_removed = "
    "0 AND u.profile_id = :profile_id AND u.deleted_from_server = 0 AND instr(u.uuid, ' ') = 0 AND EXISTS (SELECT 1 "
    "FROM other_settings WHERE profile_id = :profile_id AND delete_trashed = 1)");
// The few copies still to delete first (CROSS JOIN keeps the order), each id by its row: the
// engine otherwise read every server id of every account.
const QString Uuid::m_selectPendingDeletionsQuery
    = QStringLiteral("SELECT u.uuid FROM server_deletion_pending p CROSS JOIN uuid u ON u.id = p.uuid_id WHERE "
                     "u.profile_id = :profile_id ORDER BY u.id");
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
