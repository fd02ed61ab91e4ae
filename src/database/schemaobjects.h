#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The objects (tables, indexes, views, triggers) a file holds beside those this build creates,
// compared by the text SQLite keeps of each creation statement: another release that opened the
// file may have replaced some under the same names, or added its own.
class SchemaObjects
{
public:
    struct Object
    {
        QString type;
        QString sql;
    };
    using Objects = QMap<QString, Object>;

    // The text sqlite_master keeps of a creation statement: "CREATE", the kind and the statement
    // from the object's name on, without "IF NOT EXISTS" and the closing semicolon; empty for any
    // other statement.
    static QString storedForm(const QString& statement);
    // The objects that `statements` create, by name.
    static Objects created(const QStringList& statements);
    // The file's objects whose names start with `prefix`; false when they cannot be read.
    static bool read(const QSqlDatabase& db, const QString& prefix, Objects* objects);
    // The file's triggers whose statements call `function`.
    static bool triggersCalling(const QSqlDatabase& db, const QString& function, Objects* objects);
    // Statements that remove the objects: triggers and views first, then virtual tables (which
    // take their own tables with them), then the other tables and indexes.
    static QStringList dropStatements(const Objects& objects);
};
