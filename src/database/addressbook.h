/*
 * Pairs the statements for address_book rows with an in-memory copy of one row. The setters change
 * only the object; the stored row changes when the update statement is run with its values.
 */
#pragma once

#include "database/record.h"

#include <QString>

// A named container of contacts and contact groups (address_book).
class AddressBook : public Record
{
public:
    static const QString m_selectQuery;
    static const QString m_selectCollectedQuery;
    static const QString m_selectByIdQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_insertCollectedAddressBookQuery;
    static const QString m_insertPersonalAddressBookQuery;
    static const QString m_deleteQuery;

    AddressBook();
    AddressBook(const QString& name, bool collected);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isCollected() const { return m_collected; }
    void setCollected(bool collected) { m_collected = collected; }

private:
    QString m_name;
    // A book made by the default constructor is therefore an ordinary one, not the collected one.
    bool m_collected = false;
};
