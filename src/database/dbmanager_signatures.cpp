#include "database/dbmanager.h"

#include "database/tablequery.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

QList<Signature> DbManager::signaturesList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(
        query, Signature::m_selectAllQuery, {}, QStringLiteral("QList<Signature> DbManager::signaturesList(bool *)"));
    setOk(ok, success);
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    const int htmlIndex = record.indexOf(QStringLiteral("html"));
    QList<Signature> list;
    while (query.next()) {
        if (!query.value(idIndex).isNull()) {
            list << Signature(
                query.value(idIndex).toInt(), query.value(nameIndex).toString(), query.value(htmlIndex).toString());
        }
    }
    return list;
}

const Signature DbManager::signature(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Signature::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("const Signature DbManager::signature(int, bool *)"));
    setOk(ok, success);
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        return Signature(query.value(QStringLiteral("id")).toInt(), query.value(QStringLiteral("name")).toString(),
            query.value(QStringLiteral("html")).toString());
    }
    return Signature();
}

bool DbManager::addSignature(Signature* signature)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Signature::m_insertQuery,
        { { QStringLiteral(":name"), signature->name() }, { QStringLiteral(":html"), signature->html() } },
        QStringLiteral("bool DbManager::addSignature(Signature *)"));
    signature->setId(TableQuery::insertedId(query, success));
    return success;
}

bool DbManager::editSignature(const Signature& signature)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    return TableQuery::exec(query, Signature::m_updateQuery,
        { { QStringLiteral(":id"), signature.id() }, { QStringLiteral(":name"), signature.name() },
            { QStringLiteral(":html"), signature.html() } },
        QString());
}

bool DbManager::removeSignature(int id)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    return TableQuery::exec(query, Signature::m_deleteQuery, { { QStringLiteral(":id"), id } }, QString());
}
