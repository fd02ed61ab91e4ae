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
    binds->insert(QStringLiteral(":offset"), page * kPageSize - kPageSize);
}

QString placeholders(const QString& prefix, const QStringList& values, QVariantMap* binds)
{
    QStringList names;
    names.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const QString name = QStringLiteral(":%1%2").arg(prefix).arg(i);
        names << name;
        binds->insert(name, values.at(i));
    }
    return names.join(QStringLiteral(", "));
}

QString containsPattern(const QString& text)
{
    return QLatin1Char('%') + escape(text) + QLatin1Char('%');
}

int firstInt(QSqlQuery& query, const QString& column)
{
    if (!query.isActive() || !query.first()) {
        return 0;
    }
    const QVariant value = query.value(column);
    return value.isValid() ? value.toInt() : 0;
}

} // namespace QueryHelper
