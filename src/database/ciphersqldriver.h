#pragma once

#include <QHash>
#include <QList>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

struct sqlite3;
struct sqlite3_stmt;
class CipherSqlResult;

// QtSql driver over SQLCipher, registered as "QSQLITE_CIPHER". The connection
// password is the cipher key (its derived key is kept for the process: CipherKeyCache);
// an empty password gives a plain SQLite file.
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

    // A transaction a part of which was taken back, or failed half way, is never committed: when
    // SQLite undoes a part (a failed statement, a savepoint rolled back) after it wrote some of
    // the transaction's pages to the write-ahead log, the commit can leave frames there that a
    // start after a crash cannot read, and with them every later commit. Its commit fails, and
    // SQLite rolls it back whole, until the transaction ends.
    void refuseCommit() const { m_commitRefused = true; }
    bool commitRefused() const { return m_commitRefused; }
    // A statement failed with `rc`: one that may have written, failing inside a transaction that
    // goes on, had what it wrote taken back (a wait for the file's lock comes before any write).
    void stepFailed(sqlite3_stmt* statement, int rc) const;
    // After a statement: with no transaction open any more there is nothing to refuse (one that
    // wrote nothing ends without SQLite's commit hook).
    void forgetEndedTransaction() const;

private:
    friend class CipherSqlResult;

    // A prepared statement no query uses at the moment, kept for the next query of the same text:
    // preparing a statement costs about as much as running a small one.
    struct CachedStatement
    {
        sqlite3_stmt* statement = nullptr;
        QSqlRecord record;
        int kind = 0;
        quint64 lastUse = 0;
    };
    static constexpr int kCachedStatements = 64;

    bool execSimple(const char* sql, const QString& what, QSqlError::ErrorType type);
    // The statement kept for the text, now the caller's; null when none is kept.
    CachedStatement takeStatement(const QString& query) const;
    // Keeps a statement that has been reset, or finalizes it when one of the text is kept already.
    void keepStatement(const QString& query, const CachedStatement& cached) const;
    void finalizeStatements() const;

    static int onCommit(void* driver);
    static void onRollback(void* driver);

    sqlite3* m_db = nullptr;
    mutable bool m_commitRefused = false;
    mutable QList<CipherSqlResult*> m_results;
    mutable QHash<QString, CachedStatement> m_statements;
    mutable quint64 m_uses = 0;
};
