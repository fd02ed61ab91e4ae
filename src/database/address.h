#pragma once

#include "database/record.h"

#include <QString>

// One To, Cc or Bcc address of a stored message (row of `address`).
class Address : public Record
{
public:
    enum AddressType : int { To = 0, Cc = 1, Bcc = 2 };

    static const QString m_selectByEmailAndTypeQuery;
    static const QString m_selectByEmailQuery;
    static const QString m_selectByEmailsQuery;
    static const QString m_selectByIdQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteByEmailQuery;

    Address();
    Address(int emailId, const QString& address, const QString& alias, Address::AddressType type);
    Address(int id, int emailId, const QString& address, const QString& alias, Address::AddressType type);

    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    QString address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }
    QString alias() const { return m_alias; }
    void setAlias(const QString& alias) { m_alias = alias; }
    AddressType type() const { return m_type; }
    void setType(AddressType type) { m_type = type; }

    // The row as a recipient entry: the text of an entry without an address as typed (kept in
    // the alias), else RecipientReader::entryText of the alias and the address. A received row
    // holds its whole entry in the address.
    QString entryText() const;

private:
    int m_emailId;
    QString m_address;
    QString m_alias;
    AddressType m_type;
};
