/*
 * Stores the addresses of messages and has the rows indexed as they change. Single edits, inserts
 * and deletes go through the indexed-row helpers, while addAddresses() writes many rows inside
 * writeWhole() and then hands their id range to indexRows(). The reads by message share
 * addressesFromQuery() or build their rows directly, under a ReadLock; the read by id holds
 * m_mutex instead. A change to the table made outside these helpers would bypass the indexing they
 * are called for.
 */
#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "share/tools/stringtool.h"

#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

using namespace QueryHelper;

namespace {

// Handed to the indexing helpers as the table to work on; insertStatement() and the SELECT in
// addAddresses() spell the name out themselves, so a rename must reach those too.
const QString kTable = QStringLiteral("address");

// Rows are added by as few INSERTs as can be: with its triggers and foreign keys a statement that
// changes the table may abort half way, so SQLite first copies (and encrypts) each page it will
// change into a statement journal, once per statement. The row counts are powers of two, so that
// only a few statement texts are ever prepared and kept; four values a row stay within the values
// a statement may bind.
const int kMostRowsPerInsert = 64;

// Gives the largest power of two that exceeds neither left nor the cap. For 100 addresses the
// calls yield 64, then 32 for the 36 left, then 4. The result is at least 1 even for 0, so the
// caller must stop by itself once nothing is left.
int rowsPerInsert(int left)
{
    int rows = 1;
    while (rows * 2 <= qMin(left, kMostRowsPerInsert)) {
        rows *= 2;
    }
    return rows;
}

// The placeholders are positional: two rows give "(?, ?, ?, ?), (?, ?, ?, ?)", and values must be
// bound row by row in the column order named here. At the cap of 64 rows that makes 256 values.
QString insertStatement(int rows)
{
    QStringList values;
    for (int i = 0; i < rows; ++i) {
        values << QStringLiteral("(?, ?, ?, ?)");
    }
    return QStringLiteral("INSERT INTO address(email_id, address, alias, type) VALUES %1")
        .arg(values.join(QStringLiteral(", ")));
}

} // namespace

QList<Address> DbManager::addressesList(int emailId, Address::AddressType type, bool* ok)
{
    // Declared before the query, so it is destroyed after it: the statement is gone by the time
    // the lock is let go.
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Address::m_selectByEmailAndTypeQuery,
            { { QStringLiteral(":email_id"), emailId }, { QStringLiteral(":type"), static_cast<int>(type) } },
            QStringLiteral("QList<Address> DbManager::addressesList(int, Address::AddressType, bool *)")));
    return addressesFromQuery(query, emailId, type);
}

QList<Address> DbManager::addressesList(int emailId, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Address::m_selectByEmailQuery, { { QStringLiteral(":email_id"), emailId } },
            QStringLiteral("QList<Address> DbManager::addressesList(int, bool *)")));
    return addressesFromQuery(query, emailId, -1);
}

QHash<int, QList<Address>> DbManager::addressesOfEmails(const QList<int>& emailIds, bool* ok)
{
    QHash<int, QList<Address>> addresses;
    // Set before the early return, so that an empty request counts as a success and not as an
    // unset result.
    setOk(ok, true);
    if (emailIds.isEmpty()) {
        return addresses;
    }
    ReadLock locker(this);
    QSqlQuery query(m_db);
    // A list of ids cannot be bound to one placeholder, so it is put into the text; the elements
    // are ints, which cannot carry SQL of their own.
    setOk(ok,
        exec(query, Address::m_selectByEmailsQuery.arg(StringTool::join(emailIds)), {},
            QStringLiteral("QHash<int, QList<Address>> DbManager::addressesOfEmails(const QList<int> &, bool *)")));
    while (query.next()) {
        // Columns are read by position: id, message id, address, alias, type. The select must keep
        // this order. A message without addresses gets no key in the hash, so callers should look
        // it up with value() or contains().
        const int emailId = query.value(1).toInt();
        addresses[emailId] << Address(query.value(0).toInt(), emailId, query.value(2).toString(),
            query.value(3).toString(), static_cast<Address::AddressType>(query.value(4).toInt()));
    }
    return addresses;
}

// Reads what is left of an executed query. A type of 0 or more is applied to each row without
// reading the column, while -1 takes the type from the row; emailId is likewise trusted to be the
// one the query selected by.
QList<Address> DbManager::addressesFromQuery(QSqlQuery& query, int emailId, int type)
{
    QList<Address> list;
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int addressIndex = record.indexOf(QStringLiteral("address"));
    const int aliasIndex = record.indexOf(QStringLiteral("alias"));
    const int typeIndex = record.indexOf(QStringLiteral("type"));
    while (query.next()) {
        const QVariant id = query.value(idIndex);
        if (id.isNull()) {
            continue;
        }
        const int rowType = type >= 0 ? type : query.value(typeIndex).toInt();
        list << Address(id.toInt(), emailId, query.value(addressIndex).toString(), query.value(aliasIndex).toString(),
            static_cast<Address::AddressType>(rowType));
    }
    return list;
}

Address DbManager::address(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Address::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
            QStringLiteral("Address DbManager::address(int, bool *)")));
    // first() is false after a failed query as well as for an unknown id, and a row without a
    // message is treated the same way: the caller gets a default Address and learns of a failure
    // only from ok.
    if (!query.first() || query.value(QStringLiteral("email_id")).isNull()) {
        return Address();
    }
    return Address(id, query.value(QStringLiteral("email_id")).toInt(),
        query.value(QStringLiteral("address")).toString(), query.value(QStringLiteral("alias")).toString(),
        static_cast<Address::AddressType>(query.value(QStringLiteral("type")).toInt()));
}

bool DbManager::editAddress(const Address& address)
{
    return editIndexedRow(kTable, address.id(), Address::m_updateQuery,
        { { QStringLiteral(":id"), address.id() }, { QStringLiteral(":email_id"), address.emailId() },
            { QStringLiteral(":address"), address.address() }, { QStringLiteral(":alias"), address.alias() },
            { QStringLiteral(":type"), static_cast<int>(address.type()) } },
        address.address().size(), QStringLiteral("bool DbManager::editAddress(const Address &)"));
}

bool DbManager::removeAddressById(int id)
{
    return deleteIndexedRows(kTable, Address::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeAddressById(int)"));
}

bool DbManager::removeAddressByEmailId(int emailId)
{
    return deleteIndexedRows(kTable, Address::m_deleteByEmailQuery, { { QStringLiteral(":email_id"), emailId } },
        QStringLiteral("bool DbManager::removeAddressByEmailId(int)"));
}

// Adds the list in batches and indexes the new rows once at the end, in the same unit of work.
// With 100 addresses and 501 as the first new id, the statements add 64, 32 and 4 rows and the
// range to index becomes 501 to 600.
bool DbManager::addAddresses(const QList<Address>& addresses)
{
    const QString signature = QStringLiteral("bool DbManager::addAddresses(const QList<Address> &)");
    return writeWhole(signature, [&] {
        QVariantMap added { { QStringLiteral(":first"), 0 }, { QStringLiteral(":last"), 0 } };
        for (int start = 0; start < addresses.size();) {
            const int rows = rowsPerInsert(addresses.size() - start);
            // A fresh query for each batch, since the statement text depends on the number of rows
            // and no earlier bound values may be carried over.
            QSqlQuery query(m_db);
            bool ok = query.prepare(insertStatement(rows));
            for (int i = start; i < start + rows; ++i) {
                const Address& address = addresses.at(i);
                query.addBindValue(address.emailId());
                query.addBindValue(address.address());
                query.addBindValue(address.alias());
                query.addBindValue(static_cast<int>(address.type()));
            }
            // Skipped when prepare() failed, so that checkError() still sees the error of the
            // prepare.
            ok = ok && query.exec();
            checkError(ok, signature, query);
            if (!ok) {
                return false;
            }
            // Each new id is the highest yet: the statement's rows took the ids up to its last, and
            // the new rows are those from the first to the last (one statement text for any number).
            const qlonglong last = query.lastInsertId().toLongLong();
            // Only the first batch sets the lower bound: 64 rows ending at id 564 start at 564 -
            // 64 + 1 = 501. Later batches move just the upper bound.
            if (start == 0) {
                added[QStringLiteral(":first")] = last - rows + 1;
            }
            added[QStringLiteral(":last")] = last;
            start += rows;
        }
        // For an empty list the loop does not run and both bounds are still 0, so the indexing is
        // passed over and the call succeeds.
        return addresses.isEmpty()
            || indexRows(
                kTable, QStringLiteral("SELECT id FROM address WHERE id BETWEEN :first AND :last"), added, signature);
    });
}

bool DbManager::addAddress(Address* address)
{
    // Stays 0 unless addIndexedRow() writes an id, and is copied to the address in either case,
    // replacing whatever id it had.
    int id = 0;
    const bool success = addIndexedRow(kTable, Address::m_insertQuery,
        { { QStringLiteral(":email_id"), address->emailId() }, { QStringLiteral(":address"), address->address() },
            { QStringLiteral(":alias"), address->alias() },
            { QStringLiteral(":type"), static_cast<int>(address->type()) } },
        address->address().size(), QStringLiteral("bool DbManager::addAddress(Address *)"), &id);
    address->setId(id);
    return success;
}
