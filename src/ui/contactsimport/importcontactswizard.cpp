/*
 * Builds the import wizard and wires its pages together. Contacts come from either the account
 * page or the permission page, go to the confirm page, and the ticked ones travel on to the
 * address book page. The records are raw pointers whose ownership passes with the signal, so each
 * of these signals may have just one receiver that frees them.
 */
#include "ui/contactsimport/importcontactswizard.h"

#include "ui/contactsimport/accountwizardpage.h"
#include "ui/contactsimport/addressbookwizardpage.h"
#include "ui/contactsimport/confirmcontactswizardpage.h"
#include "ui/contactsimport/permissionwizardpage.h"

ImportContactsWizard::ImportContactsWizard(QWidget* parent)
    : QWizard(parent)
    , m_accountPage(new AccountWizardPage(this))
    , m_permissionPage(new PermissionWizardPage(this))
    , m_confirmPage(new ConfirmContactsWizardPage(this))
    , m_addressBookPage(new AddressBookWizardPage(this))
{
    setObjectName(QStringLiteral("ImportContactsWizard"));
    setWindowTitle(tr("Import Contacts"));
    resize(600, 600);
    // One past the named styles, on every platform.
    setWizardStyle(QWizard::NStyles);
    // QWizard starts at the lowest id. PermissionWizardPage::nextId() returns a literal 2, so
    // ConfirmPage must keep that value.
    setPage(AccountPage, m_accountPage);
    setPage(PermissionPage, m_permissionPage);
    setPage(ConfirmPage, m_confirmPage);
    setPage(AddressBookPage, m_addressBookPage);
    connect(m_accountPage, &AccountWizardPage::contactsReceived, m_confirmPage,
        &ConfirmContactsWizardPage::processContacts);
    connect(m_permissionPage, &PermissionWizardPage::contactsReceived, m_confirmPage,
        &ConfirmContactsWizardPage::processContacts);
    connect(m_confirmPage, &ConfirmContactsWizardPage::importContacts, m_addressBookPage,
        &AddressBookWizardPage::processImportContacts);
}
