/*
 * Keeps the SQL for the signatures table and builds the records that go with it. Values are bound
 * by name, so the keys a caller binds must match the placeholders. The insert names no id column,
 * and a record built without an id carries 0.
 */
#include "database/signature.h"

const QString Signature::m_selectAllQuery = QStringLiteral("SELECT id, name, html FROM signatures");
const QString Signature::m_selectByIdQuery = QStringLiteral("SELECT id, name, html FROM signatures WHERE id = :id");
const QString Signature::m_insertQuery = QStringLiteral("INSERT INTO signatures(name, html)VALUES (:name, :html)");
const QString Signature::m_updateQuery
    = QStringLiteral("UPDATE signatures SET name = :name, html = :html WHERE id = :id");
const QString Signature::m_deleteQuery = QStringLiteral("DELETE FROM signatures WHERE id = :id");

Signature::Signature()
    : Record(0)
{ }

Signature::Signature(const QString& name, const QString& html)
    : Record(0)
    , m_name(name)
    , m_html(html)
{ }

Signature::Signature(int id, const QString& name, const QString& html)
    : Record(id)
    , m_name(name)
    , m_html(html)
{ }
