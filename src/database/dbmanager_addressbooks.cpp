/*
 * Reads and writes address book rows through TableQuery::exec(), with the SQL texts kept in
 * AddressBook. The reads hold m_mutex until they return, so the rows are stepped through under the
 * same lock that ran the query, and they report failure through ok. The writes take a WriteLock
 * first and end with lock.done(), whose result is what the caller gets. Values travel as named
 * placeholders, so the names given here must match those in AddressBook's queries.
 */
#include "database/dbmanager.h"

#include "database/tablequery.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

QList<AddressBook> DbManager::addressBookList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(
        query, AddressBook::m_selectQuery, {}, QStringLiteral("QList<AddressBook> DbManager::addressBookList(bool *)"));
    setOk(ok, success);
    const QSqlRecord record = query.record();
    // Column positions are looked up once, before the loop, so that rows are read by index and not
    // by a name search for each value.
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    const int collectedIndex = record.indexOf(QStringLiteral("is_collected"));
    QList<AddressBook> list;
    while (query.next()) {
        if (query.value(idIndex).isNull()) {
            continue;
        }
        AddressBook book(query.value(nameIndex).toString(), query.value(collectedIndex).toBool());
        book.setId(query.value(idIndex).toInt());
        list << book;
    }
    return list;
}

const AddressBook DbManager::addressBook(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressBook::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("const AddressBook DbManager::addressBook(int, bool *)"));
    setOk(ok, success);
    AddressBook book;
    // A failed query and one without a row both end here with the default book; only ok tells the
    // two apart.
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        book.setId(id);
        book.setName(query.value(QStringLiteral("name")).toString());
        book.setCollected(query.value(QStringLiteral("is_collected")).toBool());
    }
    return book;
}

const AddressBook DbManager::collectedAddressBook(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressBook::m_selectCollectedQuery, {},
        QStringLiteral("const AddressBook DbManager::collectedAddressBook(bool *)"));
    setOk(ok, success);
    AddressBook book;
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        book.setId(query.value(QStringLiteral("id")).toInt());
        book.setName(query.value(QStringLiteral("name")).toString());
        // Only flagged rows are selected.
        book.setCollected(true);
    }
    return book;
}

bool DbManager::addAddressBook(AddressBook* book)
{
    WriteLock lock(this);
    // Without the lock nothing is run and the caller's book keeps the id it had.
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, AddressBook::m_insertQuery,
        { { QStringLiteral(":name"), book->name() }, { QStringLiteral(":is_collected"), book->isCollected() } },
        QStringLiteral("bool DbManager::addAddressBook(AddressBook *)"));
    // The id is set before lock.done() gives its verdict, so a caller must go by the returned
    // value and not by the id alone.
    book->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

bool DbManager::editAddressBook(const AddressBook& book)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    // The id only picks the row; name and flag are both written, so the caller must pass a
    // completely filled book.
    return lock.done(TableQuery::exec(query, AddressBook::m_updateQuery,
        { { QStringLiteral(":id"), book.id() }, { QStringLiteral(":name"), book.name() },
            { QStringLiteral(":is_collected"), book.isCollected() } },
        QStringLiteral("bool DbManager::editAddressBook(const AddressBook &)")));
}

bool DbManager::removeAddressBook(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, AddressBook::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeAddressBook(int)")));
}
