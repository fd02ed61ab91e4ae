/*
 * Keeps the rows that tie a server's id for a message to an account and, where there is one, to a
 * stored message. Reads hold m_mutex until the last row is taken and report through ok, so an
 * empty result means "nothing found" only when ok is true. Single-statement writes take a
 * WriteLock, stop if it was not obtained, and return what its done() makes of the result; writes
 * over a list of ids run as one batch. The statements belong to Uuid, and the helpers at the top
 * convert between its fields and the columns.
 */
#include "database/dbmanager.h"

#include "database/queryhelper.h"
#include "utils.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

// An invalid date stays NULL in the table.
QVariant dateValue(const QDateTime& date)
{
    // Dates are bound in UTC: 14:00 at UTC+2 is written as 12:00. The null variant keeps the date
    // type, so the column gets NULL and not an empty text.
    return date.isValid() ? QVariant(date.toUTC()) : QVariant(QVariant::DateTime);
}

// Server id, flags, retained file and date; the row's ids are the caller's choice.
void readUuidFields(const QSqlQuery& query, Uuid* uuid)
{
    uuid->setUuid(query.value(QStringLiteral("uuid")).toString());
    uuid->setDecryptFailed(query.value(QStringLiteral("decrypt_failed")).toBool());
    uuid->setMimeFile(query.value(QStringLiteral("mime_file")).toString());
    uuid->setDownloadDate(setUtcTimeSpec(query.value(QStringLiteral("download_date")).toDateTime()));
    // One column holds the state that Uuid keeps as two flags. A value matching neither constant
    // clears both, and serverCopy writes that back as OnServer.
    const int copy = query.value(QStringLiteral("deleted_from_server")).toInt();
    uuid->setDeletedFromServer(copy == Uuid::DeletedFromServer);
    uuid->setListedForSeveral(copy == Uuid::ListedForSeveral);
}

// The reverse of the decoding in readUuidFields. The column has room for one state, so
// ListedForSeveral wins when both flags are set, and the deleted flag does not come back on the
// next read.
int serverCopy(const Uuid& uuid)
{
    if (uuid.isListedForSeveral()) {
        return Uuid::ListedForSeveral;
    }
    return uuid.isDeletedFromServer() ? Uuid::DeletedFromServer : Uuid::OnServer;
}

// Binds what the insert and the update share. The message id is an argument of its own because the
// callers decide when it becomes NULL; the row's id is bound by editUuid itself. A new column has
// to be added here, in readUuidFields and in both statements.
void bindUuid(QSqlQuery& query, const Uuid& uuid, const QVariant& emailId)
{
    query.bindValue(QStringLiteral(":profile_id"), uuid.profileId());
    query.bindValue(QStringLiteral(":email_id"), emailId);
    query.bindValue(QStringLiteral(":uuid"), uuid.uuid());
    query.bindValue(QStringLiteral(":decrypt_failed"), uuid.isDecryptFailed());
    query.bindValue(QStringLiteral(":mime_file"), uuid.mimeFile());
    query.bindValue(QStringLiteral(":download_date"), dateValue(uuid.downloadDate()));
    query.bindValue(QStringLiteral(":deleted_from_server"), serverCopy(uuid));
}

// Runs a lookup by server id and takes every field from its first row.
Uuid firstUuid(QSqlQuery& query, bool* ok, const QString& signature)
{
    // The query arrives prepared and bound, with m_mutex held by the caller. After a failed exec
    // next() is false, so a failure and a missing row both give a default Uuid; ok tells them
    // apart.
    const bool success = query.exec();
    setOk(ok, success);
    DbManager::checkError(success, signature, query);
    Uuid uuid;
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        uuid.setId(query.value(QStringLiteral("id")).toInt());
        uuid.setProfileId(query.value(QStringLiteral("profile_id")).toInt());
        // A NULL email_id reads as 0, the value addUuid and editUuid turn back into NULL.
        uuid.setEmailId(query.value(QStringLiteral("email_id")).toInt());
        readUuidFields(query, &uuid);
    }
    return uuid;
}

// The first column of every row; the query is forward-only, so no row is kept behind it.
QStringList serverIds(QSqlQuery* query)
{
    QStringList list;
    // A query that failed has no rows, so callers can pass it on without checking first and get an
    // empty list.
    while (query->next()) {
        const QVariant value = query->value(0);
        if (!value.isNull()) {
            list << value.toString();
        }
    }
    return list;
}

// One row per server id of the account, for a statement run once per row. Server ids come from
// the server: each is bound, never written into the statement.
QVariantMap serverIdRows(int profileId, const QStringList& uuids)
{
    // Both lists need the same length, as row n takes entry n of each: account 3 with ids a and b
    // gives :uuid [a, b] and :profile_id [3, 3]. A repeated id is kept and the statement runs for
    // it again.
    QVariantList ids;
    QVariantList profiles;
    for (const QString& uuid : uuids) {
        ids << uuid;
        profiles << profileId;
    }
    return { { QStringLiteral(":uuid"), ids }, { QStringLiteral(":profile_id"), profiles } };
}

} // namespace

Uuid DbManager::uuid(int profileId, int emailId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_selectByProfileAndEmailQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    query.bindValue(QStringLiteral(":email_id"), emailId);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("Uuid DbManager::uuid(int, int, bool *)"), query);
    Uuid uuid;
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        uuid.setId(query.value(QStringLiteral("id")).toInt());
        // Both ids were the search terms, so they are taken from the arguments and not read from
        // the row.
        uuid.setProfileId(profileId);
        uuid.setEmailId(emailId);
        readUuidFields(query, &uuid);
    }
    return uuid;
}

Uuid DbManager::uuid(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_selectByIdQuery);
    query.bindValue(QStringLiteral(":id"), id);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("Uuid DbManager::uuid(int, bool *)"), query);
    Uuid uuid;
    // A row without an account counts as not found: the caller gets a default Uuid while ok stays
    // true.
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        uuid.setId(id);
        uuid.setProfileId(query.value(QStringLiteral("profile_id")).toInt());
        uuid.setEmailId(query.value(QStringLiteral("email_id")).toInt());
        readUuidFields(query, &uuid);
    }
    return uuid;
}

// No account narrows this lookup. If two accounts hold the same server id, the first row returned
// decides, and its profile id tells whose it is; the overload with a profile id avoids that.
Uuid DbManager::uuid(const QString& uuid, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_selectByUuidStrQuery);
    query.bindValue(QStringLiteral(":uuid"), uuid);
    return firstUuid(query, ok, QStringLiteral("Uuid DbManager::uuid(const QString &, bool *)"));
}

Uuid DbManager::uuid(int profileId, const QString& uuid, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_selectByProfileIdAndUuidStrQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    query.bindValue(QStringLiteral(":uuid"), uuid);
    return firstUuid(query, ok, QStringLiteral("Uuid DbManager::uuid(int, const QString &, bool *)"));
}

// The result follows the order of emailIds. Messages without a server id are left out and repeated
// ones repeat, so positions do not match the argument: [5, 9, 5], where 5 has id a and 9 has none,
// gives [a, a].
QStringList DbManager::serverIdsOfMessages(int profileId, const QList<int>& emailIds, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    setOk(ok, true);
    QHash<int, QString> first;
    // Long lists are read in slices, the last one cut short by mid(). If the limit were 500, 1200
    // messages would take three queries, of 500, 500 and 200.
    for (int start = 0; start < emailIds.size(); start += QueryHelper::kMaxBoundValues) {
        // Numbers of our own: written into the statement.
        QStringList numbers;
        for (int id : emailIds.mid(start, QueryHelper::kMaxBoundValues)) {
            numbers << QString::number(id);
        }
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        query.prepare(Uuid::m_selectByProfileAndEmailsQuery.arg(numbers.join(QLatin1Char(','))));
        query.bindValue(QStringLiteral(":profile_id"), profileId);
        const bool success = query.exec();
        checkError(success, QStringLiteral("QStringList DbManager::serverIdsOfMessages(int, const QList<int> &, bool *)"),
            query);
        if (!success) {
            // The other messages' ids are still read.
            setOk(ok, false);
            // No later slice sets ok back to true, so one failure marks the whole list as
            // incomplete.
            continue;
        }
        while (query.next()) {
            const int emailId = query.value(0).toInt();
            // A message can have several rows; the first one read wins, also over rows from a
            // later slice.
            if (!first.contains(emailId)) {
                first.insert(emailId, query.value(1).toString());
            }
        }
    }
    QStringList ids;
    for (int emailId : emailIds) {
        const auto it = first.constFind(emailId);
        if (it != first.cend() && !it->isEmpty()) {
            ids << *it;
        }
    }
    return ids;
}

QStringList DbManager::uuidsList(int profileId, bool* ok)
{
    return accountServerIds(Uuid::m_selectUuidByProfileQuery, profileId,
        QStringLiteral("QStringList DbManager::uuidsList(int, bool *)"), ok);
}

// Shared by uuidsList and pendingServerDeletions, which leave the locking to it. The statement
// must take :profile_id and give the server id as its first column, the one serverIds reads.
QStringList DbManager::accountServerIds(const QString& statement, int profileId, const QString& signature, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, signature, query);
    return serverIds(&query);
}

QStringList DbManager::uuidsListOlderThan(const QDateTime& date, int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(Uuid::m_selectUuidByDateAndProfileQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    // Bound in the same UTC form as the stored dates, so that the two can be compared.
    query.bindValue(QStringLiteral(":download_date"), dateValue(date));
    const bool success = query.exec();
    setOk(ok, success);
    checkError(
        success, QStringLiteral("QStringList DbManager::uuidsListOlderThan(const QDateTime &, int, bool *)"), query);
    return serverIds(&query);
}

QList<Uuid> DbManager::decryptFailedUuidsList(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_selectDecryptFailedQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("QList<Uuid> DbManager::decryptFailedUuidsList(int, bool *)"), query);
    QList<Uuid> list;
    while (query.next()) {
        // A row without a server id is passed over, so each Uuid in the list has one.
        if (query.value(QStringLiteral("uuid")).isNull()) {
            continue;
        }
        Uuid uuid;
        uuid.setId(query.value(QStringLiteral("id")).toInt());
        uuid.setProfileId(profileId);
        uuid.setEmailId(query.value(QStringLiteral("email_id")).toInt());
        readUuidFields(query, &uuid);
        list << uuid;
    }
    return list;
}

bool DbManager::addUuid(Uuid* uuid)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_insertQuery);
    // A message id of 0 means no message and is stored as NULL, not as a reference to a row 0.
    bindUuid(query, *uuid, uuid->emailId() ? QVariant(uuid->emailId()) : QVariant(QVariant::Int));
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addUuid(Uuid *)"), query);
    // The id is set whatever the outcome, so it counts only when the method returns true.
    uuid->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

bool DbManager::editUuid(const Uuid& uuid)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    // No message (0) is written only to a row whose message is gone: it stays without one. A row
    // that names a message is never unbound.
    const bool unbound = uuid.emailId() <= 0;
    // The added condition relies on the update statement ending in its WHERE clause; text placed
    // after that clause would break the unbound case.
    query.prepare(unbound ? Uuid::m_updateQuery + QStringLiteral(" AND email_id IS NULL") : Uuid::m_updateQuery);
    bindUuid(query, uuid, unbound ? QVariant(QVariant::Int) : QVariant(uuid.emailId()));
    query.bindValue(QStringLiteral(":id"), uuid.id());
    // An update that matches no row still succeeds as a statement, so the unbound case also checks
    // the count. With message id 0 for row 7, which still names message 12, no row changes and the
    // result is false.
    return lock.done(query.exec() && (!unbound || query.numRowsAffected() == 1));
}

bool DbManager::setUuidDownloadedDate()
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_updateNullDateQuery);
    // The time is taken once, so the rows changed by this call share one date.
    query.bindValue(QStringLiteral(":download_date"), QDateTime::currentDateTimeUtc());
    return lock.done(query.exec());
}

bool DbManager::removeUuidById(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_deleteQuery);
    query.bindValue(QStringLiteral(":id"), id);
    // Deleting an id that has no row is a success, since only the statement's own result counts.
    return lock.done(query.exec());
}

bool DbManager::removeUuidByProfileId(int profileId)
{
    return removeProfileRows(Uuid::m_deleteByProfileQuery, profileId,
        QStringLiteral("bool DbManager::removeUuidByProfileId(int)"),
        "Removing uuids from DB for profile with id =", "Done. Uuids removed from DB",
        "Failed to remove uuids from DB");
}

bool DbManager::removeUuids(int profileId, const QStringList& uuids)
{
    // Nothing to remove is a success, and no transaction is started for it.
    if (uuids.isEmpty()) {
        return true;
    }
    return execBatchInTransaction(Uuid::m_deleteByProfileAndUuidQuery, serverIdRows(profileId, uuids),
        QStringLiteral("bool DbManager::removeUuids(int, const QStringList &)"));
}

bool DbManager::setDeletedFromServer(int profileId, const QStringList& uuids)
{
    if (uuids.isEmpty()) {
        return true;
    }
    return execBatchInTransaction(Uuid::m_updateDeletedFromServerQuery, serverIdRows(profileId, uuids),
        QStringLiteral("bool DbManager::setDeletedFromServer(int, const QStringList &)"));
}

bool DbManager::setListedForSeveral(int profileId, const QStringList& uuids)
{
    if (uuids.isEmpty()) {
        return true;
    }
    return execBatchInTransaction(Uuid::m_updateListedForSeveralQuery, serverIdRows(profileId, uuids),
        QStringLiteral("bool DbManager::setListedForSeveral(int, const QStringList &)"));
}

// Gives the ids still waiting in the form clearPendingServerDeletions takes, so those dealt with
// can be handed straight back.
QStringList DbManager::pendingServerDeletions(int profileId, bool* ok)
{
    return accountServerIds(Uuid::m_selectPendingDeletionsQuery, profileId,
        QStringLiteral("QStringList DbManager::pendingServerDeletions(int, bool *)"), ok);
}

bool DbManager::clearPendingServerDeletions(int profileId, const QStringList& uuids)
{
    if (uuids.isEmpty()) {
        return true;
    }
    return execBatchInTransaction(Uuid::m_deletePendingDeletionQuery, serverIdRows(profileId, uuids),
        QStringLiteral("bool DbManager::clearPendingServerDeletions(int, const QStringList &)"));
}

bool DbManager::removeDecryptFailedAndNotReferencedUuids(int profileId)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Uuid::m_deleteDecryptFailedAndNotReferencedQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    // Only the account is bound here; which of its rows go is decided by the statement alone.
    return lock.done(query.exec());
}
