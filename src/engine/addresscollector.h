#pragma once

#include <QStringList>

class DbManager;

namespace AddressCollector {

// Adds every address of `addressStrings` that no address book knows as a home e-mail to the
// collected address book, with its display name when the string has one. Nothing is collected
// when that book cannot be read; other failures are ignored (collection is a convenience).
void collectAddresses(DbManager* db, const QStringList& addressStrings);

} // namespace AddressCollector
