#pragma once

#include "database/record.h"

#include <QList>
#include <QString>

// A named list of contacts kept in an address book (contact_groups); only the
// members' ids are stored, as one text.
class AddressGroup : public Record
{
public:
    static const QString m_selectQuery;
    static const QString m_selectByBookIdQuery;
    static const QString m_selectByIdQuery;
    static const QString m_selectByNameQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteQuery;

    AddressGroup();
    AddressGroup(int addressBookId, const QString& name, const QList<int>& contactIdList);

    int addressBookId() const { return m_addressBookId; }
    void setAddressBookId(int id) { m_addressBookId = id; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QList<int> contactIdList() const { return m_contactIdList; }
    void setContactIdList(QList<int> ids) { m_contactIdList = std::move(ids); }

private:
    int m_addressBookId = 0;
    QString m_name;
    QList<int> m_contactIdList;
};

// The ids of a stored member list ("4,9,2"): empty parts, non-numbers and
// values below 1 are dropped; order and duplicates are kept.
QList<int> idListFromCommaSeparatedString(const QString& text);
