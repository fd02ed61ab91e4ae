/*
 * Defines the SQL for the recipient table and the constructors of its records; a record built
 * without an id gets 0 and is not valid.
 */
#include "database/recipient.h"

const QString Recipient::m_selectByProfileQuery
    = QStringLiteral("SELECT id, name, address FROM recipient WHERE profile_id = :profile_id");
// Returns profile_id but not the id, which the caller has already, whereas m_selectByProfileQuery
// returns id and not profile_id: the first column means something different in each.
const QString Recipient::m_selectByIdQuery
    = QStringLiteral("SELECT profile_id, name, address FROM recipient WHERE id = :id");
const QString Recipient::m_updateQuery
    = QStringLiteral("UPDATE recipient SET profile_id = :profile_id, name = :name, address = :address WHERE id = :id");
const QString Recipient::m_insertQuery
    = QStringLiteral("INSERT INTO recipient(profile_id, name, address) VALUES (:profile_id, :name, :address)");
const QString Recipient::m_deleteQuery = QStringLiteral("DELETE FROM recipient WHERE id = :id");
const QString Recipient::m_deleteByProfileQuery
    = QStringLiteral("DELETE FROM recipient WHERE profile_id = :profile_id");

Recipient::Recipient()
    : Record(0)
{ }

Recipient::Recipient(int profileId, const QString& name, const QString& address)
    : Record(0)
    , m_profileId(profileId)
    , m_name(name)
    , m_address(address)
{ }

Recipient::Recipient(int id, int profileId, const QString& name, const QString& address)
    : Record(id)
    , m_profileId(profileId)
    , m_name(name)
    , m_address(address)
{ }
