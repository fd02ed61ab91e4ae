/*
 * Declares the page that gathers the sender and the contacts to invite, and hands the checked
 * contacts on through inviteContacts() when the wizard moves forward.
 */
#pragma once

#include "contactsimport/invitecontact.h"

#include <QList>
#include <QWizardPage>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// Who invites and whom: the address book's addresses outside the service, and typed addresses.
class InviteWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit InviteWizardPage(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;

    void loadContacts();
    QList<InviteContact> checkedContacts() const;

signals:
    void inviteContacts(QList<InviteContact> contacts);

public slots:
    void selectAllContacts();
    void clearAllContacts();
    void verifyAddresses();
    void onAddButtonClicked();

private:
    QLineEdit* m_fromLineEdit;
    QLineEdit* m_toLineEdit;
    QPushButton* m_addBtn;
    QPushButton* m_selectAllBtn;
    QPushButton* m_clearAllBtn;
    QTreeWidget* m_contactsTreeWidget;
    bool m_addressesValid = true;
    // Entries of the typed text, rebuilt by verifyAddresses() at each change and emptied once they
    // are added.
    QList<InviteContact> m_typedContacts;
    // The selection as checkedContacts() last read it; mutable because that method is const.
    mutable QList<InviteContact> m_checkedContacts;
};
