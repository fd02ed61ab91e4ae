#include "database/dbmanager.h"
#include "database/conversationlists.h"

#include "database/ciphersqldriver.h"
#include "database/logcheckpoint.h"
#include "database/stopcheck.h"
#include "database/writegate.h"
#include "database/writequeue.h"
#include "secure/passwordkeeper.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>

static Log::Logger l("DbManager");

static void initDbResources()
{
    Q_INIT_RESOURCE(dbupdates);
}

namespace {

const char kDatabaseDirName[] = "db";
const char kBusyTimeoutOption[] = "QSQLITE_BUSY_TIMEOUT=20000";
const int kBusyTimeoutMs = 20000;

const QStringList creationScriptsList {
    QStringLiteral("CREATE TABLE [profile] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [profile_name] "
                   "[VARCHAR(100)] NOT NULL,  [first_name] [VARCHAR(50)],  [last_name] [VARCHAR(50)],  [email] "
                   "[VARCHAR(100)] NOT NULL,  [is_brevant_mail] BOOLEAN NOT NULL DEFAULT 0,  [is_active_profile] "
                   "BOOLEAN NOT NULL DEFAULT 1,  [signature_id_new_messages] integer DEFAULT 0,  "
                   "[signature_id_replies_forwards] integer DEFAULT 0,  [type] integer DEFAULT 0,   CONSTRAINT "
                   "[u_email]   UNIQUE ([email]));"),
    QStringLiteral("CREATE TABLE [custom_folder] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [profile_id] "
                   "integer NOT NULL CONSTRAINT [fk_profile_custom_folder]   REFERENCES [profile]([id]) ON DELETE "
                   "CASCADE,  [name] [VARCHAR(100)] NOT NULL);"),
    QStringLiteral("CREATE TABLE [email] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [profile_id] integer NOT "
                   "NULL CONSTRAINT [fk_profile_email]   REFERENCES [profile]([id]) ON DELETE CASCADE,  "
                   "[custom_folder_id] integer CONSTRAINT [fk_custom_folder_email]   REFERENCES "
                   "[custom_folder]([id]) ON DELETE SET NULL,  [from_address] [varchar(100)],  [subject] "
                   "[varchar(100)],  [email_text] TEXT,  [email_html] TEXT,  [sending_date] DATETIME,  "
                   "[received_date] DATETIME,  [is_read] BOOLEAN NOT NULL DEFAULT 0,  [is_deleted] BOOLEAN NOT NULL "
                   "DEFAULT 0,  [is_marked] BOOLEAN NOT NULL DEFAULT 0,  [is_spam] BOOLEAN NOT NULL DEFAULT 0,  "
                   "[is_locked] BOOLEAN NOT NULL DEFAULT 0,  [is_completely_removed] BOOLEAN NOT NULL DEFAULT 0,  "
                   "[type] integer NOT NULL,  [key] varchar(64),  [importance] integer DEFAULT 1,  "
                   "[is_remote_content_blocked] BOOLEAN DEFAULT 0,  [hdr_message_id] TEXT,  [hdr_in_reply_to] "
                   "TEXT,  [hdr_references] TEXT);"),
    QStringLiteral("CREATE TABLE [address_book] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [name] "
                   "varchar(100) NOT NULL,  [is_collected] BOOLEAN NOT NULL DEFAULT 0,  CONSTRAINT [u_name]  UNIQUE "
                   "([name]));"),
    QStringLiteral("CREATE TABLE [contact] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [address_book_id] "
                   "integer CONSTRAINT [fk_address_book_contact]   REFERENCES [address_book]([id])   ON DELETE "
                   "CASCADE,  [first_name] varchar(100),  [middle_name] varchar(100),  [last_name] varchar(100),  "
                   "[company] varchar(100),  [job_title] varchar(100),  [email_home] varchar(50) NOT NULL,  "
                   "[email_work] varchar(50),  [email_other] varchar(50),  [display_as] varchar(100),  "
                   "[phone_number_work] varchar(20),  [phone_number_mobile] varchar(20),  [phone_number_home] "
                   "varchar(20),  [phone_number_other] varchar(20),  [fax] varchar(20),  [pager] varchar(20),  "
                   "[address] varchar(255),  [notes] TEXT,  CONSTRAINT [u_address_book_id_email_home]  UNIQUE "
                   "([address_book_id], [email_home]));"),
    QStringLiteral("CREATE TABLE [address] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [email_id] integer NOT "
                   "NULL CONSTRAINT [fk_email_address]   REFERENCES [email]([id]) ON DELETE CASCADE,  [address] "
                   "[varchar(100)] NOT NULL,  [alias] [varchar(100)],  [type] integer NOT NULL);"),
    QStringLiteral("CREATE TABLE [attachment] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [email_id] integer "
                   "NOT NULL CONSTRAINT [fk_email_attachment]   REFERENCES [email]([id]) ON DELETE CASCADE,  "
                   "[relative_file_path] [varchar(255)] NOT NULL,  [name] [VARCHAR(1000)],  [is_fetched] BOOLEAN NOT "
                   "NULL DEFAULT 0,  [type] integer NOT NULL);"),
    QStringLiteral("CREATE TABLE [connection_settings] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  "
                   "[profile_id] integer NOT NULL CONSTRAINT [fk_profile_connection_settings]   REFERENCES "
                   "[profile]([id]) ON DELETE CASCADE,  [protocol] INTEGER NOT NULL,  [direction] INTEGER NOT NULL,  "
                   "[host] [varchar(50)] NOT NULL,  [port] integer NOT NULL,  [username] [VARCHAR(100)] NOT NULL,  "
                   "[password] [VARCHAR(50)] NOT NULL,  [connection_type] integer NOT NULL,   CONSTRAINT "
                   "[u_profile_id_direction]   UNIQUE ([profile_id], [direction]));"),
    QStringLiteral("CREATE TABLE [uuid] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [profile_id] integer NOT "
                   "NULL CONSTRAINT [fk_profile_uuid]   REFERENCES [profile]([id]) ON DELETE CASCADE,  [email_id] "
                   "integer CONSTRAINT [fk_email_uuid]   REFERENCES [email]([id]) ON DELETE SET NULL,  [uuid] "
                   "[VARCHAR(30)] NOT NULL,  [decrypt_failed] BOOLEAN NOT NULL DEFAULT 0,  [mime_file] "
                   "VARCHAR(100),  [download_date] DATETIME,  [deleted_from_server] BOOLEAN NOT NULL DEFAULT 0);"),
    QStringLiteral("CREATE TABLE [public_key] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [email_id] INTEGER "
                   "CONSTRAINT [fk_email_public_key]   REFERENCES [email]([id]) ON DELETE CASCADE,  [key_pem] "
                   "[VARCHAR(1000)]);"),
    QStringLiteral("CREATE TABLE [signatures] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [name] "
                   "[VARCHAR(200)],  [html] [TEXT]);"),
    QStringLiteral("CREATE TABLE [signature_images] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  "
                   "[signature_id] integer NOT NULL CONSTRAINT [fk_signatures_images] REFERENCES [signatures]([id]) "
                   "ON DELETE CASCADE,  [relative_file_path] [varchar(255)] NOT NULL,  [name] [VARCHAR(1000)]);"),
    QStringLiteral("CREATE TABLE [app_settings] ( [check_inbox_time] integer NOT NULL DEFAULT 300,  "
                   "[check_outbox_time] integer NOT NULL DEFAULT 300,  [db_migrated] integer NOT NULL DEFAULT 1,  "
                   "[files_migrated] integer NOT NULL DEFAULT 1,  [is_remote_content_allowed] BOOLEAN DEFAULT 0);"),
    QStringLiteral("CREATE TABLE [spam_address] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  [email] "
                   "varchar(50) NOT NULL UNIQUE,  [email_original] varchar(50));"),
    QStringLiteral("CREATE TABLE [other_settings] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_id] "
                   "integer NOT NULL CONSTRAINT [fk_profile_other_settings]  REFERENCES [profile]([id]) ON DELETE "
                   "CASCADE, [delete_after] BOOLEAN NOT NULL DEFAULT 0, [delete_after_days] integer NOT NULL DEFAULT "
                   "14, [delete_trashed] BOOLEAN NOT NULL DEFAULT 0, CONSTRAINT [u_profile_id] UNIQUE "
                   "([profile_id]));"),
    QStringLiteral("CREATE TABLE [import_servers] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [host] "
                   "[VARCHAR(1000)]);"),
    QStringLiteral("CREATE TABLE [contact_groups] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,  "
                   "[address_book_id] integer CONSTRAINT [fk_address_book_contact_group]  REFERENCES "
                   "[address_book]([id])  ON DELETE CASCADE, [group_name] varchar(100) NOT NULL, [contact_ids] "
                   "varchar(1000));"),
};
const int tablesCount = 17;

// Indexes of the message lists. They change no result, so they are not part of
// a schema version: a file of any version gains them when it is opened.
QStringList indexScripts()
{
    // The list date exactly as the page statements write it, so that the indexes serve their order.
    const QString date = Email::listDate();
    // A partial index serves a page only when every term of its condition is one of the page's.
    const QString favorite
        = QStringLiteral("[is_marked] = 1 AND [is_spam] = 0 AND [is_deleted] = 0 AND [is_completely_removed] = 0");
    const QString important = QStringLiteral("[importance] = 2 AND [type] = 0 AND [is_spam] = 0 AND [is_deleted] = 0 "
                                             "AND [is_completely_removed] = 0");
    return {
        // Every folder filter, the list date and the conversation test, without the wide rows.
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS [email_list_idx] ON [email] ([profile_id], [type], [custom_folder_id], "
            "[is_deleted], [is_spam], [is_completely_removed], [is_marked], [importance], [is_read], "
            "[sending_date], [received_date], [hdr_message_id]);"),
        // The conversation rows of an account and its messages by Message-ID.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_thread_idx] ON [email] ([profile_id], [hdr_message_id], "
                       "[sending_date], [type], [hdr_references]);"),
        // The conversation lists' rows in the order they are read, with every value they read and
        // keep: no sort and no other read of the messages.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_conversation_idx] ON [email] ([profile_id], "
                       "[sending_date] DESC, length([hdr_references]) DESC, [id], [hdr_message_id], "
                       "[hdr_references], [type], [custom_folder_id], [is_deleted], [is_spam], "
                       "[is_completely_removed], [is_read]) WHERE [hdr_message_id] IS NOT NULL;"),
        // The messages that have References, for finding those that name a message.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_references_idx] ON [email] ([profile_id], [hdr_references], "
                       "[hdr_message_id], [sending_date]) WHERE [hdr_references] IS NOT NULL;"),
        // A folder's page in date order, read in index order and cut after the page instead of sorting
        // the folder: the list date (a message without a sending date by its received date) and the
        // received date, each for a standard folder by type and for a custom folder, the grouped views
        // included (custom_folder_id IS NULL). Newest first with ties in id order, as the pages sort.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_type_date_idx] ON [email] ([profile_id], [type], "
                       "[custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], %1 DESC);")
            .arg(date),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_type_received_idx] ON [email] ([profile_id], [type], "
                       "[custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], [received_date] DESC, "
                       "%1 DESC);")
            .arg(date),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_folder_date_idx] ON [email] ([profile_id], "
                       "[custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], %1 DESC);")
            .arg(date),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_folder_received_idx] ON [email] ([profile_id], "
                       "[custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], [received_date] DESC, "
                       "%1 DESC);")
            .arg(date),
        // Trash and Spam take messages of every type and folder, so no index above leads with their
        // test: each has its own, holding only its messages, in the dates its page sorts by (Trash
        // by the list date, Spam by the sending date as stored).
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_trash_date_idx] ON [email] ([profile_id], %1 DESC) "
                       "WHERE [is_deleted] = 1 AND [is_completely_removed] = 0;")
            .arg(date),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_trash_received_idx] ON [email] ([profile_id], "
                       "[received_date] DESC) WHERE [is_deleted] = 1 AND [is_completely_removed] = 0;"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_spam_date_idx] ON [email] ([profile_id], [sending_date] "
                       "DESC) WHERE [is_spam] = 1 AND [is_completely_removed] = 0;"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_spam_received_idx] ON [email] ([profile_id], "
                       "[received_date] DESC) WHERE [is_spam] = 1 AND [is_completely_removed] = 0;"),
        // Favorite and Important likewise: their flag leads no index above, so each holds only its
        // messages, by the sending date as stored and by the received date.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_favorite_date_idx] ON [email] ([profile_id], [sending_date] "
                       "DESC) WHERE %1;")
            .arg(favorite),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_favorite_received_idx] ON [email] ([profile_id], "
                       "[received_date] DESC) WHERE %1;")
            .arg(favorite),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_important_date_idx] ON [email] ([profile_id], "
                       "[sending_date] DESC) WHERE %1;")
            .arg(important),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_important_received_idx] ON [email] ([profile_id], "
                       "[received_date] DESC) WHERE %1;")
            .arg(important),
        // The few messages left locked by a send, found at start-up without reading the table.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [email_locked_idx] ON [email] ([profile_id], [type]) "
                       "WHERE [is_locked] = 1;"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [address_email_idx] ON [address] ([email_id], [type]);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [attachment_email_idx] ON [attachment] ([email_id], [type]);"),
        // With the foreign keys on, adding or removing a message looks for the rows that refer to it
        // in every table that can: without these each store read the whole server id table.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [uuid_email_idx] ON [uuid] ([email_id]);"),
        // An account's server ids: every fetch reads them all, and the server clean-up finds each
        // id it deleted. Without it each of those reads the ids of every account.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [uuid_server_id_idx] ON [uuid] ([profile_id], [uuid]);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS [public_key_email_idx] ON [public_key] ([email_id]);"),
        // Every address of a received message is looked up here before it is collected.
        QStringLiteral("CREATE INDEX IF NOT EXISTS [contact_email_idx] ON [contact] ([email_home]);"),
    };
}

} // namespace

QRecursiveMutex DbManager::m_mutex;
bool DbManager::m_dbVersionHipaaView = false;
bool DbManager::m_dbVersionBeforeHipaa = false;

DbManager::DbManager(QObject* parent)
    : QObject(parent)
{
    initDbResources();
    openDb(m_db, QLatin1String(kDatabaseFileName));
    if (m_db.isOpen()) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        m_writeAheadLog = query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
            && query.value(0).toString() == QLatin1String("wal");
    }
}

bool DbManager::setPageCache(int kibibytes)
{
    QSqlQuery query(m_db);
    const bool ok = query.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kibibytes));
    checkError(ok, QStringLiteral("bool DbManager::setPageCache(int)"), query);
    return ok;
}

DbManager::~DbManager()
{
    l.debug(nullptr) << "virtual DbManager::~DbManager()";
    leaveRemovalNote();
    leaveTurn();
    // Its statements go before the connection they were prepared on.
    m_conversations.reset();
    dropConnection(m_db);
}

void DbManager::dropConnection(QSqlDatabase& db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
    }
}

QString DbManager::databaseFilePath(const QString& fileName)
{
    return QStringLiteral("%1%2/%3").arg(brevantDataDirPath(), QLatin1String(kDatabaseDirName), fileName);
}

void DbManager::recoverInterruptedMigration()
{
    // A re-key copy is complete once it is committed; older releases removed
    // db.dat before renaming temp.dat, so a crash could leave only the copy.
    const QString dbPath = databaseFilePath(QLatin1String(kDatabaseFileName));
    const QString tempPath = databaseFilePath(QLatin1String(kTempDatabaseFileName));
    if (!QFile::exists(dbPath) && QFile::exists(tempPath) && isCompleteCopy(tempPath)) {
        // A log left behind belongs to the file that is gone: replayed into the copy it would
        // write pages of another database.
        QFile::remove(dbPath + QLatin1String("-wal"));
        QFile::remove(dbPath + QLatin1String("-shm"));
        const bool renamed = QFile::rename(tempPath, dbPath);
        l.warn(nullptr) << "static void DbManager::recoverInterruptedMigration()"
                        << "database restored from the re-key copy:" << renamed;
    }
}

bool DbManager::isCompleteCopy(const QString& tempPath)
{
    // A journal beside it belongs to a copy that never committed; opening the
    // file would roll that journal back, so it is not even opened.
    if (QFile::exists(tempPath + QLatin1String("-journal")) || QFile::exists(tempPath + QLatin1String("-wal"))) {
        l.warn(nullptr) << "static bool DbManager::isCompleteCopy(const QString &)"
                        << "the re-key copy has a journal";
        return false;
    }
    QSqlDatabase db;
    bool complete
        = registerConnection(db, QLatin1String(kTempDatabaseFileName), PasswordKeeper::instance()->password());
    if (complete) {
        QSqlQuery query(db);
        complete = query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next()
            && query.value(0).toString() == QLatin1String("ok");
    }
    if (!complete) {
        l.warn(nullptr) << "static bool DbManager::isCompleteCopy(const QString &)"
                        << "the re-key copy cannot be read or is damaged:" << db.lastError().text();
    }
    dropConnection(db);
    return complete;
}

bool DbManager::exists()
{
    recoverInterruptedMigration();
    return QFile::exists(databaseFilePath(QLatin1String(kDatabaseFileName)));
}

namespace {
sqlite3* handleOf(const QSqlDatabase& db)
{
    return static_cast<sqlite3*>(db.driver()->handle().value<void*>());
}

bool openTransaction(const QSqlDatabase& db)
{
    sqlite3* handle = handleOf(db);
    return handle && !sqlite3_get_autocommit(handle);
}

// Waits for another connection's lock as SQLite's own busy time-out does, but for as long as a
// folder-wide change of another thread runs: it holds the write lock until it is done, and the
// writers waiting for it hold nothing meanwhile.
int waitForLock(void*, int count)
{
    static const int kDelays[] = { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    const int steps = sizeof(kDelays) / sizeof(kDelays[0]);
    // The time waited in this wait outside such changes.
    thread_local int waited = 0;
    if (count == 0) {
        waited = 0;
    }
    // Work asked to stop does not wait for anybody.
    if (StopCheck::requested()) {
        return 0;
    }
    const int delay = kDelays[qMin(count, steps - 1)];
    if (!WriteGate::closedElsewhere()) {
        if (waited >= kBusyTimeoutMs) {
            return 0;
        }
        waited += delay;
    }
    sqlite3_sleep(delay);
    return 1;
}
} // namespace

void DbManager::waitForOtherConnections(const QSqlDatabase& db)
{
    if (sqlite3* handle = handleOf(db)) {
        sqlite3_busy_handler(handle, waitForLock, nullptr);
    }
}

bool DbManager::registerConnection(QSqlDatabase& db, const QString& fileName, const QByteArray& password)
{
    CipherSqlDriver::registerDriver();
    FileUtils::makeOwnerOnlyDir(brevantDataDirPath() + QLatin1String(kDatabaseDirName));
    if (fileName == QLatin1String(kDatabaseFileName)) {
        recoverInterruptedMigration();
    }
    db = QSqlDatabase::addDatabase(QLatin1String(CipherSqlDriver::kDriverName), QUuid::createUuid().toString());
    db.setConnectOptions(QLatin1String(kBusyTimeoutOption));
    // Owner-only before SQLite creates it: without an application password the
    // file holds account passwords in the clear (journals take the file's mode).
    FileUtils::makeOwnerOnlyFile(databaseFilePath(fileName));
    db.setDatabaseName(databaseFilePath(fileName));
    // Handed to the driver only: setPassword() would keep the key for the
    // connection's lifetime.
    QString key = QString::fromUtf8(password);
    const bool opened = db.open(QString(), key);
    if (!key.isEmpty()) {
        OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()) * sizeof(QChar));
    }
    if (opened) {
        waitForOtherConnections(db);
        StopCheck::watch(handleOf(db));
    }
    if (opened && fileName == QLatin1String(kDatabaseFileName)) {
        useWriteAheadLog(db);
    }
    return opened;
}

void DbManager::useWriteAheadLog(const QSqlDatabase& db)
{
    // A commit appends to db.dat-wal and returns without waiting for the disk; the log is synced
    // when its pages are copied back into db.dat (a checkpoint). A power cut may therefore undo
    // the last commits, each one whole: a received message goes with its server id, so the next
    // fetch brings it again; the server's copy is deleted only after the data is synced.
    // A file the key does not open, or one another connection holds, keeps its mode.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next()
        || query.value(0).toString() != QLatin1String("wal")) {
        l.warn(nullptr) << "static void DbManager::useWriteAheadLog(const QSqlDatabase &)"
                        << "the database stays in its journal mode:" << query.lastError().text();
    }
    query.finish();
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (sqlite3* handle = handleOf(db)) {
        LogCheckpoint::watch(handle);
    }
}

bool DbManager::leaveWriteAheadLog(const QSqlDatabase& db)
{
    // Copies the log into db.dat and removes it; only the one connection to the file can.
    QSqlQuery query(db);
    const bool left = query.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && query.next()
        && query.value(0).toString() == QLatin1String("delete");
    if (!left) {
        l.error(nullptr) << "static bool DbManager::leaveWriteAheadLog(const QSqlDatabase &)"
                         << "the database is still in use:" << query.lastError().text();
    }
    return left && !QFile::exists(db.databaseName() + QLatin1String("-wal"));
}

void DbManager::openDb(QSqlDatabase& db, const QString& fileName)
{
    // The key the data is under in this run: the previous password after a change made in it,
    // or while a re-key that could not finish waits for the next start.
    if (!registerConnection(db, fileName, PasswordKeeper::instance()->cipherPassword())) {
        const QString text = db.lastError().text();
        l.error(nullptr) << "void DbManager::openDb(QSqlDatabase &, const QString &)"
                         << "Cannot open database:" << text;
        emit connectionError(text);
    }
}

bool DbManager::openPrevDb(QSqlDatabase& db, const QString& fileName)
{
    if (!registerConnection(db, fileName, PasswordKeeper::instance()->prevPassword())) {
        return false;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    return true;
}

int DbManager::userTableCount(const QSqlDatabase& db, bool* ok)
{
    QSqlQuery query(db);
    const bool good = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name "
                                                "NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
        && query.next();
    setOk(ok, good);
    if (!good) {
        l.error(nullptr) << "static int DbManager::userTableCount(const QSqlDatabase &, bool *)"
                         << "Cannot list the tables:" << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

int DbManager::schemaVersion(const QSqlDatabase& db, bool* ok)
{
    QSqlQuery query(db);
    const bool good = query.exec(QStringLiteral("PRAGMA user_version;")) && query.first();
    setOk(ok, good);
    if (!good) {
        l.error(nullptr) << "static int DbManager::schemaVersion(const QSqlDatabase &, bool *)"
                         << "Cannot read the schema version:" << query.lastError().text();
        return 0;
    }
    return query.value(QStringLiteral("user_version")).toInt();
}

bool DbManager::initDb()
{
    const char signature[] = "bool DbManager::initDb()";
    // Only a file that was read and holds no table is new: a busy, unreadable
    // or foreign file must never be "created" over.
    bool ok = false;
    const int tables = userTableCount(m_db, &ok);
    if (!ok) {
        return false;
    }
    if (tables > 0) {
        return checkDbVersion(m_db);
    }
    // One transaction, stamped last, so that an interrupted or failed first
    // start leaves no half-built schema that later starts would take for an
    // old database.
    if (!m_db.transaction()) {
        l.error(nullptr) << signature << "Cannot begin the new database:" << m_db.lastError().text();
        return false;
    }
    ok = createTables(m_db) && runStepsAfterCreation(m_db) && createIndexes(m_db) && fillDefaultAddressBooks()
        && fillDefaultAppSettings() && fillDefaultImportServers() && updatePragmaUserVersion(m_db, kSchemaVersion);
    if (ok && !m_db.commit()) {
        l.error(nullptr) << signature << "Cannot commit the new database:" << m_db.lastError().text();
        ok = false;
    }
    if (!ok) {
        l.error(nullptr) << signature << "the new database was not created";
        m_db.rollback();
    }
    return ok;
}

bool DbManager::createTables(const QSqlDatabase& db)
{
    Q_ASSERT(creationScriptsList.size() == tablesCount);
    return runScripts(db, creationScriptsList, QStringLiteral("bool DbManager::createTables(const QSqlDatabase &)"));
}

bool DbManager::createIndexes(const QSqlDatabase& db)
{
    return runScripts(db, indexScripts(), QStringLiteral("static bool DbManager::createIndexes(const QSqlDatabase &)"))
        && keepEmailCounts(db) && keepSearchIndex(db) && keepConversationLists(db);
}

bool DbManager::runScripts(const QSqlDatabase& db, const QStringList& statements, const QString& signature)
{
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        const bool ok = query.exec(statement);
        checkError(ok, signature, query);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool DbManager::runScriptsWhole(const QSqlDatabase& db, const QStringList& statements, const QString& signature)
{
    return wholeOrNothing(db, signature, [&] { return runScripts(db, statements, signature); });
}

bool DbManager::wholeOrNothing(const QSqlDatabase& db, const QString& signature, const std::function<bool()>& steps)
{
    if (openTransaction(db)) {
        const bool ok = steps();
        if (!ok) {
            refuseCommit(db);
        }
        return ok;
    }
    // Deferred, as the steps' own statements take their locks: steps that write nothing (an index
    // that is there already) do not wait for another connection's write turn.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN"))) {
        checkError(false, signature, query);
        return false;
    }
    bool ok = steps();
    if (ok && !query.exec(QStringLiteral("COMMIT"))) {
        checkError(false, signature, query);
        ok = false;
    }
    // A commit that failed may have rolled back already.
    if (!ok && openTransaction(db)) {
        QSqlQuery undo(db);
        undo.exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

void DbManager::refuseCommit(const QSqlDatabase& db)
{
    if (const auto* driver = qobject_cast<const CipherSqlDriver*>(db.driver())) {
        driver->refuseCommit();
    }
}

bool DbManager::writeWhole(const QString& signature, const std::function<bool()>& steps)
{
    for (const Follow follow : { Follow::Inline, Follow::Later }) {
        WriteLock lock(this, WriteLock::WaitForLock, follow);
        if (!lock) {
            return false;
        }
        const bool opened = lock.opened();
        const bool ok = lock.done(wholeOrNothing(m_db, signature, steps));
        if (ok || !opened || !m_followFailed) {
            return ok;
        }
        l.warn(nullptr) << signature << "the conversation lists cannot follow; written again without them";
    }
    return false;
}

bool DbManager::fillDefaultAddressBooks()
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    bool ok = query.exec(AddressBook::m_insertCollectedAddressBookQuery);
    if (ok) {
        ok = query.exec(AddressBook::m_insertPersonalAddressBookQuery);
    }
    return lock.done(ok);
}

bool DbManager::fillDefaultAppSettings()
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(query.exec(ApplicationSettings::m_insertDefaultQuery));
}

QStringList DbManager::defaultImportServers()
{
    // The same five hosts, in the same order, as the update that created the table.
    return { QStringLiteral("pop.gmail.com"), QStringLiteral("pop.mail.yahoo.com"),
        QStringLiteral("outlook.office365.com"), QStringLiteral("pop.aol.com"), QStringLiteral("pop.gmx.com") };
}

bool DbManager::fillDefaultImportServers()
{
    const QStringList hosts = defaultImportServers();
    for (const QString& host : hosts) {
        if (!addImportServer(host)) {
            return false;
        }
    }
    return true;
}

bool DbManager::checkDbVersion(QSqlDatabase& db)
{
    bool ok = false;
    const int version = schemaVersion(db, &ok);
    m_dbVersionHipaaView = version >= 22;
    if (!ok || (version < kSchemaVersion && !updateDb(db, version))) {
        l.error(nullptr) << "updateDb() failed";
        return false;
    }
    // Logged on failure; the lists give the same rows without them.
    createIndexes(db);
    return true;
}

bool DbManager::updatePragmaUserVersion(const QSqlDatabase& db, int version)
{
    QSqlQuery query(db);
    const bool ok = query.exec(QStringLiteral("PRAGMA user_version = %1;").arg(version));
    checkError(ok, QStringLiteral("static bool DbManager::updatePragmaUserVersion(const QSqlDatabase &, int)"), query);
    return ok;
}

int DbManager::checkForeignKeysStatus()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA foreign_keys;")) || !query.first()) {
        l.error(nullptr) << "Can't check PRAGMA foreign_keys";
        return -1;
    }
    const int value = query.value(QStringLiteral("foreign_keys")).toInt();
    l.debug(nullptr) << "foreign_keys =" << value;
    return value;
}

namespace {
// Each thread has its own connection, so its own last failure.
thread_local QString t_lastErrorText;
} // namespace

QString DbManager::takeLastErrorText()
{
    QString text;
    text.swap(t_lastErrorText);
    return text;
}

void DbManager::keepErrorText(bool ok, const QSqlQuery& query)
{
    if (!ok) {
        const QSqlError error = query.lastError();
        t_lastErrorText = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    }
}

void DbManager::checkError(bool ok, const QString& signature, const QSqlQuery& query)
{
    if (ok) {
        return;
    }
    keepErrorText(ok, query);
    // Values are always bound, so the statement's text carries no user data.
    l.error(nullptr) << signature << ";" << query.lastError() << ";" << query.lastQuery();
}

bool DbManager::isDbVersionHipaaView()
{
    return m_dbVersionHipaaView;
}

bool DbManager::isDbVersionBeforeHipaa()
{
    return m_dbVersionBeforeHipaa;
}

bool DbManager::runOnConnection(const char* statement)
{
    sqlite3* handle = handleOf(m_db);
    return handle && sqlite3_exec(handle, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

DbManager::ReadLock::ReadLock(DbManager* manager)
    : m_manager(manager)
{
    if (m_manager->m_snapshotDepth > 0) {
        ++m_manager->m_snapshotDepth;
        m_held = Held::Snapshot;
        return;
    }
    // Inside a write of this connection nothing else can change what it reads.
    if (m_manager->m_writing > 0) {
        return;
    }
    // Inside another transaction of this connection the thread holds the lock already.
    sqlite3* handle = handleOf(m_manager->m_db);
    if (m_manager->m_writeAheadLog && handle && sqlite3_get_autocommit(handle) && m_manager->runOnConnection("BEGIN")) {
        m_manager->m_snapshotDepth = 1;
        m_held = Held::Snapshot;
        return;
    }
    m_mutex.lock();
    m_held = Held::Mutex;
}

DbManager::ReadLock::~ReadLock()
{
    if (m_held == Held::Mutex) {
        m_mutex.unlock();
    } else if (m_held == Held::Snapshot && --m_manager->m_snapshotDepth == 0) {
        m_manager->runOnConnection("COMMIT");
    }
}

DbManager::WriteLock::WriteLock(DbManager* manager, Wait wait, Follow follow)
    : m_manager(manager)
{
    if (m_manager->m_snapshotDepth > 0) {
        // A read's snapshot cannot become a write without waiting for the file inside it.
        l.error(nullptr) << "DbManager::WriteLock: a write inside a read";
        return;
    }
    // Outside any transaction of this connection, the write lock first.
    if (m_manager->m_writing == 0 && !m_manager->inTransaction()) {
        if (!m_manager->beginWrite(wait, true, follow)) {
            return;
        }
        m_began = true;
        m_opened = true;
        ++m_manager->m_writing;
    }
    m_mutex.lock();
    m_held = true;
}

DbManager::WriteLock::~WriteLock()
{
    done(true);
    if (m_held) {
        m_held = false;
        m_mutex.unlock();
    }
    m_manager->copyLogAfterTurn();
}

bool DbManager::WriteLock::done(bool ok)
{
    if (!m_began) {
        return ok && m_held;
    }
    m_began = false;
    --m_manager->m_writing;
    // What the statements that succeeded wrote stands, unless one inside failed.
    return m_manager->endWrite(true) && ok;
}

bool DbManager::inTransaction() const
{
    return openTransaction(m_db);
}

bool DbManager::beginWrite(WriteLock::Wait wait, bool passGate, Follow follow)
{
    sqlite3* handle = handleOf(m_db);
    if (!handle) {
        return false;
    }
    if (wait == WriteLock::WaitForLock) {
        if (passGate) {
            // A folder-wide change under way: wait here, which costs nothing, instead of polling.
            WriteGate::pass();
        }
        // Set anew, which starts its count again: a wait given up before leaves the connection's
        // handler unused otherwise.
        waitForOtherConnections(m_db);
    } else {
        sqlite3_busy_handler(handle, nullptr, nullptr);
    }
    m_hasTurn = WriteQueue::enter(wait == WriteLock::WaitForLock, kBusyTimeoutMs);
    const bool turn = m_hasTurn;
    const bool began = turn && sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!began) {
        leaveTurn();
    }
    if (began) {
        m_follow = follow;
        m_followFailed = false;
    }
    if (wait == WriteLock::DoNotWait) {
        waitForOtherConnections(m_db);
    } else if (!began) {
        t_lastErrorText = turn ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("database is locked");
        l.error(nullptr) << "bool DbManager::beginWrite(DbManager::WriteLock::Wait, bool)"
                         << "Cannot take the write lock:" << t_lastErrorText;
    }
    return began;
}

void DbManager::copyLogAfterTurn()
{
    sqlite3* handle = handleOf(m_db);
    // Inside a transaction of this connection (another one of the thread committed) both wait for
    // a later call.
    if (m_firstLevelDue && m_writing == 0 && m_snapshotDepth == 0 && handle && sqlite3_get_autocommit(handle)) {
        m_firstLevelDue = false;
        mergeFirstLevel();
    }
    LogCheckpoint::afterTurn(handle);
}

void DbManager::copyLogAsked()
{
    LogCheckpoint::copyAsked(handleOf(m_db));
}

void DbManager::leaveTurn()
{
    if (m_hasTurn) {
        m_hasTurn = false;
        WriteQueue::leave();
    }
}

bool DbManager::endWrite(bool commit)
{
    m_follow = Follow::Inline;
    sqlite3* handle = handleOf(m_db);
    // A failure that ended the transaction left nothing to commit.
    if (!handle || sqlite3_get_autocommit(handle)) {
        leaveTurn();
        return false;
    }
    const auto* driver = qobject_cast<const CipherSqlDriver*>(m_db.driver());
    const bool refused = driver && driver->commitRefused();
    bool committed = false;
    if (commit && !refused) {
        LogCheckpoint::InTurn inTurn;
        committed = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    m_firstLevelDue = m_firstLevelDue || (committed && m_indexWritten);
    m_indexWritten = false;
    if (committed) {
        leaveTurn();
        return true;
    }
    // The failure inside was reported where it happened.
    if (commit && refused) {
        l.debug(nullptr) << "bool DbManager::endWrite(bool)"
                         << "a part of the transaction failed: it is rolled back whole";
    } else if (commit) {
        t_lastErrorText = QString::fromUtf8(sqlite3_errmsg(handle));
        l.error(nullptr) << "bool DbManager::endWrite(bool)"
                         << "Cannot commit:" << t_lastErrorText;
    }
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    leaveTurn();
    return false;
}

bool DbManager::beginTransaction(Follow follow)
{
    // The write lock is waited for holding nothing; only then the process-wide lock.
    if (!beginWrite(WriteLock::WaitForLock, true, follow)) {
        l.error(nullptr) << "bool DbManager::beginTransaction()"
                         << ";" << t_lastErrorText;
        return false;
    }
    ++m_writing;
    m_mutex.lock();
    m_inTransaction = true;
    return true;
}

bool DbManager::followFailed() const
{
    return m_followFailed;
}

bool DbManager::commitTransaction()
{
    m_inTransaction = false;
    --m_writing;
    const bool ok = endWrite(true);
    if (!ok) {
        l.error(nullptr) << "bool DbManager::commitTransaction()"
                         << ";" << t_lastErrorText;
    }
    m_mutex.unlock();
    copyLogAfterTurn();
    return ok;
}

void DbManager::rollbackTransaction()
{
    m_inTransaction = false;
    --m_writing;
    endWrite(false);
    m_mutex.unlock();
}

bool DbManager::execBatchInTransaction(const QString& statement, const QVariantMap& columns, const QString& signature)
{
    return writeWhole(signature, [&] {
        QSqlQuery query(m_db);
        bool ok = query.prepare(statement);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
            query.bindValue(it.key(), it.value().toList());
        }
        ok = ok && query.execBatch();
        checkError(ok, signature, query);
        return ok;
    });
}
