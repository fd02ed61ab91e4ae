/*
 * Describes the texts of a contact as a table of names and accessor pointers, so that other code
 * can loop over the fields instead of naming each one. Merging walks this table to copy non-empty
 * values between two contacts, and the address check here is shared by the dialogs that take typed
 * e-mail addresses.
 */
#include "ui/addressbook/contactfields.h"

#include "utils.h"

#include <QRegExp>

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. Row order must match ContactFieldIndex: EmailHomeField is 5 and has to find the sixth
// row, or callers would read and write the wrong text.
const QVector<ContactField>& contactFields()
{
    static const QVector<ContactField> fields {
        { "first_name", "First Name", &Contact::firstName, &Contact::setFirstName, true },
        { "middle_name", "Middle Name", &Contact::middleName, &Contact::setMiddleName, true },
        { "last_name", "Last Name", &Contact::lastName, &Contact::setLastName, true },
        { "company", "Company", &Contact::company, &Contact::setCompany, false },
        { "job_title", "Job Title", &Contact::jobTitle, &Contact::setJobTitle, false },
        { "email_home", "Email Home", &Contact::emailHome, &Contact::setEmailHome, true },
        { "email_work", "Email Work", &Contact::emailWork, &Contact::setEmailWork, false },
        { "email_other", "Email Other", &Contact::emailOther, &Contact::setEmailOther, false },
        { "display_as", "Display As", &Contact::displayAs, &Contact::setDisplayAs, true },
        { "work_phone", "Work Phone Number", &Contact::phoneNumberWork, &Contact::setPhoneNumberWork, false },
        { "mobile_phone", "Mobile Phone Number", &Contact::phoneNumberMobile, &Contact::setPhoneNumberMobile, false },
        { "home_phone", "Home Phone Number", &Contact::phoneNumberHome, &Contact::setPhoneNumberHome, false },
        { "other_phone", "Other Phone Number", &Contact::phoneNumberOther, &Contact::setPhoneNumberOther, false },
        { "fax", "Fax", &Contact::fax, &Contact::setFax, false },
        { "pager", "Pager", &Contact::pager, &Contact::setPager, false },
        { "address", "Address", &Contact::address, &Contact::setAddress, false },
        { "notes", "Notes", &Contact::notes, &Contact::setNotes, false },
    };
    return fields;
}

Contact mergeContactTexts(const Contact& update, const Contact& existing)
{
    // Starting from the existing record keeps everything the table does not cover.
    Contact merged = existing;
    for (int i = 0; i < ContactFieldCount; ++i) {
        const ContactField& field = contactFields().at(i);
        const QString value = (update.*field.get)();
        // An empty value never erases a stored one: a stored company "A" with an empty update
        // stays "A", while an update of "B" replaces it. The home e-mail is left alone even when
        // the two differ.
        if (i != EmailHomeField && !value.isEmpty()) {
            (merged.*field.set)(value);
        }
    }
    return merged;
}

// exactMatch needs the pattern to cover the whole string, so an address inside a longer text is
// not enough. The dialogs deal with empty text themselves before they call this.
bool isWholeEmailAddress(const QString& text)
{
    return QRegExp(QLatin1String(regexEmail)).exactMatch(text);
}
