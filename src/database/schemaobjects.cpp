/*
 * Brings creation statements into the form SQLite stores, so that the objects from created() and
 * those from read() can be compared entry by entry under the same names. Parsing rests on one
 * pattern for the head of a statement, and whatever follows the head starts with the object's
 * name. The two reading methods add to the caller's map and return false after logging when the
 * query fails. dropStatements() only returns text; running it, in the order given, is up to the
 * caller.
 */
#include "database/schemaobjects.h"

#include "share/tools/log/logger.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

static Log::Logger l("SchemaObjects");

namespace {
const QRegularExpression& creation()
{
    // Group 1 is UNIQUE, group 2 the kind and group 3 IF NOT EXISTS. The match takes in the blanks
    // after them, so its end is where the name starts.
    static const QRegularExpression head(
        QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?(VIRTUAL\\s+TABLE|TABLE|VIEW|TRIGGER|INDEX)\\s+(IF\\s+NOT\\s+"
                       "EXISTS\\s+)?"),
        QRegularExpression::CaseInsensitiveOption);
    return head;
}

// Lines of "--" comments before the statement.
QString withoutLeadingComments(const QString& statement)
{
    QString text = statement.trimmed();
    while (text.startsWith(QLatin1String("--"))) {
        const int end = text.indexOf(QLatin1Char('\n'));
        // A comment without a line end is the whole rest of the text, which leaves nothing and
        // ends the loop.
        text = end < 0 ? QString() : text.mid(end + 1).trimmed();
    }
    return text;
}

QString nameOf(const QString& rest)
{
    static const QRegularExpression name(QStringLiteral("^(\\[([^\\]]+)\\]|\"([^\"]+)\"|([A-Za-z0-9_]+))"));
    const QRegularExpressionMatch match = name.match(rest);
    if (!match.hasMatch()) {
        return QString();
    }
    // Group 1 still has the brackets or quotes, so the bare name is in one of groups 2 to 4: "[my
    // table](a)" gives "my table".
    for (int group = 2; group <= 4; ++group) {
        if (!match.captured(group).isEmpty()) {
            return match.captured(group);
        }
    }
    return QString();
}
} // namespace

// "create unique index if not exists i on t(a);" becomes "CREATE UNIQUE INDEX i on t(a)": the head
// is rewritten in upper case, the rest keeps its spelling.
QString SchemaObjects::storedForm(const QString& statement)
{
    const QString text = withoutLeadingComments(statement);
    const QRegularExpressionMatch match = creation().match(text);
    if (!match.hasMatch()) {
        return QString();
    }
    QString kind = match.captured(2).toUpper();
    // The two words of VIRTUAL TABLE may be separated by several blanks or a line break.
    kind.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    QString rest = text.mid(match.capturedEnd());
    while (rest.endsWith(QLatin1Char(';')) || (!rest.isEmpty() && rest.back().isSpace())) {
        rest.chop(1);
    }
    return QStringLiteral("CREATE %1%2 %3")
        .arg(match.captured(1).isEmpty() ? QString() : QStringLiteral("UNIQUE "), kind, rest);
}

SchemaObjects::Objects SchemaObjects::created(const QStringList& statements)
{
    Objects objects;
    for (const QString& statement : statements) {
        const QString stored = storedForm(statement);
        // Statements that create nothing, such as an INSERT, are passed over.
        if (stored.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch match = creation().match(withoutLeadingComments(statement));
        const QString kind = match.captured(2).toLower();
        // sqlite_master lists a virtual table under the type "table"; only its SQL tells it apart.
        const QString type = kind.startsWith(QLatin1String("virtual")) ? QStringLiteral("table") : kind;
        objects.insert(nameOf(withoutLeadingComments(statement).mid(match.capturedEnd())), Object { type, stored });
    }
    return objects;
}

bool SchemaObjects::read(const QSqlDatabase& db, const QString& prefix, Objects* objects)
{
    QString pattern = prefix;
    // The backslash has to be escaped first, or those added for "_" and "%" would be doubled. The
    // prefix "mail_" ends up as "mail\_%".
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name LIKE :prefix ESCAPE '\\'"));
    query.bindValue(QStringLiteral(":prefix"), pattern + QLatin1Char('%'));
    if (!query.exec()) {
        l.error(nullptr) << "static bool SchemaObjects::read(const QSqlDatabase &, const QString &, Objects *)"
                         << query.lastError().text();
        return false;
    }
    while (query.next()) {
        // An entry already in the map under the same name is replaced; the others stay.
        objects->insert(query.value(1).toString(), Object { query.value(0).toString(), query.value(2).toString() });
    }
    return true;
}

bool SchemaObjects::triggersCalling(const QSqlDatabase& db, const QString& function, Objects* objects)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND sql LIKE :call"));
    // "search_terms" gives the pattern "%search_terms(%", a search in the trigger's text.
    query.bindValue(QStringLiteral(":call"), QStringLiteral("%%1(%").arg(function));
    if (!query.exec()) {
        l.error(nullptr) << "static bool SchemaObjects::triggersCalling(const QSqlDatabase &, const QString &, "
                            "Objects *)"
                         << query.lastError().text();
        return false;
    }
    while (query.next()) {
        objects->insert(query.value(0).toString(), Object { QStringLiteral("trigger"), query.value(1).toString() });
    }
    return true;
}

QStringList SchemaObjects::dropStatements(const Objects& objects)
{
    QStringList triggersAndViews;
    QStringList virtualTables;
    QStringList others;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Quoted because a name may hold any character; a quote inside is doubled, so a"b becomes
        // "a""b".
        const QString name = QStringLiteral("\"%1\"").arg(QString(it.key()).replace(QLatin1Char('"'), QLatin1String("\"\"")));
        const QString& type = it.value().type;
        if (type == QLatin1String("trigger") || type == QLatin1String("view")) {
            triggersAndViews << QStringLiteral("DROP %1 IF EXISTS %2").arg(type.toUpper(), name);
        } else if (type == QLatin1String("table")
            && it.value().sql.startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive)) {
            // Dropping a virtual table removes its own tables too, which may also be listed under
            // others. IF EXISTS lets their later DROP pass, as it does for an index that went with
            // its table.
            virtualTables << QStringLiteral("DROP TABLE IF EXISTS %1").arg(name);
        } else if (type == QLatin1String("table") || type == QLatin1String("index")) {
            others << QStringLiteral("DROP %1 IF EXISTS %2").arg(type.toUpper(), name);
        }
    }
    return triggersAndViews + virtualTables + others;
}
