/*
 * Turns the importers' common text format into Contact records. parseContactsData() cuts the text
 * into lines and has each searched twice, once for addresses and once for the name; a missing part
 * gives empty fields, not an error.
 */
#include "contactsimport/contactstext.h"

#include "database/contact.h"

#include <QCoreApplication>

namespace {
const QString kEmailMark = QStringLiteral("email: ");
const QString kNameMark = QStringLiteral("Full name: ");
const QString kNameEnd = QStringLiteral(", email: ");
} // namespace

namespace ContactsImporter {

QString contactParseError()
{
    return QCoreApplication::translate("ContactsImporter", "Contact parse error!");
}

QStringList retrieveEmails(const QString& line)
{
    const int start = line.indexOf(kEmailMark);
    if (start < 0) {
        return QStringList();
    }
    return line.mid(start + kEmailMark.size()).split(QStringLiteral(", "), Qt::SkipEmptyParts);
}

QString retrieveFullName(const QString& line)
{
    const int start = line.indexOf(kNameMark);
    if (start < 0) {
        return QString();
    }
    const int nameStart = start + kNameMark.size();
    // Ends at the whole ", email: " mark, not at the first comma, so "Lee, Ann" stays one name.
    const int end = line.indexOf(kNameEnd, nameStart);
    return end < 0 ? line.mid(nameStart) : line.mid(nameStart, end - nameStart);
}

QList<Contact*> parseContactsData(const QString& data)
{
    QList<Contact*> contacts;
    const QStringList lines = data.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        auto* contact = new Contact;
        const QStringList emails = retrieveEmails(line);
        // value() gives an empty string past the end of the list; a fourth address and later ones
        // are dropped.
        contact->setEmailHome(emails.value(0));
        contact->setEmailWork(emails.value(1));
        contact->setEmailOther(emails.value(2));
        const QString name = retrieveFullName(line);
        // Splits at the first blank only: "Ann Mary Lee" becomes first name "Ann" and last name
        // "Mary Lee".
        const int blank = name.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            contact->setFirstName(name);
        } else {
            contact->setFirstName(name.left(blank));
            contact->setLastName(name.mid(blank + 1));
        }
        contacts.append(contact);
    }
    return contacts;
}

} // namespace ContactsImporter
