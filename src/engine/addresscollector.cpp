#include "addresscollector.h"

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
    QList<QPair<QString, QString>> entries;
    entries.reserve(addressStrings.size());
    for (const QString& entry : addressStrings) {
        const QString address = getEmailFromAddressString(entry);
        if (!address.isEmpty()) {
            entries.append({ address, getAliasFromAddressString(entry) });
        }
    }
    return db->collectContacts(book.id(), entries);
}

} // namespace AddressCollector
