#include "database/dbmanager.h"

#include "share/tools/log/logger.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

static Log::Logger l("DbManager");

namespace {

const char updateSqlFolder[] = "sqlupdates";
const char sqlSeparator[] = "/**/";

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
        if (!runUpdateStep(db, step)) {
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

    execSqlScriptFromFile(db, &pre);
    bool ok = db.transaction();
    if (ok) {
        ok = execSqlScriptFromFile(db, &sql);
        if (ok) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("PRAGMA user_version = %1;").arg(step));
        }
        if (ok && !db.commit()) {
            ok = false;
        }
        if (!ok) {
            // Nothing of a failed step stays: a rebuilt table must never lose its rows.
            l.error(nullptr) << "bool DbManager::updateDb(QSqlDatabase &, int)"
                             << "update step failed, rolled back:" << step << db.lastError();
            db.rollback();
        }
    } else {
        l.error(nullptr) << "bool DbManager::updateDb(QSqlDatabase &, int)"
                         << "cannot begin transaction for step" << step << db.lastError();
    }
    // Runs in every case: it switches foreign keys back on.
    const bool postOk = execSqlScriptFromFile(db, &post);
    return ok && postOk;
}

bool DbManager::execSqlScriptFromFile(const QSqlDatabase& db, QFile* file)
{
    if (!file->exists()) {
        l.debug(nullptr) << "script file" << file->fileName() << "does not exists";
        return true;
    }
    QTextStream stream(file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        QString command;
        readCommand(stream, command);
        if (command.isEmpty()) {
            break;
        }
        l.debug(nullptr) << "exec script: " << command;
        QSqlQuery query(db);
        const bool ok = query.exec(command);
        checkError(ok, QStringLiteral("bool DbManager::execSqlScriptFromFile(const QSqlDatabase &, QFile *)"), query);
        if (!ok) {
            return false;
        }
    }
    return true;
}

void DbManager::readCommand(QTextStream& stream, QString& command)
{
    while (true) {
        const QString line = stream.readLine();
        if (line == QLatin1String(sqlSeparator)) {
            return;
        }
        command += line;
        if (stream.atEnd()) {
            return;
        }
    }
}
