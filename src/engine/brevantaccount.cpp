/*
 * Sets address and password; the other fields keep their defaults.
 */
#include "engine/brevantaccount.h"

BrevantAccount::BrevantAccount(const QString& email, const QString& password)
    : m_email(email)
    , m_password(password)
{
}
