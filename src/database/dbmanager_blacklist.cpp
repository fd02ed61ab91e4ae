/*
 * Maintains the list of spam senders and marks messages by sender. Addresses are stored, looked up
 * and deleted in the form emailAddressWithoutDots() gives, so these paths must keep using the same
 * function or entries would no longer be found. Single rows are written under a WriteLock, lists
 * through execBatchInTransaction() with one value list per placeholder. Marking messages works on
 * the addresses as given, without that conversion.
 */
#include "database/dbmanager.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

static Log::Logger l("DbManager");

namespace {

// Keeps order and length, duplicates included, so the result can serve as a batch column with one
// entry per address.
QVariantList normalised(const QStringList& addresses)
{
    QVariantList result;
    result.reserve(addresses.size());
    for (const QString& address : addresses) {
        result << emailAddressWithoutDots(address);
    }
    return result;
}

// "%<address>%" with the LIKE wildcards and the escape character taken literally.
QString senderPattern(const QString& address)
{
    return QStringLiteral("%<") + escape(address) + QStringLiteral(">%");
}

} // namespace

BlackList DbManager::blackList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    query.prepare(SpamAddress::m_selectQuery);
    const bool success = query.exec();
    setOk(ok, success);
    checkError(success, QStringLiteral("BlackList DbManager::blackList(bool *)"), query);
    BlackList list;
    while (query.next()) {
        if (query.value(QStringLiteral("id")).isNull()) {
            continue;
        }
        SpamAddress address(
            query.value(QStringLiteral("email")).toString(), query.value(QStringLiteral("email_original")).toString());
        address.setId(query.value(QStringLiteral("id")).toInt());
        list << address;
    }
    return list;
}

bool DbManager::addSpamAddress(SpamAddress* address)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    query.prepare(SpamAddress::m_insertQuery);
    // Only the lookup key is converted; the original spelling is stored beside it unchanged, and
    // blackList() reads both back.
    query.bindValue(QStringLiteral(":email"), emailAddressWithoutDots(address->email()));
    query.bindValue(QStringLiteral(":email_original"), address->emailOriginal());
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::addSpamAddress(SpamAddress *)"), query);
    address->setId(query.lastInsertId().toInt());
    return lock.done(success);
}

bool DbManager::addSpamAddresses(const QStringList& addresses)
{
    const QString signature = QStringLiteral("bool DbManager::addSpamAddresses(const QStringList &)");
    // An empty list is an error when adding, whereas removeSpamAddresses() takes it as nothing to
    // do and succeeds.
    if (addresses.isEmpty()) {
        l.error(nullptr) << signature << ";"
                         << "no address given";
        return false;
    }
    return execBatchInTransaction(
        SpamAddress::m_insertManyQuery, { { QStringLiteral(":email"), normalised(addresses) } }, signature);
}

bool DbManager::removeSpamAddresses(const QStringList& addresses)
{
    if (addresses.isEmpty()) {
        return true;
    }
    return execBatchInTransaction(SpamAddress::m_deleteQuery, { { QStringLiteral(":email"), normalised(addresses) } },
        QStringLiteral("bool DbManager::removeSpamAddresses(const QStringList &)"));
}

bool DbManager::containsSpamAddress(const QString& address)
{
    // A snapshot, not the process-wide lock: a writer holds that for its whole transaction, and
    // the receiver asks this of every message before its store (it waited for each of the
    // index upkeep's steps, then for its turn behind the next one).
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.prepare(SpamAddress::m_selectCountByEmailQuery);
    query.bindValue(QStringLiteral(":email"), emailAddressWithoutDots(address));
    const bool success = query.exec();
    checkError(success, QStringLiteral("bool DbManager::containsSpamAddress(const QString &)"), query);
    // A failed query is answered like a count of 0: the address is reported as not listed, and the
    // caller cannot tell the difference from the result.
    if (success && query.next() && !query.value(QStringLiteral("email_count")).isNull()) {
        return query.value(QStringLiteral("email_count")).toInt() != 0;
    }
    return false;
}

bool DbManager::updateSpamByFromAddress(const QStringList& addresses, int value)
{
    const QString signature = QStringLiteral("bool DbManager::updateSpamByFromAddress(const QStringList &, int)");
    if (addresses.isEmpty()) {
        l.error(nullptr) << signature << ";"
                         << "no address given";
        return false;
    }
    QVariantList spam;
    QVariantList senders;
    QVariantList patterns;
    // The three lists are filled in step, because the batch takes the same position from each: two
    // addresses with value 1 give {1, 1}, both senders and both patterns. The bare address and the
    // bracketed pattern cover senders written without and with a display name.
    for (const QString& address : addresses) {
        spam << value;
        senders << address;
        patterns << senderPattern(address);
    }
    return execBatchInTransaction(SpamAddress::m_updateSpamByFromAddressQuery,
        { { QStringLiteral(":is_spam"), spam }, { QStringLiteral(":address"), senders },
            { QStringLiteral(":pattern"), patterns } },
        signature);
}
