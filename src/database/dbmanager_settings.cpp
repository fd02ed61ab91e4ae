/*
 * Reads and writes application-wide settings, the delete settings of a profile and the list of
 * import servers through the shared connection m_db. A read holds a lock while it runs one select,
 * reports through ok whether the statement ran, and copies the rows into plain objects; without a
 * usable row the caller gets a default object or an empty list. A write takes a WriteLock first
 * and returns false if it does not get it; otherwise it binds the values, runs one statement and
 * returns what lock.done() makes of the result.
 */
#include "database/dbmanager.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

const ApplicationSettings DbManager::applicationSettings(bool* ok)
{
    ReadLock locker(this);
    // Declared after the locker and so destroyed before it: the statement is released while the
    // lock is still held. Keep this order here and in the methods below.
    QSqlQuery query(m_db);
    const bool success = query.exec(ApplicationSettings::m_selectQuery);
    setOk(ok, success);
    checkError(success, QStringLiteral("const ApplicationSettings DbManager::applicationSettings(bool *)"), query);
    ApplicationSettings settings;
    // No row, or a failed select, leaves the defaults in place. With several rows the later one
    // wins: inbox times 5 and then 10 leave 10.
    while (query.next()) {
        settings.setCheckInboxTime(query.value(QStringLiteral("check_inbox_time")).toInt());
        settings.setCheckOutboxTime(query.value(QStringLiteral("check_outbox_time")).toInt());
        settings.setRemoteContentState(query.value(QStringLiteral("is_remote_content_allowed")).toBool());
    }
    return settings;
}

bool DbManager::editApplicationSettings(const ApplicationSettings& settings)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(ApplicationSettings::m_updateQuery);
    query.bindValue(QStringLiteral(":check_inbox_time"), settings.checkInboxTime());
    query.bindValue(QStringLiteral(":check_outbox_time"), settings.checkOutboxTime());
    query.bindValue(QStringLiteral(":is_remote_content_allowed"), settings.isRemoteContentAllowed());
    const bool success = query.exec();
    keepErrorText(success, query);
    // The caller gets the result of done(), not of exec(), so true needs both the statement and
    // the end of the write to succeed.
    return lock.done(success);
}

OtherSettings DbManager::otherSettings(int profileId, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(OtherSettings::m_selectQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("OtherSettings DbManager::otherSettings(int, bool *)"), query);
    OtherSettings settings;
    // ok was set from exec() alone, so a profile without a row gives default settings with ok
    // true. A row whose profile_id is NULL counts as no row.
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        settings.setId(query.value(QStringLiteral("id")).toInt());
        settings.setProfileId(query.value(QStringLiteral("profile_id")).toInt());
        settings.setDeleteAfterActive(query.value(QStringLiteral("delete_after")).toBool());
        // A NULL day count reads as 0, since toInt() gives 0 for a NULL value.
        settings.setDeleteAfterDays(query.value(QStringLiteral("delete_after_days")).toInt());
        settings.setDeleteTrashedActive(query.value(QStringLiteral("delete_trashed")).toBool());
    }
    return settings;
}

bool DbManager::addOtherSettings(OtherSettings* settings)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(OtherSettings::m_insertQuery);
    query.bindValue(QStringLiteral(":profile_id"), settings->profileId());
    query.bindValue(QStringLiteral(":delete_after"), settings->isDeleteAfterActive());
    // The switch and the day count are bound separately: 30 days with the switch off are stored as
    // 30 and false, so the number is kept.
    query.bindValue(QStringLiteral(":delete_after_days"), settings->deleteAfterDays());
    query.bindValue(QStringLiteral(":delete_trashed"), settings->isDeleteTrashedActive());
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addOtherSettings(OtherSettings *)"), query);
    // Must come from the query that ran the insert, while it still exists. The new id goes into
    // the caller's object, which must not be null.
    settings->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

bool DbManager::editOtherSettings(const OtherSettings& settings)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(OtherSettings::m_updateQuery);
    // Here the row id is bound beside the profile id, so the settings passed in should carry the
    // id that otherSettings() or addOtherSettings() gave them.
    query.bindValue(QStringLiteral(":id"), settings.id());
    query.bindValue(QStringLiteral(":profile_id"), settings.profileId());
    query.bindValue(QStringLiteral(":delete_after"), settings.isDeleteAfterActive());
    query.bindValue(QStringLiteral(":delete_after_days"), settings.deleteAfterDays());
    query.bindValue(QStringLiteral(":delete_trashed"), settings.isDeleteTrashedActive());
    return lock.done(query.exec());
}

bool DbManager::removeOtherSettings(int profileId)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(OtherSettings::m_deleteQuery);
    // The key is the profile, not the id of the settings row, so a caller can remove the settings
    // without reading them first.
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    return lock.done(query.exec());
}

QList<ImportServer> DbManager::importServerList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(ImportServer::m_selectQuery);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("QList<ImportServer> DbManager::importServerList(bool *)"), query);
    QList<ImportServer> servers;
    while (query.next()) {
        // Rows without an id are left out of the list: ids 1, NULL and 3 give two servers.
        if (query.value(QStringLiteral("id")).isNull()) {
            continue;
        }
        // The host is taken as raw bytes and decoded as UTF-8 here, rather than left to the
        // conversion of QVariant.
        servers << ImportServer(query.value(QStringLiteral("id")).toInt(),
            QString::fromUtf8(query.value(QStringLiteral("host")).toByteArray()));
    }
    return servers;
}

bool DbManager::addImportServer(ImportServer* server)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(ImportServer::m_insertQuery);
    query.bindValue(QStringLiteral(":host"), server->host());
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addImportServer(ImportServer *)"), query);
    server->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

// For callers that have just a host name: it runs the same insert as the overload above, but the
// new id is not handed back.
bool DbManager::addImportServer(const QString& host)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(ImportServer::m_insertQuery);
    query.bindValue(QStringLiteral(":host"), host);
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addImportServer(const QString &)"), query);
    return lock.done(success);
}
