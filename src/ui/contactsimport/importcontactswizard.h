#pragma once

#include <QWizard>

class AccountWizardPage;
class AddressBookWizardPage;
class ConfirmContactsWizardPage;
class PermissionWizardPage;

// Brings contacts into an address book from a Google or Yahoo account or from a CSV file. Modal:
// callers build it on their stack without a parent and run it with exec(); Accepted means the
// contacts were stored.
class ImportContactsWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId { AccountPage = 0, PermissionPage = 1, ConfirmPage = 2, AddressBookPage = 3 };

    explicit ImportContactsWizard(QWidget* parent = nullptr);

private:
    AccountWizardPage* m_accountPage;
    PermissionWizardPage* m_permissionPage;
    ConfirmContactsWizardPage* m_confirmPage;
    AddressBookWizardPage* m_addressBookPage;
};
