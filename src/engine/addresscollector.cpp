#include "addresscollector.h"

#include "database/contact.h"
#include "database/dbmanager.h"
#include "share/tools/log/logger.h"
#include "utils.h"

namespace {
Log::Logger l("AddressCollector");
}

namespace AddressCollector {

bool collectAddresses(DbManager* db, const QStringList& addressStrings)
{
    bool ok = false;
    const AddressBook book = db->collectedAddressBook(&ok);
    if (!ok || book.id() <= 0) {
        l.warn(nullptr) << "AddressCollector::collectAddresses() no collected address book";
        return ok;
    }
    for (const QString& entry : addressStrings) {
        const QString address = getEmailFromAddressString(entry);
        if (address.isEmpty()) {
            continue;
        }
        bool read = false;
        const Contact known = db->contactByEmailHome(address, &read);
        if (!read) {
            return false;
        }
        if (known.id() > 0) {
            continue;
        }
        Contact contact;
        contact.setAddressBookId(book.id());
        contact.setEmailHome(address);
        const QString alias = getAliasFromAddressString(entry);
        if (!alias.isEmpty()) {
            contact.setDisplayAs(alias);
        }
        if (!db->addContact(&contact)) {
            return false;
        }
    }
    return true;
}

} // namespace AddressCollector
