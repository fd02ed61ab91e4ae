/*
 * Holds one address book entry in memory, next to the SQL texts that read and write it. A Contact
 * is a plain value: setters change the object alone, so nothing reaches the database until a query
 * is run with its fields bound. The constructor and set() take the texts in the order of
 * textColumns(), which is also the order in which the full selects and inserts name them.
 */
#pragma once

#include "database/record.h"

#include <QString>
#include <QStringList>

// One entry of an address book (contact); within its book a contact is
// identified by its home e-mail.
class Contact : public Record
{
public:
    // Built in the .cpp file during static initialisation; a static initialiser in another file
    // may run first and find them empty.
    static const QString m_selectQuery;
    static const QString m_selectByIdQuery;
    // Holds %1 for the ids, as m_deleteQuery does; the list is put into the text before the query
    // is prepared.
    static const QString m_selectByIdsListQuery;
    static const QString m_selectByEmailAndBookQuery;
    // Looks through all address books, so one e-mail may give several rows, where
    // m_selectByEmailAndBookQuery stays within one book.
    static const QString m_selectByEmailQuery;
    static const QString m_selectByAddressBookQuery;
    // This and the search query below need %1, the sort column, and %2, the direction, filled in
    // before they are prepared.
    static const QString m_selectByAddressBookSortQuery;
    static const QString m_selectBySearchTextSortQuery;
    static const QString m_insertQuery;
    // Replacing drops the conflicting row and inserts a new one, so the contact's id changes;
    // m_updateQuery keeps it.
    static const QString m_insertOrReplaceQuery;
    static const QString m_updateQuery;
    // Writes the address book and five of the texts, skipping rows that conflict with existing
    // ones.
    static const QString m_insertManyQuery;
    static const QString m_deleteQuery;

    // The seventeen text columns in row order, first_name through notes:
    // the order of the texts of set().
    static QStringList textColumns();

    // Leaves the id and the address book at 0 and the texts null.
    Contact();
    // The texts in column order; `address` comes after `pager` here.
    Contact(int addressBookId, const QString& firstName, const QString& middleName, const QString& lastName,
        const QString& company, const QString& jobTitle, const QString& emailHome, const QString& emailWork,
        const QString& emailOther, const QString& displayAs, const QString& phoneNumberWork,
        const QString& phoneNumberMobile, const QString& phoneNumberHome, const QString& phoneNumberOther,
        const QString& fax, const QString& pager, const QString& address, const QString& notes);

    // Assigns every field but the id, in the constructor's order.
    void set(int addressBookId, const QString& firstName, const QString& middleName, const QString& lastName,
        const QString& company, const QString& jobTitle, const QString& emailHome, const QString& emailWork,
        const QString& emailOther, const QString& displayAs, const QString& phoneNumberWork,
        const QString& phoneNumberMobile, const QString& phoneNumberHome, const QString& phoneNumberOther,
        const QString& fax, const QString& pager, const QString& address, const QString& notes);

    int addressBookId() const { return m_addressBookId; }
    void setAddressBookId(int id) { m_addressBookId = id; }
    QString address() const { return m_address; }
    void setAddress(const QString& value) { m_address = value; }
    QString firstName() const { return m_firstName; }
    void setFirstName(const QString& value) { m_firstName = value; }
    QString middleName() const { return m_middleName; }
    void setMiddleName(const QString& value) { m_middleName = value; }
    QString lastName() const { return m_lastName; }
    void setLastName(const QString& value) { m_lastName = value; }
    QString company() const { return m_company; }
    void setCompany(const QString& value) { m_company = value; }
    QString jobTitle() const { return m_jobTitle; }
    void setJobTitle(const QString& value) { m_jobTitle = value; }
    QString emailHome() const { return m_emailHome; }
    void setEmailHome(const QString& value) { m_emailHome = value; }
    QString emailWork() const { return m_emailWork; }
    void setEmailWork(const QString& value) { m_emailWork = value; }
    QString emailOther() const { return m_emailOther; }
    void setEmailOther(const QString& value) { m_emailOther = value; }
    // Kept as it was set; changing the name fields does not update it.
    QString displayAs() const { return m_displayAs; }
    void setDisplayAs(const QString& value) { m_displayAs = value; }
    QString phoneNumberWork() const { return m_phoneNumberWork; }
    void setPhoneNumberWork(const QString& value) { m_phoneNumberWork = value; }
    QString phoneNumberMobile() const { return m_phoneNumberMobile; }
    void setPhoneNumberMobile(const QString& value) { m_phoneNumberMobile = value; }
    QString phoneNumberHome() const { return m_phoneNumberHome; }
    void setPhoneNumberHome(const QString& value) { m_phoneNumberHome = value; }
    QString phoneNumberOther() const { return m_phoneNumberOther; }
    void setPhoneNumberOther(const QString& value) { m_phoneNumberOther = value; }
    QString fax() const { return m_fax; }
    void setFax(const QString& value) { m_fax = value; }
    QString pager() const { return m_pager; }
    void setPager(const QString& value) { m_pager = value; }
    QString notes() const { return m_notes; }
    void setNotes(const QString& value) { m_notes = value; }

    // Null and empty texts both count as no address.
    bool hasEmailWork() const { return !m_emailWork.isEmpty(); }
    bool hasEmailOther() const { return !m_emailOther.isEmpty(); }

private:
    int m_addressBookId = 0;
    // Stands first here but sixteenth among the texts of textColumns() and set(); the order of
    // these members has no effect on either.
    QString m_address;
    QString m_firstName;
    QString m_middleName;
    QString m_lastName;
    QString m_company;
    QString m_jobTitle;
    QString m_emailHome;
    QString m_emailWork;
    QString m_emailOther;
    QString m_displayAs;
    QString m_phoneNumberWork;
    QString m_phoneNumberMobile;
    QString m_phoneNumberHome;
    QString m_phoneNumberOther;
    QString m_fax;
    QString m_pager;
    QString m_notes;
};
