/*
 * Holds the SQL for the other_settings table and the constructors that fill a record. Rows are
 * read and deleted by profile_id but updated by id, so an update needs the id a select returned.
 */
#include "database/othersettings.h"

// The columns stand in the same order as the parameters of the constructor that takes an id.
const QString OtherSettings::m_selectQuery = QStringLiteral(
    "SELECT id, profile_id, delete_after, delete_after_days, delete_trashed FROM other_settings WHERE (profile_id = "
    ":profile_id)");
// The id is left out here, so the table has to supply it.
const QString OtherSettings::m_insertQuery
    = QStringLiteral("INSERT INTO other_settings(profile_id, delete_after, delete_after_days, delete_trashed) VALUES "
                     "(:profile_id, :delete_after, :delete_after_days, :delete_trashed)");
const QString OtherSettings::m_updateQuery
    = QStringLiteral("UPDATE other_settings SET profile_id = :profile_id, delete_after = :delete_after, "
                     "delete_after_days = :delete_after_days, delete_trashed = :delete_trashed WHERE id = :id");
const QString OtherSettings::m_deleteQuery
    = QStringLiteral("DELETE FROM other_settings WHERE profile_id = :profile_id");

OtherSettings::OtherSettings()
    : Record(0)
{ }

// A record built without an id gets 0, as does a default one.
OtherSettings::OtherSettings(int profileId, bool deleteAfterActive, int deleteAfterDays, bool deleteTrashedActive)
    : OtherSettings(0, profileId, deleteAfterActive, deleteAfterDays, deleteTrashedActive)
{ }

OtherSettings::OtherSettings(
    int id, int profileId, bool deleteAfterActive, int deleteAfterDays, bool deleteTrashedActive)
    : Record(id)
    , m_profileId(profileId)
    , m_deleteAfterActive(deleteAfterActive)
    , m_deleteAfterDays(deleteAfterDays)
    , m_deleteTrashedActive(deleteTrashedActive)
{ }
