#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/searchterms.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

static Log::Logger l("DbManagerSearchIndex");

namespace {

// The search pre-filter: email_search indexes the terms of each message's sender, subject and
// plain text under the message's id, address_search those of each address under the address's
// id. Neither stores text of its own: its content is a view (<index>_source) that computes the
// terms from the row, so an index costs only its entries. Triggers keep each in the statement
// that changes the row; entries go before the row changes, while the view still gives the terms
// they were made of. <index>_fill holds, while rows stored before the index existed are not all
// in it yet, the highest id that may still be missing; the pre-filter serves only once both are
// empty. A row is in an index when it has a row in <index>_docsize.
struct SearchIndex
{
    QString name;
    QString table;
    QString columns;
};

const QList<SearchIndex> kSearchIndexes {
    { QStringLiteral("email_search"), QStringLiteral("email"), QStringLiteral("from_address, subject, email_text") },
    { QStringLiteral("address_search"), QStringLiteral("address"), QStringLiteral("address") },
};

const QStringList kObjects { QString(), QStringLiteral("_source"), QStringLiteral("_fill"), QStringLiteral("_insert"),
    QStringLiteral("_before_update"), QStringLiteral("_update"), QStringLiteral("_delete") };

QStringList searchIndexNames()
{
    QStringList names;
    for (const SearchIndex& index : kSearchIndexes) {
        for (const QString& object : kObjects) {
            names << index.name + object;
        }
    }
    return names;
}

// search_terms() of the row's columns.
QString terms(const SearchIndex& index, const QString& row)
{
    QStringList columns = index.columns.split(QStringLiteral(", "));
    for (QString& column : columns) {
        column.prepend(row + QLatin1Char('.'));
    }
    return QStringLiteral("search_terms(%1)").arg(columns.join(QStringLiteral(", ")));
}

QString indexed(const SearchIndex& index, const QString& row)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM %1_docsize WHERE docid = %2.id)").arg(index.name, row);
}

QStringList searchIndexScripts(const SearchIndex& index)
{
    const QString& name = index.name;
    const QString& table = index.table;
    return {
        QStringLiteral("DROP TRIGGER IF EXISTS %1_insert").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_before_update").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_update").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_delete").arg(name),
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(name),
        QStringLiteral("DROP VIEW IF EXISTS %1_source").arg(name),
        QStringLiteral("DROP TABLE IF EXISTS %1_fill").arg(name),
        QStringLiteral("CREATE VIEW %1_source AS SELECT id AS rowid, %2 AS terms FROM %3")
            .arg(name, terms(index, table), table),
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts4(content=\"%1_source\", terms)").arg(name),
        QStringLiteral("CREATE TABLE %1_fill(upto integer NOT NULL)").arg(name),
        QStringLiteral("INSERT INTO %1_fill(upto) SELECT id FROM %2 ORDER BY id DESC LIMIT 1").arg(name, table),
        QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON %2 BEGIN "
                       "INSERT INTO %1(docid, terms) VALUES (new.id, %3); END")
            .arg(name, table, terms(index, QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER %1_before_update BEFORE UPDATE OF %2 ON %3 WHEN %4 BEGIN "
                       "DELETE FROM %1 WHERE docid = old.id; END")
            .arg(name, index.columns, table, indexed(index, QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE OF %2 ON %3 BEGIN "
                       "INSERT INTO %1(docid, terms) VALUES (new.id, %4); END")
            .arg(name, index.columns, table, terms(index, QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER %1_delete BEFORE DELETE ON %2 WHEN %3 BEGIN "
                       "DELETE FROM %1 WHERE docid = old.id; END")
            .arg(name, table, indexed(index, QStringLiteral("old"))),
    };
}

// A store this small is indexed while it is opened.
const int kFillOnOpen = 2000;

} // namespace

bool DbManager::keepSearchIndex(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepSearchIndex(const QSqlDatabase &)");
    for (const SearchIndex& index : kSearchIndexes) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) AS emails_count FROM sqlite_master WHERE name IN ('%1')")
                            .arg(searchIndexNames()
                                     .filter(QRegularExpression(QLatin1Char('^') + index.name))
                                     .join(QStringLiteral("', '"))))) {
            checkError(false, signature, query);
            return false;
        }
        // A file from before the index, or whose table was rebuilt: the index starts empty, and
        // the rows stored so far are added in steps.
        if (firstInt(query, QStringLiteral("emails_count")) != kObjects.size()) {
            query.finish();
            if (!runScriptsWhole(db, searchIndexScripts(index), signature)) {
                return false;
            }
        }
    }
    bool ok = false;
    fillSearchIndex(db, kFillOnOpen, &ok);
    return ok;
}

bool DbManager::fillSearchIndex(const QSqlDatabase& db, int rows, bool* ok)
{
    const QString signature
        = QStringLiteral("static bool DbManager::fillSearchIndex(const QSqlDatabase &, int, bool *)");
    for (const SearchIndex& index : kSearchIndexes) {
        QSqlQuery query(db);
        if (!exec(query, QStringLiteral("SELECT upto FROM %1_fill").arg(index.name), {}, signature)) {
            setOk(ok, false);
            return false;
        }
        if (!query.first()) {
            continue;
        }
        const qlonglong upto = query.value(0).toLongLong();
        query.finish();
        // The next step: the `rows` highest ids not above upto, those the triggers did not add already.
        if (!exec(query,
                QStringLiteral("SELECT min(id) AS lowest, count(*) AS n FROM (SELECT id FROM %1 WHERE id <= :upto "
                               "ORDER BY id DESC LIMIT :rows)")
                    .arg(index.table),
                { { QStringLiteral(":upto"), upto }, { QStringLiteral(":rows"), rows } }, signature)
            || !query.first()) {
            setOk(ok, false);
            return false;
        }
        const qlonglong lowest = query.value(0).toLongLong();
        const bool last = query.value(1).toInt() < rows;
        query.finish();
        const QVariantMap range { { QStringLiteral(":lowest"), lowest }, { QStringLiteral(":upto"), upto } };
        const bool success
            = exec(query,
                  QStringLiteral("INSERT INTO %1(docid, terms) SELECT id, %2 FROM %3 "
                                 "WHERE id BETWEEN :lowest AND :upto AND NOT %4")
                      .arg(index.name, terms(index, index.table), index.table, indexed(index, index.table)),
                  range, signature)
            && exec(query,
                last ? QStringLiteral("DELETE FROM %1_fill").arg(index.name)
                     : QStringLiteral("UPDATE %1_fill SET upto = :lowest - 1").arg(index.name),
                last ? QVariantMap() : QVariantMap { { QStringLiteral(":lowest"), lowest } }, signature);
        setOk(ok, success);
        // One step at a time; complete once the last index has none left.
        return success && last && &index == &kSearchIndexes.last();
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

QString DbManager::searchMatch(const QString& searchText)
{
    const QString match = SearchTerms::matchExpression(searchText);
    if (match.isEmpty()) {
        return match;
    }
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // Until every row is in the indexes, the search reads every message.
    if (!query.exec(QStringLiteral("SELECT (SELECT count(*) FROM email_search_fill) + (SELECT count(*) FROM "
                                   "address_search_fill) AS emails_count"))
        || firstInt(query, QStringLiteral("emails_count")) != 0) {
        return QString();
    }
    return match;
}
