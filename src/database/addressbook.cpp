/*
 * Holds the SQL for the address_book table and the constructors of its in-memory row. Both
 * constructors start with id 0, and the inserts name no id.
 */
#include "database/addressbook.h"

// Books without the flag come before the collected book.
const QString AddressBook::m_selectQuery
    = QStringLiteral("SELECT id, name, is_collected FROM address_book ORDER BY is_collected");
// LIMIT 1 gives at most one row, even if several books carry the flag.
const QString AddressBook::m_selectCollectedQuery
    = QStringLiteral("SELECT id, name, is_collected FROM address_book WHERE is_collected = 1 LIMIT 1");
const QString AddressBook::m_selectByIdQuery
    = QStringLiteral("SELECT id, name, is_collected FROM address_book WHERE id = :id");
// Writes the name and the flag together, so both must be bound even when only one has changed.
const QString AddressBook::m_updateQuery
    = QStringLiteral("UPDATE address_book SET name = :name, is_collected = :is_collected WHERE id = :id");
const QString AddressBook::m_insertQuery
    = QStringLiteral("INSERT INTO address_book( name, is_collected) VALUES ( :name, :is_collected)");
// The two books of a new database: the collected one gets id 1.
const QString AddressBook::m_insertCollectedAddressBookQuery
    = QStringLiteral("INSERT INTO [address_book] ( name, is_collected) VALUES ( 'Collected Addresses', 1)");
// Leaves is_collected out, so the new row takes the column's default.
const QString AddressBook::m_insertPersonalAddressBookQuery
    = QStringLiteral("INSERT INTO [address_book] ( name) VALUES ( 'Personal Address Book')");
const QString AddressBook::m_deleteQuery = QStringLiteral("DELETE FROM address_book WHERE id = :id");

AddressBook::AddressBook()
    : Record(0)
{ }

AddressBook::AddressBook(const QString& name, bool collected)
    : Record(0)
    , m_name(name)
    , m_collected(collected)
{ }
