#pragma once

#include "database/address.h"
#include "database/addressbook.h"
#include "database/addressgroup.h"
#include "database/applicationsettings.h"
#include "database/attachment.h"
#include "database/connectionsettings.h"
#include "database/contact.h"
#include "database/customfolder.h"
#include "database/email.h"
#include "database/importserver.h"
#include "database/othersettings.h"
#include "database/profile.h"
#include "database/publickey.h"
#include "database/recipient.h"
#include "database/signature.h"
#include "database/signatureimage.h"
#include "database/spamaddress.h"
#include "database/uuid.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class ConversationLists;
class QFile;
class QSqlQuery;
class QTextStream;

// The only code that touches the database. Every thread builds its own
// instance and uses it only there; each instance owns one connection to
// "db.dat". Table operations are serialised process-wide by m_mutex, which a write takes only
// once it holds the file's write lock (WriteLock); the reads under ReadLock read a snapshot
// instead, and a folder-wide change holds the write lock without the mutex.
class DbManager : public QObject
{
    Q_OBJECT
public:
    static const int kSchemaVersion = 31;
    // A new file is created as version kCreatedVersion and brought up to date by the later steps.
    static const int kCreatedVersion = 25;

    explicit DbManager(QObject* parent = nullptr);
    ~DbManager() override;

    // ---- Connection, schema and defaults
    static bool exists();
    static QString databaseFilePath(const QString& fileName);
    void openDb(QSqlDatabase& db, const QString& fileName);
    // False when the file does not open under the previous password; the caller says whether
    // that is an error.
    static bool openPrevDb(QSqlDatabase& db, const QString& fileName);
    // Creates a new database or brings an older one up to date. False when
    // the file could not be read, or creating or updating it failed; nothing
    // of a failed creation stays.
    bool initDb();
    // Lets the connection keep up to `kibibytes` of the file's pages between its reads (SQLite
    // drops them when another connection commits). For a connection that reads a folder or a
    // search several times in a row, as the window does: a search's page reads the same
    // messages as its count, each a few encrypted pages, and a search shown again (another page,
    // a refresh) reads them once more.
    bool setPageCache(int kibibytes);
    bool createTables(const QSqlDatabase& db);
    bool fillDefaultAddressBooks();
    bool fillDefaultAppSettings();
    bool fillDefaultImportServers();
    // False when the version cannot be read or the update chain stopped.
    bool checkDbVersion(QSqlDatabase& db);
    static bool updatePragmaUserVersion(const QSqlDatabase& db, int version);
    static int schemaVersion(const QSqlDatabase& db, bool* ok = nullptr);
    int checkForeignKeysStatus();
    static void checkError(bool ok, const QString& signature, const QSqlQuery& query);
    // What checkError keeps for the user, without the error line: for writers whose failures
    // the log does not carry.
    static void keepErrorText(bool ok, const QSqlQuery& query);
    // The database's own words for the last statement that failed on this thread ("database or
    // disk is full"), for telling the user, and forgets them; empty when none failed since.
    static QString takeLastErrorText();
    static bool isDbVersionHipaaView();
    static bool isDbVersionBeforeHipaa();
    static QStringList defaultImportServers();

    // What a kept structure's objects (tables, views, indexes, triggers) need to be this build's:
    // nothing, the missing ones made, or all made anew.
    enum class Repair { None, Scripts, Rebuild };
    // What the first start of this build still has to do to the file, each a step of its own.
    struct UpdateWork
    {
        // Update steps, then the indexes.
        bool schema = false;
        // The conversation lists built afresh from many messages.
        bool conversations = false;
    };
    UpdateWork updateWork();

    // ---- Schema updates
    bool updateDb(QSqlDatabase& db, int version);
    // Runs one step from its opened scripts (a missing pre- or post-script is
    // skipped): a failing pre-script stops the step before it starts.
    static bool runUpdateScripts(QSqlDatabase& db, int step, QFile* pre, QFile* sql, QFile* post);
    static bool execSqlScriptFromFile(const QSqlDatabase& db, QFile* file);
    // The statements of a script; false when a stray separator would cut it short.
    static bool readScript(QFile* file, QStringList* statements);
    // Hands each statement of a script to `run` as it is read, until one is refused.
    static bool forEachStatement(QFile* file, const std::function<bool(const QString&)>& run);
    static void readCommand(QTextStream& stream, QString& command);
    static QString updateSqlFilePath(int version);
    static QString updatePreFilePath(int version);
    static QString updatePostFilePath(int version);

    // ---- Re-keying after a change of the application password
    // What the known passwords (PasswordKeeper's current and previous one) find in db.dat: which
    // key opens it tells whether it is re-keyed, whatever its marks say.
    enum class RekeyState {
        NoDatabase,
        // The previous password opens it (or it predates the marks): to be re-keyed.
        Pending,
        // The current password opens it: nothing to re-key.
        Done,
        // Neither opens it.
        Locked,
    };
    static RekeyState rekeyState();
    // True only when nothing is to re-key (Done).
    static bool isMigrationOccured();
    // `failure` receives the cause when the file cannot be re-keyed now; it stays under the
    // previous password, marked to be re-keyed.
    bool migrate(QString* failure = nullptr);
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
    QList<Profile> profilesList(bool* ok = nullptr);
    QList<Profile> activeProfilesList(bool* ok = nullptr);
    QList<Profile> activeBrevantProfilesList(bool* ok = nullptr);
    const Profile profile(int id, bool* ok = nullptr);
    Profile profileByEmail(const QString& email, bool* ok = nullptr);
    bool addProfile(Profile* profile);
    bool editProfile(const Profile& profile);
    // The foreign keys take every row of the account's other tables with it.
    bool removeProfileById(int id);
    // An account whose removal was asked: recorded before the removal's work starts, and gone with
    // the account's row, so that a removal cut off is found and finished by the next start.
    bool addProfileRemoval(int profileId);
    QList<int> profileRemovals(bool* ok = nullptr);
    bool resetSignatureIdReference(int signatureId);

    QList<ConnectionSettings> connectionSettingsList(int profileId, bool* ok = nullptr);
    ConnectionSettings connectionSettings(int profileId, ConnectionSettings::Direction direction, bool* ok = nullptr);
    bool addConnectionSettings(ConnectionSettings* settings);
    bool editConnectionSettings(const ConnectionSettings& settings);
    // All the rows or none (an account's incoming and outgoing servers).
    bool editConnectionSettings(const QList<ConnectionSettings>& rows);
    bool removeConnectionSettingsByProfileId(int profileId);

    QList<CustomFolder> customFoldersList(int profileId, bool* ok = nullptr);
    CustomFolder customFolder(int id, bool* ok = nullptr);
    CustomFolder customFolderByName(int profileId, const QString& name, bool* ok = nullptr);
    bool addCustomFolder(CustomFolder* folder);
    bool editCustomFolder(const CustomFolder& folder);
    bool removeCustomFolderById(int id);
    // Moves the folder's messages into Trash (true) or out of it (false) and removes the folder,
    // both or neither.
    bool removeCustomFolderById(int id, bool deleteMessages);
    bool setEmailsDeleteStateByCustomFolderId(int folderId, bool deleted);
    bool removeCustomFolderByProfileId(int profileId);

    // Server ids repeat across accounts: whatever is edited must be looked up
    // with its account, uuid(profileId, serverId); uuid(serverId) may return
    // another account's row.
    Uuid uuid(int profileId, int emailId, bool* ok = nullptr);
    Uuid uuid(int id, bool* ok = nullptr);
    Uuid uuid(const QString& uuid, bool* ok = nullptr);
    Uuid uuid(int profileId, const QString& uuid, bool* ok = nullptr);
    // The server ids of the account's messages, in the order of the messages, one for each that
    // has one (its first row, of the ids not listed for several messages), read a few hundred
    // messages at a time. `ok` is false when a read failed; the ids of the others are returned.
    QStringList serverIdsOfMessages(int profileId, const QList<int>& emailIds, bool* ok = nullptr);
    QStringList uuidsList(int profileId, bool* ok = nullptr);
    QStringList uuidsListOlderThan(const QDateTime& date, int profileId, bool* ok = nullptr);
    QList<Uuid> decryptFailedUuidsList(int profileId, bool* ok = nullptr);
    bool addUuid(Uuid* uuid);
    bool editUuid(const Uuid& uuid);
    bool setUuidDownloadedDate();
    bool removeUuidById(int id);
    bool removeUuidByProfileId(int profileId);
    bool removeUuids(int profileId, const QStringList& uuids);
    // Sets the deleted-on-server flag of the account's rows of these server ids that still have
    // their message, all in one transaction.
    bool setDeletedFromServer(int profileId, const QStringList& uuids);
    // Marks every row of the account with one of these server ids as listed for several messages
    // (Uuid::isListedForSeveral), all in one transaction: none is deleted on the server by them.
    bool setListedForSeveral(int profileId, const QStringList& uuids);
    bool removeDecryptFailedAndNotReferencedUuids(int profileId);
    // The account's server copies still to be deleted as the user asked, recorded by removeTrash;
    // their record goes once the server has been asked to delete them.
    QStringList pendingServerDeletions(int profileId, bool* ok = nullptr);
    bool clearPendingServerDeletions(int profileId, const QStringList& uuids);

protected:
    // The server ids an account's statement selects (bound to ":profile_id"), under the mutex.
    QStringList accountServerIds(const QString& statement, int profileId, const QString& signature, bool* ok);
    // Runs a delete of one table's rows of an account, logging the start at
    // trace level and the outcome with `done` (trace) or `failed` (error).
    bool removeProfileRows(const QString& statement, int profileId, const QString& signature, const char* start,
        const char* done, const char* failed);
    // The one message `statement` reads by :id, or an empty one.
    Email emailById(const QString& statement, int id, bool relatives, const QString& signature, bool* ok);

public:
    // ---- Messages: lists, threads, storing, addresses, attachments
    using ReferencesHash = QHash<QString, QStringList>;
    // `relatives` false: the rows' referencedEmailIds() stay empty (reading them reads other messages).
    QList<Email> emailsFromQuery(QSqlQuery* query, bool relatives = true);
    QList<int> referencedEmailIdList(int profileId, int emailId, const QStringList& references, bool* ok = nullptr);

    QList<Email> emailsList(int profileId, bool* ok = nullptr);
    // The ids of the account's messages, those removed for good included: what works through a
    // whole account reads these, never the messages.
    QList<int> emailIds(int profileId, bool* ok = nullptr);
    QList<Email> emailsList(int profileId, EmailType type, bool* ok = nullptr);
    QList<Email> spamEmailsList(int profileId, bool* ok = nullptr);
    QList<Email> deletedEmailsList(int profileId, bool* ok = nullptr);
    QList<Email> emailsList(int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page,
        bool* ok = nullptr, bool isStandard = true);
    QList<Email> spamEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> favoriteEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> importantEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> deletedEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);

    QString groupedEmailIdsStringByType(int profileId, int type, bool* ok = nullptr);
    QString groupedEmailIdsString(int profileId, bool* ok = nullptr);
    // The grouped statements' conversation term (type -1: the whole account's conversations):
    // whether the statement's row ("email.id") stands for its conversation, looked up in the kept
    // list for that row alone (also while messages changed meanwhile wait for the lists to follow
    // them); the id list written in when the kept lists failed. `kept` tells which of the two it is.
    QString groupedTerm(int profileId, int type, bool* ok = nullptr, bool* kept = nullptr);
    // Has the kept conversation lists follow every message changed since they last did, all or
    // nothing: in a transaction of its own, or in the caller's when it is open and its opener has
    // them follow Inline (a failure then fails the transaction); in one that leaves them for
    // later they wait. The operations of this class that change messages and the readers of the
    // lists call it; a writer with statements of its own that insert or delete messages, or
    // change their account, type, sending date, Message-ID or References, may call it before
    // committing (the next reader does otherwise). Flag changes need nothing: the file's triggers
    // carry them. False when the lists cannot follow; the changed messages then wait for the next
    // call. `readable`: whether the lists can be read (they follow, or only wait for a later call:
    // inside a read, in a transaction that leaves them for later, or while another connection
    // writes), as against failed.
    bool followConversations(bool* readable = nullptr);
    bool hasTypeMatchIn(int profileId, int type, const QStringList& references, bool* ok = nullptr);
    static void checkAndAppendMessageIdToHash(QString messageId, const QStringList& references, ReferencesHash& hash);
    QList<int> emailIdsByReferencesHash(int profileId, ReferencesHash& hash, bool* ok = nullptr);
    QList<Email> emailsListByTypeGrouped(int profileId, EmailType type, bool* ok = nullptr);
    QList<Email> emailsListGrouped(int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page,
        bool* ok = nullptr, bool isStandard = true);
    QList<Email> spamEmailsListGrouped(
        int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> deletedEmailsListGrouped(
        int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);

    const Email email(int id, bool* ok = nullptr);
    // The message without its texts and without the other messages of its conversation
    // (referencedEmailIds() empty; its References are read): what the window needs of each message
    // a fetch stores, a few pages each instead of the reads of its relatives.
    const Email emailHead(int id, bool* ok = nullptr);
    // The message whole but for the other messages of its own conversation (referencedEmailIds()
    // empty): an earlier message of a conversation shown, whose relatives are the shown one's.
    const Email emailInConversation(int id, bool* ok = nullptr);
    bool addEmail(Email* email);
    bool editEmail(const Email& email);
    // Writes the Message-ID, In-Reply-To and References that editEmail leaves alone: a
    // placeholder made readable later gets the ids of its message.
    bool editEmailHeaderIds(const Email& email);
    bool editEmails(QList<int> ids, int profileId, int customFolderId, EmailType type, bool spam, bool deleted);
    bool setCompletelyRemoveEmail(int id);
    QList<Email> removedEmails(int profileId, bool* ok = nullptr);
    bool removeEmailById(int id);
    bool removeEmailByProfileId(int profileId);
    bool removeDecryptFailedNotReferencedEmails(int profileId);
    bool removeEmails(const QList<Email>& emails);
    bool removeEmailsByUuids(int profileId, const QStringList& uuids);
    // What one step of a removal (removeEmails, removeEmailsByUuids, removeEmailByProfileId) takes
    // out: this many messages at most, and no more text than this (UTF-16 units of the indexed
    // texts and the HTML) unless the step's first message alone has more. Taking a message of
    // ordinary mail out of the search index with it costs one to three milliseconds.
    static constexpr int kRemoveStepRows = 50;
    static constexpr qint64 kRemoveStepUnits = 250 * 1000;
    // A removal of at least this many messages that takes out as many of the search index's
    // entries as it keeps builds the index anew instead (see setSearchIndexAsideFor()).
    static constexpr int kRebuildMinimum = 1000;

    QList<Address> addressesList(int emailId, Address::AddressType type, bool* ok = nullptr);
    QList<Address> addressesList(int emailId, bool* ok = nullptr);
    // Every address of these messages in one statement, by message (a page of the list).
    QHash<int, QList<Address>> addressesOfEmails(const QList<int>& emailIds, bool* ok = nullptr);
    Address address(int id, bool* ok = nullptr);
    bool editAddress(const Address& address);
    bool removeAddressById(int id);
    bool removeAddressByEmailId(int emailId);
    bool addAddress(Address* address);
    // One statement, prepared once, for all the rows (a message's recipients); ids are not written back.
    bool addAddresses(const QList<Address>& addresses);

    QList<Attachment> attachmentsList(int emailId, bool* ok = nullptr);
    QList<Attachment> attachmentsList(int emailId, Attachment::AttachmentType type, bool* ok = nullptr);
    // Which of these messages have an attachment of this kind, in one statement.
    QSet<int> emailsWithAttachments(const QList<int>& emailIds, Attachment::AttachmentType type, bool* ok = nullptr);
    QList<Attachment> deletedEmailsAttachmentsList(int profileId, bool* ok = nullptr);
    Attachment attachment(int id, bool* ok = nullptr);
    QString attachmentFileNameByRelativePath(const QString& fileName, bool* ok = nullptr);
    bool editAttachment(const Attachment& attachment);
    bool removeAttachmentById(int id);
    bool removeAttachmentByEmailId(int emailId);
    bool addAttachment(Attachment* attachment);
    // The stored files rows name, as the rows hold them, a bounded read at a time: the rows of
    // the table with an id above `afterId`, at most `limit`, by id; `lastId` gets the last id read
    // (afterId when none is left).
    enum class FileRows { Attachments, SignatureImages };
    QStringList storedFileNames(FileRows rows, int afterId, int limit, int* lastId, bool* ok = nullptr);

protected:
    // The ids a statement reads (its first column).
    QList<int> messageIds(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok);
    // Deletes the messages in steps, each of a few hundred milliseconds at most and a transaction
    // of its own, so that other writers get the file in between (pauseAfterStep()): with each
    // message go its search index entries, kept texts, addresses (and theirs), attachment rows and
    // public keys, and the conversation lists follow. The index's upkeep merges between two steps.
    // Inside a transaction of beginTransaction all of them go in it. False at the first step that
    // failed; the steps before it stand.
    bool removeMessages(QList<int> ids, const QString& signature);
    // Before removing so many messages that the search index would keep fewer entries than it
    // takes out (and at least kRebuildMinimum), the index is set aside whole and built anew for the
    // rows that stay, in the upkeep's steps: that costs what the rows that stay cost to index (a
    // removed row costs several times that to take out), and leaves nothing of the removed ones.
    // The removed messages are noted in the file first and never listed for it; the upkeep lists
    // the rows that stay in steps, and searches read every message until it has. True also when
    // it is not needed; `aside` says whether it was done, and then endRemoval() must follow.
    bool setSearchIndexAsideFor(const QList<int>& removing, bool* aside);
    // Notes the messages of a removal in the file, a part at a time.
    bool noteRemoval(const QList<int>& ids, const QString& signature);
    // Whether removing that many messages sets the index aside; `indexed` gets the messages it holds.
    bool worthSettingAside(int removing, bool* worth, int* indexed, const QString& signature);
    // After a removal that set the index aside: drops its note, and when it did not take out all
    // of its messages (`complete` false), has the indexes list anew what they do not hold.
    bool endRemoval(bool complete);
    // Gives up the note of a removal this instance had (its own destruction, as a process's end).
    void leaveRemovalNote();
    // The statements, all or none, in a write of their own.
    bool runLocked(const QStringList& statements, const QString& signature);
    // Those of the candidates, from the first on, that one step takes.
    QList<int> removalStep(const QList<int>& candidates, const QString& signature, bool* ok);
    bool removeMessageStep(const QList<int>& ids, const QString& signature);
    // Runs a message statement under the mutex and reads its rows.
    QList<Email> readEmails(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok);
    // Runs a statement under the mutex; its success.
    bool runStatement(const QString& statement, const QVariantMap& binds, const QString& signature);
    // Runs a statement that may change what the conversation lists are built from, and has the
    // lists follow it in the same transaction; its success.
    bool changeMessages(const QString& statement, const QVariantMap& binds, const QString& signature);
    // The conversation id list of one type (-1: the whole account), from the kept list when it
    // follows the messages, else built from every message.
    QString groupedIds(int profileId, int type, bool* ok);
    // The id list built from the account's messages, newest first, without the kept lists.
    QString readGroupedIds(int profileId, int type, bool* ok);
    // The conversation term with that list written in.
    QString listedTerm(int profileId, int type, bool* ok);
    // `upToId` above 0: as the messages up to that id alone would be grouped.
    QList<int> readGroupedIdList(int profileId, int type, bool* ok, int upToId = 0);
    // Builds one account's kept conversation lists afresh from its messages.
    bool rebuildConversations(int profileId);
    // The kept conversation lists' statements on this instance's connection.
    std::unique_ptr<ConversationLists> m_conversations;
    QString m_conversationsConnection;
    // A page of a view bound by the account alone; grouped over the whole account's conversations.
    QList<Email> accountPage(const QString& statement, int profileId, int sortColumn, Qt::SortOrder order, int page,
        const QString& signature, bool* ok, bool grouped);
    // A message that may belong to the conversation of some references.
    struct RelatedRow
    {
        int id;
        QString messageId;
        QString loweredReferences;
        QDateTime sendingDate;
    };
    // The account's messages whose Message-ID or References text meets one of the references, oldest first.
    QVector<RelatedRow> relatedRows(int profileId, const QStringList& references, bool* ok);
    static bool isWholePart(const QString& reference);
    // Those of the rows that relate to one message's references, itself left out; of the rows at
    // `among` only (indexes in ascending order), when given.
    static QList<int> relatedIds(const QVector<RelatedRow>& rows, int emailId, const QStringList& references,
        QStringList* messageIds = nullptr, const QVector<int>* among = nullptr);
    static QString asciiLower(const QString& text);
    static QList<Address> addressesFromQuery(QSqlQuery& query, int emailId, int type);
    static QList<Attachment> attachmentsFromQuery(QSqlQuery& query, int emailId, int type);
    // The bare name of a stored file's relative path; empty (and logged) for any other form.
    static QString storedName(const QString& relativePath, const QString& signature);

public:
    // ---- Messages: counts, flags, folder-wide actions, search, locks, keys
    int emailsCount(int profileId, int typeOrFolderId, bool* ok = nullptr, bool isStandard = true);
    int emailsCountGrouped(int profileId, int type, bool* ok = nullptr, bool isStandard = true);
    int deletedEmailsCount(int profileId, bool* ok = nullptr);
    int deletedEmailsCountGrouped(int profileId, bool* ok = nullptr);
    int spamEmailsCount(int profileId, bool* ok = nullptr);
    int spamEmailsCountGrouped(int profileId, bool* ok = nullptr);
    int favoriteEmailsCount(int profileId, bool* ok = nullptr);
    int importantEmailsCount(int profileId, bool* ok = nullptr);

    bool editEmailsFavoriteState(QList<int> ids, int profileId, bool favorite);
    bool setEmailRemoteContentState(int id, bool blocked);
    bool setEmailsFavoriteState(QList<int> ids, bool favorite);
    bool setEmailsReadState(QList<int> ids, bool read);
    // Only these flags are written: setting spam clears deleted and setting deleted clears
    // spam, so a message is never in Spam and Trash at once.
    bool setEmailsSpamState(QList<int> ids, bool spam);
    bool setEmailsDeletedState(QList<int> ids, bool deleted);
    // Whole folders. Each holds the file's write lock for as long as it takes, but never the
    // process-wide lock (other connections read on meanwhile, other writers wait). With `upToId`
    // above 0 only the messages up to that id change: those the folder held when the change was
    // asked (lastEmailId() then), not mail stored since.
    bool setEmailsReadStateOfFolderStandart(int profileId, int type, bool read, int upToId = 0);
    bool setEmailsReadStateOfFolderStandartGrouped(int profileId, int type, bool read, int upToId = 0);
    bool setEmailsReadStateOfFolderCustom(int profileId, int customFolderId, bool read, int upToId = 0);
    bool setEmailsReadStateOfFolderDeleted(int profileId, bool read, int upToId = 0);
    bool setEmailsReadStateOfFolderSpam(int profileId, bool read, int upToId = 0);
    bool setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted, int upToId = 0);
    // The conversations are collected by id, their texts are not read.
    bool setEmailsDeletedStateOfFolderStandartGrouped(int profileId, int type, bool deleted, int upToId = 0);
    bool setEmailsDeletedStateOfFolderCustom(int profileId, int customFolderId, bool deleted, int upToId = 0);
    bool setEmailsDeletedStateOfFolderSpam(int profileId, bool deleted, int upToId = 0);
    bool setEmailsDeletedStateOfFolderFavorite(int profileId, bool deleted, int upToId = 0);
    bool setEmailsDeletedStateOfFolderImportant(int profileId, bool deleted, int upToId = 0);
    // Empty Trash: every message of the account's Trash is removed for good (completely removed,
    // for the cleaner), all or none; `ids` gets theirs. When the account's settings delete trashed
    // messages on the server, their server copies are recorded for that in the same transaction
    // (pendingServerDeletions). `upToId` as above. Not inside a transaction.
    bool removeTrash(int profileId, QList<int>* ids, int upToId = 0);
    // With `later` true, a whole folder's change of this connection leaves the copy of the
    // write-ahead log it wrote into the file to copyLeftLog(), so that its caller can hand the
    // answer on first: the log holds each page the change wrote (hundreds of megabytes for a large
    // folder), and copying it takes seconds.
    void setLogCopiedLater(bool later);
    // Copies the log a change left (or the connection's next write does).
    void copyLeftLog();
    // The highest message id stored (0 with none): where a folder-wide change asked now ends.
    int lastEmailId(bool* ok = nullptr);

    // The search text is bound unchanged: callers pass it through `escape`.
    QList<Email> searchEmails(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
        Qt::SortOrder order, int page, bool* ok = nullptr, bool standardFolder = true);
    int searchEmailsCount(
        int profileId, int typeOrFolderId, const QString& searchText, bool* ok = nullptr, bool standardFolder = true);
    QList<Email> searchDeletedEmails(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    int searchDeletedEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    QList<Email> searchSpamEmails(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    int searchSpamEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    QList<Email> searchFavoriteEmails(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    int searchFavoriteEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    QList<Email> searchImportantEmails(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    int searchImportantEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    bool isEmailInCurrentInboxPage(
        int emailId, int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    bool isEmailInCurrentInboxPageSearch(int emailId, int profileId, const QString& searchText, int sortColumn,
        Qt::SortOrder order, int page, bool* ok = nullptr);

    int unreadEmailsCount(int profileId, EmailType type, bool* ok = nullptr);
    int unreadEmailsCountGrouped(int profileId, EmailType type, bool* ok = nullptr);
    int unreadEmailsCount(int profileId, int customFolderId, bool* ok = nullptr);
    int unreadEmailsCountGrouped(int profileId, int customFolderId, bool* ok = nullptr);
    int unreadDeletedEmailsCount(int profileId, bool* ok = nullptr);
    int unreadSpamEmailsCount(int profileId, bool* ok = nullptr);
    bool unlockMessages(int profileId);
    bool unlockMessages();
    // Locks the message unless it is locked already, in one statement: `taken` is true only when
    // this call locked it, so of two parties asking at once one gets it.
    bool takeEmailLock(int id, bool* taken);
    // Unlocks the message; only its lock column is written.
    bool releaseEmailLock(int id);
    QByteArray emailKey(int id);
    bool setEmailKey(int id, const QByteArray& key);

protected:
    // Runs a folder-wide change under the file's write lock, without the mutex: `statement` is
    // built inside it (a read there sees what the change changes; a failure changes nothing).
    bool changeFolder(
        const std::function<QString(bool*)>& statement, QVariantMap binds, const QString& signature, int upToId);
    bool changeFolder(const QString& statement, const QVariantMap& binds, const QString& signature, int upToId);
    // A grouped standard folder's conversation term as the folder stood when a change was asked
    // (`upToId`, see the folder-wide changes): the kept lists follow mail stored since, which may
    // take a conversation's row over from the one that was shown; then the messages up to that
    // id are grouped anew, without it.
    QString askedTerm(int profileId, int type, int upToId, bool* ok);
    // Inside a change's write lock: `upToId` when mail was stored after the change was asked up to
    // it (or that cannot be read), 0 when the change's messages are all there are.
    int boundSince(int upToId);
    // The ids of a grouped standard folder's rows and of every other message of their
    // conversations, read without the messages' texts.
    QList<int> threadIdsOfFolder(int profileId, int type, int upToId, bool* ok);
    // Runs a count statement under the mutex; 0 without a row.
    int readCount(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok);
    // Whether the message is on the given page of the account's plain (or searched) Inbox.
    bool inInboxPage(const QString& statement, int emailId, QVariantMap binds, int sortColumn, Qt::SortOrder order,
        const QString& signature, bool* ok);

public:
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
    // A contact in the book for each address (with its display name, or none) that no contact of
    // any book has as its home e-mail yet, in order: an address given twice is added once.
    bool collectContacts(int addressBookId, const QList<QPair<QString, QString>>& addressesAndNames);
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
    // Image paths are relative paths "C0/C1/NAME" of the stored-file tree; writers refuse any other.
    QList<SignatureImage> signatureImagesList(int signatureId, bool* ok = nullptr);
    SignatureImage signatureImage(int id, bool* ok = nullptr);
    bool editSignatureImage(const SignatureImage& image);
    bool removeSignatureImageById(int id);
    bool removeSignatureImageBySignatureId(int signatureId);
    bool addSignatureImage(SignatureImage* image);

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

    // One step of the search index's catching up, in one transaction: takes out the entries of up
    // to `rows` rows changed or removed by another tool, or adds up to `rows` of the rows it does
    // not hold yet (an older store's, another tool's), or lists a part of a table for an index
    // built anew; such units follow one another until `ms` milliseconds are spent (0: one unit).
    // True once nothing is left. Searches read the rows it does not hold themselves.
    bool fillSearchIndex(int rows, bool* ok = nullptr);
    bool fillSearchIndex(int rows, int ms, bool* ok);
    // The time of one step of the upkeep's, which the writers queued behind it wait for.
    static constexpr int kUpkeepStepMs = 50;
    // How long a writer of many steps (a removal, the search index's upkeep) leaves the file to
    // the others after a step that took `stepMs`: the process-wide lock favours no waiting thread,
    // so one that takes it again at once keeps the others waiting through all its steps.
    static int pauseAfterStep(qint64 stepMs);
    // One step of the search index's upkeep, in one transaction of kUpkeepStepMs: merges pages of
    // an index whose segments want merging, and takes apart an index set aside to be built anew,
    // a few rows at a time; true once neither is left. The first level of the index (and a
    // crowded one) is merged after the commits that fill it (mergeFirstLevel()).
    bool mergeSearchIndex(bool* ok = nullptr);
    // Which levels a merge step takes on: those of 16 segments and a merge under way, or, while
    // writers keep filling the index (a fetch), only those of 32: a level's merge rewrites its
    // large segments too, and levels of more segments are merged less often. Writers have crowded
    // levels merged with the first (mergeFirstLevel()), so none comes near FTS4's bound.
    enum class Merges { Due, Crowded };
    bool mergeSearchIndex(Merges merges, bool* ok);
    // The merge writers leave to the upkeep (UpkeepRequests::MergeFirstLevel): the first level of
    // each index, all it has gathered, and a few pages of a crowded level, in a transaction of its
    // own; true when it merged, false when nothing wanted merging (`ok` true) or it failed.
    bool mergeFirstLevelAsked(bool* ok = nullptr);
    // Copies the log into the file as writers asked of the upkeep (UpkeepRequests::CopyLog).
    void copyLogAsked();

    // ---- Several operations of this instance as one transaction
    // Begin takes the file's write lock, waiting for it holding nothing (while a folder-wide
    // change runs, for as long as it runs), and then the process-wide lock, which stays with the
    // calling thread until commit or rollback, so no other connection writes in between. The
    // operations inside run in it, those that would open a transaction of their own too. No part
    // of a transaction is taken back alone: once an operation inside failed (or a statement of
    // one), the transaction cannot commit, and the caller rolls back.
    // How the conversation lists follow the messages changed inside a transaction:
    // - Later: not in it; its messages wait for the next reader or writer that has them follow;
    // - Inline: in it; when they cannot, the operation fails, the transaction cannot commit, and
    //   followFailed() tells the opener, who may roll back and run it again Later.
    enum class Follow { Later, Inline };
    bool beginTransaction(Follow follow = Follow::Later);
    // The conversation lists failed to follow in an Inline transaction (until the next begin).
    bool followFailed() const;
    // False, and everything rolled back, when the commit fails or an operation inside failed.
    bool commitTransaction();
    void rollbackTransaction();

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

    // What a read holds while it runs. On a connection with a write-ahead log and no transaction
    // of its own, a read transaction: SQLite gives it a snapshot of the last commit, so it waits
    // for no writer (a store's transaction can take seconds) and reads nothing half written.
    // Inside a write of this connection nothing: no other connection can write meanwhile.
    // Otherwise the process-wide lock.
    class ReadLock
    {
    public:
        explicit ReadLock(DbManager* manager);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;

    private:
        enum class Held { Nothing, Snapshot, Mutex };
        DbManager* m_manager;
        Held m_held = Held::Nothing;
    };

public:
    // Reads of this connection made while it lives see one snapshot of the store (on a
    // connection with a write-ahead log): a list's count, page and rows agree with each other,
    // and the connection keeps its page cache across them while other connections commit.
    class Snapshot
    {
    public:
        explicit Snapshot(DbManager& manager)
            : m_lock(&manager)
        {
        }

    private:
        ReadLock m_lock;
    };

protected:
    // What a write holds while it runs: the file's write lock first, waited for holding nothing
    // (a folder-wide change may hold it for a minute), then the process-wide lock. So no thread
    // that holds the process-wide lock ever waits for the file, and the readers that take it
    // never queue behind a writer that waits. Outside a transaction of this connection it opens
    // one ("BEGIN IMMEDIATE"), which done() or the end of the lock commits, unless a statement
    // inside failed: then it is rolled back whole (SQLite's undo of the failed statement alone
    // can leave the commit where a start after a crash cannot read it). Inside one it takes the
    // process-wide lock only. Never inside a read's snapshot, and never while the thread holds
    // the process-wide lock without the file's write lock (it would wait for the file holding
    // it); such a caller does not wait. `follow` is the transaction's it opens.
    class WriteLock
    {
    public:
        enum Wait { WaitForLock, DoNotWait };
        explicit WriteLock(DbManager* manager, Wait wait = WaitForLock, Follow follow = Follow::Later);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        // False when the write lock could not be had (a failure is logged): nothing is written.
        explicit operator bool() const { return m_held; }
        // Commits what this lock opened: the outcome, false also when the commit fails.
        bool done(bool ok);
        // Whether this lock opened the transaction, as against writing in an enclosing one.
        bool opened() const { return m_opened; }

    private:
        DbManager* m_manager;
        bool m_held = false;
        bool m_began = false;
        bool m_opened = false;
    };
    // Takes the file's write lock in a transaction of this connection ("BEGIN IMMEDIATE"),
    // holding nothing while it waits, in its turn among this process's connections (WriteQueue);
    // DoNotWait gives up at once while another connection has it or waits for it.
    // `passGate` false: for a folder-wide change, which closed the gate itself. `follow`: how the
    // conversation lists follow in the transaction.
    bool beginWrite(WriteLock::Wait wait, bool passGate = true, Follow follow = Follow::Later);
    // Whether the connection has a transaction open (any: a read's, a write's, the driver's).
    bool inTransaction() const;
    // Commits (or rolls back) the transaction of beginWrite; false when nothing was committed. A
    // transaction an operation of which failed inside is rolled back (refuseCommit()).
    // A commit that changed the search index has the index's first level (and a crowded one)
    // looked at once the turn and the process-wide lock are given up (copyLogAfterTurn()).
    bool endWrite(bool commit);
    // Gives up this process's turn to write, when the connection has it.
    void leaveTurn();
    // What a commit of this thread in its turn left for after it, outside the turn and the
    // process-wide lock: the index's first level looked at (mergeFirstLevel()), then the log
    // copied into the file when the commit asked for it (LogCheckpoint).
    void copyLogAfterTurn();
    // The connection waits for the other connections' locks as long as waitForLock says.
    static void waitForOtherConnections(const QSqlDatabase& db);
    // Nesting depth of the write transaction this connection holds (beginTransaction, a
    // WriteLock, a folder-wide change).
    int m_writing = 0;
    // The write transaction added entries to the search index, or took some out.
    bool m_indexWritten = false;
    // A committed one did: its first level is looked at after the turn.
    bool m_firstLevelDue = false;
    // The connection has this process's turn to write (from beginWrite to endWrite).
    bool m_hasTurn = false;
    // Runs a statement without a result on the connection, past the driver's own transactions.
    bool runOnConnection(const char* statement);
    // What the steps store, all of it or none: outside a transaction in one of their own (a
    // failure to begin or to commit is logged under the signature); inside one in it, and a step
    // that fails has the whole transaction taken back (refuseCommit()). No savepoint: SQLite's undo
    // of one, after it wrote pages of the transaction to the log, can leave the commit where a
    // start after a crash cannot read it, and every commit after it.
    static bool wholeOrNothing(const QSqlDatabase& db, const QString& signature, const std::function<bool()>& steps);
    // The connection's open transaction cannot commit: its commit rolls it back.
    static void refuseCommit(const QSqlDatabase& db);
    // The steps as one write of their own, all or nothing, with the conversation lists following
    // the messages they change in it; when the lists cannot, the write is taken back and made
    // again with the lists left for later. Inside a transaction in it (its opener makes it again).
    bool writeWhole(const QString& signature, const std::function<bool()>& steps);
    // The reads open on this instance's connection in its read transaction (nested ones share it).
    int m_snapshotDepth = 0;
    // See setLogCopiedLater().
    bool m_logCopiedLater = false;
    bool m_writeAheadLog = false;

private:
    // Inside a transaction of beginTransaction.
    bool m_inTransaction = false;
    // How the lists follow in the write transaction this class opened (beginWrite() to
    // endWrite()); in one another opened (the driver's, an update's) they follow in it.
    Follow m_follow = Follow::Inline;
    bool m_followFailed = false;
    // The database file, and the file a migration builds before it takes its place.
    static constexpr char kDatabaseFileName[] = "db.dat";
    static constexpr char kTempDatabaseFileName[] = "temp.dat";

    static bool registerConnection(QSqlDatabase& db, const QString& fileName, const QByteArray& password);
    // Whether the key opens db.dat, with its schema version.
    static bool opensUnder(const QByteArray& password, int* version);
    // Brings db.dat up to date under the previous password.
    bool updatePreviousFile(QString* cause);
    static void useWriteAheadLog(const QSqlDatabase& db);
    // Back to a rollback journal, the log folded into the file: false while another connection
    // holds the file, or a log remains.
    static bool leaveWriteAheadLog(const QSqlDatabase& db);
    static void recoverInterruptedMigration();
    // The re-key copy has no journal beside it and passes the integrity check.
    static bool isCompleteCopy(const QString& tempPath);
    static int userTableCount(const QSqlDatabase& db, bool* ok);
    // The update steps after kCreatedVersion, run on a new file inside its creating transaction.
    static bool runStepsAfterCreation(const QSqlDatabase& db);
    // The list indexes, created where missing.
    static bool createIndexes(const QSqlDatabase& db);
    static bool keepEmailCounts(const QSqlDatabase& db);
    // The search index, created where missing and made anew where another release changed it; a
    // small store's messages are added at once.
    static bool keepSearchIndex(const QSqlDatabase& db);
    static Repair searchIndexRepair(const QSqlDatabase& db, bool* ok);
    // The conversation lists' tables, indexes and triggers, made anew (and the lists built again)
    // where they are not this build's.
    static bool keepConversationLists(const QSqlDatabase& db);
    static Repair conversationListsRepair(const QSqlDatabase& db, bool* ok);
    static bool conversationListsScript(QStringList* statements);
    static bool fillSearchIndex(const QSqlDatabase& db, int rows, int ms, bool* ok);
    static bool fillSearchIndexUnit(const QSqlDatabase& db, int rows, bool* ok);
    static bool mergeSearchIndex(const QSqlDatabase& db, Merges merges, bool* ok);
    // After a commit that wrote to the index, once the writer has given up its turn: has the
    // first level of each index's segments taken back below the size at which FTS4 merges a level
    // whole inside a write, with a few pages of a level that holds many segments, in a transaction
    // of its own. The upkeep does that while it listens (UpkeepRequests); the writer itself, in a
    // turn of its own, only when none listens, or the first level is close to the size of a whole
    // merge. Looked at outside the turn: a read after each stored message held every other writer
    // back, and held the store's next message back behind their writes.
    void mergeFirstLevel();
    // The first level of each index and a few pages of a crowded level, for up to `ms` milliseconds.
    static bool mergeFirstLevels(const QSqlDatabase& db, int ms, const QString& signature);
    // The search index follows this code's changes in their transaction: the entries of the rows
    // of `table` ("email" or "address") that `rows` selects leave it before they change or go, and
    // a row joins it once stored, unless its indexed texts (`units` UTF-16 code units together)
    // are too large to index.
    bool unindexRows(const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature);
    // The messages' entries and their addresses'.
    bool unindexMessages(const QString& rows, const QVariantMap& binds, const QString& signature);
    bool indexRow(const QString& table, int id, qsizetype units, const QString& signature);
    // The rows that `rows` selects, just stored.
    bool indexRows(const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature);
    // Has the conversation lists follow a change of `table` when it holds the messages; false
    // when they failed in the transaction (it cannot commit).
    bool followMessages(const QString& table);
    // An INSERT, an UPDATE of the row `id` and a DELETE of rows of `table` with the index and the
    // conversation lists following, all or nothing; `id` receives the new row's id (0 on failure).
    bool addIndexedRow(const QString& table, const QString& statement, const QVariantMap& binds, qsizetype units,
        const QString& signature, int* id);
    bool editIndexedRow(const QString& table, int id, const QString& statement, const QVariantMap& binds,
        qsizetype units, const QString& signature);
    bool deleteIndexedRows(
        const QString& table, const QString& statement, const QVariantMap& binds, const QString& signature);
    // The pre-filter's MATCH expression for a search text, or an empty string when the
    // search reads every message (the index cannot serve the text, or is not complete).
    QString searchMatch(const QString& searchText);
    // The search statement with the pre-filter when it serves, its binds completed.
    QString searchStatement(const QString& statement, QVariantMap* binds);
    // A grouped count from the kept conversation list's counts, or with the id list written in
    // ("listed") when the lists failed.
    int groupedCount(int profileId, int type, const QString& kept, const QString& listed, const QVariantMap& binds,
        const QString& signature, bool* ok);
    // Runs each statement in turn until one fails; the failure is logged.
    static bool runScripts(const QSqlDatabase& db, const QStringList& statements, const QString& signature);
    // All of the statements or none, inside a transaction or not.
    static bool runScriptsWhole(const QSqlDatabase& db, const QStringList& statements, const QString& signature);
    static int foreignKeyViolations(const QSqlDatabase& db, bool* ok);
    bool runUpdateStep(QSqlDatabase& db, int step);
    bool copyDatabase(QSqlDatabase& oldDb, QSqlDatabase& newDb);
    // Changes when another connection commits to the file.
    static qint64 dataVersion(const QSqlDatabase& db, bool* ok);
    bool copyTableRows(QSqlDatabase& oldDb, QSqlDatabase& newDb, const QString& table);
};
