/*
 * Loads and saves the mail server settings of a profile. Two helpers carry the columns shared by
 * the statements: one binds a settings object to an insert or update, the other fills an object
 * from the current row, and the callers add the fields that differ. Reads hold m_mutex; single
 * writes take a WriteLock and return the result of lock.done(). Saving several rows repeats the
 * single-row edit inside writeWhole().
 */
#include "database/dbmanager.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Binds what insert and update have in common; the query must be prepared already. The id is left
// to the update, as a new row has none yet. Enums are stored as their integer values, so
// renumbering one would change the meaning of rows already saved.
void bindConnectionSettings(QSqlQuery& query, const ConnectionSettings& settings)
{
    query.bindValue(QStringLiteral(":profile_id"), settings.profileId());
    query.bindValue(QStringLiteral(":protocol"), int(settings.protocol()));
    query.bindValue(QStringLiteral(":direction"), int(settings.direction()));
    query.bindValue(QStringLiteral(":host"), settings.host());
    query.bindValue(QStringLiteral(":port"), settings.port());
    query.bindValue(QStringLiteral(":username"), settings.username());
    query.bindValue(QStringLiteral(":password"), settings.password());
    query.bindValue(QStringLiteral(":connection_type"), int(settings.type()));
}

// Every column the two selects share: all but the account and the direction.
void readConnectionSettings(const QSqlQuery& query, ConnectionSettings* settings)
{
    // The query must stand on a row here. Off a row, value() gives invalid variants, which would
    // turn into zeros and empty strings without any error.
    settings->setId(query.value(QStringLiteral("id")).toInt());
    settings->setProtocol(ConnectionSettings::ProtocolType(query.value(QStringLiteral("protocol")).toInt()));
    settings->setHost(query.value(QStringLiteral("host")).toString());
    settings->setPort(query.value(QStringLiteral("port")).toInt());
    settings->setUsername(query.value(QStringLiteral("username")).toString());
    settings->setPassword(query.value(QStringLiteral("password")).toString());
    settings->setType(ConnectionSettings::ConnectionType(query.value(QStringLiteral("connection_type")).toInt()));
}

} // namespace

QList<ConnectionSettings> DbManager::connectionSettingsList(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(ConnectionSettings::m_selectByProfileQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(
        success, QStringLiteral("QList<ConnectionSettings> DbManager::connectionSettingsList(int, bool *)"), query);
    QList<ConnectionSettings> list;
    while (query.next()) {
        // A row without an id is left out, as editConnectionSettings() could not address it later.
        if (query.value(QStringLiteral("id")).isNull()) {
            continue;
        }
        ConnectionSettings settings;
        readConnectionSettings(query, &settings);
        settings.setProfileId(profileId);
        // This select covers both directions, so the direction comes from the row.
        // connectionSettings() copies it from its argument instead, having selected by it.
        settings.setDirection(ConnectionSettings::Direction(query.value(QStringLiteral("direction")).toInt()));
        list << settings;
    }
    return list;
}

ConnectionSettings DbManager::connectionSettings(int profileId, ConnectionSettings::Direction direction, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(ConnectionSettings::m_selectByProfileAndDirectionQuery);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    query.bindValue(QStringLiteral(":direction"), int(direction));
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success,
        QStringLiteral("ConnectionSettings DbManager::connectionSettings(int, ConnectionSettings::Direction, bool *)"),
        query);
    ConnectionSettings settings;
    // When the profile has no settings for this direction, or the query failed, the caller gets a
    // default object without the profile id or direction filled in; ok is false only for the
    // failure.
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        readConnectionSettings(query, &settings);
        settings.setProfileId(profileId);
        settings.setDirection(direction);
    }
    return settings;
}

bool DbManager::addConnectionSettings(ConnectionSettings* settings)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(ConnectionSettings::m_insertQuery);
    bindConnectionSettings(query, *settings);
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addConnectionSettings(ConnectionSettings *)"), query);
    // The new id goes back into the caller's object before lock.done() decides the outcome, so the
    // returned value must be checked before the id is used.
    settings->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

bool DbManager::editConnectionSettings(const ConnectionSettings& settings)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(ConnectionSettings::m_updateQuery);
    bindConnectionSettings(query, settings);
    // Picks the row to change. The other columns are all overwritten, password included, so the
    // caller must pass complete settings and not just the altered fields.
    query.bindValue(QStringLiteral(":id"), settings.id());
    const bool success = query.exec();
    keepErrorText(success, query);
    return lock.done(success);
}

// Saves the rows as one unit of work. The edits stop at the first failure: if the second of three
// rows fails, the third is not tried and false goes to writeWhole(). An empty list counts as
// success.
bool DbManager::editConnectionSettings(const QList<ConnectionSettings>& rows)
{
    return writeWhole(QStringLiteral("bool DbManager::editConnectionSettings(const QList<ConnectionSettings> &)"), [&] {
        // The argument type selects the single-row overload, so this is no recursion. That
        // overload takes its own WriteLock, which therefore has to be possible inside
        // writeWhole().
        return std::all_of(
            rows.cbegin(), rows.cend(), [this](const ConnectionSettings& row) { return editConnectionSettings(row); });
    });
}

bool DbManager::removeConnectionSettingsByProfileId(int profileId)
{
    // The rows are chosen by profile alone, so one call clears the settings of both directions;
    // the last three texts are the progress messages for start, success and failure.
    return removeProfileRows(ConnectionSettings::m_deleteAllByProfileQuery, profileId,
        QStringLiteral("bool DbManager::removeConnectionSettingsByProfileId(int)"),
        "Start Removing Connection Settings for profile with id =", "Done. Connection Settings are removed from DB.",
        "Failed to remove Connections Settings from DB.");
}
