#pragma once

#include "database/dbmanager.h"
#include "mime/messagekeystore.h"
#include "protocols/protocolmanager.h"
#include "share/bus/eventbase.h"
#include "share/globals.h"
#include "share/hbaccessmanager.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class BrevantAccount;
class Progress;
class QThread;
class SubscriptionManager;
class AccountRemovalThread;
class BackgroundThread;
class MigrationThread;
class StoreWriter;

// The one object through which the windows reach the mail engine. It lives on the GUI thread:
// queries and edits run on its own database connection, commands are published on the event
// bus for the background workers, and the workers' results come back as its signals. It also
// keeps one home-bridge access object per address and one progress record per account.
//
// Three calls may come from other threads (the content builder's message keys on the sending
// thread, removeProfile() on the removal thread): those run on a connection of the calling
// thread, since a connection belongs to the thread that opened it.
//
// It owns the engine's threads: the migration thread, the three background threads, the
// account removal thread (AccountRemovalThread) and the windows' store writer (StoreWriter), and
// its destructor stops and joins each before anything they use goes.
class Manager : public QObject, public MessageKeyStore
{
    Q_OBJECT

public:
    enum HbState : int { HbStateLan = 0, HbStateInternet = 1, HbStateRelay = 2, HbStateDisconnected = 3 };
    Q_ENUM(HbState)

    static Manager* instance();
    ~Manager() override;

    static DbManager::RekeyState rekeyState();
    static bool isDbVersionBeforeHipaa();
    static bool isDbVersionHipaaView();
    static HbState convertHbConnectionType(BrevantMail::ConnectionType type);

    // After a change of the application password: the next start migrates the data.
    bool clearMigration();

    // The account's long-lived progress record; created on first use, valid for the facade's life.
    Progress* profileProgress(int profileId);

    // The writer of the windows' changes of messages (the main window's and its read windows',
    // the compose windows' letters), made at the first; it writes what is still asked when the
    // facade goes, before anything else stops.
    StoreWriter* storeWriter();

    // Tests: the retry interval of the home-bridge access objects created from now on, and the
    // background threads (each deletes itself once it has finished).
    void setHbRetryInterval(int msec) { m_hbRetryInterval = msec; }
    QList<QThread*> backgroundThreads() const;

    // ---- Message keys (any thread)
    QByteArray emailKey(int emailId) override;
    bool setEmailKey(int emailId, const QByteArray& key) override;

    // ---- Commands: published on the event bus, answered by the workers
    void updateMailbox(int profileId);
    void stopMessageReceiving(int profileId);
    void updateCheckMailboxAndResendTimers();
    void sendMessage(int profileId, int emailId);
    void resendEmailsByProfile(int profileId);
    void sendGreetingMessage(int profileId);
    void stopMessage(int profileId, QList<int> emailIds);
    void retryDecryptMessages(int profileId);
    void stopDecryptMessagesFor(int profileId);
    void stopDecryptMessages();
    void checkConnection(const ConnectionSettings& settings);
    // Gives up the connection tests under way: their connections close at once, and each still
    // answers through connectionChecked (CommandAborted).
    void stopConnectionChecks();
    bool removeEmail(int emailId);
    void removeOldEmailsFromServer(int profileId);
    void removeEmailsFromServer(int profileId, QList<int> emailIds);
    void removeEmailFromServer(int profileId, int emailId);

    // ---- Home bridges
    void requestHbConnection(const QString& email);
    QString microAdminAddress(const QString& email) const;
    quint16 microAdminPort(const QString& email) const;

    // ---- Accounts and files
    bool accountAlreadyExists(const QString& email);
    bool addProfile(Profile* profile);
    // The account and its two servers in one transaction, or nothing: a half-stored account
    // would show without servers.
    bool addProfileWithServers(Profile* profile, ConnectionSettings* incoming, ConnectionSettings* outgoing);
    // Stores a signed-in service account with the type the registry told; nothing for a type
    // not told (see isStorableAccountType).
    bool saveBrevantProfile(BrevantAccount* account, AccountType type);
    void setSignatureId(Profile* profile);
    // Removes the account with its files and rows on the engine's removal thread, behind the
    // removals asked before; accountRemoved() tells the end. The account counts as being removed
    // (AccountRemovals) from the call on: its fetch and decryption are stopped at once, its
    // imports asked to stop, and the removal waits for the work on it to end. The removal is
    // recorded in the database before its work starts: one cut off by a quit or a kill is
    // finished by the next start, before the engine starts.
    void removeAccount(int profileId);
    // The removal itself, on the calling thread: false when the account could not be read or
    // its row removed, and when the thread was asked to stop (the removal stays recorded).
    bool removeProfile(int profileId);
    // Tests: called on the removal's thread once the account's files are removed, before its rows.
    using RemovalHook = void (*)(int profileId);
    static void setRemovalHook(RemovalHook hook);
    // A file copied into the stored-file tree, encrypted as stored files are (any thread).
    static QString copyFiles(const QString& source, bool* ok = nullptr);
    static void copyFiles(const QString& source, const QString& destination, bool* ok = nullptr);
    int createGreetingEmail(int profileId, const QString& address);
    bool addPublicKey(const QByteArray& keyPem, int emailId);

    // ---- Accounts
    QList<Profile> profilesList(bool* ok = nullptr);
    const Profile profile(int id, bool* ok = nullptr);
    Profile profileByEmail(const QString& email, bool* ok = nullptr);
    bool editProfile(const Profile& profile);
    QList<Profile> activeBrevantProfilesList(bool* ok = nullptr);
    QList<Profile> activeProfilesList(bool* ok = nullptr);
    bool resetSignatureIdReference(int signatureId);

    // ---- Server settings
    QList<ConnectionSettings> connectionSettingsList(int profileId, bool* ok = nullptr);
    bool editConnectionSettings(const ConnectionSettings& settings);
    // All the rows or none.
    bool editConnectionSettings(const QList<ConnectionSettings>& rows);
    bool addConnectionSettings(ConnectionSettings* settings);

    // ---- Custom folders
    QList<CustomFolder> customFoldersList(int profileId, bool* ok = nullptr);
    CustomFolder customFolder(int id, bool* ok = nullptr);
    CustomFolder customFolderByName(int profileId, const QString& name, bool* ok = nullptr);
    bool editCustomFolder(const CustomFolder& folder);
    bool addCustomFolder(CustomFolder* folder);
    bool removeCustomFolder(int id, bool deleteMessages);
    bool removeCustomFolder(int id);

    // ---- Several edits of the GUI thread's connection as one transaction (see DbManager)
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

    // ---- Messages
    const Email email(int id, bool* ok = nullptr);
    // See DbManager::emailHead().
    const Email emailHead(int id, bool* ok = nullptr);
    bool editEmail(const Email& email);
    bool addEmail(Email* email);
    bool takeEmailLock(int id, bool* taken);
    bool releaseEmailLock(int id);
    bool editEmails(QList<int> ids, int profileId, int customFolderId, EmailType type, bool spam, bool deleted);
    bool setEmailRemoteContentState(int id, bool blocked);
    bool setEmailsFavoriteState(QList<int> ids, bool favorite);
    bool setEmailsReadState(QList<int> ids, bool read);
    bool setEmailsSpamState(QList<int> ids, bool spam);
    bool setEmailsDeletedState(QList<int> ids, bool deleted);
    bool editEmailsFavoriteStatus(QList<int> ids, int profileId, bool favorite);
    QList<Email> deletedEmailsList(int profileId, bool* ok = nullptr);
    QList<Email> spamEmailsList(int profileId, bool* ok = nullptr);
    bool removeEmails(const QList<Email>& emails);
    bool removeEmailsByUuids(int profileId, const QStringList& uuids);

    bool setEmailsReadStateOfFolderStandart(int profileId, int type, bool read);
    bool setEmailsReadStateOfFolderStandartGrouped(int profileId, int type, bool read);
    bool setEmailsReadStateOfFolderCustom(int profileId, int customFolderId, bool read);
    bool setEmailsReadStateOfFolderDeleted(int profileId, bool read);
    bool setEmailsReadStateOfFolderSpam(int profileId, bool read);
    bool setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted);
    bool setEmailsDeletedStateOfFolderStandartGrouped(int profileId, int type, bool deleted);
    bool setEmailsDeletedStateOfFolderCustom(int profileId, int customFolderId, bool deleted);
    bool setEmailsDeletedStateOfFolderSpam(int profileId, bool deleted);
    bool setEmailsDeletedStateOfFolderFavorite(int profileId, bool deleted);
    bool setEmailsDeletedStateOfFolderImportant(int profileId, bool deleted);
    // Empty Trash's change, on the calling thread's connection; cleanRemovedEmails then has the
    // cleaner take the rows and their files.
    bool removeTrash(int profileId, QList<int>* ids);
    // The highest message id stored: where a folder-wide change asked now ends (DbManager).
    int lastEmailId(bool* ok = nullptr);
    // The window thread's connection, for reads that the window runs the same way on another
    // connection too (its list pages).
    DbManager& connection();
    void cleanRemovedEmails(int profileId);

    int unreadEmailsCount(int profileId, int folder, bool* ok, bool trash, bool spam, bool standard);
    int unreadEmailsCountGrouped(int profileId, int folder, bool* ok, bool standard);

    // A non-empty search text runs the search (never grouped); the windows escape it.
    int emailsCount(
        int profileId, int typeOrFolderId, const QString& searchText, bool* ok = nullptr, bool isStandard = true);
    int emailsCountGrouped(
        int profileId, int typeOrFolderId, const QString& searchText, bool* ok = nullptr, bool isStandard = true);
    int deletedEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    int deletedEmailsCountGrouped(int profileId, const QString& searchText, bool* ok = nullptr);
    int spamEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    int spamEmailsCountGrouped(int profileId, const QString& searchText, bool* ok = nullptr);
    int favoriteEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    int importantEmailsCount(int profileId, const QString& searchText, bool* ok = nullptr);
    QList<Email> emailsList(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
        Qt::SortOrder order, int page, bool* ok = nullptr, bool isStandard = true);
    QList<Email> emailsListGrouped(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
        Qt::SortOrder order, int page, bool* ok = nullptr, bool isStandard = true);
    bool isEmailInCurrentInboxPage(int emailId, int profileId, const QString& searchText, int sortColumn,
        Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> spamEmailsList(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> spamEmailsListGrouped(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> favoriteEmailsList(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> importantEmailsList(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> deletedEmailsList(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);
    QList<Email> deletedEmailsListGrouped(
        int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok = nullptr);

    // ---- Addresses of a message
    QList<Address> addressesList(int emailId, bool* ok = nullptr);
    QList<Address> addressesList(int emailId, Address::AddressType type, bool* ok = nullptr);
    Address address(int id, bool* ok = nullptr);
    bool editAddress(const Address& address);
    bool removeAddress(int id);
    bool removeAddressByEmailId(int emailId);
    bool addAddress(Address* address);

    // ---- Attachments
    QList<Attachment> attachmentsList(int emailId, bool* ok = nullptr);
    QList<Attachment> attachmentsList(int emailId, Attachment::AttachmentType type, bool* ok = nullptr);
    Attachment attachment(int id, bool* ok = nullptr);
    QString attachmentFileNameByRelativePath(const QString& fileName, bool* ok = nullptr);
    bool addAttachment(Attachment* attachment);
    bool editAttachment(const Attachment& attachment);
    bool removeAttachment(int id);

    // ---- Signatures and their images
    QList<Signature> signaturesList(bool* ok = nullptr);
    const Signature signature(int id, bool* ok = nullptr);
    bool addSignature(Signature* signature);
    bool editSignature(const Signature& signature);
    bool removeSignature(int id);
    QList<SignatureImage> signatureImagesList(int signatureId, bool* ok = nullptr);
    SignatureImage signatureImage(int id, bool* ok = nullptr);
    bool addSignatureImage(SignatureImage* image);
    bool editSignatureImage(const SignatureImage& image);
    bool removeSignatureImage(int id);

    // ---- Clean-up settings
    OtherSettings otherSettings(int profileId, bool* ok = nullptr);
    bool addOtherSettings(OtherSettings* settings);
    bool editOtherSettings(const OtherSettings& settings);
    bool removeOtherSettings(int profileId);

    // ---- Block list
    BlackList blackList(bool* ok = nullptr);
    bool containsSpamAddress(const QString& address);
    bool addToBlackList(const QStringList& addresses);
    bool addToBlackList(SpamAddress* address);
    bool removeFromBlackList(const QStringList& addresses);
    bool moveAllMessagesToSpam(const QStringList& addresses);
    bool removeAllMessagesFromSpam(const QStringList& addresses);

    // ---- Contacts
    QList<Contact> contactsList(bool* ok = nullptr);
    QList<Contact> contactsList(int addressBookId, bool* ok = nullptr);
    QList<Contact> contactsList(
        int addressBookId, const QString& searchText, int sortColumn, Qt::SortOrder order, bool* ok = nullptr);
    QList<Contact> contactsListByIds(const QList<int>& ids, bool* ok = nullptr);
    Contact contact(int id, bool* ok = nullptr);
    Contact contact(const QString& emailHome, bool* ok = nullptr);
    bool editContact(const Contact& contact);
    bool removeContactsByIds(QList<int> ids);
    bool addContact(Contact* contact);
    bool addContacts(const QList<Contact*>& contacts);

    // ---- Address books and groups
    QList<AddressBook> addressBookList(bool* ok = nullptr);
    const AddressBook addressBook(int id, bool* ok = nullptr);
    bool editAddressBook(const AddressBook& book);
    bool removeAddressBook(int id);
    bool addAddressBook(AddressBook* book);
    QList<AddressGroup> addressGroupList(bool* ok = nullptr);
    QList<AddressGroup> addressGroupsByBookId(int addressBookId, bool* ok = nullptr);
    const AddressGroup addressGroup(int id, bool* ok = nullptr);
    const AddressGroup addressGroup(const QString& name, bool* ok = nullptr);
    bool addAddressGroup(AddressGroup* group);
    bool editAddressGroup(const AddressGroup& group);
    bool removeAddressGroup(int id);

    // ---- Application settings
    const ApplicationSettings applicationSettings(bool* ok = nullptr);
    bool editApplicationsSettings(const ApplicationSettings& settings);

    // ---- Recipients and server message ids
    QList<Recipient> recipientsList(int profileId, bool* ok = nullptr);
    Recipient recipient(int id, bool* ok = nullptr);
    bool editRecipient(const Recipient& recipient);
    bool addRecipient(Recipient* recipient);
    bool removeRecipient(int id);
    Uuid uuid(int profileId, int emailId, bool* ok = nullptr);
    Uuid uuid(int id, bool* ok = nullptr);
    QStringList uuidsList(int profileId, bool* ok = nullptr);
    bool editUuid(const Uuid& uuid);
    bool removeUuids(int profileId, const QStringList& uuids);
    bool addUuid(Uuid* uuid);
    bool removeUuid(int id);

signals:
    // `errorMessage`: the test's own account of a failure where it has one beyond the code (the
    // server's reply, a missing STARTTLS), else empty.
    void connectionChecked(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error,
        const QString& errorMessage);
    void authError(int profileId);
    // An address being signed in (no account has it yet) reached its home bridge.
    void hbConnected(QString pop3Address, int pop3Port, QString smtpAddress, int smtpPort, QString email);
    void hbError(HBAccessManager::ErrorCode errorCode, QString error, QString email);
    void hbStateChanged(int profileId, Manager::HbState hbState);
    void updateProfile(int profileId, Manager::HbState hbState);
    void disconnectFromHbam(QString email);
    void renameProfile(Profile profile);
    void messageDecrypted(int emailId, int profileId);
    void decryptFinished(int profileId);
    void migrationStarted();
    void migrationFinished();
    // The new application password could not be applied (`cause`): the data stays under the
    // previous one for this run, and the next start tries again.
    void rekeyPostponed(const QString& cause);
    // No known password opens the data: the engine does not start.
    void dataLocked();
    // The first start over an older file: step `step` of `steps` of its update has begun; the
    // lists and counts follow started().
    void updateProgress(int step, int steps);
    // Removals that an earlier run left unfinished are finished before the engine starts.
    void removalsResumed();
    // The removal asked with removeAccount() (or resumed) has ended: `removed` tells whether the
    // account is gone.
    void accountRemoved(int profileId, bool removed);
    void started();

private slots:
    void onHomeBridgeConnected();
    void onHomeBridgeDisconnected();
    void onHomeBridgeError(HBAccessManager::ErrorCode errorCode, QString errorMessage);
    void onDisconnectFromHbam(QString email);
    void processConnectionCheckedResultEvent(EventPtr event);
    void processProgressEvent(EventPtr event);
    void processAuthErrorEvent(EventPtr event);
    void processMessageDecryptedResultEvent(EventPtr event);
    void processProfileUpdatedEvent(EventPtr event);
    void start();

private:
    explicit Manager(QObject* parent = nullptr);

    void startMigrationThread();
    // The background threads, once no removal an earlier run left is still under way; once.
    void startEngine();
    void onRemovalEnded(int profileId, bool removed);
    void createSubscriptions();
    void startBackgroundThreads();
    void onThreadReady();
    void stopBackgroundThreads();
    void updateConnectionSettings(
        int profileId, const QString& pop3Host, quint16 pop3Port, const QString& smtpHost, quint16 smtpPort);
    void dropHbAccess(HBAccessManager* access);
    // Asks the workers to leave the account alone before its rows go.
    void stopAccountWork(DbManager* db, const Profile& profile);
    bool removeAttachmentFiles(DbManager* db, int profileId);
    bool removeMimeFiles(DbManager* db, int profileId);
    bool removeProfileFiles(int profileId);
    // The file of the account's keys, unless another account of the same address uses it.
    bool removeAccountKeys(DbManager* db, const Profile& account);

    static Manager* m_instance;

    DbManager* m_db = nullptr;
    StoreWriter* m_storeWriter = nullptr;
    QPointer<MigrationThread> m_migration;
    // No known password opens the data: the engine stays stopped.
    bool m_dataLocked = false;
    QHash<QString, HBAccessManager*> m_hbAccess;
    QList<BackgroundThread*> m_threads;
    AccountRemovalThread* m_removals = nullptr;
    // Removals an earlier run left unfinished, still to end before the engine starts.
    QSet<int> m_resumedRemovals;
    int m_readyThreads = 0;
    QList<SubscriptionManager*> m_subscriptions;
    QMap<int, Progress*> m_progress;
    int m_hbRetryInterval = HBAccessManager::kRetryInterval;
};

// Carried by the facade's queued signals.
Q_DECLARE_METATYPE(ConnectionSettings::Direction)
Q_DECLARE_METATYPE(Profile)
