#pragma once

#include <QStringList>

class DbManager;

namespace AddressCollector {

// Adds the address of every entry of `addressStrings` (each a stored entry, RecipientReader::readStored)
// that no address book knows as a home e-mail to the collected address book, with its display
// name when the entry has one. Nothing is collected
// when there is no such book. False when a read or an insert failed (a caller storing a message
// in one transaction rolls it back).
bool collectAddresses(DbManager* db, const QStringList& addressStrings);

} // namespace AddressCollector
