/*
 * Defines the SQL text for custom_folder rows, with values left as named placeholders to bind, and
 * constructors that all end in the three-argument one.
 */
#include "database/customfolder.h"

const QString CustomFolder::m_selectByProfileQuery
    = QStringLiteral("SELECT id, name FROM custom_folder WHERE profile_id = :profile_id");
const QString CustomFolder::m_selectByIdQuery
    = QStringLiteral("SELECT profile_id, name FROM custom_folder WHERE id = :id");
// The table has no unique constraint on the name, so several rows can match; the comparison is
// case-sensitive.
const QString CustomFolder::m_selectByNameQuery
    = QStringLiteral("SELECT id, profile_id, name FROM custom_folder WHERE profile_id = :profile_id AND name = :name");
const QString CustomFolder::m_insertQuery
    = QStringLiteral("INSERT INTO custom_folder(profile_id, name) VALUES (:profile_id, :name)");
const QString CustomFolder::m_updateQuery
    = QStringLiteral("UPDATE custom_folder SET profile_id = :profile_id, name = :name WHERE id = :id");
// With foreign keys on, the folder's messages stay and their custom_folder_id becomes NULL, so
// m_setEmailsDeleteStateQuery can find them only before this runs.
const QString CustomFolder::m_deleteQuery = QStringLiteral("DELETE FROM custom_folder WHERE id = :id");
const QString CustomFolder::m_deleteByProfileQuery
    = QStringLiteral("DELETE FROM custom_folder WHERE profile_id = :profile_id");
const QString CustomFolder::m_setEmailsDeleteStateQuery
    = QStringLiteral("UPDATE email SET is_deleted = :is_deleted WHERE custom_folder_id = :custom_folder_id");

CustomFolder::CustomFolder()
    : CustomFolder(0, 0, QString())
{ }

// Id 0 matches no row the insert creates, as AUTOINCREMENT numbers from 1.
CustomFolder::CustomFolder(int profileId, const QString& name)
    : CustomFolder(0, profileId, name)
{ }

CustomFolder::CustomFolder(int id, int profileId, const QString& name)
    : Record(id)
    , m_profileId(profileId)
    , m_name(name)
{ }
