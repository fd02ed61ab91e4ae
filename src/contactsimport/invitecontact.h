#pragma once

#include <QMetaType>
#include <QString>

// One address chosen for an invitation, with the name shown beside it.
class InviteContact
{
public:
    InviteContact() = default;
    InviteContact(const QString& email, const QString& fullName);

    QString email() const { return m_email; }
    QString fullName() const { return m_fullName; }
    void setEmail(const QString& email) { m_email = email; }
    void setFullName(const QString& fullName) { m_fullName = fullName; }

    // Two records are equal when their addresses are, whatever their names.
    bool operator==(const InviteContact& other) const { return m_email == other.m_email; }

private:
    QString m_email;
    QString m_fullName;
};

Q_DECLARE_METATYPE(InviteContact)

namespace ContactsInviter {
// True when the address ends with the service's mail domain (case-sensitive).
bool isBrevantAccount(const QString& address);
} // namespace ContactsInviter
