/*
 * Reads, adds, edits and removes the custom folders of a profile, and sets the deleted state of
 * the messages filed in them. Readers work under a ReadLock and return an empty list or a default
 * CustomFolder when nothing is found. Writers take a WriteLock, give up if it is refused, and end
 * with lock.done(). Removing a folder together with its messages' change joins two of these
 * writers through writeWhole.
 */
#include "database/dbmanager.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

// The folders get the profileId that was asked for, not one read from the row. A failed statement
// has no rows, so it gives an empty list, and only ok sets it apart from a profile without
// folders.
QList<CustomFolder> DbManager::customFoldersList(int profileId, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_selectByProfileQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    setOk(ok, success);
    QList<CustomFolder> list;
    while (query.next()) {
        if (query.value(QStringLiteral("id")).isNull()) {
            continue;
        }
        list << CustomFolder(
            query.value(QStringLiteral("id")).toInt(), profileId, query.value(QStringLiteral("name")).toString());
    }
    return list;
}

CustomFolder DbManager::customFolder(int id, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_selectByIdQuery);
    query.bindValue(QStringLiteral(":id"), id);
    const bool success = query.exec();
    setOk(ok, success);
    // The id is already known, so profile_id is the column tested here: NULL there counts as not
    // found, just like no row.
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        return CustomFolder(
            id, query.value(QStringLiteral("profile_id")).toInt(), query.value(QStringLiteral("name")).toString());
    }
    return CustomFolder();
}

// Here the id has to come from the row, as the caller knows only the profile and the name. If
// several rows match, the first one is returned.
CustomFolder DbManager::customFolderByName(int profileId, const QString& name, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_selectByNameQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    query.bindValue(QStringLiteral(":name"), name);
    const bool success = query.exec();
    setOk(ok, success);
    if (query.next() && !query.value(QStringLiteral("profile_id")).isNull()) {
        return CustomFolder(query.value(QStringLiteral("id")).toInt(),
            query.value(QStringLiteral("profile_id")).toInt(), query.value(QStringLiteral("name")).toString());
    }
    return CustomFolder();
}

bool DbManager::addCustomFolder(CustomFolder* folder)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_insertQuery);
    query.bindValue(QStringLiteral(":profile_id"), folder->profileId());
    query.bindValue(QStringLiteral(":name"), folder->name());
    const bool success = query.exec();
    keepErrorText(success, query);
    // Read from the same query that inserted the row. After a failed insert there is no last id,
    // and toInt() turns the invalid value into 0, so the folder does not keep an earlier id.
    folder->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

bool DbManager::editCustomFolder(const CustomFolder& folder)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_updateQuery);
    query.bindValue(QStringLiteral(":id"), folder.id());
    query.bindValue(QStringLiteral(":profile_id"), folder.profileId());
    query.bindValue(QStringLiteral(":name"), folder.name());
    // True means that the update ran and the write was ended well; an id that matches no folder is
    // not reported.
    return lock.done(query.exec());
}

// Runs the folder's own delete statement and leaves the messages to the overload with
// deleteMessages, which calls this one as its second step.
bool DbManager::removeCustomFolderById(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_deleteQuery);
    query.bindValue(QStringLiteral(":id"), id);
    const bool success = query.exec();
    keepErrorText(success, query);
    return lock.done(success);
}

// The messages come first, and && stops before the folder is removed if their step fails. A
// deleteMessages of false does not skip that step: the statement still runs and binds is_deleted
// as false. Both steps take their own WriteLock inside the one writeWhole opens.
bool DbManager::removeCustomFolderById(int id, bool deleteMessages)
{
    // One write, so that no message is filed in the folder between the steps; a folder that stays
    // keeps its messages.
    return writeWhole(QStringLiteral("bool DbManager::removeCustomFolderById(int, bool)"),
        [&] { return setEmailsDeleteStateByCustomFolderId(id, deleteMessages) && removeCustomFolderById(id); });
}

bool DbManager::setEmailsDeleteStateByCustomFolderId(int folderId, bool deleted)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(CustomFolder::m_setEmailsDeleteStateQuery);
    query.bindValue(QStringLiteral(":is_deleted"), deleted);
    query.bindValue(QStringLiteral(":custom_folder_id"), folderId);
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::setEmailsDeleteStateByCustomFolderId(int, bool)"), query);
    return lock.done(success);
}

// Removes the folders by profile through removeProfileRows, which also gets the texts for the log.
// There is no step for the messages here, unlike in the removal of a single folder.
bool DbManager::removeCustomFolderByProfileId(int profileId)
{
    return removeProfileRows(CustomFolder::m_deleteByProfileQuery, profileId,
        QStringLiteral("bool DbManager::removeCustomFolderByProfileId(int)"),
        "Start Removing Custom Folder for profile with id =", "Done. Custom folders removed from DB.",
        "Failed to remove Custom folders from DB.");
}
