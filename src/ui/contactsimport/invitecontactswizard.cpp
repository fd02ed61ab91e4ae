/*
 * Builds the invitation wizard and wires its pages together. The invite page sends the picked
 * contacts to the confirm page, which sends the remaining addresses to the template page. Both
 * signals are emitted from validatePage(), so the receiving page has its data before the wizard
 * shows it.
 */
#include "ui/contactsimport/invitecontactswizard.h"

#include "ui/contactsimport/confirmwizardpage.h"
#include "ui/contactsimport/invitewizardpage.h"
#include "ui/contactsimport/templatewizardpage.h"
#include "ui/contactsimport/welcomewizardpage.h"

InviteContactsWizard::InviteContactsWizard(QWidget* parent)
    : QWizard(parent)
    , m_welcomePage(new WelcomeWizardPage(this))
    , m_invitePage(new InviteWizardPage(this))
    , m_confirmPage(new ConfirmWizardPage(this))
    , m_templatePage(new TemplateWizardPage(this))
{
    setObjectName(QStringLiteral("InviteContactsWizard"));
    setWindowTitle(tr("Invite Contacts"));
    resize(600, 600);
    setWizardStyle(QWizard::NStyles);
    // The ids give the order, since QWizard goes to the next higher id unless a page overrides
    // nextId().
    setPage(WelcomePage, m_welcomePage);
    setPage(InvitePage, m_invitePage);
    setPage(ConfirmPage, m_confirmPage);
    setPage(TemplatePage, m_templatePage);
    connect(m_invitePage, &InviteWizardPage::inviteContacts, m_confirmPage, &ConfirmWizardPage::processInviteContacts);
    connect(m_confirmPage, &ConfirmWizardPage::inviteEmails, m_templatePage, &TemplateWizardPage::processInviteEmails);
}
