#pragma once

#include "database/record.h"

#include <QByteArray>

// A member recipient's public key for one stored outgoing message
// (public_key); a message with at least one key needs encryption.
class PublicKey : public Record
{
public:
    static const QString m_selectByEmailQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteByEmailQuery;

    PublicKey();
    PublicKey(int emailId, const QByteArray& keyPem);
    PublicKey(int id, int emailId, const QByteArray& keyPem);

    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    QByteArray keyPem() const { return m_keyPem; }
    void setKeyPem(const QByteArray& keyPem) { m_keyPem = keyPem; }

private:
    int m_emailId = 0;
    QByteArray m_keyPem;
};
