/*
 * Opens SQLite connections, keyed when a password is given, and hands QtSql results that run
 * statements on them. A statement passes from the idle store here to one result, which returns it
 * when it is done, so repeated texts skip preparation. Failures met by a result are noted in
 * m_commitRefused, which SQLite's commit hook reads: a set flag turns the commit into a rollback.
 * close() has to take back what the results still hold before it lets go of the connection.
 */
#include "database/ciphersqldriver.h"

#include "database/cipherkeycache.h"
#include "database/logwritevfs.h"
#include "database/ciphersqlresult.h"
#include "database/searchterms.h"
#include "share/tools/log/logger.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>

static Log::Logger l("CipherSqlDriver");

const char* const CipherSqlDriver::kDriverName = "QSQLITE_CIPHER";

namespace {

const char kBusyTimeoutOption[] = "QSQLITE_BUSY_TIMEOUT";

// SQLite's message is tied to the connection and later calls replace it, so this has to run right
// after the failure. With no connection the general text for `rc` is all there is.
QSqlError connectionError(const QString& text, sqlite3* db, QSqlError::ErrorType type, int rc)
{
    const QString dbText = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return QSqlError(text, dbText, type, QString::number(rc));
}

} // namespace

void CipherSqlDriver::registerDriver()
{
    // A function-local static is initialized once, even when several threads arrive together, so
    // neither the setting nor the registration runs twice.
    static const bool registered = [] {
        // SQLite counts its memory under one process-wide mutex that every allocation and free
        // of every connection takes: while a long change and the reader run statements, the
        // window's thread waited on it hundreds of times in one folder click. Nothing here reads
        // those counts. It can be set only before SQLite's first connection.
        const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // Once SQLite is initialized the call is refused and changes nothing. That costs only
        // speed, so the driver is registered all the same.
        if (rc != SQLITE_OK) {
            l.warn(nullptr) << "SQLite's memory statistics stay on:" << sqlite3_errstr(rc);
        }
        QSqlDatabase::registerSqlDriver(QLatin1String(kDriverName), new QSqlDriverCreator<CipherSqlDriver>());
        return true;
    }();
    Q_UNUSED(registered)
}

CipherSqlDriver::CipherSqlDriver(QObject* parent)
    : QSqlDriver(parent)
{ }

CipherSqlDriver::~CipherSqlDriver()
{
    close();
}

bool CipherSqlDriver::hasFeature(DriverFeature feature) const
{
    // QtSql acts on these answers. Without Transactions it would never call beginTransaction().
    // Named placeholders are not claimed, so it rewrites ":id" to "?" and CipherSqlResult binds by
    // position. Query size is not claimed either, which matches a size() of -1.
    switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case LastInsertId:
    case PreparedQueries:
    case PositionalPlaceholders:
    case SimpleLocking:
    case FinishQuery:
    case LowPrecisionNumbers:
        return true;
    default:
        return false;
    }
}

bool CipherSqlDriver::open(const QString& db, const QString& user, const QString& password, const QString& host,
    int port, const QString& connOpts)
{
    Q_UNUSED(user)
    Q_UNUSED(host)
    Q_UNUSED(port)
    if (isOpen()) {
        close();
    }

    // Milliseconds. "QSQLITE_BUSY_TIMEOUT = 200" gives 200; a value that is no number leaves what
    // was set before, and the last valid one wins.
    int busyTimeout = 5000;
    const QStringList options = connOpts.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& option : options) {
        const QString trimmed = option.trimmed();
        if (trimmed.startsWith(QLatin1String(kBusyTimeoutOption))) {
            bool ok = false;
            const int value = trimmed.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
            if (ok) {
                busyTimeout = value;
            }
        }
    }

    const QByteArray path = db.toUtf8();
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(
        path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, LogWriteVfs::name());
    if (rc == SQLITE_OK && !password.isEmpty()) {
        QByteArray key = password.toUtf8();
        rc = CipherKeyCache::applyKey(handle, key);
        OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    }
    if (rc == SQLITE_OK && !SearchTerms::registerFunction(handle)) {
        rc = sqlite3_errcode(handle);
    }
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(handle, busyTimeout);
        // The key is only tried on the first read: a file that is no database
        // under it must fail here, not look like an empty database.
        rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    // SQLite can hand out a connection even when opening failed, so it is closed here, after its
    // message has been read. m_db is still null, and a later close() does nothing.
    if (rc != SQLITE_OK) {
        setLastError(connectionError(tr("Error opening database"), handle, QSqlError::ConnectionError, rc));
        if (handle) {
            sqlite3_close_v2(handle);
        }
        setOpenError(true);
        return false;
    }
    // Plain codes are needed by stepFailed(), which compares with SQLITE_BUSY (5): an extended
    // code such as SQLITE_BUSY_SNAPSHOT (517) would pass for a failed write.
    sqlite3_extended_result_codes(handle, 0);
    // The hooks hold a bare pointer to this driver; the destructor closes the connection before
    // the object is gone.
    sqlite3_commit_hook(handle, &CipherSqlDriver::onCommit, this);
    sqlite3_rollback_hook(handle, &CipherSqlDriver::onRollback, this);
    m_commitRefused = false;
    m_db = handle;
    setOpen(true);
    setOpenError(false);
    return true;
}

void CipherSqlDriver::close()
{
    if (!m_db) {
        return;
    }
    // Statements still held by queries would keep the file open.
    const QList<CipherSqlResult*> results = m_results;
    // finalize() may put a result's statement into m_statements instead of freeing it, so
    // finalizeStatements() must follow this loop, not precede it.
    for (CipherSqlResult* result : results) {
        result->finalize();
    }
    finalizeStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    setOpen(false);
    setOpenError(false);
}

CipherSqlDriver::CachedStatement CipherSqlDriver::takeStatement(const QString& query) const
{
    // Taking removes the entry, so two live queries of one text never share a statement. The
    // second finds nothing and prepares its own; when both come back, the later one is finalized
    // by keepStatement().
    return m_statements.take(query);
}

void CipherSqlDriver::keepStatement(const QString& query, const CachedStatement& cached) const
{
    if (!m_db || m_statements.contains(query)) {
        sqlite3_finalize(cached.statement);
        return;
    }
    // Room is made before the insert, so no more than kCachedStatements stay. lastUse is stamped
    // on return: with stamps 7, 3 and 9 the statement stamped 3 goes first.
    if (m_statements.size() >= kCachedStatements) {
        auto oldest = m_statements.begin();
        for (auto it = m_statements.begin(); it != m_statements.end(); ++it) {
            if (it->lastUse < oldest->lastUse) {
                oldest = it;
            }
        }
        sqlite3_finalize(oldest->statement);
        m_statements.erase(oldest);
    }
    CachedStatement kept = cached;
    kept.lastUse = ++m_uses;
    m_statements.insert(query, kept);
}

void CipherSqlDriver::finalizeStatements() const
{
    for (const CachedStatement& cached : qAsConst(m_statements)) {
        sqlite3_finalize(cached.statement);
    }
    m_statements.clear();
}

QSqlResult* CipherSqlDriver::createResult() const
{
    return new CipherSqlResult(this);
}

bool CipherSqlDriver::execSimple(const char* sql, const QString& what, QSqlError::ErrorType type)
{
    if (!m_db) {
        setLastError(QSqlError(what, tr("Driver not open"), type));
        return false;
    }
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    // A COMMIT that failed because the file was busy leaves the transaction open, and the flag
    // then stays for the next attempt.
    forgetEndedTransaction();
    if (rc != SQLITE_OK) {
        setLastError(connectionError(what, m_db, type, rc));
        return false;
    }
    return true;
}

void CipherSqlDriver::stepFailed(sqlite3_stmt* statement, int rc) const
{
    // Autocommit is off only inside an open transaction. If SQLite answered the error by rolling
    // back everything, it is on again and nothing is left to refuse. A constraint failure of an
    // INSERT between BEGIN and COMMIT sets the flag.
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED && m_db && !sqlite3_get_autocommit(m_db)
        && !sqlite3_stmt_readonly(statement)) {
        m_commitRefused = true;
    }
}

void CipherSqlDriver::forgetEndedTransaction() const
{
    if (m_db && sqlite3_get_autocommit(m_db)) {
        m_commitRefused = false;
    }
}

int CipherSqlDriver::onCommit(void* driver)
{
    auto* self = static_cast<CipherSqlDriver*>(driver);
    if (!self->m_commitRefused) {
        return 0;
    }
    self->m_commitRefused = false;
    l.warn(nullptr) << "int CipherSqlDriver::onCommit(void *)"
                    << "a part of the transaction failed: it is rolled back whole";
    // Non-zero makes SQLite roll back instead, and the COMMIT statement reports an error, so
    // commitTransaction() returns false.
    return 1;
}

void CipherSqlDriver::onRollback(void* driver)
{
    static_cast<CipherSqlDriver*>(driver)->m_commitRefused = false;
}

bool CipherSqlDriver::beginTransaction()
{
    // Takes the write lock at once: a deferred transaction that reads first
    // cannot wait for a writer later and fails at once with "database is locked".
    return execSimple("BEGIN IMMEDIATE", tr("Unable to begin transaction"), QSqlError::TransactionError);
}

bool CipherSqlDriver::commitTransaction()
{
    return execSimple("COMMIT", tr("Unable to commit transaction"), QSqlError::TransactionError);
}

bool CipherSqlDriver::rollbackTransaction()
{
    return execSimple("ROLLBACK", tr("Unable to rollback transaction"), QSqlError::TransactionError);
}

QStringList CipherSqlDriver::tables(QSql::TableType type) const
{
    QStringList result;
    if (!isOpen()) {
        return result;
    }
    QStringList kinds;
    if (type & QSql::Tables) {
        // In LIKE a bare "_" matches any character, so it is escaped: "sqlite_sequence" is left
        // out, "sqlitedata" is listed. AND binds tighter than OR, so joining with the views needs
        // no brackets.
        kinds << QStringLiteral("type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    }
    if (type & QSql::Views) {
        kinds << QStringLiteral("type = 'view'");
    }
    if (!kinds.isEmpty()) {
        // The query owns the result and deletes it on leaving the block.
        QSqlQuery query(createResult());
        query.setForwardOnly(true);
        // An unreadable file (wrong key, not a database) lists nothing.
        if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE ") + kinds.join(QLatin1String(" OR ")))) {
            while (query.next()) {
                result << query.value(0).toString();
            }
        }
    }
    if (type & QSql::SystemTables) {
        result << QStringLiteral("sqlite_master");
    }
    return result;
}

QSqlRecord CipherSqlDriver::record(const QString& tableName) const
{
    QSqlRecord result;
    if (!isOpen()) {
        return result;
    }
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(escapeIdentifier(tableName, TableName)))) {
        return result;
    }
    while (query.next()) {
        const QVariant::Type fieldType = CipherSqlResult::fieldType(query.value(QStringLiteral("type")).toString());
        QSqlField field(query.value(QStringLiteral("name")).toString(), fieldType, tableName);
        field.setRequired(query.value(QStringLiteral("notnull")).toBool());
        field.setDefaultValue(query.value(QStringLiteral("dflt_value")));
        result.append(field);
    }
    return result;
}

QString CipherSqlDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const
{
    Q_UNUSED(type)
    QString escaped = identifier;
    // A quoted name passes unchanged, so escaping twice does no harm. The size test keeps a lone
    // quote from counting as both ends. Otherwise a"b becomes "a""b".
    if (escaped.startsWith(QLatin1Char('"')) && escaped.endsWith(QLatin1Char('"')) && escaped.size() > 1) {
        return escaped;
    }
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QVariant CipherSqlDriver::handle() const
{
    // Wrapped as void*, so a caller must read it with value<void*>() and cast it; asking for
    // sqlite3* would not match.
    return QVariant::fromValue(static_cast<void*>(m_db));
}
