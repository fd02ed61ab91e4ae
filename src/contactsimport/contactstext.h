#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Contact;

// The contacts text in which the web-mail clients hand over an account's contacts: one line per
// contact, "Full name: <name>, " (when named) and "email: " with the addresses joined by ", ",
// each line ending with CR LF.
namespace ContactsImporter {
// New records (book id 0) for the lines of the text; the caller owns them.
QList<Contact*> parseContactsData(const QString& data);
QStringList retrieveEmails(const QString& line);
QString retrieveFullName(const QString& line);
// The text a client reports when the provider's reply cannot be read.
QString contactParseError();
} // namespace ContactsImporter
