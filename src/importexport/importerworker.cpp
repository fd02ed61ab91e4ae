/*
 * Reads an exported folder back into an account: ticked contacts from a table model, then message
 * files from the chosen folders. startProcessing() runs the steps in that order and ends with one
 * importFinished. A message file that cannot be read or stored is noted in m_failures and the work
 * goes on, so such failures come out together at the end, while a missing directory or a failed
 * contact ends the import at once. The stop flag and the pointer to the running parser are shared
 * with the threads that call requestStop(), and the pointer is guarded by m_parserMutex.
 */
#include "importexport/importerworker.h"

#include "database/dbmanager.h"
#include "engine/accountremovals.h"
#include "engine/receivedmessagerows.h"
#include "importexport/importexportutils.h"
#include "importexport/qxtcsvmodel.h"
#include "mime/mimeparser.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>

namespace {
Log::Logger l("ImporterWorker");

const char kPersonalAddressBook[] = "Personal Address Book";
} // namespace

using namespace ImportExportUtils;

ImporterWorker::ImporterWorker(QObject* parent)
    : QObject(parent)
{
}

ImporterWorker::~ImporterWorker()
{
    delete m_db;
}

// The flag is set before the mutex is taken, and parseMessageFileToDb() relies on that order.
// Holding the mutex during stopParsing() keeps the parser alive, because the worker clears
// m_parser under the same mutex before deleting it.
void ImporterWorker::requestStop()
{
    l.warn(this) << "Force stop requested. Stopping worker";
    m_stop = true;
    QMutexLocker locker(&m_parserMutex);
    if (m_parser) {
        m_parser->stopParsing();
    }
}

void ImporterWorker::startProcessing()
{
    emit progressChanged(QStringLiteral("Starting..."));
    l.debug(this) << "ImporterWorker start processing";
    if (!connectToDb()) {
        emit error(QStringLiteral("Connection to DB has not been established"));
        emit importFinished(false);
        return;
    }
    if (m_needImportContacts) {
        l.debug(this) << "Importing contacts...";
        if (!importContacts()) {
            emit error(QStringLiteral("Failed to import contacts"));
            emit importFinished(false);
            return;
        }
        l.debug(this) << "Done. Contacts imported";
    }
    if (!m_boxes.isEmpty()) {
        l.debug(this) << "Importing messages...";
        // Work on the account while it runs: its removal stops it (asked on the removal's asking
        // thread, under AccountRemovals' lock) and waits for it.
        bool imported = false;
        if (AccountRemovals::workStarted(m_profileId, this, [this] {
                m_accountRemoved = true;
                requestStop();
            })) {
            imported = importMessages();
            // Pairs with a workStarted() that returned true; when it returned false, no work was
            // registered and there is nothing to end.
            AccountRemovals::workEnded(m_profileId, this);
        } else {
            m_accountRemoved = true;
        }
        // Looked at before `imported`, because importMessages() returns true when it is stopped
        // and a removed account would otherwise pass for a finished import.
        if (m_accountRemoved) {
            emit accountRemoved();
            emit error(tr("The account the data was being imported into was removed, so the import of its "
                          "messages stopped. None of them was kept."));
            emit importFinished(false);
            return;
        }
        if (!imported) {
            l.error(this) << "Failed to import messages";
            emit importFinished(false);
            return;
        }
        l.debug(this) << "Done. Messages imported";
    }
    // Failures of single files are reported in one text. The import then counts as unsuccessful,
    // though the messages that were stored stay.
    if (m_failures.count() > 0) {
        emit error(m_failures.text());
    }
    emit importFinished(m_failures.count() == 0);
}

bool ImporterWorker::connectToDb()
{
    if (m_db) {
        return true;
    }
    l.debug(this) << "Connecting to DB";
    m_db = new DbManager(nullptr);
    l.debug(this) << "connected to DB";
    return true;
}

// Picks the book that imported contacts go into, passing over collected books. With a collected
// book 1, "Friends" 2 and "Personal Address Book" 3 the result is 3; if book 3 has another name,
// it is 2. The result is 0 when the user has no book of their own, and `ok` tells a failed read
// from that.
int ImporterWorker::contactsBookId(bool* ok)
{
    const QList<AddressBook> books = m_db->addressBookList(ok);
    int personal = 0;
    int firstOwn = 0;
    for (const AddressBook& book : books) {
        if (book.isCollected()) {
            continue;
        }
        if (firstOwn == 0) {
            firstOwn = book.id();
        }
        if (book.name() == QLatin1String(kPersonalAddressBook)) {
            personal = book.id();
        }
    }
    // The personal book may have been renamed: then the first book of the user's own.
    return personal != 0 ? personal : firstOwn;
}

// `ok` carries the result through the loop: it is true once the book is found, stays true when no
// row is ticked, and is false after a database error breaks the loop. Contacts added before such
// an error are not taken back here.
bool ImporterWorker::importContacts()
{
    if (!m_contactsModel) {
        l.error(this) << "Contacts table model is NULL";
        return false;
    }
    const int rows = m_contactsModel->rowCount();
    emit progressChanged(QStringLiteral("Importing contacts..."));
    bool ok = false;
    const int bookId = contactsBookId(&ok);
    if (!ok || bookId == 0) {
        l.error(this) << "No address book to import contacts into";
        return false;
    }
    for (int row = 0; row < rows; ++row) {
        if (m_stop) {
            return true;
        }
        if (!m_contactsModel->isRowChecked(row)) {
            continue;
        }
        // The home address is what identifies a contact here, so a row without one is passed over
        // and is not an error.
        const QString email = m_contactsModel->getValue(row, ColumnEmailHome, Qt::DisplayRole).toString();
        if (email.isEmpty()) {
            l.debug(this) << "Contact doesn't have correct email address. Ignored.";
            continue;
        }
        // Asked anew for each row, so an address that occurs twice in the table is added once: the
        // second row finds the contact the first one made. No book is given to the lookup.
        const Contact existing = m_db->contactByEmailHome(email, &ok);
        if (!ok) {
            break;
        }
        if (existing.id() != 0) {
            l.debug(this) << "Not added. Contact with email =" << email << "already exists in Addresses book.";
            continue;
        }
        QStringList fields;
        // Starts at ColumnEmailHome, so the first entry of `fields` is the home address;
        // setContactFields() gets the values in column order, empty ones included, to keep the
        // positions fixed.
        for (int column = ColumnEmailHome; column < ContactsTableColumnCount; ++column) {
            fields << m_contactsModel->getValue(row, column, Qt::DisplayRole).toString();
        }
        Contact contact;
        setContactFields(&contact, fields);
        contact.setAddressBookId(bookId);
        ok = m_db->addContact(&contact);
        if (!ok) {
            l.error(this) << "Failed to add contact with email =" << email << "to DB";
            break;
        }
        l.info(this) << "Contact with email =" << email << "added to Addresses book";
    }
    emit progressChanged(QStringLiteral("Contacts are imported."));
    return ok;
}

bool ImporterWorker::importMessages()
{
    QDir importDir(m_importPath);
    if (m_importPath.isEmpty() || !importDir.exists()) {
        l.error(this) << "Import dir does not exists:" << m_importPath;
        emit error(QStringLiteral("Directory does not exists"));
        return false;
    }
    // cd() moves the object it is called on, so each level works on a copy; `folder` below is
    // copied for the same reason, and messagesDir stays in place for the next round.
    QDir messagesDir(importDir);
    if (!messagesDir.cd(QLatin1String(kTopLevelFolderMessages))) {
        l.error(this) << kTopLevelFolderMessages << "dir does not exists in" << m_importPath;
        emit error(QStringLiteral("%1 dir does not exists in %2")
                       .arg(QLatin1String(kTopLevelFolderMessages), m_importPath));
        return false;
    }
    const QStringList folders = messagesDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& folderName : folders) {
        if (m_stop) {
            return true;
        }
        // The chosen boxes are compared with the directory name as it is on disk; the mailbox name
        // is decoded from it afterwards. ExporterWorker compares its boxes the other way, before
        // encoding.
        if (!m_boxes.contains(folderName)) {
            continue;
        }
        l.debug(this) << "Directory:" << folderName;
        const QString name = folderNameFromPathComponent(folderName);
        // 0 stands for no custom folder, which is what messages of the built-in mailboxes are
        // stored with.
        int customFolderId = 0;
        if (isCustomFolder(name)) {
            customFolderId = createCustomFolderInDb(name);
        }
        const bool isTrash = name == QLatin1String(kFolderTrash);
        const bool isSpam = name == QLatin1String(kFolderSpam);
        QDir folder(messagesDir);
        if (!folder.cd(folderName)) {
            l.error(this) << "Can't access to dir:" << folderName;
            continue;
        }
        // A custom folder that could not be created takes nothing: its messages would
        // land in the Inbox.
        if (!isCustomFolder(name) || customFolderId > 0) {
            importMessagesFromDir(folder, isTrash, isSpam, customFolderId);
        } else {
            // Every file of the folder is noted as not stored, so these messages show up in the
            // closing error.
            QStringList files;
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Unsorted)) {
                files << file.absoluteFilePath();
            }
            m_failures.notStored(files);
        }
        // The last argument says which kind of id is sent: false with the id of a custom folder,
        // true with the number of a built-in mailbox.
        if (customFolderId >= 1) {
            emit folderImported(m_profileId, customFolderId, false);
        } else {
            emit folderImported(m_profileId, standartFolderIdByName(name), true);
        }
    }
    return true;
}

// A folder of exactly this name is used again, so importing twice does not make a second one.
// Returns 0 on failure, which importMessages() takes as a folder it must not import into.
// customFolderCreated is emitted for a new folder alone.
int ImporterWorker::createCustomFolderInDb(const QString& name)
{
    bool ok = false;
    const QList<CustomFolder> folders = m_db->customFoldersList(m_profileId, &ok);
    if (!ok) {
        l.error(this) << "Failed to read CustomFolders list from profile =" << m_profileId;
        return 0;
    }
    for (const CustomFolder& folder : folders) {
        if (folder.name() == name) {
            l.debug(this) << "CustomFolder with name =" << name << "already exists in DB";
            return folder.id();
        }
    }
    CustomFolder folder(m_profileId, name);
    if (!m_db->addCustomFolder(&folder)) {
        l.error(this) << "Failed to create CustomFolder with name =" << name << "in DB";
        return 0;
    }
    l.debug(this) << "Custom folder with name =" << name << "created in DB";
    emit customFolderCreated(m_profileId, folder.id());
    return folder.id();
}

bool ImporterWorker::importMessagesFromDir(const QDir& dir, bool isTrash, bool isSpam, int customFolderId)
{
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    const int total = files.size();
    const QString folderName = folderNameFromPathComponent(dir.dirName());
    int number = 0;
    for (const QFileInfo& file : files) {
        if (m_stop) {
            return true;
        }
        // Counted before the file is checked, so unreadable files take a number too and the
        // progress still reaches the total.
        ++number;
        emit progressChanged(QStringLiteral("Processing message: %1 of %2 from \"%3\" folder")
                                 .arg(number)
                                 .arg(total)
                                 .arg(folderName));
        l.debug(this) << "File:" << file.fileName() << "from dir:" << folderName
                      << ". Is readable:" << file.isReadable();
        if (!file.isReadable()) {
            l.error(this) << file.fileName() << "doesn't have read access";
            m_failures.notRead(file.absoluteFilePath());
            continue;
        }
        parseMessageFileToDb(file.absoluteFilePath(), isTrash, isSpam, customFolderId);
    }
    emit progressChanged(QStringLiteral("All messages are imported from %1.").arg(folderName));
    return true;
}

// Parses one file and stores the message. The parse may already have written attachment files to
// disk, so the paths that drop a stopped or duplicate message delete those files too.
void ImporterWorker::parseMessageFileToDb(const QString& path, bool isTrash, bool isSpam, int customFolderId)
{
    auto* parser = new MimeParser(nullptr);
    {
        QMutexLocker locker(&m_parserMutex);
        m_parser = parser;
    }
    // Closes the gap around publishing the parser. A requestStop() that took the mutex before
    // m_parser was set found no parser to stop, but it had set m_stop earlier, so it is seen here;
    // one that comes later finds m_parser and stops it directly.
    if (m_stop) {
        parser->stopParsing();
    }
    parser->setOriginalMimeFilePath(path);
    // Cleared before the parse, so that a set flag afterwards can be read as this file having
    // failed.
    parser->setDecryptFailed(false);
    // The export file is the user's own: its Bcc list is kept whole.
    parser->setKeepAllBcc(true);
    parser->parseMimeImport(path);
    // A copy is taken because the parser is deleted below while the message is still needed.
    const MimeMessage message = parser->mimeMessage();
    {
        QMutexLocker locker(&m_parserMutex);
        // Must come before the delete: a requestStop() on another thread would otherwise call into
        // a destroyed parser.
        m_parser = nullptr;
    }
    delete parser;
    // Tested before anything is stored, since a parse that was cut short may have given only part
    // of the message.
    if (m_stop) {
        // What the stopped parse wrote belongs to no message.
        ReceivedMessageRows::removeAttachmentFiles(message);
        return;
    }
    if (message.isDecryptFailed()) {
        l.error(this) << "Cannot read the message file" << path;
        m_failures.notRead(path);
        return;
    }
    // A message without an id cannot be matched with stored ones and is always taken as new.
    if (!message.uuid().isEmpty()) {
        bool ok = false;
        const Uuid known = m_db->uuid(m_profileId, message.uuid(), &ok);
        // Counts as a duplicate only when the lookup worked and found a row of this same account;
        // after a failed lookup the message goes on to be stored.
        if (ok && known.id() != 0 && known.profileId() == m_profileId) {
            l.warn(this) << "Account with id =" << m_profileId << "already has message with uuid =" << message.uuid()
                         << ". Message not added to DB.";
            ReceivedMessageRows::removeAttachmentFiles(message);
            return;
        }
    }
    if (!saveMessage(message, isTrash, isSpam, customFolderId)) {
        m_failures.notStored(path);
    }
}

// Builds the message row from the parsed message and the folder it came from, then hands it over
// with its attachments and server id to be stored. Trash and Spam are flags on the row and not
// folders, which matches how ExporterWorker::folderNameByEmailType() reads them back.
bool ImporterWorker::saveMessage(const MimeMessage& message, bool isTrash, bool isSpam, int customFolderId)
{
    Email email;
    email.setProfileId(m_profileId);
    email.setCustomFolderId(customFolderId);
    email.setFromAddress(message.fromAddress());
    email.setSubject(message.subject());
    email.setEmailText(message.emailText());
    email.setEmailHtml(message.emailHtml());
    email.setReceivedDate(message.receivedDate());
    email.setSendingDate(message.sentDate());
    email.setImportance(message.importance());
    // A file without a message id gets a generated one, so the row is not stored with an empty id.
    email.setMessageId(message.messageId().isEmpty() ? generateMessageId() : message.messageId());
    email.setInReplyTo(message.inReplyTo());
    email.setReferences(message.references());
    email.setType(message.type());
    email.setMarked(message.isFavorite());
    email.setDeleted(isTrash);
    // Any one of three things makes it spam: the folder it was exported from, the message's own
    // mark, or a sender this user has blocked. An imported Inbox message can therefore end up in
    // Spam.
    email.setSpam(isSpam || message.isSpam() || ReceivedMessageRows::isBlockedSender(m_db, message));
    // The parameter is const and the account has to be set, so the change is made on a copy.
    MimeMessage stored = message;
    stored.setProfileId(m_profileId);
    if (!ReceivedMessageRows::store(m_db, &email, stored, ReceivedMessageRows::serverIdRow(m_profileId, stored.uuid()),
            QStringList())) {
        l.error(this) << "void ImporterWorker::saveMessage(const MimeMessage &, bool, bool, int)"
                      << "Failed to add email to DB";
        return false;
    }
    l.debug(this) << "Email with id =" << email.id() << "added to DB";
    return true;
}
