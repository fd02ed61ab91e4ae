/*
 * Suggests addresses while a recipient is typed and collects the entries to suggest from.
 * addressBookEntries() reads contacts and groups through the Manager and returns a list in the
 * form the constructor takes. The completer keeps that list unchanged, so later address-book edits
 * do not reach an existing completer. Each update() filters the list anew and replaces the strings
 * of the one model the popup shows.
 */
#include "ui/compose/customcompleter.h"

#include "database/addressgroup.h"
#include "database/contact.h"
#include "engine/manager.h"
#include "share/serviceconstants.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "ui/common/common.h"
#include "utils.h"

#include <QRegularExpression>
#include <QStringListModel>

static Log::Logger l("CustomCompleter");

namespace {
// The service's own domain first, then widely used public web-mail domains.
const int kDomainsCount = 11;
// The count must match the list: a larger one would leave null pointers at the end for update() to
// read.
const char* const kPopularDomains[kDomainsCount] = { BrevantMail::kServiceMailDomain, "gmail.com", "yahoo.com",
    "outlook.com", "hotmail.com", "aol.com", "icloud.com", "mail.com", "gmx.com", "yandex.ru", "protonmail.com" };

bool isAddressEntry(const QString& entry)
{
    return RecipientReader::readEntry(entry).isAddress();
}

void appendOnce(QStringList* list, const QString& entry)
{
    // The comparison is exact and case-sensitive, and the first occurrence keeps its place.
    if (!list->contains(entry)) {
        list->append(entry);
    }
}

} // namespace

CustomCompleter::CustomCompleter(const QStringList& entries, QObject* parent)
    : QCompleter(parent)
    , m_entries(entries)
    , m_model(new QStringListModel(this))
{
    // The model is a child of the completer and stays the same object; it is empty until the first
    // update().
    setModel(m_model);
}

void CustomCompleter::update(QString word)
{
    // The word is a pattern on purpose ("." matches any character); one that does not
    // compile finds nothing.
    const QRegularExpression pattern(
        QStringLiteral("(\\s|<|^)%1.*").arg(word), QRegularExpression::CaseInsensitiveOption);
    QStringList kept;
    if (pattern.isValid()) {
        for (const QString& entry : m_entries) {
            if (pattern.match(entry).hasMatch()) {
                kept.append(entry);
            }
        }
    }
    const int at = word.indexOf(QLatin1Char('@'));
    // A lone "@" gets no guesses, as there is no name to put before the domain.
    if (at >= 0 && word.size() > 1) {
        for (const char* domain : kPopularDomains) {
            QString guess = word.left(at + 1) + QLatin1String(domain);
            if (guess.contains(QLatin1String(" <"))) {
                guess += QLatin1Char('>');
            }
            if (!kept.contains(guess) && guess.contains(word)) {
                kept.append(guess);
            }
        }
    }
    m_model->setStringList(kept);
    complete(QRect());
}

QStringList CustomCompleter::addressBookEntries(bool* ok)
{
    Manager* manager = Manager::instance();
    bool read = false;
    const QList<Contact> contacts = manager->contactsList(&read);
    if (!read) {
        l.error(nullptr)
            << "QStringList CustomCompleter::addressBookEntries(bool*) Failed to read contacts list from DB";
        setOk(ok, false);
        return QStringList();
    }
    QStringList entries;
    for (const Contact& contact : contacts) {
        const QString entry = contactAddressEntry(contact);
        // A contact without a home address yields nothing, not even for its other addresses.
        if (!isAddressEntry(entry)) {
            continue;
        }
        appendOnce(&entries, entry);
        for (const QString& other : { contact.emailWork(), contact.emailOther() }) {
            if (!other.isEmpty()) {
                appendOnce(&entries, contactAddressEntry(contact, other));
            }
        }
    }
    const QList<AddressGroup> groups = manager->addressGroupList(&read);
    if (!read) {
        l.error(nullptr)
            << "QStringList CustomCompleter::addressBookEntries(bool*) Failed to read group of addresses from DB";
        setOk(ok, false);
        // Contacts already collected are dropped too, so a caller never gets a partial list.
        return QStringList();
    }
    for (const AddressGroup& group : groups) {
        if (!group.contactIdList().isEmpty()) {
            appendOnce(&entries, group.name());
        }
    }
    setOk(ok, true);
    return entries;
}
