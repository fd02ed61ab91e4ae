/*
 * Builds pieces of SQL text with the values bound to them, and reads single integers back. Text
 * and binds belong together: placeholders() and addPage() put into the caller's map the names its
 * statement has to use. The count functions produce trigger statements instead, with the row's
 * values written in as expressions through valuesOf(), and countOut() takes back what countIn()
 * added for the same values.
 */
#include "database/queryhelper.h"

#include "database/dbmanager.h"
#include "database/email.h"
#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

namespace QueryHelper {

QString sorted(const QString& statement, int sortColumn, Qt::SortOrder order)
{
    if (sortColumn == -1) {
        sortColumn = 0;
        order = Qt::AscendingOrder;
    }
    // Columns count from 0 here and from 1 in the statement, so sortColumn 2 fills in 3. The
    // second sort by date is left out when the date is the key already.
    const QString key = Email::pageSortKey(sortColumn + 1);
    return QString(statement)
        .replace(QStringLiteral("%1"), QString::number(sortColumn + 1))
        .replace(QStringLiteral("%2"), convertToString(order))
        .replace(QStringLiteral("%4"), key)
        .replace(QStringLiteral("%5"),
            key == QLatin1String("sending_date") ? QString() : QStringLiteral(", sending_date DESC"));
}

void addPage(QVariantMap* binds, int page)
{
    binds->insert(QStringLiteral(":limit"), kPageSize);
    // Page 1 starts at offset 0, page 3 at 3 * 50 - 50 = 100.
    binds->insert(QStringLiteral(":offset"), page * kPageSize - kPageSize);
}

QString placeholders(const QString& prefix, const QStringList& values, QVariantMap* binds)
{
    QStringList names;
    names.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        // Lists in one statement need different prefixes, since a name used twice would overwrite
        // the value bound first.
        const QString name = QStringLiteral(":%1%2").arg(prefix).arg(i);
        names << name;
        binds->insert(name, values.at(i));
    }
    return names.join(QStringLiteral(", "));
}

QString containsPattern(const QString& text)
{
    // The text is escaped before the outer percent signs are added, so that only those two act as
    // wildcards.
    return QLatin1Char('%') + escape(text) + QLatin1Char('%');
}

int firstInt(QSqlQuery& query, const QString& column)
{
    if (!query.isActive() || !query.first()) {
        return 0;
    }
    // An unknown column gives an invalid value; a NULL one converts to 0.
    const QVariant value = query.value(column);
    return value.isValid() ? value.toInt() : 0;
}

QStringList valuesOf(const QStringList& values, const QString& row)
{
    QStringList filled;
    for (const QString& value : values) {
        // "%1.folder" with the row "new" becomes "new.folder".
        filled << QString(value).arg(row);
    }
    return filled;
}

namespace {

// IS compares NULL (no custom folder, no importance) like any value.
QString countRowOf(const QStringList& columns, const QStringList& values, const QString& row)
{
    QStringList terms;
    // Columns and values pair up by index, so there must be at least as many values as columns.
    const QStringList filled = valuesOf(values, row);
    for (int i = 0; i < columns.size(); ++i) {
        terms << QStringLiteral("%1 IS (%2)").arg(columns.at(i), filled.at(i));
    }
    return terms.join(QStringLiteral(" AND "));
}

} // namespace

QString countIn(const QString& table, const QStringList& columns, const QStringList& values, const QString& row)
{
    const QString match = countRowOf(columns, values, row);
    // The insert comes first so that the update finds a row: a new combination goes from 0 to 1, a
    // known one from, say, 4 to 5.
    return QStringLiteral("INSERT INTO %1(%2, n) SELECT %3, 0 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %4); "
                          "UPDATE %1 SET n = n + 1 WHERE %4; ")
        .arg(table, columns.join(QStringLiteral(", ")), valuesOf(values, row).join(QStringLiteral(", ")), match);
}

QString countOut(const QString& table, const QStringList& columns, const QStringList& values, const QString& row)
{
    // The row stays when its count reaches 0, and a combination without a row changes nothing.
    return QStringLiteral("UPDATE %1 SET n = n - 1 WHERE %2; ").arg(table, countRowOf(columns, values, row));
}

} // namespace QueryHelper
