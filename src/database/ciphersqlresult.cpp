/*
 * Runs one statement for a QSqlQuery and serves its rows. prepare() takes an idle statement from
 * the driver or compiles a new one, exec() binds the values and makes the first step, and the
 * fetch methods step further only when a row not yet read is asked for. Rows read are kept in
 * m_rows for moving back, or just the latest one when the query is forward-only. The driver is
 * told of failures and partial rollbacks, and finalize() gives it the statement back.
 */
#include "database/ciphersqlresult.h"

#include "database/ciphersqldriver.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>

#include <sqlcipher/sqlite3.h>

#include <limits>

CipherSqlResult::CipherSqlResult(const CipherSqlDriver* driver)
    : QSqlResult(driver)
{
    // The driver's close() walks this list to release statements; the destructor takes the entry
    // out again so that no dangling pointer is left there.
    driver->m_results.append(this);
}

CipherSqlResult::~CipherSqlResult()
{
    if (const CipherSqlDriver* driver = cipherDriver()) {
        driver->m_results.removeAll(this);
    }
    finalize();
}

QVariant::Type CipherSqlResult::fieldType(const QString& declaredType)
{
    // Matched by substring, first hit wins: TIMESTAMP gives DateTime, BIGINT gives LongLong,
    // VARCHAR(20) falls through to String. stepRow() uses the type to parse text as a date and to
    // type a NULL; stored numbers keep their own type.
    const QString declared = declaredType.toUpper();
    if (declared.contains(QLatin1String("DATE")) || declared.contains(QLatin1String("TIME"))) {
        return QVariant::DateTime;
    }
    if (declared.contains(QLatin1String("INT"))) {
        return QVariant::LongLong;
    }
    if (declared.contains(QLatin1String("BOOL"))) {
        return QVariant::Bool;
    }
    if (declared.contains(QLatin1String("BLOB"))) {
        return QVariant::ByteArray;
    }
    if (declared.contains(QLatin1String("REAL")) || declared.contains(QLatin1String("FLOA"))
        || declared.contains(QLatin1String("DOUB"))) {
        return QVariant::Double;
    }
    return QVariant::String;
}

QString CipherSqlResult::dateTimeToText(const QDateTime& value)
{
    // Converted to UTC first: 14:30 in a zone two hours ahead is stored as 12:30:00.000Z. With the
    // fixed width, comparing the text of four-digit years also compares the times.
    return value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime CipherSqlResult::dateTimeFromText(const QString& text)
{
    QString normalized = text.trimmed();
    // The date fills positions 0 to 9, so position 10 is the separator. SQLite's own
    // CURRENT_TIMESTAMP writes a space there.
    if (normalized.size() > 10 && normalized.at(10) == QLatin1Char(' ')) {
        normalized[10] = QLatin1Char('T');
    }
    QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        // When the text as a whole does not parse but a date can be read from it, the value is
        // midnight UTC.
        const QDate date = QDate::fromString(normalized, Qt::ISODate);
        if (!date.isValid()) {
            return QDateTime();
        }
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    // Text without a zone parses as local time. Rebuilding it from date and time keeps the digits
    // and labels them UTC; converting with toUTC() would shift them.
    return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

CipherSqlResult::StatementKind CipherSqlResult::statementKind(const QString& query)
{
    // The first word after blanks and comments.
    static const QRegularExpression firstWord(
        QStringLiteral("^(?:\\s+|--[^\\n]*(?:\\n|$)|/\\*.*?\\*/)*([A-Za-z]+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch first = firstWord.match(query);
    const QString word = first.captured(1).toUpper();
    if (word == QLatin1String("INSERT") || word == QLatin1String("REPLACE")) {
        return StatementKind::Insert;
    }
    if (word == QLatin1String("UPDATE") || word == QLatin1String("DELETE")) {
        return StatementKind::Change;
    }
    if (word == QLatin1String("CREATE")) {
        return StatementKind::Create;
    }
    if (word == QLatin1String("DROP") || word == QLatin1String("ALTER")) {
        return StatementKind::DropOrAlter;
    }
    // Back to a savepoint, not the whole transaction.
    static const QRegularExpression toSavepoint(
        QStringLiteral("\\s+(?:TRANSACTION\\s+)?TO\\b"), QRegularExpression::CaseInsensitiveOption);
    // The match is anchored where the first word ends: "ROLLBACK TO a" and "rollback transaction
    // to a" fit, a plain "ROLLBACK" does not.
    if (word == QLatin1String("ROLLBACK")
        && toSavepoint
               .match(query, first.capturedEnd(1), QRegularExpression::NormalMatch,
                   QRegularExpression::AnchoredMatchOption)
               .hasMatch()) {
        return StatementKind::TakeBack;
    }
    return StatementKind::Other;
}

const CipherSqlDriver* CipherSqlResult::cipherDriver() const
{
    // The constructor accepts no other driver class, so the cast holds.
    return static_cast<const CipherSqlDriver*>(driver());
}

QVariant CipherSqlResult::handle() const
{
    return QVariant::fromValue(static_cast<void*>(m_stmt));
}

void CipherSqlResult::finalize()
{
    if (m_stmt) {
        const CipherSqlDriver* driver = cipherDriver();
        // Statements that change the schema are not kept. The others are reset first, which ends
        // their hold on the file, and lose their bindings, so the next query starts with none of
        // the old values.
        if (driver && m_kind != StatementKind::Create && m_kind != StatementKind::DropOrAlter) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            // Text, record and kind must still describe this statement, which is why prepare()
            // calls finalize() before it touches them.
            driver->keepStatement(m_text, { m_stmt, m_record, static_cast<int>(m_kind) });
        } else {
            sqlite3_finalize(m_stmt);
        }
        m_stmt = nullptr;
    }
    m_rows.clear();
    m_done = true;
}

void CipherSqlResult::setStatementError(const QString& text, int rc)
{
    const CipherSqlDriver* driver = cipherDriver();
    sqlite3* db = driver ? driver->connection() : nullptr;
    const QString dbText = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    setLastError(QSqlError(text, dbText, QSqlError::StatementError, QString::number(rc)));
}

bool CipherSqlResult::reset(const QString& query)
{
    return prepare(query) && exec();
}

bool CipherSqlResult::prepare(const QString& query)
{
    finalize();
    m_record.clear();
    m_lastInsertId = QVariant();
    m_rowsAffected = -1;
    m_kind = StatementKind::Other;
    m_prepareError = QSqlError();
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    const bool ok = prepareStatement(query);
    if (!ok) {
        // QtSql clears the last error before it runs a query, so exec() needs this copy to repeat
        // why there is no statement.
        m_prepareError = lastError();
    }
    return ok;
}

bool CipherSqlResult::prepareStatement(const QString& query)
{
    const CipherSqlDriver* driver = cipherDriver();
    if (!driver || !driver->connection()) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("Driver not open"),
            QSqlError::ConnectionError));
        return false;
    }
    m_text = query;
    // A kept statement brings its record and kind along, so neither the parsing nor the column
    // lookup below is repeated.
    const CipherSqlDriver::CachedStatement cached = driver->takeStatement(query);
    if (cached.statement) {
        m_stmt = cached.statement;
        m_record = cached.record;
        m_kind = static_cast<StatementKind>(cached.kind);
        return true;
    }
    const QByteArray text = query.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(driver->connection(), text.constData(), text.size(), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        setStatementError(QStringLiteral("Unable to execute statement"), rc);
        finalize();
        return false;
    }
    // SQLite compiles up to the first statement's end and points `tail` at the rest. "SELECT 1;"
    // leaves nothing; "SELECT 1; SELECT 2" leaves the second, which would silently never run, so
    // the text is refused.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        setLastError(QSqlError(
            QStringLiteral("Unable to execute multiple statements at a time"), QString(), QSqlError::StatementError));
        // Never kept: the text would then pass for one statement.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        finalize();
        return false;
    }
    if (!m_stmt) {
        // Only white space or a comment.
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("Empty statement"),
            QSqlError::StatementError));
        return false;
    }
    m_kind = statementKind(query);
    // Rolling back to a savepoint counts as reading.
    if (sqlite3_stmt_readonly(m_stmt) && m_kind != StatementKind::TakeBack) {
        m_kind = StatementKind::Other;
    }
    const int columns = sqlite3_column_count(m_stmt);
    for (int i = 0; i < columns; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        // An expression such as count(*) has no declared type and no table, so both pointers may
        // be null. Its field type is then Invalid, and its values are returned as SQLite stores
        // them.
        const char* declared = sqlite3_column_decltype(m_stmt, i);
        const QVariant::Type type = declared ? fieldType(QString::fromUtf8(declared)) : QVariant::Invalid;
        const char* table = sqlite3_column_table_name(m_stmt, i);
        m_record.append(QSqlField(name, type, table ? QString::fromUtf8(table) : QString()));
    }
    return true;
}

bool CipherSqlResult::bindValues()
{
    const QVector<QVariant> values = boundValues();
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    // Checked up front because SQLite treats an unbound parameter as NULL and would run the
    // statement without complaint.
    if (values.size() != expected) {
        setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // SQLite numbers parameters from 1, the vector from 0.
        const int index = i + 1;
        int rc = SQLITE_OK;
        // Qt tells null from empty: a QString() is stored as NULL, a QString("") as empty text.
        if (value.isNull()) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else {
            switch (value.userType()) {
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes now; `bytes` is gone at the end of
                // this block, before the statement is stepped. The text cases below rely on the
                // same.
                rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
                rc = sqlite3_bind_int(m_stmt, index, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::UChar:
            case QMetaType::SChar:
            case QMetaType::Long:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong number = value.toULongLong();
                // SQLite integers are signed: a larger value would come back negative.
                if (number > static_cast<qulonglong>(std::numeric_limits<sqlite3_int64>::max())) {
                    setLastError(QSqlError(QStringLiteral("Unable to bind parameters"),
                        QStringLiteral("Integer value out of range"), QSqlError::StatementError,
                        QString::number(SQLITE_RANGE)));
                    return false;
                }
                rc = sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(number));
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
                break;
            case QMetaType::QDateTime: {
                const QByteArray text = dateTimeToText(value.toDateTime()).toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QTime: {
                const QByteArray text = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // Strings come here, as does any type without a case of its own, by its string
                // form.
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            setStatementError(QStringLiteral("Unable to bind parameters"), rc);
            return false;
        }
    }
    return true;
}

bool CipherSqlResult::exec()
{
    // State of the previous run goes before any check, so a run that fails early shows no old
    // rows, counts or ids.
    m_rows.clear();
    m_firstCachedRow = 0;
    m_rowsRead = 0;
    m_done = true;
    m_rowsAffected = -1;
    m_lastInsertId = QVariant();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    if (!m_stmt) {
        setLastError(m_prepareError.isValid() ? m_prepareError
                                              : QSqlError(QStringLiteral("Unable to execute statement"),
                                                  QStringLiteral("No statement"), QSqlError::StatementError));
        return false;
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset, so running it
    // again needs this first.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (!bindValues()) {
        return false;
    }
    // Set only after binding succeeded: while it is true stepRow() does nothing, so a failed bind
    // cannot lead to a step.
    m_done = false;
    if (m_kind == StatementKind::DropOrAlter) {
        // Kept statements carry a record of their columns as they were when prepared. After the
        // schema changes it could be out of date, so the idle ones are dropped before the step.
        cipherDriver()->finalizeStatements();
    }
    // The first step happens here because it is what runs an INSERT or UPDATE and what brings up
    // errors. A row it yields is stored as row 0, and fetchFirst() finds it without stepping
    // again.
    const bool hasRow = stepRow();
    cipherDriver()->forgetEndedTransaction();
    // stepRow() returns false at the end of the rows as well as on failure; the error tells them
    // apart.
    if (!hasRow && lastError().isValid()) {
        return false;
    }
    if (m_kind == StatementKind::TakeBack && !sqlite3_get_autocommit(cipherDriver()->connection())) {
        cipherDriver()->refuseCommit();
    }
    if (!hasRow && (m_kind == StatementKind::Insert || m_kind == StatementKind::Change)) {
        // The connection's counters still hold an earlier statement's values
        // after any other statement, and after an insert that added nothing.
        sqlite3* db = cipherDriver()->connection();
        m_rowsAffected = sqlite3_changes(db);
        if (m_kind == StatementKind::Insert && m_rowsAffected > 0) {
            m_lastInsertId = QVariant(static_cast<qlonglong>(sqlite3_last_insert_rowid(db)));
        }
    }
    // Decided by columns, not rows: a SELECT that finds nothing is still a select.
    setSelect(m_record.count() > 0);
    setActive(true);
    return true;
}

bool CipherSqlResult::stepRow()
{
    if (m_done || !m_stmt) {
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        const int columns = sqlite3_column_count(m_stmt);
        QVector<QVariant> row(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_INTEGER:
                row[i] = static_cast<qlonglong>(sqlite3_column_int64(m_stmt, i));
                break;
            case SQLITE_FLOAT:
                row[i] = sqlite3_column_double(m_stmt, i);
                break;
            case SQLITE_BLOB: {
                // An empty BLOB comes as a null pointer; it must not read as NULL.
                const char* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
                const int bytes = sqlite3_column_bytes(m_stmt, i);
                row[i] = blob ? QByteArray(blob, bytes) : QByteArray("", 0);
                break;
            }
            case SQLITE_NULL:
                // A null of the column's type, so a caller can still tell what the column holds.
                row[i] = QVariant(m_record.field(i).type());
                break;
            default: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
                // The byte count is asked for after sqlite3_column_text(), which may convert the
                // value to UTF-8 and change its length.
                const QString value = QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i));
                if (m_record.field(i).type() == QVariant::DateTime) {
                    const QDateTime dateTime = dateTimeFromText(value);
                    // Text that is no date stays text rather than turning into NULL.
                    row[i] = dateTime.isValid() ? QVariant(dateTime) : QVariant(value);
                } else {
                    row[i] = value;
                }
                break;
            }
            }
        }
        // Keeps one row in memory. After the third row m_rows holds just that row,
        // m_firstCachedRow is 2 and m_rowsRead is 3.
        if (isForwardOnly()) {
            m_rows.clear();
            m_firstCachedRow = m_rowsRead;
        }
        m_rows.append(row);
        ++m_rowsRead;
        return true;
    }
    // Both calls come before the reset: the message is read while it belongs to this failure, and
    // stepFailed() looks at the transaction as the failure left it.
    if (rc != SQLITE_DONE) {
        setStatementError(QStringLiteral("Unable to fetch row"), rc);
        cipherDriver()->stepFailed(m_stmt, rc);
    }
    finishStatement();
    return false;
}

void CipherSqlResult::finishStatement()
{
    // Resetting releases the read lock the statement holds on the file.
    m_done = true;
    if (m_stmt) {
        sqlite3_reset(m_stmt);
    }
}

bool CipherSqlResult::fetch(int i)
{
    if (i < 0 || !isActive() || !isSelect()) {
        return false;
    }
    // A forward-only query has dropped the rows before this one, and they cannot be read again
    // without a new exec().
    if (i < m_firstCachedRow) {
        return false;
    }
    // With one row read, asking for row 5 steps five times. If the rows run out first, the
    // position becomes AfterLastRow.
    while (i >= m_rowsRead) {
        if (!stepRow()) {
            setAt(QSql::AfterLastRow);
            return false;
        }
    }
    if (i < m_firstCachedRow) {
        return false;
    }
    setAt(i);
    return true;
}

bool CipherSqlResult::fetchFirst()
{
    return fetch(0);
}

bool CipherSqlResult::fetchNext()
{
    // The positions outside the rows are negative, so from there the next row is 0.
    return fetch(at() < 0 ? 0 : at() + 1);
}

bool CipherSqlResult::fetchPrevious()
{
    return fetch(at() - 1);
}

bool CipherSqlResult::fetchLast()
{
    if (!isActive() || !isSelect()) {
        return false;
    }
    // The number of rows is known only at the end, so all remaining ones are read, and kept unless
    // the query is forward-only.
    while (stepRow()) { }
    if (m_rowsRead == 0) {
        return false;
    }
    return fetch(m_rowsRead - 1);
}

const QVector<QVariant>* CipherSqlResult::currentRow() const
{
    // Turns the row number into a place in m_rows: at row 7 of a forward-only query
    // m_firstCachedRow is 7 and the place is 0. The pointer holds only until m_rows changes with
    // the next step.
    const int index = at() - m_firstCachedRow;
    if (at() < 0 || index < 0 || index >= m_rows.size()) {
        return nullptr;
    }
    return &m_rows.at(index);
}

QVariant CipherSqlResult::data(int i)
{
    const QVector<QVariant>* row = currentRow();
    if (!row || i < 0 || i >= row->size()) {
        return QVariant();
    }
    return row->at(i);
}

bool CipherSqlResult::isNull(int i)
{
    const QVector<QVariant>* row = currentRow();
    // With no current row, or a column out of range, the answer is true, in line with the invalid
    // value data() gives.
    return !row || i < 0 || i >= row->size() || row->at(i).isNull();
}

int CipherSqlResult::size()
{
    // Unknown: rows are counted as they are stepped, not in advance.
    return -1;
}

int CipherSqlResult::numRowsAffected()
{
    return m_rowsAffected;
}

QVariant CipherSqlResult::lastInsertId() const
{
    return isActive() ? m_lastInsertId : QVariant();
}

QSqlRecord CipherSqlResult::record() const
{
    return isActive() && isSelect() ? m_record : QSqlRecord();
}

void CipherSqlResult::detachFromResultSet()
{
    // Lets go of the file early while keeping the statement prepared, so exec() can run it again.
    finishStatement();
}
