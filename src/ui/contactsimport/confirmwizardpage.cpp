/*
 * Shows the addresses picked on the page before and passes on those still checked.
 * processInviteContacts() fills the tree; both buttons and clicks in the tree raise
 * completeChanged(), which makes the wizard ask isComplete() again. isComplete() also stores the
 * checked addresses in m_emails, and validatePage() sends that stored list without reading the
 * tree, so the check has to run before the page is left.
 */
#include "ui/contactsimport/confirmwizardpage.h"

#include "ui/contactsimport/invitelist.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

ConfirmWizardPage::ConfirmWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_selectAllBtn(new QToolButton(this))
    , m_clearAllBtn(new QToolButton(this))
    , m_contactsTreeWidget(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("confirmWizardPage"));
    setTitle(tr("Invite Your Contacts"));
    setSubTitle(tr("Confirm the contacts you want to invite to use BrevantMail"));
    resize(400, 300);
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_selectAllBtn->setText(tr("Select All"));
    m_clearAllBtn->setObjectName(QStringLiteral("clearAllBtn"));
    m_clearAllBtn->setText(tr("Clear All"));
    m_contactsTreeWidget->setObjectName(QStringLiteral("contactsTreeWidget"));
    ContactsInviter::setUpList(m_contactsTreeWidget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_selectAllBtn);
    buttons->addWidget(m_clearAllBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_contactsTreeWidget);
    connect(m_selectAllBtn, &QToolButton::clicked, this, &ConfirmWizardPage::selectAllContacts);
    connect(m_clearAllBtn, &QToolButton::clicked, this, &ConfirmWizardPage::clearAllContacts);
    connect(m_contactsTreeWidget, &QTreeWidget::clicked, this, &ConfirmWizardPage::completeChanged);
}

void ConfirmWizardPage::processInviteContacts(QList<InviteContact> inviteContacts)
{
    // The page can be filled again after a Back and a Next; without this the rows of the earlier
    // pass would stay and appear twice.
    m_contactsTreeWidget->clear();
    for (const InviteContact& contact : qAsConst(inviteContacts)) {
        if (!contact.email().isEmpty() && !ContactsInviter::isBrevantAccount(contact.email())) {
            ContactsInviter::addContact(m_contactsTreeWidget, contact.email(), contact.fullName(), Qt::Checked);
        }
    }
}

void ConfirmWizardPage::selectAllContacts()
{
    ContactsInviter::selectAllContacts(m_contactsTreeWidget);
    // Setting check boxes from code raises no clicked() signal, so the wizard has to be told here
    // to update its buttons.
    emit completeChanged();
}

void ConfirmWizardPage::clearAllContacts()
{
    ContactsInviter::clearAllContacts(m_contactsTreeWidget);
    emit completeChanged();
}

void ConfirmWizardPage::cleanupPage()
{
    m_contactsTreeWidget->scrollToTop();
    // Going back keeps the rows but drops the user's unchecking.
    ContactsInviter::selectAllContacts(m_contactsTreeWidget);
}

bool ConfirmWizardPage::isComplete() const
{
    const QStringList emails = ContactsInviter::checkedEmails(m_contactsTreeWidget);
    if (emails.isEmpty()) {
        return false;
    }
    // Written only when at least one row is checked; an empty selection leaves the former list in
    // place and makes the page incomplete.
    m_emails = emails;
    return true;
}

bool ConfirmWizardPage::validatePage()
{
    emit inviteEmails(m_emails);
    return true;
}
