#include "database/spamaddress.h"

const QString SpamAddress::m_selectQuery = QStringLiteral("SELECT id, email, email_original FROM spam_address");
const QString SpamAddress::m_selectCountByEmailQuery
    = QStringLiteral("SELECT count(id) as email_count FROM spam_address WHERE email = :email");
const QString SpamAddress::m_insertQuery
    = QStringLiteral("INSERT INTO spam_address(email, email_original) VALUES (:email, :email_original)");
// Bulk operations run these once per address inside one transaction.
const QString SpamAddress::m_insertManyQuery
    = QStringLiteral("INSERT OR IGNORE INTO spam_address(email) VALUES (:email)");
const QString SpamAddress::m_deleteQuery = QStringLiteral("DELETE FROM spam_address WHERE email = :email");
// A sender stored as the bare address, or as a display name with the address in angle brackets.
const QString SpamAddress::m_updateSpamByFromAddressQuery = QStringLiteral(
    "UPDATE email SET is_spam = :is_spam WHERE from_address = :address OR from_address LIKE :pattern ESCAPE '\\'");

SpamAddress::SpamAddress()
    : Record(0)
{ }

SpamAddress::SpamAddress(const QString& email, const QString& emailOriginal)
    : Record(0)
    , m_email(email)
    , m_emailOriginal(emailOriginal)
{ }
