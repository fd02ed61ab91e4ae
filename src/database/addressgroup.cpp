/*
 * Holds the SQL for contact_groups, the constructors of its in-memory row, and the parser that
 * turns a stored contact_ids text back into a list of ids.
 */
#include "database/addressgroup.h"

#include <QStringList>

const QString AddressGroup::m_selectQuery
    = QStringLiteral("SELECT id, address_book_id, group_name, contact_ids FROM contact_groups");
const QString AddressGroup::m_selectByBookIdQuery
    = QStringLiteral("SELECT id, address_book_id, group_name, contact_ids FROM contact_groups WHERE address_book_id = "
                     ":address_book_id");
const QString AddressGroup::m_selectByIdQuery
    = QStringLiteral("SELECT id, address_book_id, group_name, contact_ids FROM contact_groups WHERE id = :id");
// The search is not limited to one book, so groups of the same name in different books all match.
const QString AddressGroup::m_selectByNameQuery = QStringLiteral(
    "SELECT id, address_book_id, group_name, contact_ids FROM contact_groups WHERE group_name = :group_name");
// The member list is replaced as a whole, and a changed address_book_id moves the group to another
// book.
const QString AddressGroup::m_updateQuery
    = QStringLiteral("UPDATE contact_groups SET address_book_id = :address_book_id, group_name = :group_name, "
                     "contact_ids = :contact_ids WHERE id = :id");
const QString AddressGroup::m_insertQuery
    = QStringLiteral("INSERT INTO contact_groups( address_book_id, group_name, contact_ids) VALUES ( "
                     ":address_book_id, :group_name, :contact_ids)");
const QString AddressGroup::m_deleteQuery = QStringLiteral("DELETE FROM contact_groups WHERE id = :id");

AddressGroup::AddressGroup()
    : Record(0)
{ }

AddressGroup::AddressGroup(int addressBookId, const QString& name, const QList<int>& contactIdList)
    : Record(0)
    , m_addressBookId(addressBookId)
    , m_name(name)
    , m_contactIdList(contactIdList)
{ }

// Splits at the commas and converts part by part. "7,,x,-3,7" gives 7 and 7: the empty part is
// skipped by the split, "x" converts to 0, and 0 and -3 fail the check.
QList<int> idListFromCommaSeparatedString(const QString& text)
{
    QList<int> ids;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int id = part.toInt(nullptr, 10);
        // toInt returns 0 for text that is no number or is too large for an int, so this one test
        // also drops failed conversions.
        if (id > 0) {
            ids << id;
        }
    }
    return ids;
}
