#pragma once

#include "dbtestutils.h"
#include "freshdb.h"

#include <QtTest>

namespace DbTest {

// A fresh database with no application password, opened through a test manager.
inline void freshDatabase(QScopedPointer<TestDbManager>& db)
{
    db.reset();
    db.reset(freshDatabase().release());
}

inline int addAccount(DbManager& db, const QString& email, bool brevant = false, bool active = true, int type = 2)
{
    Profile profile(email, QString(), QString(), email, brevant, active, 0, 0, type);
    return db.addProfile(&profile) ? profile.id() : 0;
}

// Inserts a message row by plain SQL; returns its id, 0 on failure.
inline int insertEmail(TestDbManager& db, int profileId, int type, const QVariant& folderId = QVariant(QVariant::Int),
    bool deleted = false, bool locked = false)
{
    QSqlQuery query(db.db());
    query.prepare(QStringLiteral("INSERT INTO email(profile_id, custom_folder_id, type, is_deleted, is_locked) "
                                 "VALUES (:p, :f, :t, :d, :l)"));
    query.bindValue(QStringLiteral(":p"), profileId);
    query.bindValue(QStringLiteral(":f"), folderId);
    query.bindValue(QStringLiteral(":t"), type);
    query.bindValue(QStringLiteral(":d"), deleted);
    query.bindValue(QStringLiteral(":l"), locked);
    return query.exec() ? query.lastInsertId().toInt() : 0;
}

// Runs a statement with positional values; false when it fails.
inline bool execBound(TestDbManager& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db.db());
    query.prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    return query.exec();
}

// NULL columns read as "NULL".
inline QStringList rows(TestDbManager& db, const QString& sql)
{
    return rows(db.db(), sql, QStringLiteral("NULL"));
}

} // namespace DbTest
