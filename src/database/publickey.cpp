/*
 * Defines the SQL for the public_key table and the constructors of its records, in which email_id
 * ties a key to its message.
 */
#include "database/publickey.h"

#include <QString>

const QString PublicKey::m_selectByEmailQuery
    = QStringLiteral("SELECT id, email_id, key_pem FROM public_key WHERE email_id = :email_id");
const QString PublicKey::m_updateQuery
    = QStringLiteral("UPDATE public_key SET email_id = :email_id, key_pem = :key_pem WHERE id = :id");
const QString PublicKey::m_insertQuery
    = QStringLiteral("INSERT INTO public_key(email_id, key_pem) VALUES (:email_id, :key_pem)");
// Removes all keys of a message at once, while m_updateQuery changes a single row by its id.
const QString PublicKey::m_deleteByEmailQuery = QStringLiteral("DELETE FROM public_key WHERE email_id = :email_id");

PublicKey::PublicKey()
    : Record(0)
{ }

PublicKey::PublicKey(int emailId, const QByteArray& keyPem)
    : Record(0)
    , m_emailId(emailId)
    , m_keyPem(keyPem)
{ }

PublicKey::PublicKey(int id, int emailId, const QByteArray& keyPem)
    : Record(id)
    , m_emailId(emailId)
    , m_keyPem(keyPem)
{ }
