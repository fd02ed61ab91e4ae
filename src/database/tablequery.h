#pragma once

#include "database/dbmanager.h"

#include <QSqlQuery>
#include <QVariantMap>

namespace TableQuery {

// Prepares the statement on the query's connection, binds the named values,
// runs it and writes the error line (beginning with `signature`) when it
// failed; an empty signature leaves the failure unlogged. Either way the
// reason is kept for the user (DbManager::takeLastErrorText()).
inline bool exec(QSqlQuery& query, const QString& statement, const QVariantMap& binds, const QString& signature)
{
    query.prepare(statement);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
    const bool success = query.exec();
    if (signature.isEmpty()) {
        DbManager::keepErrorText(success, query);
    } else {
        DbManager::checkError(success, signature, query);
    }
    return success;
}

// The new row's id after an insert, 0 when the insert failed.
inline int insertedId(const QSqlQuery& query, bool success)
{
    return success ? query.lastInsertId().toInt() : 0;
}

} // namespace TableQuery
