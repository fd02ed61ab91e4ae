/*
 * Copies ticked contacts and the messages of the chosen mailboxes out of the database into a
 * folder tree. The setters in the header must have run before startProcessing(), which opens the
 * database, writes the contacts, then the messages, and closes with a single exportFinished. The
 * steps report through their bool results: a step that fails emits its own error text first, and
 * startProcessing() then emits exportFinished(false). For each message the mailbox name is worked
 * out from its row, the message is rebuilt from what is stored, and it is written under that
 * mailbox's folder. The one piece of state shared with other threads is the stop flag, which the
 * message loop polls.
 */
#include "importexport/exporterworker.h"

#include "database/dbmanager.h"
#include "engine/storedmessage.h"
#include "importexport/importexportutils.h"
#include "importexport/qxtcsvmodel.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "utils.h"

namespace {
Log::Logger l("ExporterWorker");
}

using namespace ImportExportUtils;

ExporterWorker::ExporterWorker(QObject* parent)
    : QObject(parent)
{
}

ExporterWorker::~ExporterWorker()
{
    // The connection belongs to this worker; it is still null when startProcessing() never ran,
    // and deleting null does nothing.
    delete m_db;
}

void ExporterWorker::requestStop()
{
    l.debug(this) << "Force stop requested. Stopping worker";
    // Atomic because the caller may be on another thread. The flag is read at the top of the loop
    // in exportMessages(), so a contacts export already under way runs to its end, and nothing
    // here sets it back to false.
    m_stop = true;
}

void ExporterWorker::startProcessing()
{
    emit progressChanged(QStringLiteral("Starting..."));
    l.debug(this) << "ExporterWorker start processing";
    // The DbManager is created here and not in the constructor, so it comes into being on the
    // thread that runs this slot.
    if (!connectToDb()) {
        emit error(QStringLiteral("Connection to DB has not been established"));
        emit exportFinished(false);
        return;
    }
    if (m_needExportContacts) {
        l.debug(this) << "Exporting contacts...";
        if (!exportContacts()) {
            l.error(this) << "Failed to export contacts";
            emit exportFinished(false);
            return;
        }
        l.debug(this) << "Done. Contacts exported";
    }
    // No chosen mailboxes means no message step at all, so an export of contacts alone leaves no
    // messages folder behind.
    if (!m_boxes.isEmpty()) {
        l.debug(this) << "Exporting messages...";
        if (!exportMessages()) {
            l.error(this) << "Failed to export messages";
            emit exportFinished(false);
            return;
        }
        l.debug(this) << "Done. Messages exported";
    }
    emit exportFinished(true);
}

bool ExporterWorker::connectToDb()
{
    // A second run of startProcessing() uses the same connection again; a new one here would leak
    // the first.
    if (m_db) {
        return true;
    }
    l.debug(this) << "Connecting to DB";
    m_db = new DbManager(nullptr);
    l.debug(this) << "connected to DB";
    return true;
}

// Returns false in every case, so a caller can log, signal and leave in one statement. The caller
// still has to pass the false up to startProcessing(), which emits exportFinished.
bool ExporterWorker::fail(const QString& text)
{
    l.error(this) << text;
    emit error(text);
    return false;
}

bool ExporterWorker::exportContacts()
{
    if (!m_contactsModel) {
        emit error(QStringLiteral("Null contacts table. No contacts to export"));
        return false;
    }
    // Nothing ticked is a success, unlike a null model above, and returns before the contacts
    // folder is created.
    if (m_contactsModel->checkedRowsCount() == 0) {
        return true;
    }
    emit progressChanged(QStringLiteral("Exporting contacts..."));
    if (!createFolderIfNotExists(m_exportPath, QLatin1String(kTopLevelFolderContacts))) {
        l.error(this) << "Failed to create" << kTopLevelFolderContacts << "dir in" << m_exportPath;
        emit error(QStringLiteral("Failed to create directory %1 in %2")
                       .arg(QLatin1String(kTopLevelFolderContacts), m_exportPath));
        return false;
    }
    const QString path = m_exportPath + QLatin1Char('/') + QLatin1String(kTopLevelFolderContacts) + QLatin1Char('/')
        + QLatin1String(kContactsCsvFileName);
    if (!m_contactsModel->toCSV(path, true, QLatin1Char(','), nullptr)) {
        return fail(QStringLiteral("Failed to write %1").arg(path));
    }
    return true;
}

bool ExporterWorker::exportMessages()
{
    // The list is read once, before the first file is written, so a message may be gone from the
    // database by the time its turn comes; the loop allows for that below.
    const QList<Email> emails = m_db->emailsList(m_profileId);
    if (!createFolderIfNotExists(m_exportPath, QLatin1String(kTopLevelFolderMessages))) {
        l.error(this) << "Failed to create" << kTopLevelFolderMessages << "dir in" << m_exportPath;
        emit error(QStringLiteral("Failed to create directory %1 in %2")
                       .arg(QLatin1String(kTopLevelFolderMessages), m_exportPath));
        return false;
    }
    const QString messagesDir = m_exportPath + QLatin1Char('/') + QLatin1String(kTopLevelFolderMessages) + QLatin1Char('/');
    // Used for the progress text alone. It is counted apart from the list above, so the loop does
    // not rely on the two being equal.
    const int total = emailsCountToExport(m_profileId);
    int number = 1;
    for (const Email& email : emails) {
        // A stop is not a failure: files already written stay, and startProcessing() goes on to
        // emit exportFinished(true).
        if (m_stop) {
            return true;
        }
        const QString name = folderNameByEmailType(m_db, email);
        // The chosen boxes are compared with the mailbox name as the database gives it, before it
        // is turned into a path component. An empty name means the message has no mailbox to go
        // to.
        if (name.isEmpty() || !m_boxes.contains(name)) {
            continue;
        }
        // The user's folder name never leaves the export folder (see folderNameToPathComponent).
        const QString component = folderNameToPathComponent(name);
        // Asked again for each exported message, so a mailbox folder appears with its first
        // message and a chosen mailbox without messages gets none.
        if (!createFolderIfNotExists(messagesDir, component)) {
            l.error(this) << "Failed to create dir:" << name;
            emit error(QStringLiteral("Failed to create directory %1").arg(name));
            return false;
        }
        emit progressChanged(QStringLiteral("Processing message: %1 of %2").arg(number).arg(total));
        ++number;
        bool ok = false;
        const MimeMessage message = mimeMessageFromEmail(email.id(), &ok);
        if (!ok) {
            // Removed for good since the list was read (the cleaner runs beside): nothing to export.
            bool read = false;
            // Two outcomes look alike after a failed read and are told apart here. If the lookup
            // itself worked and found no valid row, the message is gone and is skipped. If the
            // lookup failed, or the row is there but its content could not be rebuilt, the export
            // ends with an error.
            if (!m_db->email(email.id(), &read).isValid() && read) {
                l.info(this) << "Message" << email.id() << "was removed during the export";
                continue;
            }
            return fail(QStringLiteral("Failed to read message %1 from DB").arg(email.id()));
        }
        message.mailMessageExport(messagesDir + component + QLatin1Char('/'), &ok);
        if (!ok) {
            // The path is filled in last, so a percent sign with a digit in a folder name is not
            // taken for a placeholder.
            return fail(QStringLiteral("Failed to write message %1 into %2").arg(email.id()).arg(messagesDir + component));
        }
    }
    emit progressChanged(QStringLiteral("All messages are exported."));
    return true;
}

// Adds up one count per chosen mailbox, for example 40 in the Inbox and 5 in a custom folder give
// 45. Numbers 1 to 6 from standartFolderIdByName() are the built-in mailboxes; any other result is
// looked up as a custom folder by name. The last argument of emailsCount() is true with a message
// type and false with a custom folder's id.
int ExporterWorker::emailsCountToExport(int profileId)
{
    int count = 0;
    for (const QString& name : qAsConst(m_boxes)) {
        switch (standartFolderIdByName(name)) {
        case 1:
            count += m_db->emailsCount(profileId, Inbox, nullptr, true);
            break;
        case 2:
            count += m_db->emailsCount(profileId, Outbox, nullptr, true);
            break;
        case 3:
            count += m_db->emailsCount(profileId, Drafts, nullptr, true);
            break;
        case 4:
            count += m_db->emailsCount(profileId, Sent, nullptr, true);
            break;
        case 5:
            count += m_db->spamEmailsCount(profileId);
            break;
        case 6:
            count += m_db->deletedEmailsCount(profileId);
            break;
        default: {
            const int id = m_db->customFolderByName(profileId, name).id();
            // An unknown folder adds nothing, and the counting goes on with the next name.
            if (id < 1) {
                l.error(this) << "No custom folder with name =" << name << "profileId =" << profileId;
                break;
            }
            count += m_db->emailsCount(profileId, id, nullptr, false);
        }
        }
    }
    return count;
}

// The order of the tests decides the mailbox, so a message lands in exactly one. A deleted message
// that is also spam and sits in a custom folder counts as Trash; a spam message in a custom folder
// counts as Spam; the message type matters only when none of the three applies.
QString ExporterWorker::folderNameByEmailType(DbManager* db, const Email& email)
{
    if (email.isDeleted()) {
        return QLatin1String(kFolderTrash);
    }
    if (email.isSpam()) {
        return QLatin1String(kFolderSpam);
    }
    if (email.customFolderId() != 0) {
        bool ok = false;
        const CustomFolder folder = db->customFolder(email.customFolderId(), &ok);
        // A folder that cannot be read gives no mailbox, so the message does not slip into the one
        // its type would name.
        return ok && folder.id() != 0 ? folder.name() : QString();
    }
    switch (email.type()) {
    case Inbox:
        return QLatin1String(kFolderInbox);
    case Outbox:
        return QLatin1String(kFolderOutbox);
    case Sent:
        return QLatin1String(kFolderSent);
    case Drafts:
        return QLatin1String(kFolderDrafts);
    }
    return QString();
}

MimeMessage ExporterWorker::mimeMessageFromEmail(int emailId, bool* ok)
{
    Email email;
    bool read = false;
    MimeMessage message = StoredMessage::read(m_db, emailId, &email, &read);
    // A message that is not there is no message: never a file named "0".
    if (!read) {
        setOk(ok, false);
        return MimeMessage();
    }
    // The account's names go only in front of the account's own address: the one in the angle
    // brackets, whatever a name holds.
    QString from = email.fromAddress();
    const Profile profile = m_db->profile(email.profileId());
    const RecipientReader::Entry sender = RecipientReader::readStored(from);
    // An empty account address must be ruled out first, or it would match a sender whose address
    // is empty too. A sender that already carries a name keeps it, and letter case does not count
    // in the comparison.
    if (!profile.email().isEmpty() && sender.address.compare(profile.email(), Qt::CaseInsensitive) == 0
        && sender.name.isEmpty()) {
        from = composeSenderName(sender.address, profile.firstName(), profile.lastName());
    }
    // These values come from the database row and replace whatever the rebuilt message holds for
    // them.
    message.setFromAddress(from);
    message.setType(email.type());
    message.setReceivedDate(email.receivedDate());
    message.setSentDate(email.sendingDate());
    message.setFavorite(email.isMarked());

    bool uuidOk = false;
    const Uuid row = m_db->uuid(email.profileId(), emailId, &uuidOk);
    if (!uuidOk) {
        // A failed lookup is logged and the message is still exported, without an id being set
        // here.
        l.error(this) << "Can't get Uuid of email. emailId =" << emailId;
    } else if (row.uuid().isEmpty()) {
        // The id has to be in the file because ImporterWorker looks it up to skip messages the
        // account already has. A message without one therefore gets a new id, stored in the
        // database as well, so that the row and the file agree.
        bool added = false;
        const Uuid created = addUuidToDbFor(email.profileId(), emailId, &added);
        if (added) {
            l.debug(this) << "Email with id =" << emailId << "profileId =" << email.profileId()
                          << "wasn't have uuid in DB. Uuid added for it. id =" << created.id()
                          << "uuid =" << created.uuid();
        }
        message.setUuid(created.uuid());
    } else {
        message.setUuid(row.uuid());
    }
    setOk(ok, true);
    return message;
}

// The row is returned even when it could not be stored, so `ok` is the only sign of failure.
Uuid ExporterWorker::addUuidToDbFor(int profileId, int emailId, bool* ok)
{
    Uuid row(profileId, emailId, createUuid(), false, QString());
    row.setDeletedFromServer(false);
    setOk(ok, m_db->addUuid(&row));
    return row;
}
