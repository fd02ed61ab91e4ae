/*
 * Supplies one table of messages and one generator of contact rows, used both to fill the database
 * and to work out what the tests must find afterwards. Because both sides come from the same
 * source, a row added here changes the stored data and the expected files together. The storing
 * helpers return record ids, from which the tests derive file names. A failed write gives back an
 * empty result, so callers have to check for that before going on. Passwords must be set before
 * messages are stored, since that decides whether the attachment files are encrypted.
 */
#pragma once

#include "accounttestutils.h"
#include "mimetestsupport.h"

#include "database/dbmanager.h"
#include "importexport/importexportutils.h"
#include "importexport/qxtcsvmodel.h"

#include <QMap>

// An account holding a message in every place the export knows, with recipients,
// attachments and server ids, and a few contacts.
namespace ImportExportTest {

// Fixed in UTC so the header text does not depend on the machine's time zone. The two times differ
// by 48 seconds, so swapped dates would show.
const QDateTime kSent(QDate(2021, 3, 4), QTime(10, 11, 12), Qt::UTC);
const QDateTime kReceived(QDate(2021, 3, 4), QTime(10, 12, 0), Qt::UTC);

// Rows are written as plain brace lists, so the order of the fields here is the order of the
// values in storedMessages(). The subject doubles as the key of the id map and has to be unique.
struct StoredMessage
{
    QString subject;
    QString folder; // the mailbox the export writes it to; empty: not written
    // Independent of the folder: the "work" row is of type Sent but lies in a custom folder.
    int type;
    bool deleted;
    bool spam;
    QString customFolder;
    bool favorite;
    // Empty: no server id row is stored, and the export is expected to give the message one
    // itself.
    QString uuid;
    bool withParts; // recipients with aliases, Bcc, a file and an inline image
};

// The rows fix the precedence of places: deleted beats spam, spam beats the custom folder, and the
// custom folder beats the type. So "deleted spam in folder" (deleted, spam, in Work) is expected
// in Trash, and "spam in folder" in Spam. Nine of the eleven rows have an export folder.
inline QList<StoredMessage> storedMessages()
{
    return {
        { "inbox", "Inbox", Inbox, false, false, "", true, "SRV-1", true },
        { "draft", "Drafts", Drafts, false, false, "", false, "", false },
        { "sent", "Sent", Sent, false, false, "", false, "", true },
        { "outbox", "", Outbox, false, false, "", false, "", false },
        { "spam", "Spam", Inbox, false, true, "", false, "SRV-2", false },
        { "deleted spam in folder", "Trash", Inbox, true, true, "Work", false, "", false },
        { "spam in folder", "Spam", Inbox, false, true, "Work", false, "", false },
        { "work", "Work", Sent, false, false, "Work", true, "", true },
        { "dots", "..", Inbox, false, false, "..", false, "", false },
        { "slash", "a/b", Inbox, false, false, "a/b", false, "", false },
        { "unchosen", "", Inbox, false, false, "Unchosen", false, "", false },
    };
}

// The mailboxes the export is asked for (Outbox is never offered; Unchosen is left out).
inline QStringList chosenBoxes()
{
    return { "Inbox", "Drafts", "Sent", "Spam", "Trash", "Work", "..", "a/b" };
}

// Kept as an array so that sizeof gives the full length: the text holds a NUL byte, at which a
// plain C string would end. The 1 taken off is the closing terminator.
const char kFileText[] = "%PDF-1.4 binary \x00\x01\xff end";
const char kImageText[] = "\x89PNG\r\n\x1a\n image";
// 23 bytes times 100 make 2300, so this attachment alone exceeds the 2000-byte limit set by the
// "disk full" export test.
const QByteArray kFileBytes = QByteArray(kFileText, sizeof(kFileText) - 1).repeated(100);
const QByteArray kImageBytes = QByteArray(kImageText, sizeof(kImageText) - 1);

// Encrypts exactly when a cipher password is set at the time of the call. The files directory is
// cut from the returned path because the database rows hold relative paths.
inline QString relativeStored(const QByteArray& bytes)
{
    return MimeTest::storeFile(bytes, !PasswordKeeper::instance()->cipherPassword().isEmpty()).remove(filesDirPath());
}

// Stores the messages for the account; subject -> record id.
inline QMap<QString, int> addMessages(DbManager& db, int profileId)
{
    QMap<QString, int> ids;
    // Custom folder ids by name, so that "Work", named by three rows, is added once and shared.
    QMap<QString, int> folders;
    for (const StoredMessage& m : storedMessages()) {
        int folderId = 0;
        if (!m.customFolder.isEmpty()) {
            if (!folders.contains(m.customFolder)) {
                CustomFolder folder(profileId, m.customFolder);
                if (!db.addCustomFolder(&folder)) {
                    return {};
                }
                folders.insert(m.customFolder, folder.id());
            }
            folderId = folders.value(m.customFolder);
        }
        // A stored HTML shows its inline image by the stored file's relative path.
        const QString imagePath = m.withParts ? relativeStored(kImageBytes) : QString();
        QString html = QStringLiteral("<p>html of %1</p>").arg(m.subject);
        if (m.withParts) {
            html += QStringLiteral("<img src=\"%1\">").arg(imagePath);
        }
        Email email(profileId, folderId, QStringLiteral("Sender <sender@example.org>"), m.subject,
            QStringLiteral("text of ") + m.subject, html, kSent,
            kReceived, static_cast<EmailType>(m.type), HighImportance, true, true, m.deleted, m.favorite, m.spam,
            false, false, false);
        email.setMessageId(QStringLiteral("%1@example.org").arg(QString(m.subject).replace(' ', '.').replace('/', '.')));
        if (!db.addEmail(&email)) {
            return {};
        }
        ids.insert(m.subject, email.id());
        // Addresses and attachments refer to the message by record id, so they are built after
        // addEmail().
        if (m.withParts) {
            Address to(email.id(), QStringLiteral("to@example.org"), QStringLiteral("To Person"), Address::To);
            Address cc(email.id(), QStringLiteral("cc@example.org"), QStringLiteral("Cc Person"), Address::Cc);
            Address bcc(email.id(), QStringLiteral("bcc@example.org"), QString(), Address::Bcc);
            Attachment file(email.id(), relativeStored(kFileBytes), QStringLiteral("report.pdf"),
                Attachment::Regular, true);
            Attachment image(email.id(), imagePath, QStringLiteral("logo.png"),
                Attachment::Inline, true);
            if (!db.addAddress(&to) || !db.addAddress(&cc) || !db.addAddress(&bcc) || !db.addAttachment(&file)
                || !db.addAttachment(&image)) {
                return {};
            }
        }
        if (!m.uuid.isEmpty()) {
            Uuid row(profileId, email.id(), m.uuid, false, QString());
            if (!db.addUuid(&row)) {
                return {};
            }
        }
    }
    // Never exported: removed for good, and another account's message.
    Email removed(profileId, 0, QString(), QStringLiteral("removed"), QString(), QString(), kSent, kReceived, Inbox,
        NormalImportance, false, false, false, false, false, false, false, true);
    // Left out of the returned ids on purpose: if the export wrote this message, its file would be
    // one more than the expected list holds.
    if (!db.addEmail(&removed) || !db.setCompletelyRemoveEmail(removed.id())) {
        return {};
    }
    return ids;
}

// The 17 fields stand in the order of contactFields(). The comma, quotes, line break, apostrophe
// and backslash are there to strain CSV quoting. The index varies the addresses, the first name
// and the notes, so rows can be told apart.
inline QStringList contactRow(int i)
{
    return { QStringLiteral("c%1@example.org").arg(i), QStringLiteral("First, \"%1\"").arg(i),
        QStringLiteral("Mid"), QStringLiteral("O'Last"), QStringLiteral("Co\nLine"), QStringLiteral("Job"),
        QStringLiteral("w%1@example.org").arg(i), QStringLiteral("o%1@example.org").arg(i), QStringLiteral("Disp"),
        QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
        QStringLiteral("6"), QStringLiteral("Street \\ 7"), QStringLiteral("notes %1").arg(i) };
}

// Contacts in the personal address book; the ids.
inline QList<int> addContacts(DbManager& db, int count)
{
    // Compare the size of the result with the count asked for: an empty list means failure, but
    // also a count of zero.
    QList<int> ids;
    for (int i = 0; i < count; ++i) {
        Contact contact;
        ImportExportUtils::setContactFields(&contact, contactRow(i));
        contact.setAddressBookId(2);
        if (!db.addContact(&contact)) {
            return {};
        }
        ids << contact.id();
    }
    return ids;
}

// The contacts table as the export's contacts page fills it: every contact, ticked.
inline void fillContactsModel(QxtCsvModel* model, const QList<Contact>& contacts)
{
    // The columns come first, because the header and the cells set below need them to exist.
    // Column 0 carries no contact field, which is why field n goes to column n + 1.
    model->insertColumns(0, ImportExportUtils::ContactsTableColumnCount);
    model->setHeaderData(ImportExportUtils::contactsTableHeader());
    for (const Contact& contact : contacts) {
        const int row = model->rowCount();
        model->insertRow(row);
        model->setRowCheckState(row, Qt::Checked);
        const QStringList fields = ImportExportUtils::contactFields(contact);
        for (int col = 1; col < ImportExportUtils::ContactsTableColumnCount; ++col) {
            model->setData(model->index(row, col), fields.at(col - 1), Qt::EditRole);
        }
    }
}

// Every file below `root`, as paths relative to it.
inline QStringList filesBelow(const QString& root)
{
    // Hidden and system files are included so that a stray one is noticed. Empty directories are
    // not listed, so a test that cares about them has to look separately. Sorting is needed
    // because the iterator promises no order.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(root).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

} // namespace ImportExportTest
