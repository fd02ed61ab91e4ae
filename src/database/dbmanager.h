#pragma once

#include "database/addressbook.h"
#include "database/addressgroup.h"
#include "database/applicationsettings.h"
#include "database/contact.h"
#include "database/importserver.h"
#include "database/othersettings.h"
#include "database/publickey.h"
#include "database/recipient.h"
#include "database/signature.h"
#include "database/spamaddress.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QStringList>

class QFile;
class QSqlQuery;
class QTextStream;

// The only code that touches the database. Every thread builds its own
// instance and uses it only there; each instance owns one connection to
// "db.dat". Table operations are serialised process-wide by m_mutex.
class DbManager : public QObject
{
    Q_OBJECT
public:
    static const int kSchemaVersion = 25;

    explicit DbManager(QObject* parent = nullptr);
    ~DbManager() override;

    // ---- Connection, schema and defaults
    static bool exists();
    static QString databaseFilePath(const QString& fileName);
    void openDb(QSqlDatabase& db, const QString& fileName);
    static void openPrevDb(QSqlDatabase& db, const QString& fileName);
    void initDb();
    void createTables(const QSqlDatabase& db);
    bool fillDefaultAddressBooks();
    bool fillDefaultAppSettings();
    bool fillDefaultImportServers();
    void checkDbVersion(QSqlDatabase& db);
    static void updatePragmaUserVersion(const QSqlDatabase& db);
    int checkForeignKeysStatus();
    static void checkError(bool ok, const QString& signature, const QSqlQuery& query);
    static bool isDbVersionHipaaView();
    static bool isDbVersionBeforeHipaa();
    static QStringList defaultImportServers();

    // ---- Schema updates
    bool updateDb(QSqlDatabase& db, int version);
    static bool execSqlScriptFromFile(const QSqlDatabase& db, QFile* file);
    static void readCommand(QTextStream& stream, QString& command);
    static QString updateSqlFilePath(int version);
    static QString updatePreFilePath(int version);
    static QString updatePostFilePath(int version);

    // ---- Re-keying after a change of the application password
    static bool isMigrationOccured();
    bool migrate();
    static void clearMigration(QSqlDatabase& newDb, QSqlDatabase& oldDb, const QString& tempPath);
    bool isFilesMigrated() const;
    bool setFilesMigrated(int value);
    bool setDbMigrated(int value);
    QStringList filesForMigration(int limit, int offset) const;

    // ---- Settings tables
    const ApplicationSettings applicationSettings(bool* ok = nullptr);
    bool editApplicationSettings(const ApplicationSettings& settings);
    OtherSettings otherSettings(int profileId, bool* ok = nullptr);
    bool addOtherSettings(OtherSettings* settings);
    bool editOtherSettings(const OtherSettings& settings);
    bool removeOtherSettings(int profileId);
    QList<ImportServer> importServerList(bool* ok = nullptr);
    bool addImportServer(ImportServer* server);
    bool addImportServer(const QString& host);

    // ---- Block list
    BlackList blackList(bool* ok = nullptr);
    bool addSpamAddress(SpamAddress* address);
    bool addSpamAddresses(const QStringList& addresses);
    bool removeSpamAddresses(const QStringList& addresses);
    bool containsSpamAddress(const QString& address);
    bool updateSpamByFromAddress(const QStringList& addresses, int value);

    // ---- Accounts, connection settings, custom folders, server message ids

    // ---- Messages: lists, threads, storing, addresses, attachments

    // ---- Messages: counts, flags, folder-wide actions, search, locks, keys

    // ---- Address books, contacts, groups, signatures, public keys
    QList<AddressBook> addressBookList(bool* ok = nullptr);
    const AddressBook addressBook(int id, bool* ok = nullptr);
    const AddressBook collectedAddressBook(bool* ok = nullptr);
    bool addAddressBook(AddressBook* book);
    bool editAddressBook(const AddressBook& book);
    // The book's contacts and groups go with it.
    bool removeAddressBook(int id);

    QList<Contact> contactsList(bool* ok = nullptr);
    QList<Contact> contactsList(int addressBookId, bool* ok = nullptr);
    // sortColumn counts the contact row's columns from 0; -1 sorts by id ascending.
    QList<Contact> contactsList(int addressBookId, int sortColumn, Qt::SortOrder order, bool* ok = nullptr);
    // The text is matched literally (no wildcards) in any text column of the book's contacts.
    QList<Contact> searchContactsList(
        int addressBookId, const QString& searchText, int sortColumn, Qt::SortOrder order, bool* ok = nullptr);
    QList<Contact> contactsListByIds(const QList<int>& ids, bool* ok = nullptr);
    Contact contact(int id, bool* ok = nullptr);
    Contact contactByEmailAndBook(const QString& emailHome, int addressBookId, bool* ok = nullptr);
    Contact contactByEmailHome(const QString& emailHome, bool* ok = nullptr);
    bool addContact(Contact* contact);
    // Replaces the book's contact with the same home e-mail by a new row.
    bool addOrReplaceContact(Contact* contact);
    // Book id, e-mails and names only; duplicates are skipped and ids are not written back.
    bool addContacts(const QList<Contact*>& contacts);
    bool editContact(const Contact& contact);
    bool removeContactsByIds(QList<int> ids);

    QList<AddressGroup> addressGroupList(bool* ok = nullptr);
    QList<AddressGroup> addressGroupsByBookId(int addressBookId, bool* ok = nullptr);
    const AddressGroup addressGroup(int id, bool* ok = nullptr);
    const AddressGroup addressGroup(const QString& name, bool* ok = nullptr);
    bool addAddressGroup(AddressGroup* group);
    bool editAddressGroup(const AddressGroup& group);
    bool removeAddressGroup(int id);

    QList<Signature> signaturesList(bool* ok = nullptr);
    const Signature signature(int id, bool* ok = nullptr);
    bool addSignature(Signature* signature);
    bool editSignature(const Signature& signature);
    // The signature's image rows go with it; the accounts' references stay.
    bool removeSignature(int id);

    QList<PublicKey> publicKeyList(int emailId, bool* ok = nullptr);
    bool editPublicKey(const PublicKey& key);
    // Every key of the message.
    bool removePublicKey(int emailId);
    bool addPublicKey(PublicKey* key);
    QList<Recipient> recipientsList(int profileId, bool* ok = nullptr);
    Recipient recipient(int id, bool* ok = nullptr);
    bool editRecipient(const Recipient& recipient);
    bool removeRecipientById(int id);
    bool removeRecipientByProfileId(int profileId);
    bool addRecipient(Recipient* recipient);

signals:
    void connectionError(QString errorText);

protected:
    // Runs one prepared statement once per row inside one transaction on the
    // instance's connection; `columns` maps each placeholder to its list of
    // values, one per row. A failure rolls everything back.
    bool execBatchInTransaction(const QString& statement, const QVariantMap& columns, const QString& signature);
    // Closes a connection and removes its registration.
    static void dropConnection(QSqlDatabase& db);

    static QRecursiveMutex m_mutex;
    static bool m_dbVersionHipaaView;
    static bool m_dbVersionBeforeHipaa;

    QSqlDatabase m_db;

private:
    static bool registerConnection(QSqlDatabase& db, const QString& fileName, const QByteArray& password);
    static void recoverInterruptedMigration();
    bool runUpdateStep(QSqlDatabase& db, int step);
    bool copyDatabase(QSqlDatabase& oldDb, QSqlDatabase& newDb);
};
