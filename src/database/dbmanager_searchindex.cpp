#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/searchterms.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

static Log::Logger l("DbManagerSearchIndex");

namespace {

// The search pre-filter: email_search indexes the terms of each message's sender, subject and
// plain text under the message's id, address_search those of each address under the address's
// id. Neither stores text of its own: its content is a view (<index>_source) that computes the
// terms of the rows it holds, so an index costs only its entries.
//
// The code that stores keeps the index, in the same transaction: entries leave before a row
// changes or goes, and join after it is stored. The file must stay writable by other tools (the
// sqlcipher shell), which do not have search_terms(): the triggers left in the file use plain
// SQL and only note what the index misses. <index>_scan lists the rows that searches read
// themselves: those stored but not indexed yet, and those too large to index (too_large).
// <index>_old keeps the indexed texts of rows that changed or went while still indexed, until
// their entries are taken out; only then can the view give the terms they were made of. A row
// is in an index when it has a row in <index>_docsize.
struct SearchIndex
{
    QString name;
    QString table;
    QStringList columns;
};

const SearchIndex kEmailIndex { QStringLiteral("email_search"), QStringLiteral("email"),
    { QStringLiteral("from_address"), QStringLiteral("subject"), QStringLiteral("email_text") } };
const SearchIndex kAddressIndex { QStringLiteral("address_search"), QStringLiteral("address"),
    { QStringLiteral("address") } };
const QList<SearchIndex> kSearchIndexes { kEmailIndex, kAddressIndex };

const QStringList kObjects { QString(), QStringLiteral("_source"), QStringLiteral("_scan"), QStringLiteral("_old"),
    QStringLiteral("_on_insert"), QStringLiteral("_on_update"), QStringLiteral("_on_delete") };

// A store this small is indexed while it is opened.
const int kFillOnOpen = 2000;

// FTS4 keeps its automatic merge setting in row 2 of <index>_stat; merges start at this many
// segments of one level (it merges 16 at once otherwise).
const int kAutoMergeStatId = 2;
const int kAutoMergeSegments = 8;

const SearchIndex& searchIndex(const QString& table)
{
    return table == kAddressIndex.table ? kAddressIndex : kEmailIndex;
}

// The columns as values of a row ("new", "old", or none for the table's own).
QString columnsOf(const SearchIndex& index, const QString& row = QString())
{
    QStringList values;
    for (const QString& column : index.columns) {
        values << (row.isEmpty() ? column : row + QLatin1Char('.') + column);
    }
    return values.join(QStringLiteral(", "));
}

QString terms(const SearchIndex& index)
{
    return QStringLiteral("search_terms(%1)").arg(columnsOf(index));
}

// Keeps the indexed texts of the old row while its entries are in the index.
QString keepOld(const SearchIndex& index)
{
    return QStringLiteral("INSERT OR IGNORE INTO %1_old(id, %2) SELECT old.id, %3 WHERE EXISTS (SELECT 1 FROM "
                          "%1_docsize WHERE docid = old.id);")
        .arg(index.name, columnsOf(index), columnsOf(index, QStringLiteral("old")));
}

QString toScan(const SearchIndex& index)
{
    return QStringLiteral("INSERT OR REPLACE INTO %1_scan(id) VALUES (new.id);").arg(index.name);
}

// The index's objects, created where missing; what the index does not hold is listed to be read
// by searches and added in steps. Nothing that another tool runs when it changes a row of the
// table calls search_terms().
QStringList searchIndexScripts(const SearchIndex& index)
{
    const QString& name = index.name;
    const QString& table = index.table;
    const QString scanned = QStringLiteral("DELETE FROM %1_scan WHERE id = old.id;").arg(name);
    return {
        QStringLiteral("DROP VIEW IF EXISTS %1_source").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_insert").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_update").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_delete").arg(name),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1_scan(id INTEGER PRIMARY KEY, too_large BOOLEAN NOT NULL "
                       "DEFAULT 0)")
            .arg(name),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1_old(id INTEGER PRIMARY KEY, %2)").arg(name, columnsOf(index)),
        QStringLiteral("CREATE VIEW %1_source AS SELECT id AS rowid, %2 AS terms FROM %3 WHERE id NOT IN (SELECT id "
                       "FROM %1_scan) AND id NOT IN (SELECT id FROM %1_old) UNION ALL SELECT id, %2 FROM %1_old")
            .arg(name, terms(index), table),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts4(content=\"%1_source\", terms)").arg(name),
        QStringLiteral("INSERT OR IGNORE INTO %1_scan(id) SELECT id FROM %2 WHERE id NOT IN (SELECT docid FROM "
                       "%1_docsize)")
            .arg(name, table),
        QStringLiteral("CREATE TRIGGER %1_on_insert AFTER INSERT ON %2 BEGIN %3 END").arg(name, table, toScan(index)),
        QStringLiteral("CREATE TRIGGER %1_on_update AFTER UPDATE OF id, %2 ON %3 BEGIN %4 %5 %6 END")
            .arg(name, columnsOf(index), table, keepOld(index), scanned, toScan(index)),
        QStringLiteral("CREATE TRIGGER %1_on_delete AFTER DELETE ON %2 BEGIN %3 %4 END")
            .arg(name, table, keepOld(index), scanned),
    };
}

QString idList(const QList<qlonglong>& ids)
{
    QStringList texts;
    for (qlonglong id : ids) {
        texts << QString::number(id);
    }
    return texts.join(QLatin1Char(','));
}

QList<qlonglong> readIds(QSqlQuery& query)
{
    QList<qlonglong> ids;
    while (query.next()) {
        ids << query.value(0).toLongLong();
    }
    return ids;
}

// Takes the entries of the rows that `rows` selects out of the index, while the view still gives
// the texts they were made of.
bool unindex(const QSqlDatabase& db, const SearchIndex& index, const QString& rows, const QVariantMap& binds,
    const QString& signature)
{
    QSqlQuery query(db);
    return exec(query,
               QStringLiteral("DELETE FROM %1 WHERE docid IN (SELECT docid FROM %1_docsize WHERE docid IN (%2))")
                   .arg(index.name, rows),
               binds, signature)
        && exec(query, QStringLiteral("DELETE FROM %1_old WHERE id IN (%2)").arg(index.name, rows), binds, signature);
}

using RowTerms = QList<QPair<qlonglong, QVariant>>;

// The terms of the rows that `rows` selects, NULL for a row too large to index.
bool readTerms(const QSqlDatabase& db, const SearchIndex& index, const QString& rows, const QVariantMap& binds,
    RowTerms* found, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT id, %1 FROM %2 WHERE id IN (%3)").arg(terms(index), index.table, rows),
            binds, signature)) {
        return false;
    }
    while (query.next()) {
        found->append(qMakePair(query.value(0).toLongLong(), query.value(1)));
    }
    return true;
}

// Adds the rows' entries, or marks them too large to index; the rows of `listed` that are indexed
// now, or no longer exist, are read by searches no more.
bool writeTerms(const QSqlDatabase& db, const SearchIndex& index, const RowTerms& found, const QString& listed,
    const QVariantMap& binds, const QString& signature)
{
    QSqlQuery query(db);
    const QString add = QStringLiteral("INSERT INTO %1(docid, terms) VALUES (:id, :terms)").arg(index.name);
    const QString tooLarge = QStringLiteral("UPDATE %1_scan SET too_large = 1 WHERE id = :id").arg(index.name);
    for (const auto& row : found) {
        const bool large = row.second.isNull();
        QVariantMap values { { QStringLiteral(":id"), row.first } };
        if (!large) {
            values.insert(QStringLiteral(":terms"), row.second);
        }
        if (!exec(query, large ? tooLarge : add, values, signature)) {
            return false;
        }
    }
    return exec(query, QStringLiteral("DELETE FROM %1_scan WHERE too_large = 0 AND id IN (%2)").arg(index.name, listed),
        binds, signature);
}

// Indexes up to `limit` of the listed rows, the highest ids first; the number of rows looked at,
// -1 on failure.
int indexListed(const QSqlDatabase& db, const SearchIndex& index, int limit, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT id FROM %1_scan WHERE too_large = 0 ORDER BY id DESC LIMIT :limit").arg(index.name),
            { { QStringLiteral(":limit"), limit } }, signature)) {
        return -1;
    }
    const QList<qlonglong> ids = readIds(query);
    if (ids.isEmpty()) {
        return 0;
    }
    const QString list = idList(ids);
    RowTerms found;
    // A row changed elsewhere may still have the entries of its old texts.
    return unindex(db, index, list, {}, signature) && readTerms(db, index, list, {}, &found, signature)
            && writeTerms(db, index, found, list, {}, signature)
        ? ids.size()
        : -1;
}

// The index's segments merged a few pages at a time after each write (the file keeps the setting).
// Without it the write that fills a level merges that whole level at once, inside the store of
// one message: at 100k messages such a store held the file for 13-26 s.
bool mergeInSteps(const QSqlDatabase& db, const SearchIndex& index, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT count(*) AS setting_rows FROM %1_stat WHERE id = %2")
                .arg(index.name)
                .arg(kAutoMergeStatId),
            {}, signature)) {
        return false;
    }
    if (firstInt(query, QStringLiteral("setting_rows")) > 0) {
        return true;
    }
    query.finish();
    return exec(query,
        QStringLiteral("INSERT INTO %1(%1) VALUES ('automerge=%2')").arg(index.name).arg(kAutoMergeSegments), {},
        signature);
}

} // namespace

bool DbManager::keepSearchIndex(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepSearchIndex(const QSqlDatabase &)");
    for (const SearchIndex& index : kSearchIndexes) {
        QStringList names;
        for (const QString& object : kObjects) {
            names << index.name + object;
        }
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) AS emails_count FROM sqlite_master WHERE name IN ('%1')")
                            .arg(names.join(QStringLiteral("', '"))))) {
            checkError(false, signature, query);
            return false;
        }
        // A new file, or one whose table was rebuilt: what is missing is made, and the rows that
        // are not in the index yet are added in steps.
        if (firstInt(query, QStringLiteral("emails_count")) != kObjects.size()) {
            query.finish();
            if (!runScriptsWhole(db, searchIndexScripts(index), signature)) {
                return false;
            }
        }
        if (!mergeInSteps(db, index, signature)) {
            return false;
        }
    }
    bool ok = false;
    wholeOrNothing(db, signature, [&] {
        fillSearchIndex(db, kFillOnOpen, &ok);
        return ok;
    });
    return ok;
}

bool DbManager::fillSearchIndex(const QSqlDatabase& db, int rows, bool* ok)
{
    const QString signature
        = QStringLiteral("static bool DbManager::fillSearchIndex(const QSqlDatabase &, int, bool *)");
    for (const SearchIndex& index : kSearchIndexes) {
        // Entries of rows that changed or went elsewhere, then the rows not indexed yet.
        QSqlQuery query(db);
        if (!exec(query, QStringLiteral("SELECT id FROM %1_old LIMIT :limit").arg(index.name),
                { { QStringLiteral(":limit"), rows } }, signature)) {
            setOk(ok, false);
            return false;
        }
        const QList<qlonglong> old = readIds(query);
        query.finish();
        if (!old.isEmpty()) {
            const bool success = unindex(db, index, idList(old), {}, signature);
            setOk(ok, success);
            return false;
        }
        const int indexed = indexListed(db, index, rows, signature);
        if (indexed != 0) {
            setOk(ok, indexed > 0);
            return false;
        }
    }
    setOk(ok, true);
    return true;
}

bool DbManager::fillSearchIndex(int rows, bool* ok)
{
    if (!beginTransaction()) {
        setOk(ok, false);
        return false;
    }
    bool success = false;
    const bool complete = fillSearchIndex(m_db, rows, &success);
    if (!success) {
        rollbackTransaction();
        setOk(ok, false);
        return false;
    }
    success = commitTransaction();
    setOk(ok, success);
    return success && complete;
}

bool DbManager::unindexRows(
    const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature)
{
    WriteLock lock(this);
    return lock && lock.done(unindex(m_db, searchIndex(table), rows, binds, signature));
}

bool DbManager::unindexMessages(const QString& rows, const QVariantMap& binds, const QString& signature)
{
    return unindexRows(kEmailIndex.table, rows, binds, signature)
        && unindexRows(kAddressIndex.table, QStringLiteral("SELECT id FROM address WHERE email_id IN (%1)").arg(rows),
            binds, signature);
}

bool DbManager::indexRow(const QString& table, int id, qsizetype units, const QString& signature)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    const SearchIndex& index = searchIndex(table);
    const QVariantMap binds { { QStringLiteral(":id"), id } };
    // Texts this long are not read back to find out.
    if (SearchTerms::tooLargeToIndex(units)) {
        QSqlQuery query(m_db);
        return lock.done(exec(query, QStringLiteral("UPDATE %1_scan SET too_large = 1 WHERE id = :id").arg(index.name),
            binds, signature));
    }
    return lock.done(indexRows(table, QStringLiteral(":id"), binds, signature));
}

bool DbManager::indexRows(const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature)
{
    WriteLock lock(this);
    const SearchIndex& index = searchIndex(table);
    RowTerms found;
    return lock
        && lock.done(readTerms(m_db, index, rows, binds, &found, signature)
            && writeTerms(m_db, index, found, rows, binds, signature));
}

// The conversation lists follow a change of messages in its transaction; should they fail to, the
// change stands and its messages wait for the next reader (in an Inline transaction the change
// fails instead).
bool DbManager::followMessages(const QString& table)
{
    if (table == kEmailIndex.table) {
        followConversations();
    }
    return !(m_inTransaction && m_followFailed);
}

bool DbManager::addIndexedRow(const QString& table, const QString& statement, const QVariantMap& binds, qsizetype units,
    const QString& signature, int* id)
{
    WriteLock lock(this);
    if (!lock) {
        *id = 0;
        return false;
    }
    int added = 0;
    const bool success = lock.done(wholeOrNothing(signature, [&] {
        QSqlQuery query(m_db);
        if (!exec(query, statement, binds, signature)) {
            return false;
        }
        added = query.lastInsertId().toInt();
        if (!indexRow(table, added, units, signature)) {
            return false;
        }
        return followMessages(table);
    }));
    *id = success ? added : 0;
    return success;
}

bool DbManager::editIndexedRow(const QString& table, int id, const QString& statement, const QVariantMap& binds,
    qsizetype units, const QString& signature)
{
    WriteLock lock(this);
    return lock && lock.done(wholeOrNothing(signature, [&] {
        if (!unindexRows(table, QStringLiteral(":id"), { { QStringLiteral(":id"), id } }, signature)
            || !runStatement(statement, binds, signature) || !indexRow(table, id, units, signature)) {
            return false;
        }
        return followMessages(table);
    }));
}

bool DbManager::deleteIndexedRows(
    const QString& table, const QString& statement, const QVariantMap& binds, const QString& signature)
{
    WriteLock lock(this);
    // The rows that the statement deletes.
    const QString rows
        = QStringLiteral("SELECT id FROM %1 WHERE %2").arg(table, statement.section(QStringLiteral(" WHERE "), 1));
    return lock && lock.done(wholeOrNothing(signature, [&] {
        if (!(table == kEmailIndex.table ? unindexMessages(rows, binds, signature)
                                         : unindexRows(table, rows, binds, signature))
            || !runStatement(statement, binds, signature)) {
            return false;
        }
        return followMessages(table);
    }));
}

QString DbManager::searchMatch(const QString& searchText)
{
    const QString match = SearchTerms::matchExpression(searchText);
    if (match.isEmpty()) {
        return match;
    }
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // With many rows left to read, as while an older store is added, the search reads every message.
    if (!query.exec(QStringLiteral("SELECT (SELECT count(*) FROM (SELECT 1 FROM email_search_scan LIMIT %1)) + "
                                   "(SELECT count(*) FROM (SELECT 1 FROM address_search_scan LIMIT %1)) AS "
                                   "emails_count")
                        .arg(SearchTerms::kMaxScannedRows))
        || firstInt(query, QStringLiteral("emails_count")) >= SearchTerms::kMaxScannedRows) {
        return QString();
    }
    return match;
}
