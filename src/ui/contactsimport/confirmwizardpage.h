/*
 * Declares the page that receives the picked contacts through processInviteContacts() and hands
 * the addresses left checked on through inviteEmails() when the wizard moves forward.
 */
#pragma once

#include "contactsimport/invitecontact.h"

#include <QList>
#include <QStringList>
#include <QWizardPage>

class QToolButton;
class QTreeWidget;

// The chosen addresses once more, outside the service's domain, all checked at first.
class ConfirmWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ConfirmWizardPage(QWidget* parent = nullptr);

    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;

signals:
    void inviteEmails(QStringList emails);

public slots:
    void processInviteContacts(QList<InviteContact> inviteContacts);
    void selectAllContacts();
    void clearAllContacts();

private:
    QToolButton* m_selectAllBtn;
    QToolButton* m_clearAllBtn;
    QTreeWidget* m_contactsTreeWidget;
    // Filled by isComplete(), which is const, hence mutable; validatePage() sends it.
    mutable QStringList m_emails;
};
