/*
 * Runs one prepared SQLite statement directly on the handle that the Qt driver has open, and turns
 * columns into Qt values. The constructor borrows the connection and prepares the text. Callers
 * then bind values, step with next() and read the columns of the current row before stepping
 * again. Results of the library's calls pass through check(), which keeps the error text that
 * failed() and errorText() report.
 */
#include "database/nativestatement.h"

#include "database/ciphersqldriver.h"

#include <sqlcipher/sqlite3.h>

NativeStatement::NativeStatement(const QSqlDatabase& db, const QString& statement)
{
    m_driver = qobject_cast<const CipherSqlDriver*>(db.driver());
    m_db = m_driver ? m_driver->connection() : nullptr;
    // With no handle m_stmt stays null, so bind(), next() and exec() return false without calling
    // the library.
    if (!m_db) {
        m_error = QStringLiteral("no open connection of the cipher driver");
        return;
    }
    const QByteArray text = statement.toUtf8();
    // The tail argument is nullptr, so only the first statement in the text is prepared. A text
    // holding just blanks or a comment gives SQLITE_OK and no statement: isValid() is then false
    // though errorText() is empty.
    if (!check(sqlite3_prepare_v2(m_db, text.constData(), text.size(), &m_stmt, nullptr)) && m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

NativeStatement::~NativeStatement()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
    }
}

// Row and done count as success because sqlite3_step() reports them in place of SQLITE_OK.
bool NativeStatement::check(int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        return true;
    }
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool NativeStatement::bind(int index, qint64 value)
{
    // The library numbers parameters from 1, so index 0 here binds its parameter 1.
    return m_stmt && check(sqlite3_bind_int64(m_stmt, index + 1, value));
}

bool NativeStatement::bind(int index, const QVariant& value)
{
    if (!m_stmt) {
        return false;
    }
    if (value.isNull()) {
        return check(sqlite3_bind_null(m_stmt, index + 1));
    }
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::LongLong:
        // Going through 64 bits keeps a large unsigned value positive: 4294967295 is bound as
        // itself, not as -1. A bool becomes 0 or 1.
        return bind(index, value.toLongLong());
    case QMetaType::Double:
        return check(sqlite3_bind_double(m_stmt, index + 1, value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes the library take its own copy, needed because the local byte
        // array is gone when this call returns.
        return check(sqlite3_bind_blob(m_stmt, index + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT));
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return check(sqlite3_bind_text(m_stmt, index + 1, text.constData(), text.size(), SQLITE_TRANSIENT));
    }
    }
}

bool NativeStatement::next()
{
    if (!m_stmt) {
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // The message is read before the reset below, while the connection still describes this step.
    // Since the statement is reset on both outcomes, calling next() again after false would run it
    // from the start.
    if (!check(rc)) {
        m_driver->stepFailed(m_stmt, rc);
    }
    // Resetting releases the read lock the statement holds on the file.
    sqlite3_reset(m_stmt);
    return false;
}

bool NativeStatement::exec()
{
    while (next()) { }
    return m_stmt && !failed();
}

void NativeStatement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
    }
}

qint64 NativeStatement::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

NativeStatement::Kind NativeStatement::kind(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return Null;
    case SQLITE_INTEGER:
        return Integer;
    case SQLITE_FLOAT:
        return Real;
    case SQLITE_BLOB:
        return Blob;
    default:
        return Text;
    }
}

bool NativeStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool NativeStatement::isInteger(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

qint64 NativeStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString NativeStatement::text(int column) const
{
    int size = 0;
    const char* text = utf8(column, &size);
    return QString::fromUtf8(text, size);
}

const char* NativeStatement::utf8(int column, int* size) const
{
    // The text is fetched before its size, as fetching may convert the value to UTF-8, and the
    // size must count the converted bytes: "é" gives 2.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    *size = text ? sqlite3_column_bytes(m_stmt, column) : 0;
    return text;
}

QVariant NativeStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<qlonglong>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_BLOB: {
        const char* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        // The library returns a null pointer for a blob of zero length, so an empty but non-null
        // array is built to keep it apart from NULL.
        return blob ? QByteArray(blob, bytes) : QByteArray("", 0);
    }
    case SQLITE_NULL:
        return QVariant();
    default:
        return text(column);
    }
}
