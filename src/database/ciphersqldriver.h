#pragma once

#include <QList>
#include <QSqlDriver>
#include <QSqlError>

struct sqlite3;
class CipherSqlResult;

// QtSql driver over SQLCipher, registered as "QSQLITE_CIPHER". The connection
// password is the cipher key; an empty password gives a plain SQLite file.
// open() reads the schema, so a file that is no database under the key (or
// cannot be read at all) fails to open with the library's error text.
// Connect options: "QSQLITE_BUSY_TIMEOUT=<ms>".
class CipherSqlDriver : public QSqlDriver
{
    Q_OBJECT
public:
    static const char* const kDriverName;

    // Registers the driver with QtSql; safe to call from any thread, any number of times.
    static void registerDriver();

    explicit CipherSqlDriver(QObject* parent = nullptr);
    ~CipherSqlDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
        const QString& connOpts) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString& tableName) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    QVariant handle() const override;

    sqlite3* connection() const { return m_db; }

private:
    friend class CipherSqlResult;

    bool execSimple(const char* sql, const QString& what, QSqlError::ErrorType type);

    sqlite3* m_db = nullptr;
    mutable QList<CipherSqlResult*> m_results;
};
