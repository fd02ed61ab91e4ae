/*
 * Stores and reads mail profiles, the signature ids they refer to, and the profile ids noted in
 * profile_removal. Reads take a ReadLock and turn rows into Profile objects through shared
 * helpers; writes that run their own query take a WriteLock, stop if it is refused, and hand their
 * result to lock.done(). Removing a profile is a longer write, run through writeWhole() because
 * the search index and the conversation lists must change with it. Much of the SQL sits in
 * Profile's static members, so the placeholder and column names used here must match it.
 */
#include "database/dbmanager.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

static Log::Logger l("DbManager");

namespace {

// Shared by addProfile() and editProfile(), so both statements must use these placeholder names.
// The query must be prepared before this is called, as preparing clears earlier binds. The id is
// left out: an insert gets a new one, and editProfile() binds :id itself.
void bindProfile(QSqlQuery& query, const Profile& profile)
{
    query.bindValue(QStringLiteral(":profile_name"), profile.name());
    query.bindValue(QStringLiteral(":first_name"), profile.firstName());
    query.bindValue(QStringLiteral(":last_name"), profile.lastName());
    query.bindValue(QStringLiteral(":email"), profile.email());
    query.bindValue(QStringLiteral(":is_brevant_mail"), profile.isBrevantMail());
    query.bindValue(QStringLiteral(":is_active_profile"), profile.isActiveProfile());
    query.bindValue(QStringLiteral(":signature_id_new_messages"), profile.signatureIdNewMessages());
    query.bindValue(QStringLiteral(":signature_id_replies_forwards"), profile.signatureIdRepliesForwards());
    query.bindValue(QStringLiteral(":type"), profile.type());
}

// Fills every field but the id and the address from the current row.
void readProfileFields(const QSqlQuery& query, Profile* profile)
{
    // Columns are found by name, so their order in the SELECT does not matter. A NULL reads as an
    // empty string, false or 0.
    profile->setName(query.value(QStringLiteral("profile_name")).toString());
    profile->setFirstName(query.value(QStringLiteral("first_name")).toString());
    profile->setLastName(query.value(QStringLiteral("last_name")).toString());
    profile->setBrevantMail(query.value(QStringLiteral("is_brevant_mail")).toBool());
    profile->setActiveProfile(query.value(QStringLiteral("is_active_profile")).toBool());
    profile->setSignatureIdNewMessages(query.value(QStringLiteral("signature_id_new_messages")).toInt());
    profile->setSignatureIdRepliesForwards(query.value(QStringLiteral("signature_id_replies_forwards")).toInt());
    profile->setType(query.value(QStringLiteral("type")).toInt());
}

// Reads the remaining rows of an executed query. After a failed exec() next() returns false at
// once, so callers may pass the query on without testing it and get an empty list.
QList<Profile> profilesFromQuery(QSqlQuery* query)
{
    const QSqlRecord record = query->record();
    const int idColumn = record.indexOf(QStringLiteral("id"));
    const int emailColumn = record.indexOf(QStringLiteral("email"));
    QList<Profile> profiles;
    while (query->next()) {
        // Without this check toInt() would turn a NULL id into 0 and the list would hold a profile
        // that has no row. It also skips the rows if the statement has no id column, since
        // value(-1) is null.
        if (query->value(idColumn).isNull()) {
            continue;
        }
        Profile profile;
        profile.setId(query->value(idColumn).toInt());
        profile.setEmail(query->value(emailColumn).toString());
        readProfileFields(*query, &profile);
        profiles << profile;
    }
    return profiles;
}

} // namespace

// An empty list can mean no profiles or a failed statement; ok tells the two apart.
QList<Profile> DbManager::profilesList(bool* ok)
{
    // Declared before the query, so it is destroyed after it: the rows are fetched and the query
    // is closed while the lock is still held. The other readers here rely on the same order.
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(Profile::m_selectQuery);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("QList<Profile> DbManager::profilesList(bool *)"), query);
    return profilesFromQuery(&query);
}

QList<Profile> DbManager::activeProfilesList(bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(Profile::m_selectByActiveQuery);
    const bool success = query.exec();
    setOk(ok, success);
    return profilesFromQuery(&query);
}

QList<Profile> DbManager::activeBrevantProfilesList(bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(Profile::m_selectByActiveBrevantQuery);
    const bool success = query.exec();
    setOk(ok, success);
    return profilesFromQuery(&query);
}

// Gives a default-constructed Profile when no row matches. That is not a failure: ok reports only
// whether the statement ran, so callers looking up an unknown id must examine the profile itself.
const Profile DbManager::profile(int id, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(Profile::m_selectByIdQuery);
    query.bindValue(QStringLiteral(":id"), id);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("const Profile DbManager::profile(int, bool *)"), query);
    Profile profile;
    // next() has to come first, as the query stands before the first row after exec(). A row whose
    // profile_name is NULL is treated like no row.
    if (query.next() && !query.value(QStringLiteral("profile_name")).isNull()) {
        profile.setId(id);
        profile.setEmail(query.value(QStringLiteral("email")).toString());
        readProfileFields(query, &profile);
    }
    return profile;
}

// Works like profile(), but the id comes from the row and the address from the argument: the
// result carries the address as the caller wrote it, not as it is stored.
Profile DbManager::profileByEmail(const QString& email, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(Profile::m_selectByEmailQuery);
    query.bindValue(QStringLiteral(":email"), email);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("Profile DbManager::profileByEmail(const QString &, bool *)"), query);
    Profile profile;
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        profile.setId(query.value(QStringLiteral("id")).toInt());
        profile.setEmail(email);
        readProfileFields(query, &profile);
    }
    return profile;
}

// Fills in the new row's id on the caller's object. If the lock is refused, the object is left
// untouched.
bool DbManager::addProfile(Profile* profile)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Profile::m_insertQuery);
    bindProfile(query, *profile);
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addProfile(Profile *)"), query);
    // The id is set before lock.done() ends the write, and whether or not the insert worked, so
    // the return value, not the id, tells whether the profile was stored.
    profile->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

// Binds every field that bindProfile() knows, not only changed ones, so pass a profile that was
// read in full and then altered. A statement that matches no row still executes successfully, so
// an unknown id is not reported as a failure.
bool DbManager::editProfile(const Profile& profile)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(Profile::m_updateQuery);
    bindProfile(query, profile);
    query.bindValue(QStringLiteral(":id"), profile.id());
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::editProfile(const Profile &)"), query);
    return lock.done(success);
}

bool DbManager::removeProfileById(int id)
{
    const QString signature = QStringLiteral("bool DbManager::removeProfileById(int)");
    // The account's messages go with it; the conversation lists follow in the same transaction.
    const QVariantMap binds { { QStringLiteral(":id"), id } };
    return writeWhole(signature, [&] {
        // The order matters. The subquery finds the messages by their profile_id, so it must run
        // while they are still stored, and the index needs their texts to take its entries out.
        // Each step runs only if the one before succeeded; a failure makes the whole lambda return
        // false.
        return unindexMessages(QStringLiteral("SELECT id FROM email WHERE profile_id = :id"), binds, signature)
            && runStatement(Profile::m_deleteQuery, binds, signature) && followMessages(QStringLiteral("email"));
    });
}

// OR IGNORE skips a row that would break a uniqueness rule and still succeeds, so noting the same
// profile twice is not an error.
bool DbManager::addProfileRemoval(int profileId)
{
    return runStatement(QStringLiteral("INSERT OR IGNORE INTO profile_removal(profile_id) VALUES (:profile_id)"),
        { { QStringLiteral(":profile_id"), profileId } }, QStringLiteral("bool DbManager::addProfileRemoval(int)"));
}

QList<int> DbManager::profileRemovals(bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    const bool success = query.exec(QStringLiteral("SELECT profile_id FROM profile_removal ORDER BY profile_id"));
    setOk(ok, success);
    checkError(success, QStringLiteral("QList<int> DbManager::profileRemovals(bool *)"), query);
    QList<int> ids;
    while (success && query.next()) {
        ids << query.value(0).toInt();
    }
    return ids;
}

// Clears both uses of a signature, for new messages and for replies and forwards, under one
// WriteLock. If the first statement succeeds and the second fails, success ends up false and
// lock.done() is told so for the pair.
bool DbManager::resetSignatureIdReference(int signatureId)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    const QString signature = QStringLiteral("bool DbManager::resetSignatureIdReference(int)");
    bool success = false;
    for (const QString& statement :
        { Profile::m_resetSignatureIdNewMessagesQuery, Profile::m_resetSignatureIdRepliesForwardsQuery }) {
        QSqlQuery query(m_db);
        query.prepare(statement);
        query.bindValue(QStringLiteral(":signature_id"), signatureId);
        success = query.exec();
        checkError(success, signature, query);
        // A refused first reset is not hidden by a second one that matched no row.
        if (!success) {
            break;
        }
    }
    return lock.done(success);
}

// Runs a caller's statement that has :profile_id as its placeholder. The signature and the three
// texts serve only the log: start is written once the lock is held, then either done or failed.
bool DbManager::removeProfileRows(const QString& statement, int profileId, const QString& signature, const char* start,
    const char* done, const char* failed)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    l.trace(nullptr) << signature << start << profileId;
    QSqlQuery query(m_db);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    if (success) {
        l.trace(nullptr) << signature << done;
    } else {
        l.error(nullptr) << signature << failed;
    }
    return lock.done(success);
}
