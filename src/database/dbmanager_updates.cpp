#include "database/dbmanager.h"
#include "database/conversationlists.h"
#include "database/schemaobjects.h"
#include "database/stopcheck.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

static Log::Logger l("DbManager");

namespace {

const char updateSqlFolder[] = "sqlupdates";
const char sqlSeparator[] = "/**/";
// The step that creates the conversation lists' objects.
const int kConversationListsStep = 27;
const char kConversationListsPrefix[] = "conversation_";

} // namespace

QString DbManager::updateSqlFilePath(int version)
{
    return QStringLiteral(":/db/%1/%2.sql").arg(QLatin1String(updateSqlFolder)).arg(version);
}

QString DbManager::updatePreFilePath(int version)
{
    return QStringLiteral(":/db/%1/%2.pre").arg(QLatin1String(updateSqlFolder)).arg(version);
}

QString DbManager::updatePostFilePath(int version)
{
    return QStringLiteral(":/db/%1/%2.post").arg(QLatin1String(updateSqlFolder)).arg(version);
}

bool DbManager::updateDb(QSqlDatabase& db, int version)
{
    // A step that fails stops the chain: the later steps were written for the
    // schema that step leaves, and the next start tries again from there.
    for (int step = version + 1; step <= kSchemaVersion; ++step) {
        // Each step is whole or not at all: a stop between them leaves the file at its last step.
        if (StopCheck::requested() || !runUpdateStep(db, step)) {
            return false;
        }
    }
    return true;
}

DbManager::UpdateWork DbManager::updateWork()
{
    UpdateWork work;
    bool read = false;
    const int version = schemaVersion(m_db, &read);
    bool listed = false;
    // A new file is made whole by its creation.
    if (!read || userTableCount(m_db, &listed) == 0 || !listed) {
        return work;
    }
    bool ok = false;
    // Objects another release changed are made anew, the conversation lists built again.
    const bool lists = conversationListsRepair(m_db, &ok) == Repair::Rebuild;
    work.schema = version < kSchemaVersion || searchIndexRepair(m_db, &ok) == Repair::Rebuild || lists;
    QSqlQuery query(m_db);
    work.conversations = work.schema
        || (query.exec(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM conversation_pending LIMIT %1)")
                           .arg(ConversationLists::kRebuildAt + 1))
            && query.next() && query.value(0).toLongLong() > ConversationLists::kRebuildAt);
    return work;
}

bool DbManager::runStepsAfterCreation(const QSqlDatabase& db)
{
    // The creation list is one version's schema; the steps after it run as they run on an older
    // file, inside the caller's transaction (none of them rebuilds a table).
    for (int step = kCreatedVersion + 1; step <= kSchemaVersion; ++step) {
        QFile sql(updateSqlFilePath(step));
        if (!sql.open(QIODevice::ReadOnly | QIODevice::Text) || !execSqlScriptFromFile(db, &sql)) {
            l.error(nullptr) << "static bool DbManager::runStepsAfterCreation(const QSqlDatabase &)"
                             << "step failed:" << step;
            return false;
        }
    }
    return true;
}

bool DbManager::runUpdateStep(QSqlDatabase& db, int step)
{
    QFile pre(updatePreFilePath(step));
    QFile sql(updateSqlFilePath(step));
    QFile post(updatePostFilePath(step));
    if (pre.exists() && !pre.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    if (!sql.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    if (post.exists() && !post.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    return runUpdateScripts(db, step, &pre, &sql, &post);
}

int DbManager::foreignKeyViolations(const QSqlDatabase& db, bool* ok)
{
    QSqlQuery query(db);
    bool good = query.exec(QStringLiteral("PRAGMA foreign_key_check"));
    int count = 0;
    while (good && query.next()) {
        ++count;
    }
    setOk(ok, good);
    return count;
}

bool DbManager::runUpdateScripts(QSqlDatabase& db, int step, QFile* pre, QFile* sql, QFile* post)
{
    const char signature[] = "static bool DbManager::runUpdateScripts(QSqlDatabase &, int, QFile *, QFile *, QFile *)";
    // A pre-script switches off what a table rebuild must not trigger
    // (foreign key actions, renamed references); the rebuild is not run
    // without it.
    bool ok = execSqlScriptFromFile(db, pre);
    if (!ok) {
        l.error(nullptr) << signature << "pre-script failed, step not run:" << step;
    }
    const bool rebuilds = pre->exists();
    int violationsBefore = 0;
    if (ok && rebuilds) {
        violationsBefore = foreignKeyViolations(db, &ok);
    }
    if (ok && !db.transaction()) {
        l.error(nullptr) << signature << "cannot begin transaction for step" << step << db.lastError();
        ok = false;
    } else if (ok) {
        ok = execSqlScriptFromFile(db, sql);
        // A rebuild that left references dangling (a table renamed under its
        // children) would lose the children's links: the step is refused.
        if (ok && rebuilds) {
            bool checked = false;
            const int violationsAfter = foreignKeyViolations(db, &checked);
            ok = checked && violationsAfter <= violationsBefore;
            if (!ok) {
                l.error(nullptr) << signature << "step" << step << "breaks references:" << violationsAfter;
            }
        }
        ok = ok && updatePragmaUserVersion(db, step);
        if (ok && !db.commit()) {
            ok = false;
        }
        if (!ok) {
            // Nothing of a failed step stays: a rebuilt table must never lose its rows.
            l.error(nullptr) << signature << "update step failed, rolled back:" << step << db.lastError();
            db.rollback();
        }
    }
    // Runs in every case: it switches foreign keys back on.
    const bool postOk = execSqlScriptFromFile(db, post);
    return ok && postOk;
}

bool DbManager::forEachStatement(QFile* file, const std::function<bool(const QString&)>& run)
{
    QTextStream stream(file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        QString command;
        readCommand(stream, command);
        if (command.trimmed().isEmpty()) {
            if (stream.atEnd()) {
                break;
            }
            // A stray separator must not silently drop the rest of the script.
            l.error(nullptr) << "static bool DbManager::forEachStatement(QFile *, const std::function<bool (const "
                                "QString &)> &)"
                             << "empty statement in" << file->fileName();
            return false;
        }
        if (!run(command)) {
            return false;
        }
    }
    return true;
}

bool DbManager::readScript(QFile* file, QStringList* statements)
{
    return forEachStatement(file, [statements](const QString& command) {
        *statements << command;
        return true;
    });
}

bool DbManager::execSqlScriptFromFile(const QSqlDatabase& db, QFile* file)
{
    const QString signature = QStringLiteral("bool DbManager::execSqlScriptFromFile(const QSqlDatabase &, QFile *)");
    if (!file->exists()) {
        l.debug(nullptr) << "script file" << file->fileName() << "does not exists";
        return true;
    }
    return forEachStatement(file, [&](const QString& command) {
        l.debug(nullptr) << "exec script: " << command;
        QSqlQuery query(db);
        const bool ok = query.exec(command);
        checkError(ok, signature, query);
        return ok;
    });
}

bool DbManager::conversationListsScript(QStringList* statements)
{
    QFile sql(updateSqlFilePath(kConversationListsStep));
    return sql.open(QIODevice::ReadOnly | QIODevice::Text) && readScript(&sql, statements);
}

DbManager::Repair DbManager::conversationListsRepair(const QSqlDatabase& db, bool* ok)
{
    // Before their step the file has none, and the step makes them.
    if (schemaVersion(db, ok) < kConversationListsStep) {
        return Repair::None;
    }
    QStringList script;
    SchemaObjects::Objects objects;
    if (!conversationListsScript(&script)
        || !SchemaObjects::read(db, QLatin1String(kConversationListsPrefix), &objects)) {
        setOk(ok, false);
        return Repair::None;
    }
    setOk(ok, true);
    const SchemaObjects::Objects built = SchemaObjects::created(script);
    if (objects.keys() != built.keys()) {
        return Repair::Rebuild;
    }
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it->sql != built.value(it.key()).sql) {
            return Repair::Rebuild;
        }
    }
    return Repair::None;
}

bool DbManager::keepConversationLists(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepConversationLists(const QSqlDatabase &)");
    bool ok = false;
    if (conversationListsRepair(db, &ok) != Repair::Rebuild) {
        return ok;
    }
    // The lists hold nothing that their messages do not tell: made anew, they are built again
    // from every message at the next follow.
    l.warn(nullptr) << signature << "the conversation lists are not this version's; they are built anew";
    QStringList script;
    SchemaObjects::Objects objects;
    return conversationListsScript(&script)
        && SchemaObjects::read(db, QLatin1String(kConversationListsPrefix), &objects)
        && runScriptsWhole(db, SchemaObjects::dropStatements(objects) + script, signature);
}

void DbManager::readCommand(QTextStream& stream, QString& command)
{
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line == QLatin1String(sqlSeparator)) {
            return;
        }
        // Line breaks stay: a "--" comment ends with its line.
        command += line;
        command += QLatin1Char('\n');
    }
}
