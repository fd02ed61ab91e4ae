#pragma once

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <QVector>

struct sqlite3_stmt;
class CipherSqlDriver;

// One statement of CipherSqlDriver. Rows are stepped on demand; rows already
// read are kept unless the query is forward-only, so first() and seek()
// backwards work on a result that has been read.
class CipherSqlResult : public QSqlResult
{
public:
    explicit CipherSqlResult(const CipherSqlDriver* driver);
    ~CipherSqlResult() override;

    QVariant handle() const override;

    // Value type of a column from its declared SQL type.
    static QVariant::Type fieldType(const QString& declaredType);
    // Date and time as stored: UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ", which sorts as text.
    static QString dateTimeToText(const QDateTime& value);
    // Reads the stored forms (with 'T' or a blank, with or without milliseconds
    // or zone suffix); the clock time is kept and marked UTC. Invalid when the
    // text is no date.
    static QDateTime dateTimeFromText(const QString& text);

    // Releases the statement; called when the connection closes.
    void finalize();

protected:
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    QVariant data(int i) override;
    bool isNull(int i) override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;

private:
    // Only inserts, updates and deletes report affected rows, and only an
    // insert that added a row reports its id. Statements that change the schema
    // are not kept for reuse; one that drops or alters something lets go of
    // every statement kept, whose columns it may have changed. A savepoint
    // rolled back takes a part of its transaction back, which then cannot commit.
    enum class StatementKind { Other, Insert, Change, Create, DropOrAlter, TakeBack };
    static StatementKind statementKind(const QString& query);

    const CipherSqlDriver* cipherDriver() const;
    bool prepareStatement(const QString& query);
    bool bindValues();
    // Steps once; true when a row was appended to m_rows.
    bool stepRow();
    void finishStatement();
    const QVector<QVariant>* currentRow() const;
    void setStatementError(const QString& text, int rc);

    sqlite3_stmt* m_stmt = nullptr;
    // The statement's text, under which the driver keeps it when the query is done with it.
    QString m_text;
    QSqlRecord m_record;
    QVector<QVector<QVariant>> m_rows;
    int m_firstCachedRow = 0;
    int m_rowsRead = 0;
    bool m_done = true;
    StatementKind m_kind = StatementKind::Other;
    int m_rowsAffected = -1;
    QVariant m_lastInsertId;
    // QSqlQuery clears the error before exec(); a failed prepare must still show.
    QSqlError m_prepareError;
};
