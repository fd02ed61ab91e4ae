#include "database/cipherkeycache.h"
#include "database/conversationlists.h"
#include "database/dbmanager.h"
#include "secure/passwordkeeper.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <limits>

static Log::Logger l("DbManager");

namespace {

// Pages by rowid, which every table here has; "+" hands each value over as
// SQLite holds it (no conversion by the column's declared type).
const char kMigrationInsertQueryTemplate[] = "INSERT INTO %1(%2) VALUES(%3)";
const int kMigrationBatchSize = 1000;

} // namespace

DbManager::RekeyState DbManager::rekeyState()
{
    if (!exists()) {
        return RekeyState::NoDatabase;
    }
    const PasswordKeeper* keeper = PasswordKeeper::instance();
    const QByteArray previous = keeper->prevPassword();
    const QByteArray current = keeper->password();
    int version = 0;
    // The current password first: it opens the file at every start but the one after a change
    // (each try derives a key, which takes a while).
    if (opensUnder(current, &version)) {
        // A file of a release before the marks, never re-keyed since, is brought over as one
        // under a previous password.
        if (version < 18 && previous == current) {
            m_dbVersionBeforeHipaa = true;
            return RekeyState::Pending;
        }
        return RekeyState::Done;
    }
    if (previous != current && opensUnder(previous, &version)) {
        if (version < 18) {
            m_dbVersionBeforeHipaa = true;
        }
        return RekeyState::Pending;
    }
    // Also at every start before the password is known: the callers say when it matters.
    l.debug(nullptr) << "static DbManager::RekeyState DbManager::rekeyState()"
                     << "no known password opens the database";
    return RekeyState::Locked;
}

bool DbManager::opensUnder(const QByteArray& password, int* version)
{
    QSqlDatabase db;
    bool readable = false;
    if (registerConnection(db, QLatin1String(kDatabaseFileName), password)) {
        QSqlQuery query(db);
        readable = query.exec(QStringLiteral("PRAGMA user_version;")) && query.first();
        *version = readable ? query.value(0).toInt() : 0;
    }
    dropConnection(db);
    return readable;
}

bool DbManager::isMigrationOccured()
{
    return rekeyState() == RekeyState::Done;
}

void DbManager::clearMigration(QSqlDatabase& newDb, QSqlDatabase& oldDb, const QString& tempPath)
{
    newDb.rollback();
    dropConnection(newDb);
    QFile::remove(tempPath);
    dropConnection(oldDb);
}

bool DbManager::migrate(QString* failure)
{
    const QString signature = QStringLiteral("bool DbManager::migrate()");
    m_conversations.reset();

    const QString tempPath = databaseFilePath(QLatin1String(kTempDatabaseFileName));
    const QString dbPath = databaseFilePath(QLatin1String(kDatabaseFileName));
    // db.dat is there, so any temp.dat is an unfinished copy.
    if (QFile::exists(dbPath) && QFile::exists(tempPath)) {
        QFile::remove(tempPath);
    }
    auto refuse = [&](const QString& cause) {
        l.error(this) << signature << cause << "; the database is re-keyed at the next start";
        if (failure) {
            *failure = cause;
        }
        return false;
    };
    // The copy takes the old file's tables as they are: they must be the current schema, or the
    // copy would carry a stale schema under a new stamp. Whatever the old file needs (updates,
    // its indexes catching up) is written first, through a connection that is closed before the
    // copy begins: the copy's connection writes nothing, so any change it sees was made by another.
    QString cause;
    const bool updated = updatePreviousFile(&cause);
    m_db.close();
    if (!updated) {
        return refuse(cause);
    }

    QSqlDatabase newDb;
    if (!registerConnection(newDb, QLatin1String(kTempDatabaseFileName), PasswordKeeper::instance()->password())
        || !newDb.transaction()) {
        cause = newDb.lastError().text();
        dropConnection(newDb);
        QFile::remove(tempPath);
        return refuse(cause);
    }
    QSqlDatabase oldDb;
    bool ok = openPrevDb(oldDb, QLatin1String(kDatabaseFileName));
    bool read = false;
    const qint64 oldVersion = ok ? dataVersion(oldDb, &read) : 0;
    const int version = ok && read ? schemaVersion(oldDb, &ok) : 0;
    if (!ok || !read || version < kSchemaVersion) {
        cause = oldDb.lastError().text();
        clearMigration(newDb, oldDb, tempPath);
        return refuse(QStringLiteral("the old database cannot be read: %1").arg(cause));
    }
    if (!copyDatabase(oldDb, newDb) || !updatePragmaUserVersion(newDb, version)) {
        cause = takeLastErrorText();
        clearMigration(newDb, oldDb, tempPath);
        return refuse(QStringLiteral("the copy failed: %1").arg(cause));
    }
    {
        QSqlQuery query(newDb);
        const bool marked = query.exec(QStringLiteral("UPDATE app_settings SET files_migrated = 0"));
        keepErrorText(marked, query);
        if (!marked || !newDb.commit()) {
            cause = marked ? newDb.lastError().text() : takeLastErrorText();
            query.finish();
            clearMigration(newDb, oldDb, tempPath);
            return refuse(QStringLiteral("the copy failed: %1").arg(cause));
        }
    }
    // Before db.dat is replaced it must hold everything by itself (a log left beside it would be
    // replayed into the re-keyed file), no other connection may have written since the copy
    // began, and none may write, or go back to the log, until the rename: the read lock held
    // over it stops them.
    bool unchanged = leaveWriteAheadLog(oldDb) && oldDb.transaction();
    if (unchanged) {
        QSqlQuery lock(oldDb);
        unchanged = lock.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && lock.next()
            && dataVersion(oldDb, &read) == oldVersion && read;
    }
    if (!unchanged) {
        clearMigration(newDb, oldDb, tempPath);
        return refuse(QStringLiteral("the database is in use elsewhere"));
    }
    dropConnection(newDb);
    const QByteArray oldSalt = CipherKeyCache::fileSalt(dbPath);
    // rename() replaces db.dat atomically: there is always one complete database.
    const bool renamed
        = std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(dbPath).constData()) == 0;
    oldDb.rollback();
    dropConnection(oldDb);
    if (!renamed) {
        QFile::remove(tempPath);
        return refuse(QStringLiteral("the re-keyed copy cannot replace the database"));
    }
    // The keys of the file that is gone, the previous password's among them.
    CipherKeyCache::forgetSalt(oldSalt);

    dropConnection(m_db);
    openDb(m_db, QLatin1String(kDatabaseFileName));
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    return true;
}

bool DbManager::updatePreviousFile(QString* cause)
{
    // The instance's own connection when it is open (under the previous password, as the
    // migration opens it), else one of its own.
    QSqlDatabase own;
    const bool reused = m_db.isOpen();
    QSqlDatabase& db = reused ? m_db : own;
    bool ok = reused || openPrevDb(db, QLatin1String(kDatabaseFileName));
    if (!ok) {
        *cause = QStringLiteral("the previous password does not open the database: %1").arg(db.lastError().text());
    } else if (!checkDbVersion(db)) {
        *cause = QStringLiteral("the database cannot be brought up to date: %1").arg(takeLastErrorText());
        ok = false;
    }
    dropConnection(own);
    return ok;
}

qint64 DbManager::dataVersion(const QSqlDatabase& db, bool* ok)
{
    QSqlQuery query(db);
    const bool good = query.exec(QStringLiteral("PRAGMA data_version")) && query.next();
    setOk(ok, good);
    return good ? query.value(0).toLongLong() : -1;
}

bool DbManager::copyDatabase(QSqlDatabase& oldDb, QSqlDatabase& newDb)
{
    const QString signature = QStringLiteral("bool DbManager::migrate()");
    // Tables first, then their rows, then indexes, triggers and views: no
    // trigger fires on the copied rows. The internal objects come with the tables.
    QStringList tables;
    QStringList laterStatements;
    {
        QSqlQuery query(oldDb);
        if (!query.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
                                       "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"))) {
            l.error(this) << signature << query.lastError().text();
            return false;
        }
        while (query.next()) {
            const QString sql = query.value(QStringLiteral("sql")).toString();
            if (query.value(QStringLiteral("type")).toString() != QLatin1String("table")) {
                laterStatements << sql;
                continue;
            }
            const QString name = query.value(QStringLiteral("name")).toString();
            // A virtual table creates its own tables, which hold its rows: those are copied,
            // not the rows it shows.
            QSqlQuery create(newDb);
            if (!create.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'").arg(name))) {
                l.error(this) << signature << create.lastError().text();
                return false;
            }
            if (create.first()) {
                tables << name;
                continue;
            }
            if (!sql.startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive)) {
                tables << name;
            }
            create.finish();
            if (!create.exec(sql)) {
                l.error(this) << signature << create.lastError().text();
                return false;
            }
        }
    }
    for (const QString& table : qAsConst(tables)) {
        if (!copyTableRows(oldDb, newDb, table)) {
            return false;
        }
    }
    for (const QString& statement : qAsConst(laterStatements)) {
        QSqlQuery create(newDb);
        if (!create.exec(statement)) {
            l.error(this) << signature << create.lastError().text();
            return false;
        }
    }

    // Keep the AUTOINCREMENT counters, so that ids of deleted rows are never handed out again.
    QSqlQuery sequence(oldDb);
    if (!sequence.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence"))) {
        l.error(this) << signature << sequence.lastError().text();
        return false;
    }
    QVariantList names;
    QVariantList values;
    while (sequence.next()) {
        names << sequence.value(0);
        values << sequence.value(1);
    }
    QSqlQuery copy(newDb);
    if (!copy.exec(QStringLiteral("DELETE FROM sqlite_sequence"))) {
        l.error(this) << signature << copy.lastError().text();
        return false;
    }
    if (!names.isEmpty()) {
        copy.prepare(QStringLiteral("INSERT INTO sqlite_sequence(name, seq) VALUES (?, ?)"));
        copy.bindValue(0, names);
        copy.bindValue(1, values);
        if (!copy.execBatch()) {
            l.error(this) << signature << copy.lastError().text();
            return false;
        }
    }
    return true;
}

bool DbManager::copyTableRows(QSqlDatabase& oldDb, QSqlDatabase& newDb, const QString& table)
{
    const QString signature = QStringLiteral("bool DbManager::migrate()");
    l.trace(this) << signature << "re-keying the rows of" << table;
    QSqlDriver* driver = oldDb.driver();
    const QString tableName = driver->escapeIdentifier(table, QSqlDriver::TableName);
    QStringList columns;
    QStringList values;
    QStringList placeholders;
    // The rows are read in parts in the order of their rowid; a table without one (WITHOUT
    // ROWID) in the order of its primary key.
    QMap<int, QString> keyColumns;
    {
        QSqlQuery info(oldDb);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(tableName))) {
            l.error(this) << signature << info.lastError().text();
            return false;
        }
        while (info.next()) {
            const QString column
                = driver->escapeIdentifier(info.value(QStringLiteral("name")).toString(), QSqlDriver::FieldName);
            columns << column;
            values << QLatin1Char('+') + column;
            placeholders << QStringLiteral("?");
            if (info.value(QStringLiteral("pk")).toInt() > 0) {
                keyColumns.insert(info.value(QStringLiteral("pk")).toInt(), column);
            }
        }
    }
    const bool hasRowid = QSqlQuery(oldDb).exec(QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(tableName));
    QStringList key { QStringLiteral("rowid") };
    if (!hasRowid) {
        key = keyColumns.values();
    }
    const QString keyList = key.join(QLatin1Char(','));
    QStringList keyPlaceholders;
    for (int i = 0; i < key.size(); ++i) {
        keyPlaceholders << QStringLiteral("?");
    }
    auto selectText = [&](bool after) {
        return QStringLiteral("SELECT %1, %2 FROM %3 %4 ORDER BY %1 LIMIT %5")
            .arg(keyList, values.join(QLatin1Char(',')), tableName,
                after ? QStringLiteral("WHERE (%1) > (%2)").arg(keyList, keyPlaceholders.join(QLatin1Char(',')))
                      : QString())
            .arg(kMigrationBatchSize);
    };
    QSqlQuery first(oldDb);
    first.setForwardOnly(true);
    first.prepare(selectText(false));
    QSqlQuery next(oldDb);
    next.setForwardOnly(true);
    next.prepare(selectText(true));
    QSqlQuery insert(newDb);
    insert.prepare(QLatin1String(kMigrationInsertQueryTemplate)
                       .arg(tableName, columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))));
    QVariantList last;
    while (true) {
        QSqlQuery& select = last.isEmpty() ? first : next;
        for (int i = 0; i < last.size(); ++i) {
            select.bindValue(i, last.at(i));
        }
        if (!select.exec()) {
            l.error(this) << signature << select.lastError().text();
            return false;
        }
        QVector<QVariantList> batch(columns.size());
        int count = 0;
        while (select.next()) {
            ++count;
            last.clear();
            for (int i = 0; i < key.size(); ++i) {
                last << select.value(i);
            }
            for (int i = 0; i < columns.size(); ++i) {
                batch[i] << select.value(key.size() + i);
            }
        }
        if (count == 0) {
            return true;
        }
        for (int i = 0; i < columns.size(); ++i) {
            insert.bindValue(i, batch.at(i));
        }
        if (!insert.execBatch()) {
            l.error(this) << signature << insert.lastError().text();
            return false;
        }
        if (count < kMigrationBatchSize) {
            return true;
        }
    }
}

bool DbManager::isFilesMigrated() const
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version;")) || !query.first()
        || query.value(QStringLiteral("user_version")).toInt() < 18) {
        return false;
    }
    if (!query.exec(QStringLiteral("SELECT files_migrated FROM app_settings")) || !query.first()) {
        return false;
    }
    return query.value(QStringLiteral("files_migrated")).toInt() == 1;
}

// Writes one re-key mark of the app_settings row.
static bool setMigrationMark(
    const QSqlDatabase& db, const char* column, int value, const void* owner, const char* signature)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE app_settings SET %1 = :%1").arg(QLatin1String(column)));
    query.bindValue(QLatin1Char(':') + QLatin1String(column), value);
    const bool ok = query.exec();
    if (!ok) {
        l.error(owner) << signature << "Cannot exec query: " << query.lastError().text();
    }
    return ok;
}

bool DbManager::setFilesMigrated(int value)
{
    return setMigrationMark(m_db, "files_migrated", value, this, "bool DbManager::setFilesMigrated(int)");
}

bool DbManager::setDbMigrated(int value)
{
    return setMigrationMark(m_db, "db_migrated", value, this, "bool DbManager::setDbMigrated(int)");
}

QStringList DbManager::filesForMigration(int limit, int offset) const
{
    QStringList result;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT relative_file_path FROM attachment UNION SELECT relative_file_path FROM "
                                 "signature_images LIMIT :limit OFFSET :offset"));
    query.bindValue(QStringLiteral(":limit"), limit);
    query.bindValue(QStringLiteral(":offset"), offset);
    if (!query.exec()) {
        l.error(this) << "Cannot select files for migration: " << query.lastError().text();
        return result;
    }
    while (query.next()) {
        result << query.value(QStringLiteral("relative_file_path")).toString();
    }
    return result;
}
