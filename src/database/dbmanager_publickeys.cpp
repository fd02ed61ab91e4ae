/*
 * Keeps the public keys that belong to messages, and holds the matching calls for the recipients
 * of a profile. Each method passes its statement, binds and signature to TableQuery::exec() in one
 * call. Reads lock m_mutex for their whole length and report through ok, while writes take a
 * WriteLock, give up if it is refused, and return what lock.done() makes of the result. The add
 * methods also write the new id back into the caller's object.
 */
#include "database/dbmanager.h"

#include "database/tablequery.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

// A separate static instance with the same name as the profile code's logger, so lines from both
// appear under "DbManager".
static Log::Logger l("DbManager");

// Gives the keys stored for one message. A failed statement also gives an empty list, so check ok
// before concluding that the message has no key.
QList<PublicKey> DbManager::publicKeyList(int emailId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success
        = TableQuery::exec(query, PublicKey::m_selectByEmailQuery, { { QStringLiteral(":email_id"), emailId } },
            QStringLiteral("QList<PublicKey> DbManager::publicKeyList(int, bool *)"));
    setOk(ok, success);
    // Must follow the exec: the record describes the columns of a running SELECT. After a failure
    // it is empty and the indexes are -1, which does no harm because next() then returns false and
    // the loop never runs.
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int emailIndex = record.indexOf(QStringLiteral("email_id"));
    const int keyIndex = record.indexOf(QStringLiteral("key_pem"));
    QList<PublicKey> list;
    while (query.next()) {
        // A NULL id would otherwise become a key with id 0.
        if (!query.value(idIndex).isNull()) {
            list << PublicKey(
                query.value(idIndex).toInt(), query.value(emailIndex).toInt(), query.value(keyIndex).toByteArray());
        }
    }
    return list;
}

// The key must carry the id it got from addPublicKey() or publicKeyList(), since that is what is
// bound to :id. Its message id and PEM text are both sent, so set both even if only one changes.
bool DbManager::editPublicKey(const PublicKey& key)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, PublicKey::m_updateQuery,
        { { QStringLiteral(":id"), key.id() }, { QStringLiteral(":email_id"), key.emailId() },
            { QStringLiteral(":key_pem"), key.keyPem() } },
        QStringLiteral("bool DbManager::editPublicKey(const PublicKey &)")));
}

// Takes a message's id, as publicKeyList() does, not the id of a key: passing key.id() could
// remove the keys of an unrelated message.
bool DbManager::removePublicKey(int emailId)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, PublicKey::m_deleteByEmailQuery,
        { { QStringLiteral(":email_id"), emailId } }, QStringLiteral("bool DbManager::removePublicKey(int)")));
}

// A refused lock returns before the key is touched; after that its id is set even if the insert
// failed, so go by the return value.
bool DbManager::addPublicKey(PublicKey* key)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, PublicKey::m_insertQuery,
        { { QStringLiteral(":email_id"), key->emailId() }, { QStringLiteral(":key_pem"), key->keyPem() } },
        QStringLiteral("bool DbManager::addPublicKey(PublicKey *)"));
    // Read from the same query that ran the insert, before the write ends. The result goes along
    // because a failed insert has no id to give.
    key->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

// The recipient table is gone since an early schema update: these fail.

QList<Recipient> DbManager::recipientsList(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success
        = TableQuery::exec(query, Recipient::m_selectByProfileQuery, { { QStringLiteral(":profile_id"), profileId } },
            QStringLiteral("QList<Recipient> DbManager::recipientsList(int, bool *)"));
    setOk(ok, success);
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    const int addressIndex = record.indexOf(QStringLiteral("address"));
    QList<Recipient> list;
    while (query.next()) {
        if (!query.value(idIndex).isNull()) {
            // The profile id is taken from the argument, not from a column, so only id, name and
            // address are read from the row.
            list << Recipient(query.value(idIndex).toInt(), profileId, query.value(nameIndex).toString(),
                query.value(addressIndex).toString());
        }
    }
    return list;
}

// Falls back to a default Recipient when the statement fails, no row matches, or the row's
// profile_id is NULL. Only the first of these is reported through ok.
Recipient DbManager::recipient(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Recipient::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("Recipient DbManager::recipient(int, bool *)"));
    setOk(ok, success);
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        return Recipient(id, query.value(QStringLiteral("profile_id")).toInt(),
            query.value(QStringLiteral("name")).toString(), query.value(QStringLiteral("address")).toString());
    }
    return Recipient();
}

bool DbManager::editRecipient(const Recipient& recipient)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, Recipient::m_updateQuery,
        { { QStringLiteral(":id"), recipient.id() }, { QStringLiteral(":profile_id"), recipient.profileId() },
            { QStringLiteral(":name"), recipient.name() }, { QStringLiteral(":address"), recipient.address() } },
        QStringLiteral("bool DbManager::editRecipient(const Recipient &)")));
}

bool DbManager::removeRecipientById(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, Recipient::m_deleteQuery, { { QStringLiteral(":id"), id } }, QString()));
}

// The trace is written before the lock is requested, so it records the attempt even when the lock
// is refused and nothing is run.
bool DbManager::removeRecipientByProfileId(int profileId)
{
    l.trace(nullptr) << "bool DbManager::removeRecipientByProfileId(int)"
                     << "Start Removing Recipients for profile with id =" << profileId;
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(
        query, Recipient::m_deleteByProfileQuery, { { QStringLiteral(":profile_id"), profileId } }, QString()));
}

// Follows the same steps as addPublicKey(), including writing the id back before lock.done().
bool DbManager::addRecipient(Recipient* recipient)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Recipient::m_insertQuery,
        { { QStringLiteral(":profile_id"), recipient->profileId() }, { QStringLiteral(":name"), recipient->name() },
            { QStringLiteral(":address"), recipient->address() } },
        QString());
    recipient->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}
