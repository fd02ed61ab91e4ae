/*
 * Reads and writes address groups through SQL statements that AddressGroup holds, run by
 * TableQuery::exec on m_db. The lookups hold m_mutex until their rows have been turned into
 * AddressGroup objects; the changes take a WriteLock instead and give up with false if they do not
 * get it. Rows become objects in one helper and objects become bound values in another, so a new
 * column has to be added to both.
 */
#include "database/dbmanager.h"

#include "database/tablequery.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Expects an executed query that stands before its first row. If the statement failed, next()
// yields nothing and the list is empty, so callers need no check of their own.
QList<AddressGroup> groupsFromQuery(QSqlQuery* query, bool firstOnly)
{
    // The positions are looked up once by name, so the order of columns in the select statements
    // does not matter, but their names do.
    const QSqlRecord record = query->record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int bookIndex = record.indexOf(QStringLiteral("address_book_id"));
    const int nameIndex = record.indexOf(QStringLiteral("group_name"));
    const int idsIndex = record.indexOf(QStringLiteral("contact_ids"));
    QList<AddressGroup> list;
    while (query->next()) {
        // A row with a null id gives no group, yet it still counts as the first one: with
        // firstOnly and ids null, 5 the result is empty, not group 5.
        if (!query->value(idIndex).isNull()) {
            AddressGroup group(query->value(bookIndex).toInt(), query->value(nameIndex).toString(),
                idListFromCommaSeparatedString(query->value(idsIndex).toString()));
            group.setId(query->value(idIndex).toInt());
            list << group;
        }
        if (firstOnly) {
            break;
        }
    }
    return list;
}

// The keys must match the placeholders of both the insert and the update statement. The contact
// ids are stored as one text, which groupsFromQuery has to be able to split again.
QVariantMap groupValues(const AddressGroup& group)
{
    return { { QStringLiteral(":address_book_id"), group.addressBookId() },
        { QStringLiteral(":group_name"), group.name() },
        { QStringLiteral(":contact_ids"), StringTool::join(group.contactIdList()) } };
}

} // namespace

QList<AddressGroup> DbManager::addressGroupList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressGroup::m_selectQuery, {},
        QStringLiteral("QList<AddressGroup> DbManager::addressGroupList(bool *)"));
    setOk(ok, success);
    return groupsFromQuery(&query, false);
}

QList<AddressGroup> DbManager::addressGroupsByBookId(int addressBookId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressGroup::m_selectByBookIdQuery,
        { { QStringLiteral(":address_book_id"), addressBookId } },
        QStringLiteral("QList<AddressGroup> DbManager::addressGroupsByBookId(int, bool *)"));
    setOk(ok, success);
    return groupsFromQuery(&query, false);
}

const AddressGroup DbManager::addressGroup(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressGroup::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("const AddressGroup DbManager::addressGroup(int, bool *)"));
    // Tells whether the statement ran, not whether a group was found: an unknown id gives true and
    // a default AddressGroup.
    setOk(ok, success);
    const QList<AddressGroup> groups = groupsFromQuery(&query, true);
    return groups.isEmpty() ? AddressGroup() : groups.first();
}

const AddressGroup DbManager::addressGroup(const QString& name, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success
        = TableQuery::exec(query, AddressGroup::m_selectByNameQuery, { { QStringLiteral(":group_name"), name } },
            QStringLiteral("const AddressGroup DbManager::addressGroup(const QString &, bool *)"));
    setOk(ok, success);
    // If several groups share the name, the first row the statement delivers wins.
    const QList<AddressGroup> groups = groupsFromQuery(&query, true);
    return groups.isEmpty() ? AddressGroup() : groups.first();
}

bool DbManager::addAddressGroup(AddressGroup* group)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressGroup::m_insertQuery, groupValues(*group),
        QStringLiteral("bool DbManager::addAddressGroup(AddressGroup *)"));
    // Overwrites the id in the caller's object after a failed insert too, so go by the return
    // value.
    group->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

bool DbManager::editAddressGroup(const AddressGroup& group)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    QVariantMap values = groupValues(group);
    // The insert has no id to bind yet; the update needs it to pick its row.
    values.insert(QStringLiteral(":id"), group.id());
    return lock.done(TableQuery::exec(query, AddressGroup::m_updateQuery, values,
        QStringLiteral("bool DbManager::editAddressGroup(const AddressGroup &)")));
}

bool DbManager::removeAddressGroup(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, AddressGroup::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeAddressGroup(int)")));
}
