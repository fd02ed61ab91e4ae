#pragma once

#include "database/contact.h"

#include <QString>
#include <QVector>

// The seventeen texts of a contact in the order of the contacts table's columns; the table,
// its layouts, the merge of contacts and the contact dialog all walk this one list.
struct ContactField
{
    const char* uid;
    const char* header;
    QString (Contact::*get)() const;
    void (Contact::*set)(const QString&);
    bool visibleByDefault;
};

enum ContactFieldIndex : int {
    FirstNameField = 0,
    MiddleNameField,
    LastNameField,
    CompanyField,
    JobTitleField,
    EmailHomeField,
    EmailWorkField,
    EmailOtherField,
    DisplayAsField,
    WorkPhoneField,
    MobilePhoneField,
    HomePhoneField,
    OtherPhoneField,
    FaxField,
    PagerField,
    AddressField,
    NotesField,
    ContactFieldCount
};

const QVector<ContactField>& contactFields();

// A copy of `existing` whose texts, the home e-mail aside, take the non-empty values of `update`.
Contact mergeContactTexts(const Contact& update, const Contact& existing);

// The whole text is one e-mail address (no blanks around it).
bool isWholeEmailAddress(const QString& text);
