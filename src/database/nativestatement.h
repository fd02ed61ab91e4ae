#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class CipherSqlDriver;
struct sqlite3;
struct sqlite3_stmt;

// One statement run on the library handle of a connection of our driver, for reads and writes
// of many rows where QtSql's cost per value (a row of variants, a name per bound value) is most
// of the time. Values come and go as the driver reads and binds them, so results stay the same.
class NativeStatement
{
public:
    // Prepares the statement; isValid() tells whether that worked.
    NativeStatement(const QSqlDatabase& db, const QString& statement);
    ~NativeStatement();
    NativeStatement(const NativeStatement&) = delete;
    NativeStatement& operator=(const NativeStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // The library's text of the last failure.
    QString errorText() const { return m_error; }

    // Parameters by number from 0: null, an integer, a real, text or bytes as the variant holds.
    bool bind(int index, const QVariant& value);
    bool bind(int index, qint64 value);
    // Steps once: true with a row; false at the end, and on a failure (failed() then holds).
    bool next();
    // Runs the statement to its end and makes it ready to run again with new values.
    bool exec();
    bool failed() const { return !m_error.isEmpty(); }

    // Makes the statement ready to run again (bindings stay), ending a read that stopped early.
    void reset();
    // The row id of the last row this connection inserted.
    qint64 lastInsertId() const;

    enum Kind { Null, Integer, Real, Text, Blob };
    // The stored value's kind, which is also its place in the engine's order.
    Kind kind(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The text's bytes, valid until the next step; none for NULL.
    const char* utf8(int column, int* size) const;
    // The value as the driver reads it: null, an integer, a real, text or bytes.
    QVariant value(int column) const;

private:
    bool check(int rc);

    const CipherSqlDriver* m_driver = nullptr;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_error;
};
