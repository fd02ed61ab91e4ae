#pragma once

#include "database/ciphersqldriver.h"
#include "database/dbmanager.h"
#include "database/schemaobjects.h"
#include "secure/passwordkeeper.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace DbTest {

inline QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantMap& binds = {}, bool* ok = nullptr)
{
    QSqlQuery query(db);
    bool good = query.prepare(sql);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
    good = good && query.exec() && query.next();
    if (ok) {
        *ok = good;
    }
    return good ? query.value(0) : QVariant();
}

// Every row of a statement, its columns joined by "|"; a NULL column reads as
// `nullText` when one is given, else as the driver's value.
inline QStringList rows(const QSqlDatabase& db, const QString& sql, const QString& nullText = QString())
{
    QStringList result;
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        return { QStringLiteral("error: ") + query.lastError().text() };
    }
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            columns << (value.isNull() && !nullText.isNull() ? nullText : value.toString());
        }
        result << columns.join(QLatin1Char('|'));
    }
    return result;
}

// One registered QSQLITE_CIPHER connection, removed when the holder dies.
class Connection
{
public:
    Connection(const QString& path, const QString& password, const QString& options = QString())
        : m_name(QUuid::createUuid().toString())
    {
        CipherSqlDriver::registerDriver();
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CipherSqlDriver::kDriverName), m_name);
        db.setDatabaseName(path);
        db.setPassword(password);
        db.setConnectOptions(options.isEmpty() ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000") : options);
        m_opened = db.open();
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool opened() const { return m_opened; }

    // Runs statements one by one; returns the first error text, empty on success.
    QString exec(const QStringList& statements) const
    {
        for (const QString& statement : statements) {
            QSqlQuery query(db());
            if (!query.exec(statement)) {
                return statement + QStringLiteral(": ") + query.lastError().text();
            }
        }
        return QString();
    }

    QVariant scalar(const QString& sql, const QVariantMap& binds = {}, bool* ok = nullptr) const
    {
        return DbTest::scalar(db(), sql, binds, ok);
    }

    QStringList rows(const QString& sql) const { return DbTest::rows(db(), sql); }

private:
    QString m_name;
    bool m_opened = false;
};

// What the shell reads: the key, when given, first, then the script.
inline QByteArray cliInput(const QString& key, const QString& script)
{
    QString input;
    if (!key.isNull()) {
        QString quoted = key;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        input = QStringLiteral("PRAGMA key = '%1';\n").arg(quoted);
    }
    return (input + script + QLatin1Char('\n')).toUtf8();
}

// Runs the stock sqlcipher shell on a file; the key, when given, is set first.
inline QStringList runCli(
    const QString& path, const QString& key, const QString& script, int* exitCode = nullptr, int timeoutMs = 60000)
{
    QProcess process;
    process.start(QStringLiteral("sqlcipher"), { QStringLiteral("-batch"), path });
    process.waitForStarted();
    process.write(cliInput(key, script));
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    if (exitCode) {
        *exitCode = process.exitCode();
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QString databasePath(const QString& fileName = QStringLiteral("db.dat"))
{
    return DbManager::databaseFilePath(fileName);
}

// Sets the application password, and the previous one that re-keying reads with, as a start
// finds them: the data is taken to be under the current one.
inline void setPasswords(const QByteArray& previous, const QByteArray& current)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    keeper->setPrevPassword(previous);
    keeper->setUserPassword(current);
    keeper->usePreviousKey(false);
}

// A fresh start: no database folder.
inline void removeDatabase()
{
    QDir(brevantDataDirPath() + QStringLiteral("db")).removeRecursively();
}

// A fresh start for a plain database: no database folder, no application password.
inline void resetPlainDatabase()
{
    removeDatabase();
    setPasswords(QByteArray(), QByteArray());
}

inline QByteArray fileHead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The seventeen creation statements of the current schema, one per line.
inline QStringList schemaStatements()
{
    QFile file(QStringLiteral(BREVANT_TEST_DATA_DIR "/schema25.sql"));
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The creation statement without one of its column definitions.
inline QString withoutColumn(const QString& statement, const QString& column)
{
    QString result = statement;
    result.remove(QRegularExpression(
        QStringLiteral(",\\s*\\[?%1\\]?\\s[^,]*?(?=\\s*,|\\);?$)").arg(QRegularExpression::escape(column))));
    return result;
}

// Creates, in an empty file, the schema of an older version (18 to 25) with
// its app_settings row; returns the first error, empty on success.
inline QString createSchema(const Connection& connection, int version)
{
    enum { kEmail = 2, kUuid = 8, kAppSettings = 12, kSpamAddress = 13, kOther = 14, kImport = 15, kGroups = 16 };
    QStringList statements = schemaStatements();
    auto drop = [&statements](
                    int index, const QString& column) { statements[index] = withoutColumn(statements[index], column); };
    if (version < 25) {
        drop(kEmail, QStringLiteral("hdr_message_id"));
        drop(kEmail, QStringLiteral("hdr_in_reply_to"));
        drop(kEmail, QStringLiteral("hdr_references"));
    }
    if (version < 24) {
        statements[kGroups].clear();
    }
    if (version < 23) {
        drop(kEmail, QStringLiteral("is_remote_content_blocked"));
        drop(kAppSettings, QStringLiteral("is_remote_content_allowed"));
    }
    if (version < 22) {
        drop(kEmail, QStringLiteral("importance"));
    }
    if (version < 21) {
        statements[kImport].clear();
    }
    if (version < 20) {
        drop(kSpamAddress, QStringLiteral("email_original"));
    }
    if (version < 19) {
        drop(kUuid, QStringLiteral("download_date"));
        drop(kUuid, QStringLiteral("deleted_from_server"));
        statements[kOther].clear();
    }
    statements.removeAll(QString());
    statements << QStringLiteral("INSERT INTO app_settings(check_inbox_time, check_outbox_time) VALUES (300, 300)")
               << QStringLiteral("PRAGMA user_version = %1").arg(version);
    return connection.exec(statements);
}

// The search index as the previous release kept it: triggers that call search_terms(), which only
// this client has, and a fill mark for the rows stored before it.
inline QStringList previousSearchIndex(const QString& name, const QString& table, const QStringList& columns)
{
    QStringList newColumns;
    for (const QString& column : columns) {
        newColumns << QStringLiteral("new.") + column;
    }
    const QString joined = columns.join(QStringLiteral(", "));
    const QString indexed = QStringLiteral("EXISTS (SELECT 1 FROM %1_docsize WHERE docid = old.id)").arg(name);
    const QString insert = QStringLiteral("INSERT INTO %1(docid, terms) VALUES (new.id, search_terms(%2));")
                               .arg(name, newColumns.join(QStringLiteral(", ")));
    return {
        QStringLiteral("CREATE VIEW %1_source AS SELECT id AS rowid, search_terms(%2) AS terms FROM %3")
            .arg(name, joined, table),
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts4(content=\"%1_source\", terms)").arg(name),
        QStringLiteral("CREATE TABLE %1_fill(upto integer NOT NULL)").arg(name),
        QStringLiteral("INSERT INTO %1_fill(upto) SELECT id FROM %2 ORDER BY id DESC LIMIT 1").arg(name, table),
        QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON %2 BEGIN %3 END").arg(name, table, insert),
        QStringLiteral("CREATE TRIGGER %1_before_update BEFORE UPDATE OF %2 ON %3 WHEN %4 BEGIN DELETE FROM %1 "
                       "WHERE docid = old.id; END")
            .arg(name, joined, table, indexed),
        QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE OF %2 ON %3 BEGIN %4 END")
            .arg(name, joined, table, insert),
        QStringLiteral("CREATE TRIGGER %1_delete BEFORE DELETE ON %2 WHEN %3 BEGIN DELETE FROM %1 WHERE docid = "
                       "old.id; END")
            .arg(name, table, indexed),
    };
}

// Both of the previous release's indexes.
inline QStringList previousSearchIndexes()
{
    return previousSearchIndex(QStringLiteral("email_search"), QStringLiteral("email"),
               { QStringLiteral("from_address"), QStringLiteral("subject"), QStringLiteral("email_text") })
        + previousSearchIndex(QStringLiteral("address_search"), QStringLiteral("address"), { QStringLiteral("address") });
}

// Turns a file of this build into one the previous release wrote: schema 25, its own search
// index, no conversation lists, none of the later steps' tables. Returns the first error, empty
// on success.
inline QString makePreviousRelease(const Connection& connection)
{
    SchemaObjects::Objects objects;
    for (const char* prefix : { "email_search", "address_search", "conversation_" }) {
        if (!SchemaObjects::read(connection.db(), QLatin1String(prefix), &objects)) {
            return QStringLiteral("cannot list the objects");
        }
    }
    return connection.exec(SchemaObjects::dropStatements(objects) + previousSearchIndexes()
        + QStringList { QStringLiteral("DROP TABLE server_deletion_pending"),
            QStringLiteral("DROP TABLE search_removal"), QStringLiteral("DROP TABLE search_listing"),
            QStringLiteral("DROP TABLE profile_removal"), QStringLiteral("DROP INDEX uuid_server_id_idx"),
            QStringLiteral("DROP INDEX email_removed_idx"), QStringLiteral("PRAGMA user_version = 25") });
}

// Statements for the stock shell that give every table of the file a new row, update it and
// remove it, but the search indexes' own tables (which only the client writes).
inline QStringList shellWritesEveryTable(const QSqlDatabase& db)
{
    QStringList script;
    const QStringList own
        = rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL TABLE%'"));
    const QStringList tables = rows(db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
                       "'\\' ORDER BY name"));
    const QStringList withoutRowid
        = rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%WITHOUT ROWID'"));
    for (const QString& table : tables) {
        if (std::any_of(own.cbegin(), own.cend(), [&table](const QString& index) {
                return table == index || table.startsWith(index + QLatin1Char('_'));
            })) {
            continue;
        }
        // A table without rowid is keyed by its primary key's columns, which take values too.
        const bool keyed = withoutRowid.contains(table);
        QStringList columns;
        QStringList required;
        QStringList values;
        QStringList key;
        for (const QString& row : rows(db, QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            const QStringList info = row.split(QLatin1Char('|')); // cid, name, type, notnull, default, pk
            columns << info.at(1);
            if (info.at(3) == QLatin1String("1") && info.at(4).isEmpty() && (keyed || info.at(5) == QLatin1String("0"))) {
                required << info.at(1);
                values << (info.at(2).contains(
                               QRegularExpression(QStringLiteral("INT|BOOL"), QRegularExpression::CaseInsensitiveOption))
                        ? QStringLiteral("1")
                        : QStringLiteral("'shell %1'").arg(table));
                if (info.at(5) != QLatin1String("0")) {
                    key << QStringLiteral("%1 = %2").arg(info.at(1), values.last());
                }
            }
        }
        QStringList assignments;
        for (const QString& column : columns) {
            assignments << QStringLiteral("%1 = %1").arg(column);
        }
        const QString last = keyed ? key.join(QStringLiteral(" AND "))
                                   : QStringLiteral("rowid = (SELECT max(rowid) FROM %1)").arg(table);
        script << (required.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES;").arg(table)
                                      : QStringLiteral("INSERT INTO %1(%2) VALUES (%3);")
                                            .arg(table, required.join(QLatin1Char(',')), values.join(QLatin1Char(','))))
               << QStringLiteral("UPDATE %1 SET %2 WHERE %3;").arg(table, assignments.join(QLatin1Char(',')), last)
               << QStringLiteral("DELETE FROM %1 WHERE %2;").arg(table, last);
    }
    return script;
}

// Collects the error lines written through the platform message handler.
class ErrorLog
{
public:
    ErrorLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&ErrorLog::handler);
    }
    ~ErrorLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtCriticalMsg && s_current) {
            QMutexLocker locker(&s_current->m_mutex);
            s_current->m_lines << message;
        }
    }
    static inline ErrorLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Opens the instance's own connection for statements the tests need.
class TestDbManager : public DbManager
{
public:
    using DbManager::m_db;
    QSqlDatabase& db() { return m_db; }
    bool exec(const QString& sql)
    {
        QSqlQuery query(m_db);
        return query.exec(sql);
    }
};

// The store refuses what `when` names (e.g. "BEFORE DELETE ON contact") with the reason
// "refused" while the holder lives; the trigger goes with it. `how` as SQLite's RAISE() takes it:
// ABORT takes back what the statement changed, FAIL keeps it.
class Refusal
{
public:
    explicit Refusal(const QString& when, const QString& how = QStringLiteral("ABORT"))
        : m_armed(m_db.exec(
            QStringLiteral("CREATE TRIGGER refusal %1 BEGIN SELECT RAISE(%2, 'refused'); END").arg(when, how)))
    { }
    ~Refusal() { m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS refusal")); }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;

    bool armed() const { return m_armed; }
    QStringList rows(const QString& sql) { return DbTest::rows(m_db.db(), sql); }

private:
    TestDbManager m_db;
    bool m_armed;
};

} // namespace DbTest
