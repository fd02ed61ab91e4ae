/*
 * Stores an invitation's address and name unchanged, and recognises a service account by a plain
 * suffix comparison, without trimming.
 */
#include "contactsimport/invitecontact.h"

#include "share/serviceconstants.h"

InviteContact::InviteContact(const QString& email, const QString& fullName)
    : m_email(email)
    , m_fullName(fullName)
{ }

namespace ContactsInviter {

bool isBrevantAccount(const QString& address)
{
    return address.endsWith(QLatin1String(BrevantMail::kServiceMailDomain));
}

} // namespace ContactsInviter
