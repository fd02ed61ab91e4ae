/*
 * Puts the data calls of Manager in front of the database layer, so that callers need not know
 * which connection or query serves them. Most methods use m_db directly, while whole-folder
 * changes, emptying the trash and reading one profile go through CallerDb, which serves the
 * calling thread. The counts and lists near the end also make a choice: an empty search text takes
 * the plain query, any other text the search query. Flags there decide whether a number is read as
 * a mail type or as a custom folder's id.
 */
#include "engine/manager.h"

#include "engine/callerdb.h"
#include "engine/storewriter.h"

// Forwards to the facade's connection, results and success flags unchanged.

QList<Profile> Manager::profilesList(bool* ok)
{
    return m_db->profilesList(ok);
}

Profile Manager::profileByEmail(const QString& email, bool* ok)
{
    return m_db->profileByEmail(email, ok);
}

bool Manager::editProfile(const Profile& profile)
{
    return m_db->editProfile(profile);
}

QList<Profile> Manager::activeBrevantProfilesList(bool* ok)
{
    return m_db->activeBrevantProfilesList(ok);
}

QList<Profile> Manager::activeProfilesList(bool* ok)
{
    return m_db->activeProfilesList(ok);
}

bool Manager::resetSignatureIdReference(int signatureId)
{
    return m_db->resetSignatureIdReference(signatureId);
}

QList<ConnectionSettings> Manager::connectionSettingsList(int profileId, bool* ok)
{
    return m_db->connectionSettingsList(profileId, ok);
}

bool Manager::editConnectionSettings(const ConnectionSettings& settings)
{
    return m_db->editConnectionSettings(settings);
}

// Hands the whole list to the database layer in one call rather than looping over the single-row
// overload, so the one result stands for the list as a whole.
bool Manager::editConnectionSettings(const QList<ConnectionSettings>& rows)
{
    return m_db->editConnectionSettings(rows);
}

bool Manager::addConnectionSettings(ConnectionSettings* settings)
{
    return m_db->addConnectionSettings(settings);
}

QList<CustomFolder> Manager::customFoldersList(int profileId, bool* ok)
{
    return m_db->customFoldersList(profileId, ok);
}

CustomFolder Manager::customFolder(int id, bool* ok)
{
    return m_db->customFolder(id, ok);
}

CustomFolder Manager::customFolderByName(int profileId, const QString& name, bool* ok)
{
    return m_db->customFolderByName(profileId, name, ok);
}

bool Manager::editCustomFolder(const CustomFolder& folder)
{
    return m_db->editCustomFolder(folder);
}

bool Manager::addCustomFolder(CustomFolder* folder)
{
    return m_db->addCustomFolder(folder);
}

// deleteMessages is passed on as given. The overload without it calls a different database method
// signature and sets no value of its own, so look there for what happens to the folder's messages.
bool Manager::removeCustomFolder(int id, bool deleteMessages)
{
    return m_db->removeCustomFolderById(id, deleteMessages);
}

bool Manager::removeCustomFolder(int id)
{
    return m_db->removeCustomFolderById(id);
}

const Email Manager::email(int id, bool* ok)
{
    return m_db->email(id, ok);
}

const Email Manager::emailHead(int id, bool* ok)
{
    return m_db->emailHead(id, ok);
}

// The transaction is opened on m_db. A folder change made from another thread through CallerDb
// uses that thread's connection, so do not count on this transaction to cover it.
bool Manager::beginTransaction()
{
    return m_db->beginTransaction();
}

bool Manager::commitTransaction()
{
    return m_db->commitTransaction();
}

// Returns nothing, so a caller cannot learn here whether the rollback worked.
// addProfileWithServers calls it after a failed insert but not after a failed commit, which rolls
// back by itself.
void Manager::rollbackTransaction()
{
    m_db->rollbackTransaction();
}

bool Manager::editEmail(const Email& email)
{
    return m_db->editEmail(email);
}

// There are two answers to look at, the returned bool and the value behind taken. Both come from
// the database layer as they are, and releaseEmailLock is the counterpart, keyed by the same
// message id.
bool Manager::takeEmailLock(int id, bool* taken)
{
    return m_db->takeEmailLock(id, taken);
}

bool Manager::releaseEmailLock(int id)
{
    return m_db->releaseEmailLock(id);
}

// The record is passed by pointer because it receives its id when stored: createGreetingEmail
// reads greeting.id() right after the insert to link the recipient row.
bool Manager::addEmail(Email* email)
{
    return m_db->addEmail(email);
}

// Profile and folder ids are neighbouring ints, and spam and deleted neighbouring bools, so
// swapped arguments still compile. Keep the order the same here and in the database call.
bool Manager::editEmails(QList<int> ids, int profileId, int customFolderId, EmailType type, bool spam, bool deleted)
{
    return m_db->editEmails(ids, profileId, customFolderId, type, spam, deleted);
}

bool Manager::setEmailRemoteContentState(int id, bool blocked)
{
    return m_db->setEmailRemoteContentState(id, blocked);
}

bool Manager::setEmailsFavoriteState(QList<int> ids, bool favorite)
{
    return m_db->setEmailsFavoriteState(ids, favorite);
}

bool Manager::setEmailsReadState(QList<int> ids, bool read)
{
    return m_db->setEmailsReadState(ids, read);
}

bool Manager::setEmailsSpamState(QList<int> ids, bool spam)
{
    return m_db->setEmailsSpamState(ids, spam);
}

bool Manager::setEmailsDeletedState(QList<int> ids, bool deleted)
{
    return m_db->setEmailsDeletedState(ids, deleted);
}

// Unlike setEmailsFavoriteState, this one also takes a profile id. The database method behind it
// ends in State, not Status, which matters when searching for its callers.
bool Manager::editEmailsFavoriteStatus(QList<int> ids, int profileId, bool favorite)
{
    return m_db->editEmailsFavoriteState(ids, profileId, favorite);
}

// The form without search text, sorting or page. The overload further down takes those and picks
// between a plain and a search query.
QList<Email> Manager::deletedEmailsList(int profileId, bool* ok)
{
    return m_db->deletedEmailsList(profileId, ok);
}

QList<Email> Manager::spamEmailsList(int profileId, bool* ok)
{
    return m_db->spamEmailsList(profileId, ok);
}

bool Manager::removeEmails(const QList<Email>& emails)
{
    return m_db->removeEmails(emails);
}

bool Manager::removeEmailsByUuids(int profileId, const QStringList& uuids)
{
    return m_db->removeEmailsByUuids(profileId, uuids);
}

// A whole folder's change runs on whichever thread calls it, on that thread's connection: the
// window calls these off its own thread.
bool Manager::setEmailsReadStateOfFolderStandart(int profileId, int type, bool read)
{
    // The CallerDb temporary lives until the end of the full expression, so the connection it
    // provides stays available for the whole call. Do not keep a pointer obtained from it beyond
    // that statement. The other folder changes below follow the same pattern.
    return CallerDb(this, m_db)->setEmailsReadStateOfFolderStandart(profileId, type, read);
}

bool Manager::setEmailsReadStateOfFolderStandartGrouped(int profileId, int type, bool read)
{
    // Grouped and ungrouped changes are separate database calls with the same arguments, so the
    // caller has to choose the one that matches how the folder is shown.
    return CallerDb(this, m_db)->setEmailsReadStateOfFolderStandartGrouped(profileId, type, read);
}

bool Manager::setEmailsReadStateOfFolderCustom(int profileId, int customFolderId, bool read)
{
    // The second number is a custom folder's id here, but a mail type in the Standart variants.
    // Both are plain ints, so the compiler will not catch a mix-up.
    return CallerDb(this, m_db)->setEmailsReadStateOfFolderCustom(profileId, customFolderId, read);
}

bool Manager::setEmailsReadStateOfFolderDeleted(int profileId, bool read)
{
    return CallerDb(this, m_db)->setEmailsReadStateOfFolderDeleted(profileId, read);
}

bool Manager::setEmailsReadStateOfFolderSpam(int profileId, bool read)
{
    return CallerDb(this, m_db)->setEmailsReadStateOfFolderSpam(profileId, read);
}

bool Manager::setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted)
{
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderStandart(profileId, type, deleted);
}

bool Manager::setEmailsDeletedStateOfFolderStandartGrouped(int profileId, int type, bool deleted)
{
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderStandartGrouped(profileId, type, deleted);
}

bool Manager::setEmailsDeletedStateOfFolderCustom(int profileId, int customFolderId, bool deleted)
{
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderCustom(profileId, customFolderId, deleted);
}

bool Manager::setEmailsDeletedStateOfFolderSpam(int profileId, bool deleted)
{
    // No folder number is needed: the profile id and the method chosen already say which messages
    // are meant. The same holds for the favorite and important variants.
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderSpam(profileId, deleted);
}

bool Manager::setEmailsDeletedStateOfFolderFavorite(int profileId, bool deleted)
{
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderFavorite(profileId, deleted);
}

bool Manager::setEmailsDeletedStateOfFolderImportant(int profileId, bool deleted)
{
    return CallerDb(this, m_db)->setEmailsDeletedStateOfFolderImportant(profileId, deleted);
}

// The list behind ids belongs to the caller and is handed on by pointer. Like the folder changes,
// this goes through CallerDb and may be called off the window's thread.
bool Manager::removeTrash(int profileId, QList<int>* ids)
{
    return CallerDb(this, m_db)->removeTrash(profileId, ids);
}

int Manager::lastEmailId(bool* ok)
{
    return m_db->lastEmailId(ok);
}

// Gives out the facade's own connection by reference, not a copy, and without the per-thread
// choice CallerDb makes. Code running on another thread should not reach the database this way.
DbManager& Manager::connection()
{
    return *m_db;
}

// Built on first use and then kept, so later calls return the same object. Callers must not delete
// it, because the next call would hand out the same pointer.
StoreWriter* Manager::storeWriter()
{
    if (!m_storeWriter) {
        m_storeWriter = new StoreWriter;
    }
    return m_storeWriter;
}

QList<Address> Manager::addressesList(int emailId, bool* ok)
{
    return m_db->addressesList(emailId, ok);
}

QList<Address> Manager::addressesList(int emailId, Address::AddressType type, bool* ok)
{
    return m_db->addressesList(emailId, type, ok);
}

Address Manager::address(int id, bool* ok)
{
    return m_db->address(id, ok);
}

bool Manager::editAddress(const Address& address)
{
    return m_db->editAddress(address);
}

// Takes the id of the address row itself, while removeAddressByEmailId takes the id of the
// message. Both are ints, so passing the wrong one compiles and addresses other rows.
bool Manager::removeAddress(int id)
{
    return m_db->removeAddressById(id);
}

bool Manager::removeAddressByEmailId(int emailId)
{
    return m_db->removeAddressByEmailId(emailId);
}

// The message has to be stored first, since the address carries its id; createGreetingEmail shows
// the order.
bool Manager::addAddress(Address* address)
{
    return m_db->addAddress(address);
}

QList<Attachment> Manager::attachmentsList(int emailId, bool* ok)
{
    return m_db->attachmentsList(emailId, ok);
}

QList<Attachment> Manager::attachmentsList(int emailId, Attachment::AttachmentType type, bool* ok)
{
    return m_db->attachmentsList(emailId, type, ok);
}

Attachment Manager::attachment(int id, bool* ok)
{
    return m_db->attachment(id, ok);
}

// Despite its name, fileName is passed on as the relative path to look up, so give it the stored
// path and not a display name.
QString Manager::attachmentFileNameByRelativePath(const QString& fileName, bool* ok)
{
    return m_db->attachmentFileNameByRelativePath(fileName, ok);
}

bool Manager::addAttachment(Attachment* attachment)
{
    return m_db->addAttachment(attachment);
}

bool Manager::editAttachment(const Attachment& attachment)
{
    return m_db->editAttachment(attachment);
}

// Works on the database only; this method itself touches no file on disk. When an account is
// removed, removeAttachmentFiles deletes the files while the rows that name them can still be
// read.
bool Manager::removeAttachment(int id)
{
    return m_db->removeAttachmentById(id);
}

QList<Signature> Manager::signaturesList(bool* ok)
{
    return m_db->signaturesList(ok);
}

const Signature Manager::signature(int id, bool* ok)
{
    return m_db->signature(id, ok);
}

// The new id can be read from the record after a successful call, as setSignatureId does before it
// writes that id into a profile.
bool Manager::addSignature(Signature* signature)
{
    return m_db->addSignature(signature);
}

bool Manager::editSignature(const Signature& signature)
{
    return m_db->editSignature(signature);
}

// Profiles hold signature ids. This method does not call resetSignatureIdReference, which is
// offered as a step of its own.
bool Manager::removeSignature(int id)
{
    return m_db->removeSignature(id);
}

QList<SignatureImage> Manager::signatureImagesList(int signatureId, bool* ok)
{
    return m_db->signatureImagesList(signatureId, ok);
}

SignatureImage Manager::signatureImage(int id, bool* ok)
{
    return m_db->signatureImage(id, ok);
}

bool Manager::addSignatureImage(SignatureImage* image)
{
    return m_db->addSignatureImage(image);
}

bool Manager::editSignatureImage(const SignatureImage& image)
{
    return m_db->editSignatureImage(image);
}

bool Manager::removeSignatureImage(int id)
{
    return m_db->removeSignatureImageById(id);
}

OtherSettings Manager::otherSettings(int profileId, bool* ok)
{
    return m_db->otherSettings(profileId, ok);
}

bool Manager::addOtherSettings(OtherSettings* settings)
{
    return m_db->addOtherSettings(settings);
}

bool Manager::editOtherSettings(const OtherSettings& settings)
{
    return m_db->editOtherSettings(settings);
}

// Keyed by profile id, not by the id of a settings row, in line with how otherSettings reads them.
bool Manager::removeOtherSettings(int profileId)
{
    return m_db->removeOtherSettings(profileId);
}

BlackList Manager::blackList(bool* ok)
{
    return m_db->blackList(ok);
}

bool Manager::containsSpamAddress(const QString& address)
{
    return m_db->containsSpamAddress(address);
}

bool Manager::addToBlackList(const QStringList& addresses)
{
    return m_db->addSpamAddresses(addresses);
}

bool Manager::addToBlackList(SpamAddress* address)
{
    return m_db->addSpamAddress(address);
}

bool Manager::removeFromBlackList(const QStringList& addresses)
{
    return m_db->removeSpamAddresses(addresses);
}

// Shares one database update with removeAllMessagesFromSpam: 1 sets the spam mark and 0 takes it
// away. Messages are chosen by sender address. Neither method calls the black list methods, so
// blocking a sender and moving the existing mail are two calls.
bool Manager::moveAllMessagesToSpam(const QStringList& addresses)
{
    return m_db->updateSpamByFromAddress(addresses, 1);
}

bool Manager::removeAllMessagesFromSpam(const QStringList& addresses)
{
    return m_db->updateSpamByFromAddress(addresses, 0);
}

QList<Contact> Manager::contactsList(bool* ok)
{
    return m_db->contactsList(ok);
}

QList<Contact> Manager::contactsList(int addressBookId, bool* ok)
{
    return m_db->contactsList(addressBookId, ok);
}

QList<Contact> Manager::contactsListByIds(const QList<int>& ids, bool* ok)
{
    return m_db->contactsListByIds(ids, ok);
}

Contact Manager::contact(int id, bool* ok)
{
    return m_db->contact(id, ok);
}

Contact Manager::contact(const QString& emailHome, bool* ok)
{
    return m_db->contactByEmailHome(emailHome, ok);
}

bool Manager::editContact(const Contact& contact)
{
    return m_db->editContact(contact);
}

bool Manager::removeContactsByIds(QList<int> ids)
{
    return m_db->removeContactsByIds(ids);
}

bool Manager::addContact(Contact* contact)
{
    return m_db->addContact(contact);
}

// The list is const but the contacts it points to are not, so the database layer is able to write
// to them, and the pointers must stay valid throughout the call.
bool Manager::addContacts(const QList<Contact*>& contacts)
{
    return m_db->addContacts(contacts);
}

QList<AddressBook> Manager::addressBookList(bool* ok)
{
    return m_db->addressBookList(ok);
}

const AddressBook Manager::addressBook(int id, bool* ok)
{
    return m_db->addressBook(id, ok);
}

bool Manager::editAddressBook(const AddressBook& book)
{
    return m_db->editAddressBook(book);
}

bool Manager::removeAddressBook(int id)
{
    return m_db->removeAddressBook(id);
}

bool Manager::addAddressBook(AddressBook* book)
{
    return m_db->addAddressBook(book);
}

QList<AddressGroup> Manager::addressGroupList(bool* ok)
{
    return m_db->addressGroupList(ok);
}

QList<AddressGroup> Manager::addressGroupsByBookId(int addressBookId, bool* ok)
{
    return m_db->addressGroupsByBookId(addressBookId, ok);
}

const AddressGroup Manager::addressGroup(int id, bool* ok)
{
    return m_db->addressGroup(id, ok);
}

const AddressGroup Manager::addressGroup(const QString& name, bool* ok)
{
    return m_db->addressGroup(name, ok);
}

bool Manager::addAddressGroup(AddressGroup* group)
{
    return m_db->addAddressGroup(group);
}

bool Manager::editAddressGroup(const AddressGroup& group)
{
    return m_db->editAddressGroup(group);
}

bool Manager::removeAddressGroup(int id)
{
    return m_db->removeAddressGroup(id);
}

const ApplicationSettings Manager::applicationSettings(bool* ok)
{
    return m_db->applicationSettings(ok);
}

bool Manager::editApplicationsSettings(const ApplicationSettings& settings)
{
    return m_db->editApplicationSettings(settings);
}

QList<Recipient> Manager::recipientsList(int profileId, bool* ok)
{
    return m_db->recipientsList(profileId, ok);
}

Recipient Manager::recipient(int id, bool* ok)
{
    return m_db->recipient(id, ok);
}

bool Manager::editRecipient(const Recipient& recipient)
{
    return m_db->editRecipient(recipient);
}

bool Manager::addRecipient(Recipient* recipient)
{
    return m_db->addRecipient(recipient);
}

bool Manager::removeRecipient(int id)
{
    return m_db->removeRecipientById(id);
}

// Finds an entry by profile and message, while the overload below takes the entry's own id. They
// differ only in the number of ints, so check the arguments when changing a call.
Uuid Manager::uuid(int profileId, int emailId, bool* ok)
{
    return m_db->uuid(profileId, emailId, ok);
}

Uuid Manager::uuid(int id, bool* ok)
{
    return m_db->uuid(id, ok);
}

QStringList Manager::uuidsList(int profileId, bool* ok)
{
    return m_db->uuidsList(profileId, ok);
}

bool Manager::editUuid(const Uuid& uuid)
{
    return m_db->editUuid(uuid);
}

// Takes the uuid strings within one profile; removeUuid below takes a single row's id instead.
bool Manager::removeUuids(int profileId, const QStringList& uuids)
{
    return m_db->removeUuids(profileId, uuids);
}

bool Manager::addUuid(Uuid* uuid)
{
    return m_db->addUuid(uuid);
}

bool Manager::removeUuid(int id)
{
    return m_db->removeUuidById(id);
}
// Uses CallerDb where the neighbouring account reads use m_db, so it can run on a pool thread with
// a connection that suits it. The returned Profile is built before the temporary CallerDb is
// destroyed.
const Profile Manager::profile(int id, bool* ok)
{
    // Also called by the pooled account removal.
    return CallerDb(this, m_db)->profile(id, ok);
}

// The flags are tested in a fixed order. Without standard, folder is a custom folder's id and
// trash and spam are ignored. With it, trash wins over spam, and folder counts as a mail type only
// if both are false. For example, folder 7 with standard and trash set counts the profile's unread
// deleted messages, and the 7 is not used.
int Manager::unreadEmailsCount(int profileId, int folder, bool* ok, bool trash, bool spam, bool standard)
{
    if (!standard) {
        return m_db->unreadEmailsCount(profileId, folder, ok);
    }
    if (trash) {
        return m_db->unreadDeletedEmailsCount(profileId, ok);
    }
    if (spam) {
        return m_db->unreadSpamEmailsCount(profileId, ok);
    }
    // The cast picks the overload for mail types. Without it the int overload would run and take
    // the number for a custom folder's id.
    return m_db->unreadEmailsCount(profileId, EmailType(folder), ok);
}

int Manager::unreadEmailsCountGrouped(int profileId, int folder, bool* ok, bool standard)
{
    // Again the EmailType cast selects the overload, so the two branches are different queries
    // although their arguments look alike. Trash and spam have no flag here.
    return standard ? m_db->unreadEmailsCountGrouped(profileId, EmailType(folder), ok)
                    : m_db->unreadEmailsCountGrouped(profileId, folder, ok);
}

// With a search text the search runs instead, and a search result is never grouped.

int Manager::emailsCount(int profileId, int typeOrFolderId, const QString& searchText, bool* ok, bool isStandard)
{
    // isEmpty is true for a null string as well as an empty one. A single space is not empty and
    // starts a search, so trim the text beforehand if that is not wanted.
    return searchText.isEmpty() ? m_db->emailsCount(profileId, typeOrFolderId, ok, isStandard)
                                : m_db->searchEmailsCount(profileId, typeOrFolderId, searchText, ok, isStandard);
}

int Manager::emailsCountGrouped(int profileId, int typeOrFolderId, const QString& searchText, bool* ok, bool isStandard)
{
    // With a search text this makes the same call as emailsCount, so the total fits
    // emailsListGrouped, which drops grouping under the same condition. Change both together, or
    // the page count will not fit the list.
    return searchText.isEmpty() ? m_db->emailsCountGrouped(profileId, typeOrFolderId, ok, isStandard)
                                : m_db->searchEmailsCount(profileId, typeOrFolderId, searchText, ok, isStandard);
}

int Manager::deletedEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    return searchText.isEmpty() ? m_db->deletedEmailsCount(profileId, ok)
                                : m_db->searchDeletedEmailsCount(profileId, searchText, ok);
}

int Manager::deletedEmailsCountGrouped(int profileId, const QString& searchText, bool* ok)
{
    return searchText.isEmpty() ? m_db->deletedEmailsCountGrouped(profileId, ok)
                                : m_db->searchDeletedEmailsCount(profileId, searchText, ok);
}

int Manager::spamEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    return searchText.isEmpty() ? m_db->spamEmailsCount(profileId, ok)
                                : m_db->searchSpamEmailsCount(profileId, searchText, ok);
}

int Manager::spamEmailsCountGrouped(int profileId, const QString& searchText, bool* ok)
{
    return searchText.isEmpty() ? m_db->spamEmailsCountGrouped(profileId, ok)
                                : m_db->searchSpamEmailsCount(profileId, searchText, ok);
}

int Manager::favoriteEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    // Favorite and important messages have no grouped variant here, so a grouped view gets the
    // same number as a flat one.
    return searchText.isEmpty() ? m_db->favoriteEmailsCount(profileId, ok)
                                : m_db->searchFavoriteEmailsCount(profileId, searchText, ok);
}

int Manager::importantEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    return searchText.isEmpty() ? m_db->importantEmailsCount(profileId, ok)
                                : m_db->searchImportantEmailsCount(profileId, searchText, ok);
}

QList<Email> Manager::emailsList(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
    Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    // ok stands before isStandard in these calls. isStandard tells the database layer whether
    // typeOrFolderId is a mail type or a custom folder's id, and must match the value given to
    // emailsCount for the same view.
    return searchText.isEmpty()
        ? m_db->emailsList(profileId, typeOrFolderId, sortColumn, order, page, ok, isStandard)
        : m_db->searchEmails(profileId, typeOrFolderId, searchText, sortColumn, order, page, ok, isStandard);
}

QList<Email> Manager::emailsListGrouped(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
    Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    return searchText.isEmpty()
        ? m_db->emailsListGrouped(profileId, typeOrFolderId, sortColumn, order, page, ok, isStandard)
        : m_db->searchEmails(profileId, typeOrFolderId, searchText, sortColumn, order, page, ok, isStandard);
}

// The answer holds for one particular page, so pass the same search text, sort column, order and
// page the visible list was loaded with. Otherwise the message is looked for in a page the user
// does not see.
bool Manager::isEmailInCurrentInboxPage(
    int emailId, int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return searchText.isEmpty()
        ? m_db->isEmailInCurrentInboxPage(emailId, profileId, sortColumn, order, page, ok)
        : m_db->isEmailInCurrentInboxPageSearch(emailId, profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::spamEmailsList(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    // The search branch has the same sorting and page arguments as the plain one, so switching
    // between them keeps the caller's view settings.
    return searchText.isEmpty() ? m_db->spamEmailsList(profileId, sortColumn, order, page, ok)
                                : m_db->searchSpamEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::spamEmailsListGrouped(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return searchText.isEmpty() ? m_db->spamEmailsListGrouped(profileId, sortColumn, order, page, ok)
                                : m_db->searchSpamEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::favoriteEmailsList(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return searchText.isEmpty() ? m_db->favoriteEmailsList(profileId, sortColumn, order, page, ok)
                                : m_db->searchFavoriteEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::importantEmailsList(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return searchText.isEmpty() ? m_db->importantEmailsList(profileId, sortColumn, order, page, ok)
                                : m_db->searchImportantEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::deletedEmailsList(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    // Chosen over the short overload of the same name by its arguments. Its total comes from
    // deletedEmailsCount with the same search text.
    return searchText.isEmpty() ? m_db->deletedEmailsList(profileId, sortColumn, order, page, ok)
                                : m_db->searchDeletedEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Email> Manager::deletedEmailsListGrouped(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    // Only the plain branch groups. With a search text the result equals that of the ungrouped
    // method, so callers must be ready for single messages instead of groups.
    return searchText.isEmpty() ? m_db->deletedEmailsListGrouped(profileId, sortColumn, order, page, ok)
                                : m_db->searchDeletedEmails(profileId, searchText, sortColumn, order, page, ok);
}

QList<Contact> Manager::contactsList(
    int addressBookId, const QString& searchText, int sortColumn, Qt::SortOrder order, bool* ok)
{
    // Contacts are sorted but not paged: there is no page argument in either branch. The address
    // book id limits the search as it does the plain list.
    return searchText.isEmpty() ? m_db->contactsList(addressBookId, sortColumn, order, ok)
                                : m_db->searchContactsList(addressBookId, searchText, sortColumn, order, ok);
}
