// The contacts text the web-mail clients build from their providers' replies (names and
// addresses are the provider's): every line read gives records of book 0, and no address
// found is empty.
#include "contactsimport/contactstext.h"
#include "database/contact.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const QList<Contact*> contacts = ContactsImporter::parseContactsData(text);
    for (const Contact* contact : contacts) {
        if (contact->addressBookId() != 0) {
            std::abort();
        }
    }
    qDeleteAll(contacts);
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        ContactsImporter::retrieveFullName(line);
        for (const QString& address : ContactsImporter::retrieveEmails(line)) {
            if (address.isEmpty()) {
                std::abort();
            }
        }
    }
    return 0;
}
