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

// The search pre-filter: email_search holds the terms of each message's sender, subject and
// plain text under the message's id, kept by triggers in the statement that changes the
// message. email_search_fill holds, while messages stored before the index existed are not
// all in it yet, the highest id that may still be missing; the pre-filter serves only once
// it is empty.
const QStringList kSearchIndexNames { QStringLiteral("email_search"), QStringLiteral("email_search_fill"),
    QStringLiteral("email_search_insert"), QStringLiteral("email_search_update"),
    QStringLiteral("email_search_delete") };

const QString kTerms = QStringLiteral("search_terms(%1.from_address, %1.subject, %1.email_text)");

QStringList searchIndexScripts()
{
    return {
        QStringLiteral("DROP TRIGGER IF EXISTS email_search_insert"),
        QStringLiteral("DROP TRIGGER IF EXISTS email_search_update"),
        QStringLiteral("DROP TRIGGER IF EXISTS email_search_delete"),
        QStringLiteral("DROP TABLE IF EXISTS email_search"),
        QStringLiteral("DROP TABLE IF EXISTS email_search_fill"),
        QStringLiteral("CREATE VIRTUAL TABLE email_search USING fts4(terms)"),
        QStringLiteral("CREATE TABLE email_search_fill(upto integer NOT NULL)"),
        QStringLiteral("INSERT INTO email_search_fill(upto) SELECT id FROM email ORDER BY id DESC LIMIT 1"),
        QStringLiteral("CREATE TRIGGER email_search_insert AFTER INSERT ON email BEGIN "
                       "INSERT INTO email_search(docid, terms) VALUES (new.id, %1); END")
            .arg(kTerms.arg(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER email_search_update AFTER UPDATE OF from_address, subject, email_text "
                       "ON email BEGIN DELETE FROM email_search WHERE docid = old.id; "
                       "INSERT INTO email_search(docid, terms) VALUES (new.id, %1); END")
            .arg(kTerms.arg(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER email_search_delete AFTER DELETE ON email BEGIN "
                       "DELETE FROM email_search WHERE docid = old.id; END"),
    };
}

// A store this small is indexed while it is opened.
const int kFillOnOpen = 2000;

} // namespace

bool DbManager::keepSearchIndex(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepSearchIndex(const QSqlDatabase &)");
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) AS emails_count FROM sqlite_master WHERE name IN ('%1')")
                        .arg(kSearchIndexNames.join(QStringLiteral("', '"))))) {
        checkError(false, signature, query);
        return false;
    }
    if (firstInt(query, QStringLiteral("emails_count")) != kSearchIndexNames.size()) {
        // A file from before the index, or whose email table was rebuilt: the index starts
        // empty, and the messages stored so far are added in steps.
        query.finish();
        if (!runScriptsWhole(db, searchIndexScripts(), signature)) {
            return false;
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
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT upto FROM email_search_fill"), {}, signature)) {
        setOk(ok, false);
        return false;
    }
    if (!query.first()) {
        setOk(ok, true);
        return true;
    }
    const qlonglong upto = query.value(0).toLongLong();
    query.finish();
    // The next step: the `rows` highest ids not above upto, those the triggers did not add already.
    if (!exec(query,
            QStringLiteral("SELECT min(id) AS lowest, count(*) AS n FROM (SELECT id FROM email WHERE id <= :upto "
                           "ORDER BY id DESC LIMIT :rows)"),
            { { QStringLiteral(":upto"), upto }, { QStringLiteral(":rows"), rows } }, signature)
        || !query.first()) {
        setOk(ok, false);
        return false;
    }
    const qlonglong lowest = query.value(0).toLongLong();
    const bool last = query.value(1).toInt() < rows;
    query.finish();
    const QVariantMap range { { QStringLiteral(":lowest"), lowest }, { QStringLiteral(":upto"), upto } };
    const bool success = exec(query,
                             QStringLiteral("INSERT INTO email_search(docid, terms) SELECT id, %1 FROM email "
                                            "WHERE id BETWEEN :lowest AND :upto AND NOT EXISTS (SELECT 1 FROM "
                                            "email_search WHERE docid = email.id)")
                                 .arg(kTerms.arg(QStringLiteral("email"))),
                             range, signature)
        && exec(query,
            last ? QStringLiteral("DELETE FROM email_search_fill")
                 : QStringLiteral("UPDATE email_search_fill SET upto = :lowest - 1"),
            last ? QVariantMap() : QVariantMap { { QStringLiteral(":lowest"), lowest } }, signature);
    setOk(ok, success);
    return success && last;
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
    // Until every message is in the index, the search reads them all.
    if (!query.exec(QStringLiteral("SELECT count(*) AS emails_count FROM email_search_fill"))
        || firstInt(query, QStringLiteral("emails_count")) != 0) {
        return QString();
    }
    return match;
}
