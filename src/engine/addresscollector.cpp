/*
 * Turns stored address entries into address and name pairs and hands them to the database in a
 * single call, which adds them to the collected address book.
 */
#include "addresscollector.h"

#include "database/dbmanager.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"

namespace {
Log::Logger l("AddressCollector");
}

namespace AddressCollector {

bool collectAddresses(DbManager* db, const QStringList& addressStrings)
{
    bool ok = false;
    const AddressBook book = db->collectedAddressBook(&ok);
    // A failed read returns false, while a missing book returns true, so the caller does not take
    // it for an error.
    if (!ok || book.id() <= 0) {
        l.warn(nullptr) << "AddressCollector::collectAddresses() no collected address book";
        return ok;
    }
    QList<QPair<QString, QString>> entries;
    entries.reserve(addressStrings.size());
    for (const QString& text : addressStrings) {
        // The address in the angle brackets, whatever the name holds.
        const RecipientReader::Entry entry = RecipientReader::readStored(text);
        // Text that yields no address is skipped without failing the rest.
        if (entry.isAddress()) {
            entries.append({ entry.address, entry.name });
        }
    }
    return db->collectContacts(book.id(), entries);
}

} // namespace AddressCollector
