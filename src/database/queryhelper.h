#pragma once

#include "database/tablequery.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class QSqlQuery;

// Small pieces shared by the table operations.
namespace QueryHelper {

// Rows on one page of a paged list.
const int kPageSize = 50;
// Bound values per generated IN list; the engine allows 999 per statement.
const int kMaxBoundValues = 500;

// Prepares the statement, binds every value, runs it and logs a failure under the signature.
using TableQuery::exec;

// The statement with its sort column number and key (column 0 ascending for -1) and order filled in.
QString sorted(const QString& statement, int sortColumn, Qt::SortOrder order);

// :limit and :offset of a page counted from 1, added to binds.
void addPage(QVariantMap* binds, int page);

// ":<prefix>0, :<prefix>1, ..." for an IN list, each value bound under its name.
QString placeholders(const QString& prefix, const QStringList& values, QVariantMap* binds);

// A LIKE pattern matching the text anywhere, with its wildcards and the escape character taken literally.
QString containsPattern(const QString& text);

// The integer value of the named column of the first row, 0 without a row.
int firstInt(QSqlQuery& query, const QString& column);

// Each value with "%1" filled in with the row ("new", "old" or a table).
QStringList valuesOf(const QStringList& values, const QString& row);

// Trigger statements that keep a count table: one row per combination of the values its counts
// test, with the number of rows that have it. "values" holds each column's value for a row, "%1"
// standing for the row ("new" or "old").
QString countIn(const QString& table, const QStringList& columns, const QStringList& values, const QString& row);
QString countOut(const QString& table, const QStringList& columns, const QStringList& values, const QString& row);

} // namespace QueryHelper
