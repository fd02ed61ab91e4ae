/*
 * Converts contacts and mailbox names to the form they have in an export folder and back, and
 * answers whether there is anything to export. The conversions use only their arguments and fixed
 * tables and rely on shared orders: titles, contact texts and setters follow ContactsTableColumns,
 * and a standard folder's place in one array gives its id. The lookups go through the Manager
 * singleton and treat a failed folder or list read as nothing found.
 */
#include "importexport/importexportutils.h"

#include "database/contact.h"
#include "database/customfolder.h"
#include "database/emailenums.h"
#include "engine/manager.h"
#include "share/tools/log/logger.h"

#include <QByteArray>
#include <QStringList>

namespace {
Log::Logger l("ImportExportUtils");

// A folder's id is its index here plus one, so the order must stay: Drafts at index 2 has id 3.
// The loop in standartFolderIdByName() has the length 6 written out.
const char* const kStandardFolders[] = { ImportExportUtils::kFolderInbox, ImportExportUtils::kFolderOutbox,
    ImportExportUtils::kFolderDrafts, ImportExportUtils::kFolderSent, ImportExportUtils::kFolderSpam,
    ImportExportUtils::kFolderTrash };
} // namespace

namespace ImportExportUtils {

QStringList contactsTableHeader()
{
    // The empty title keeps the place of the check column, so a title's index is its column
    // number, one more than the index of the same text in contactFields().
    return { QString(), QStringLiteral("Email Home"), QStringLiteral("First Name"), QStringLiteral("Middle Name"),
        QStringLiteral("Last Name"), QStringLiteral("Company"), QStringLiteral("Job Title"),
        QStringLiteral("Email Work"), QStringLiteral("Email Other"), QStringLiteral("Display As"),
        QStringLiteral("Phone Work"), QStringLiteral("Phone Mobile"), QStringLiteral("Phone Home"),
        QStringLiteral("Phone Other"), QStringLiteral("Fax"), QStringLiteral("Pager"), QStringLiteral("Address"),
        QStringLiteral("Notes") };
}

QStringList contactFields(const Contact& c)
{
    return { c.emailHome(), c.firstName(), c.middleName(), c.lastName(), c.company(), c.jobTitle(), c.emailWork(),
        c.emailOther(), c.displayAs(), c.phoneNumberWork(), c.phoneNumberMobile(), c.phoneNumberHome(),
        c.phoneNumberOther(), c.fax(), c.pager(), c.address(), c.notes() };
}

void setContactFields(Contact* c, const QStringList& fields)
{
    // Column 0 is the check column and has no text, hence the shift: ColumnEmailWork is 7 and
    // reads field 6. value() gives an empty string past the end, so a short row clears the
    // remaining fields instead of failing.
    auto f = [&fields](int column) { return fields.value(column - 1); };
    c->setEmailHome(f(ColumnEmailHome));
    c->setFirstName(f(ColumnFirstName));
    c->setMiddleName(f(ColumnMiddleName));
    c->setLastName(f(ColumnLastName));
    c->setCompany(f(ColumnCompany));
    c->setJobTitle(f(ColumnJobTitle));
    c->setEmailWork(f(ColumnEmailWork));
    c->setEmailOther(f(ColumnEmailOther));
    c->setDisplayAs(f(ColumnDisplayAs));
    c->setPhoneNumberWork(f(ColumnPhoneWork));
    c->setPhoneNumberMobile(f(ColumnPhoneMobile));
    c->setPhoneNumberHome(f(ColumnPhoneHome));
    c->setPhoneNumberOther(f(ColumnPhoneOther));
    c->setFax(f(ColumnFax));
    c->setPager(f(ColumnPager));
    c->setAddress(f(ColumnAddress));
    c->setNotes(f(ColumnNotes));
}

int standartFolderIdByName(const QString& name)
{
    for (int i = 0; i < 6; ++i) {
        // The match is exact and case-sensitive: "inbox" gives 0 and so counts as a custom folder.
        if (name == QLatin1String(kStandardFolders[i])) {
            return i + 1;
        }
    }
    return 0;
}

bool isCustomFolder(const QString& name)
{
    return standartFolderIdByName(name) == 0;
}

QString folderNameToPathComponent(const QString& name)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // "%" must be encoded too, or decoding would be ambiguous: a folder named "a%2Fb" becomes
        // "a%252Fb" and comes back as itself, not as "a/b".
        if (c == QLatin1Char('%') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0
            || (i == 0 && c == QLatin1Char('.'))) {
            // Two hex digits are enough because the characters chosen above are all ASCII. "/"
            // becomes "%2F", and ".." becomes "%2E." since only a leading dot is encoded.
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString folderNameFromPathComponent(const QString& component)
{
    if (!component.contains(QLatin1Char('%'))) {
        return component;
    }
    // Decoding works on bytes, so the name goes through UTF-8 to keep its other letters. The size
    // is passed on because a decoded "%00" would otherwise cut the name short.
    const QByteArray decoded = QByteArray::fromPercentEncoding(component.toUtf8());
    return QString::fromUtf8(decoded.constData(), decoded.size());
}

int customFolderIdByName(const QString& name, int profileId)
{
    bool ok = false;
    const CustomFolder folder = Manager::instance()->customFolderByName(profileId, name, &ok);
    return ok ? folder.id() : 0;
}

bool isThereMessageToExport(int profileId)
{
    Manager* manager = Manager::instance();
    const QString noSearch;
    for (EmailType type : { Inbox, Drafts, Sent }) {
        if (manager->emailsCount(profileId, type, noSearch, nullptr, true) > 0) {
            return true;
        }
    }
    if (manager->spamEmailsCount(profileId, noSearch) > 0 || manager->deletedEmailsCount(profileId, noSearch) > 0) {
        return true;
    }
    bool ok = false;
    const QList<CustomFolder> folders = manager->customFoldersList(profileId, &ok);
    // A failed read gives the same answer as an account without messages; only the log tells them
    // apart.
    if (!ok) {
        l.error(nullptr) << "Failed to read custom folders list from DB";
        return false;
    }
    for (const CustomFolder& folder : folders) {
        if (manager->emailsCount(profileId, folder.id(), noSearch, nullptr, false) != 0) {
            return true;
        }
    }
    return false;
}

bool isThereContactToExport()
{
    bool ok = false;
    // No profile is asked for: the contact list is not narrowed to one account.
    const QList<Contact> contacts = Manager::instance()->contactsList(&ok);
    if (!ok) {
        l.error(nullptr) << "Can't read contacts list from Db";
        return false;
    }
    return !contacts.isEmpty();
}

} // namespace ImportExportUtils
