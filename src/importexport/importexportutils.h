#pragma once

class Contact;
class QString;
class QStringList;

// The account export folder: the names in its tree, the header fields of an exported
// message file, the contacts table's columns and the small checks the wizards share.
namespace ImportExportUtils {
constexpr char kTopLevelFolderContacts[] = "Contacts";
constexpr char kTopLevelFolderMessages[] = "Messages";
constexpr char kContactsCsvFileName[] = "contacts.csv";
constexpr char kFolderInbox[] = "Inbox";
constexpr char kFolderOutbox[] = "Outbox";
constexpr char kFolderSent[] = "Sent";
constexpr char kFolderDrafts[] = "Drafts";
constexpr char kFolderSpam[] = "Spam";
constexpr char kFolderTrash[] = "Trash";

constexpr char kBrevantHeaderUuid[] = "X-Brevant-Uuid";
constexpr char kBrevantHeaderEmailType[] = "X-Brevant-Email-Type";
constexpr char kBrevantHeaderReceived[] = "X-Brevant-Received";
constexpr char kBrevantHeaderFavorite[] = "X-Brevant-Favorite";

// Columns of the contacts table; column n of the table is field n of "contacts.csv".
enum ContactsTableColumns : int {
    ColumnCheck = 0,
    ColumnEmailHome,
    ColumnFirstName,
    ColumnMiddleName,
    ColumnLastName,
    ColumnCompany,
    ColumnJobTitle,
    ColumnEmailWork,
    ColumnEmailOther,
    ColumnDisplayAs,
    ColumnPhoneWork,
    ColumnPhoneMobile,
    ColumnPhoneHome,
    ColumnPhoneOther,
    ColumnFax,
    ColumnPager,
    ColumnAddress,
    ColumnNotes,
    ContactsTableColumnCount
};

// The 18 column titles, the check column's empty one first.
QStringList contactsTableHeader();
// The 17 texts of a contact in column order (columns 1 to 17).
QStringList contactFields(const Contact& contact);
// A contact of the book from the 17 texts in column order; missing ones are empty.
void setContactFields(Contact* contact, const QStringList& fields);

// 1 Inbox, 2 Outbox, 3 Drafts, 4 Sent, 5 Spam, 6 Trash; 0 for any other name.
int standartFolderIdByName(const QString& name);
bool isCustomFolder(const QString& name);

// A mailbox name as one safe path component and back. Custom folder names are the
// user's: "%", "/", "\\" and NUL are percent-encoded, and so is a leading "." (so that
// ".." never climbs and no folder turns hidden). Other names come back unchanged.
QString folderNameToPathComponent(const QString& name);
QString folderNameFromPathComponent(const QString& component);

// Through the engine facade, on the GUI thread.
int customFolderIdByName(const QString& name, int profileId);
bool isThereMessageToExport(int profileId);
bool isThereContactToExport();
} // namespace ImportExportUtils
