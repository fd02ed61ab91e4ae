/*
 * Holds the SQL for the address table and the in-memory form of one row. The shorter constructors
 * pass through to the full one, with id 0 where none is given. The insert names no id, while the
 * update and the single-row delete find their row by it.
 */
#include "database/address.h"

#include "share/tools/recipientreader.h"

// The type is not among the columns returned, since the caller supplied it.
const QString Address::m_selectByEmailAndTypeQuery
    = QStringLiteral("SELECT id, address, alias FROM address WHERE (email_id = :email_id) AND (type = :type)");
const QString Address::m_selectByEmailQuery
    = QStringLiteral("SELECT id, address, alias, type FROM address WHERE email_id = :email_id");
// %1 takes the list of ids as text before the statement is prepared, because one bound value
// cannot stand for a whole list.
const QString Address::m_selectByEmailsQuery
    = QStringLiteral("SELECT id, email_id, address, alias, type FROM address WHERE email_id IN (%1)");
const QString Address::m_selectByIdQuery
    = QStringLiteral("SELECT email_id, type, address, alias FROM address WHERE id = :id");
const QString Address::m_updateQuery = QStringLiteral(
    "UPDATE address SET email_id = :email_id, address = :address, alias = :alias, type = :type WHERE id = :id");
const QString Address::m_insertQuery
    = QStringLiteral("INSERT INTO address(email_id, address, alias, type) VALUES (:email_id, :address, :alias, :type)");
const QString Address::m_deleteQuery = QStringLiteral("DELETE FROM address WHERE id = :id");
const QString Address::m_deleteByEmailQuery = QStringLiteral("DELETE FROM address WHERE email_id = :email_id");

Address::Address()
    : Address(0, 0, QString(), QString(), To)
{ }

Address::Address(int emailId, const QString& address, const QString& alias, Address::AddressType type)
    : Address(0, emailId, address, alias, type)
{ }

Address::Address(int id, int emailId, const QString& address, const QString& alias, Address::AddressType type)
    : Record(id)
    , m_emailId(emailId)
    , m_address(address)
    , m_alias(alias)
    , m_type(type)
{ }

QString Address::entryText() const
{
    // The alias is returned exactly as it is here, without passing through RecipientReader.
    if (m_address.isEmpty()) {
        return m_alias;
    }
    return RecipientReader::entryText(m_alias, m_address);
}
