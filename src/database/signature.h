/*
 * Pairs the values of one signature with the SQL texts that read and write its row. The setters
 * change only the object in memory; the table changes when a caller binds the values and runs a
 * statement.
 */
#pragma once

#include "database/record.h"

#include <QString>

// A named piece of HTML inserted into messages (signatures), shared by all accounts.
class Signature : public Record
{
public:
    static const QString m_selectAllQuery;
    static const QString m_selectByIdQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_deleteQuery;

    Signature();
    Signature(const QString& name, const QString& html);
    Signature(int id, const QString& name, const QString& html);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString html() const { return m_html; }
    void setHtml(const QString& html) { m_html = html; }

private:
    QString m_name;
    QString m_html;
};
